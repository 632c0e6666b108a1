// A small JACK client for the live tests: records what another client plays and the MIDI bytes
// it receives.
//
// jack_capture NAME AUDIO_FILE MIDI_FILE [SOURCE_CLIENT]     (runs until SIGINT or SIGTERM)
//
// Registers the client NAME with two audio inputs, "left" and "right", and one MIDI input,
// "midi_in". When SOURCE_CLIENT is given, connects the first two audio outputs of that client
// to left and right as soon as they appear. AUDIO_FILE receives raw interleaved s16le stereo
// frames at the server's rate; MIDI_FILE one line per event: its frame, then its bytes in
// upper-case hex. Prints "ready RATE" once the ports exist, and on the way out
// "overlaps N dropped M": N callbacks that ran in a cycle of the server begun before the
// previous one had ended (they may read a source's ports while it renders into them), M frames
// lost because the main thread had not written the earlier ones yet. A recording with either is
// not what the source played.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

// An event in the events ring: its frame (4 bytes), its size (1 byte), then its bytes.
constexpr std::size_t kRecordHeader = sizeof(std::uint32_t) + 1;

void onSignal(int)
{
    g_stop = 1;
}

struct Capture {
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    jack_port_t* midi = nullptr;
    jack_ringbuffer_t* audio = nullptr;
    jack_ringbuffer_t* events = nullptr;
    jack_nframes_t framesSoFar = 0;
    // The frame time of the last cycle, and whether the server reported an xrun since.
    jack_nframes_t lastCycle = 0;
    bool anyCycle = false;
    std::atomic<bool> xrun{false};
    unsigned long overlaps = 0;
    unsigned long droppedFrames = 0;
};

std::int16_t toS16(float sample)
{
    const float clipped = std::clamp(sample, -1.0F, 32767.0F / 32768.0F);
    return static_cast<std::int16_t>(std::lrint(clipped * 32768.0F));
}

// Real-time thread: no allocation, no lock, no file; the main thread writes the files.
int process(jack_nframes_t frames, void* data)
{
    auto& c = *static_cast<Capture*>(data);
    // Each cycle's frame time follows the last one's, except after an xrun of the server, whose
    // next cycle keeps the frame time of the one before it. Twice the same one otherwise: this
    // callback belongs to a cycle that the server took for finished before its clients were.
    const jack_nframes_t cycle = jack_last_frame_time(c.client);
    const bool xrun = c.xrun.exchange(false);
    if (c.anyCycle && cycle == c.lastCycle && !xrun)
        ++c.overlaps;
    c.anyCycle = true;
    c.lastCycle = cycle;
    const auto* left = static_cast<const float*>(jack_port_get_buffer(c.left, frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(c.right, frames));
    for (jack_nframes_t f = 0; f < frames; ++f) {
        const std::int16_t frame[2] = {toS16(left[f]), toS16(right[f])};
        if (jack_ringbuffer_write_space(c.audio) >= sizeof frame)
            jack_ringbuffer_write(c.audio, reinterpret_cast<const char*>(frame), sizeof frame);
        else
            ++c.droppedFrames;
    }
    void* midi = jack_port_get_buffer(c.midi, frames);
    const jack_nframes_t count = jack_midi_get_event_count(midi);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, midi, i) != 0 || event.size > 255)
            continue;
        // One write a record: the main thread never sees a frame and size whose bytes are not
        // there yet.
        const std::uint32_t at = c.framesSoFar + event.time;
        char record[kRecordHeader + 255];
        std::memcpy(record, &at, sizeof at);
        record[sizeof at] = static_cast<char>(event.size);
        std::memcpy(record + kRecordHeader, event.buffer, event.size);
        const std::size_t length = kRecordHeader + event.size;
        if (jack_ringbuffer_write_space(c.events) >= length)
            jack_ringbuffer_write(c.events, record, length);
    }
    c.framesSoFar += frames;
    return 0;
}

int onXrun(void* data)
{
    static_cast<Capture*>(data)->xrun = true;
    return 0;
}

void drain(Capture& c, std::FILE* audioFile, std::FILE* midiFile)
{
    char buffer[16384];
    std::size_t got;
    while ((got = jack_ringbuffer_read(c.audio, buffer, sizeof buffer)) > 0)
        std::fwrite(buffer, 1, got, audioFile);
    char header[kRecordHeader];
    while (jack_ringbuffer_peek(c.events, header, sizeof header) == sizeof header) {
        std::uint32_t at = 0;
        std::memcpy(&at, header, sizeof at);
        const auto size = static_cast<std::uint8_t>(header[sizeof at]);
        if (jack_ringbuffer_read_space(c.events) < kRecordHeader + size)
            break;
        jack_ringbuffer_read_advance(c.events, kRecordHeader);
        unsigned char bytes[256];
        jack_ringbuffer_read(c.events, reinterpret_cast<char*>(bytes), size);
        std::fprintf(midiFile, "%u", at);
        for (unsigned i = 0; i < size; ++i)
            std::fprintf(midiFile, " %02X", bytes[i]);
        std::fputc('\n', midiFile);
    }
    std::fflush(audioFile);
    std::fflush(midiFile);
}

// Connects the source client's first two audio outputs; true once both are connected.
bool connectSource(Capture& c, const std::string& source)
{
    const std::string pattern = "^" + source + ":";
    const char** ports = jack_get_ports(c.client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (!ports)
        return false;
    int found = 0;
    while (ports[found] != nullptr)
        ++found;
    // A client's ports show before it is active, and cannot be connected until then.
    if (found >= 2) {
        jack_connect(c.client, ports[0], jack_port_name(c.left));
        jack_connect(c.client, ports[1], jack_port_name(c.right));
    }
    jack_free(ports);
    return jack_port_connected(c.left) > 0 && jack_port_connected(c.right) > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: jack_capture NAME AUDIO_FILE MIDI_FILE [SOURCE_CLIENT]\n");
        return 2;
    }
    std::FILE* audioFile = std::fopen(argv[2], "wb");
    std::FILE* midiFile = std::fopen(argv[3], "w");
    if (!audioFile || !midiFile) {
        std::perror("jack_capture");
        return 1;
    }
    Capture c;
    c.client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (!c.client) {
        std::fprintf(stderr, "jack_capture: no JACK server\n");
        return 1;
    }
    c.audio = jack_ringbuffer_create(1 << 22);
    c.events = jack_ringbuffer_create(1 << 20);
    c.left = jack_port_register(c.client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    c.right = jack_port_register(c.client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    c.midi = jack_port_register(c.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!c.left || !c.right || !c.midi || jack_set_process_callback(c.client, process, &c) != 0
        || jack_set_xrun_callback(c.client, onXrun, &c) != 0 || jack_activate(c.client) != 0) {
        std::fprintf(stderr, "jack_capture: ports or activation refused\n");
        return 1;
    }
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::printf("ready %u\n", jack_get_sample_rate(c.client));
    std::fflush(stdout);

    const std::string source = argc == 5 ? argv[4] : "";
    bool connected = source.empty();
    while (g_stop == 0) {
        if (!connected)
            connected = connectSource(c, source);
        drain(c, audioFile, midiFile);
        usleep(20'000);
    }
    jack_deactivate(c.client);
    drain(c, audioFile, midiFile);
    jack_client_close(c.client);
    std::fclose(audioFile);
    std::fclose(midiFile);
    std::printf("overlaps %lu dropped %lu\n", c.overlaps, c.droppedFrames);
    return 0;
}
