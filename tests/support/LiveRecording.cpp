#include "tests/support/LiveRecording.h"

#include "sound/midi/ShortMessage.h"
#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

namespace live {

namespace {

constexpr double kQuiet = 0.001;  // -60 dBFS
constexpr double kQuietBeforeMs = 200.0;
constexpr double kDropoutShare = 0.2;

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

long long frameAt(const Recording& recording, double startInLogMs, double logMs)
{
    return static_cast<long long>(std::floor((logMs - startInLogMs) * recording.rateHz / 1000.0));
}

} // namespace

Recording fromStereoS16(const std::vector<char>& bytes, int rateHz)
{
    Recording recording;
    recording.rateHz = rateHz;
    const std::size_t frames = bytes.size() / 4;
    recording.mono.resize(frames);
    recording.peak.resize(frames);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t f = 0; f < frames; ++f) {
        const auto left = static_cast<float>(static_cast<std::int16_t>(p[4 * f] | p[4 * f + 1] << 8)) / 32768.0F;
        const auto right = static_cast<float>(static_cast<std::int16_t>(p[4 * f + 2] | p[4 * f + 3] << 8)) / 32768.0F;
        recording.mono[f] = (left + right) / 2;
        recording.peak[f] = std::max(std::abs(left), std::abs(right));
    }
    return recording;
}

std::optional<Recording> readWav(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
        return std::nullopt;
    int channels = 0;
    int bits = 0;
    int rate = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
        std::size_t size = le32(u + at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            channels = u[body + 2] | u[body + 3] << 8;
            rate = static_cast<int>(le32(u + body + 4));
            bits = u[body + 14] | u[body + 15] << 8;
        } else if (id == "data") {
            if (channels != 2 || bits != 16 || rate <= 0)
                return std::nullopt;
            size = std::min<std::size_t>(size == 0 ? bytes.size() : size, bytes.size() - body);
            return fromStereoS16(std::vector<char>(bytes.begin() + static_cast<long>(body),
                                                   bytes.begin() + static_cast<long>(body + size)),
                                 rate);
        }
        if (size > bytes.size())
            break;
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<LoggedMessage> readMessageLog(const std::string& path)
{
    std::vector<LoggedMessage> messages;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        LoggedMessage message;
        if (!(in >> message.ms))
            continue;
        std::string hex;
        while (in >> hex)
            message.bytes.push_back(static_cast<int>(std::strtol(hex.c_str(), nullptr, 16)));
        if (!message.bytes.empty())
            messages.push_back(std::move(message));
    }
    return messages;
}

double AskedNote::hz() const
{
    // A full bend either way is two semitones.
    const double cents = (key - 69) * 100.0 + (bend - sound::kBendCentre) * 200.0 / sound::kBendCentre;
    return 440.0 * std::pow(2.0, cents / 1200.0);
}

std::vector<AskedNote> askedNotes(const std::vector<LoggedMessage>& log)
{
    std::vector<AskedNote> notes;
    int bends[16];
    std::fill(std::begin(bends), std::end(bends), sound::kBendCentre);
    std::optional<std::size_t> sounding[16];
    const auto stop = [&](int channel, long long ms) {
        if (sounding[channel]) {
            notes[*sounding[channel]].offMs = ms;
            sounding[channel].reset();
        }
    };
    for (const LoggedMessage& m : log) {
        const int status = m.bytes[0] & 0xF0;
        const int channel = m.bytes[0] & 0x0F;
        const int data1 = m.bytes.size() > 1 ? m.bytes[1] : 0;
        const int data2 = m.bytes.size() > 2 ? m.bytes[2] : 0;
        if (status == 0xE0)
            bends[channel] = sound::bendValue(static_cast<std::uint32_t>(data1), static_cast<std::uint32_t>(data2));
        else if (status == 0x90 && data2 > 0) {
            stop(channel, m.ms);
            notes.push_back({channel, data1, bends[channel], m.ms, -1});
            sounding[channel] = notes.size() - 1;
        } else if ((status == 0x80 || (status == 0x90 && data2 == 0)) && sounding[channel] &&
                   notes[*sounding[channel]].key == data1)
            stop(channel, m.ms);
        else if (status == 0xB0 && (data1 == 0x7B || data1 == 0x78))
            stop(channel, m.ms);
    }
    const long long end = log.empty() ? 0 : log.back().ms;
    for (AskedNote& note : notes) {
        if (note.offMs < 0)
            note.offMs = end;
    }
    return notes;
}

std::optional<double> alignOnFirstNote(const Recording& recording, const std::vector<AskedNote>& notes,
                                       double latencyMs)
{
    if (notes.empty())
        return std::nullopt;
    const auto first = std::find_if(recording.peak.begin(), recording.peak.end(), [](float p) { return p >= kQuiet; });
    if (first == recording.peak.end())
        return std::nullopt;
    const double firstMs = recording.ms(static_cast<std::size_t>(first - recording.peak.begin()));
    return static_cast<double>(notes.front().onMs) + latencyMs - firstMs;
}

std::optional<double> latencyFromSilence(const Recording& recording, double recordingStartInLogMs,
                                         const AskedNote& note)
{
    const auto size = static_cast<long long>(recording.peak.size());
    const long long quietFrom = frameAt(recording, recordingStartInLogMs, static_cast<double>(note.onMs) - kQuietBeforeMs);
    const long long at = frameAt(recording, recordingStartInLogMs, static_cast<double>(note.onMs));
    const long long to = frameAt(recording, recordingStartInLogMs, static_cast<double>(note.onMs) + 500.0);
    if (quietFrom < 0 || to > size)
        return std::nullopt;
    for (long long f = quietFrom; f < at; ++f) {
        if (recording.peak[static_cast<std::size_t>(f)] >= kQuiet)
            return std::nullopt;
    }
    for (long long f = at; f < to; ++f) {
        if (recording.peak[static_cast<std::size_t>(f)] >= kQuiet)
            return recording.ms(static_cast<std::size_t>(f - at));
    }
    return std::nullopt;
}

NoteReading readNote(const Recording& recording, double recordingStartInLogMs, const AskedNote& note, double fromMs,
                     double toMs)
{
    NoteReading reading;
    const long long from = frameAt(recording, recordingStartInLogMs, static_cast<double>(note.onMs) + fromMs);
    const long long to = frameAt(recording, recordingStartInLogMs, static_cast<double>(note.onMs) + toMs);
    if (from < 0 || to > static_cast<long long>(recording.peak.size()) || to <= from)
        return reading;
    reading.inRecording = true;
    const long long frameLength = recording.rateHz / 1000;
    std::vector<double> levels;
    for (long long f = from; f + frameLength <= to; f += frameLength) {
        const auto begin = recording.peak.begin() + f;
        levels.push_back(*std::max_element(begin, begin + frameLength));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    reading.medianLevel = sorted[sorted.size() / 2];
    reading.peakLevel = sorted.back();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] < kDropoutShare * reading.medianLevel) {
            ++reading.dropouts;
            reading.dropoutsAtMs.push_back(fromMs + static_cast<double>(i));
        }
    }
    const std::span<const float> tone(recording.mono.data() + from, static_cast<std::size_t>(to - from));
    const sound::PitchReading pitch = sound::measurePitch(tone, recording.rateHz, note.hz());
    if (pitch.valid) {
        reading.pitchMeasured = true;
        reading.measuredHz = pitch.frequencyHz;
        reading.centsOff = sound::centsBetween(pitch.frequencyHz, note.hz());
    }
    return reading;
}

} // namespace live
