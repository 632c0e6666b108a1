// Whether the synthesizer's output keeps playing without a gap while the singing exercise's
// input runs beside it: the output's underruns over a stretch of play with the input listening,
// then over the same stretch without it.
//
//   sing_dropouts --server pulse|jack [--seconds S] [--rounds R] [--source NAME] [--no-input]
//
// The sound server is the one the environment names (PULSE_SERVER, JACK_DEFAULT_SERVER).
// TimGM6mb's church organ plays notes as a question does (400 ms on, 100 ms off) through the
// program's own output for that server: PulseAudioOutput (its underrun count) or FluidSynth's
// JACK driver (the server's xruns, counted by a client of this tool: under JACK any client late
// is a gap for every output). The input is PulseCapture or JackCapture on SOURCE (default: the
// server's default input), read every 10 ms and fed to the steady-pitch detector, as the
// window does. R rounds of a stretch without the input then one with it, S seconds each, so
// that a machine's load changing over the run weighs on both alike. The first second of each
// stretch is left out (a stream starting may underrun once before its first block). --no-input
// runs the stretches without the input alone: the server's own behaviour under the machine's load.
#include "listen/JackCapture.h"
#include "listen/PulseCapture.h"
#include "listen/SteadyPitch.h"
#include "sound/audio/PulseAudioOutput.h"
#include "sound/midi/ShortMessage.h"
#include "sound/report/Words.h"
#include "sound/synth/AudioDrivers.h"
#include "sound/synth/SynthEngine.h"
#include "tests/support/SynthMaterial.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bench's own short words for an input's failure (the program's are French, in exercise/).
std::string failureText(const listen::CaptureFailure& f)
{
    return "state " + std::to_string(static_cast<int>(f.state)) + ", cause " + std::to_string(static_cast<int>(f.cause))
           + (f.source.empty() ? "" : ", source " + f.source) + (f.library.empty() ? "" : ", " + f.library)
           + (f.step.empty() ? "" : ", " + f.step);
}

using namespace std::chrono_literals;

std::atomic<long long> g_xruns{0};

int onXrun(void*)
{
    g_xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Stretch {
    long long underruns = 0;
    std::size_t samplesRead = 0;
    int verdicts = 0;
    double cpuPercent = 0;
    std::string inputError;
};

} // namespace

int main(int argc, char** argv)
{
    std::string server = "pulse";
    std::string source;
    int seconds = 60;
    int rounds = 1;
    bool noInput = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
            server = argv[++i];
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(2, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-input") == 0)
            noInput = true;
        else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc)
            source = argv[++i];
    }
    const bool jack = server == "jack";
    // A JACK server that dies leaves closed sockets: said below, not a silent end by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    sound::SynthEngine engine;
    if (!engine.loadSoundfont(material::kTimGm6mb)) {
        std::printf("%s\n", engine.error().c_str());
        return 1;
    }
    engine.send(sound::channelMessage(sound::kProgramChange, 1, 19, 0));
    std::unique_ptr<sound::AudioOutput> output;
    if (jack)
        output = std::make_unique<sound::FluidSynthDriverOutput>(engine, "jack");
    else
        output = std::make_unique<sound::PulseAudioOutput>();
    const bool started
        = output->start(sound::AudioFormat{},
                        [&engine](float* left, float* right, int frames) { engine.render(left, right, frames); }, {});
    if (!started) {
        std::printf("%s: the output does not start: %s\n", server.c_str(), sound::describe(output->failure()).c_str());
        return 1;
    }
    jack_client_t* monitor = nullptr;
    if (jack) {
        monitor = jack_client_open("sing-dropouts", JackNoStartServer, nullptr);
        if (monitor == nullptr || jack_set_xrun_callback(monitor, onXrun, nullptr) != 0
            || jack_activate(monitor) != 0) {
            std::printf("jack: no server for the xrun counter\n");
            return 1;
        }
    }
    const auto gaps = [&] { return jack ? g_xruns.load() : output->underruns(); };

    std::atomic<bool> stop{false};
    std::thread notes([&] {
        constexpr std::uint32_t keys[3] = {60, 64, 67};
        for (int i = 0; !stop; ++i) {
            engine.send(sound::channelMessage(sound::kNoteOn, 1, keys[i % 3], 95));
            std::this_thread::sleep_for(400ms);
            engine.send(sound::channelMessage(sound::kNoteOff, 1, keys[i % 3], 0));
            std::this_thread::sleep_for(100ms);
        }
    });

    const auto stretch = [&](bool listening) {
        Stretch s;
        std::unique_ptr<listen::AudioInput> input;
        if (listening) {
            if (jack)
                input = std::make_unique<listen::JackCapture>();
            else
                input = std::make_unique<listen::PulseCapture>();
            if (!input->start(source)) {
                s.inputError = failureText(input->failure());
                return s;
            }
        }
        listen::SteadyPitchOptions options;
        options.sampleRateHz = input ? input->sampleRateHz() : 48000.0;
        listen::SteadyPitchDetector detector(options);
        std::vector<float> block(8192);
        const auto poll = [&] {
            if (!input)
                return;
            while (const std::size_t count = input->read(block)) {
                s.samplesRead += count;
                if (detector.feed(std::span<const float>(block.data(), count))) {
                    ++s.verdicts;
                    detector.reset();
                }
            }
        };
        const auto settled = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < settled) {
            poll();
            std::this_thread::sleep_for(10ms);
        }
        const long long before = gaps();
        const double cpuBefore = processSeconds();
        const auto end = settled + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            poll();
            std::this_thread::sleep_for(10ms);
        }
        s.cpuPercent = (processSeconds() - cpuBefore) / seconds * 100.0;
        s.underruns = gaps() - before;
        if (input && input->state() != listen::InputState::Running)
            s.inputError = failureText(input->failure());
        return s;
    };

    const char* what
        = jack ? "JACK (FluidSynth's jack driver; server xruns)" : "PulseAudio (PulseAudioOutput's underruns)";
    long long totalWith = 0;
    long long totalWithout = 0;
    bool failed = false;
    for (int round = 1; round <= rounds && !failed; ++round) {
        const Stretch without = stretch(false);
        const Stretch with = noInput ? Stretch{} : stretch(true);
        totalWith += with.underruns;
        totalWithout += without.underruns;
        if (noInput) {
            std::printf("%s, round %d: %lld underruns in %d s without the input (process CPU %.1f %%)\n", what, round,
                        without.underruns, seconds, without.cpuPercent);
            continue;
        }
        std::printf("%s, round %d: %lld underruns in %d s without the input (process CPU %.1f %%), %lld with it "
                    "(read %.1f s of sound, %d notes found; process CPU %.1f %%)\n",
                    what, round, without.underruns, seconds, without.cpuPercent, with.underruns,
                    static_cast<double>(with.samplesRead) / 48000.0, with.verdicts, with.cpuPercent);
        if (!with.inputError.empty()) {
            std::printf("%s: the input failed: %s\n", what, with.inputError.c_str());
            failed = true;
        }
        std::fflush(stdout);
    }
    stop = true;
    notes.join();
    output->stop();
    if (monitor != nullptr)
        jack_client_close(monitor);
    std::printf("%s: output underruns while listening: %lld in %d s; without the input: %lld in %d s\n", what,
                totalWith, rounds * seconds, totalWithout, rounds * seconds);
    return failed ? 1 : 0;
}
