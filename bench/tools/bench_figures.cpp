// Figures from the files of one run of the program: listening-loop rhythm from a --midi-log, and
// output latency from that log, the --audio-file WAV and the clock probe's alignment.
//
// bench_figures rhythm LOG
//     Groups the log into bursts (messages less than 100 ms apart); a tick is a burst holding both
//     an All Notes Off and a note-on, which every mode of the loop sends at each tick and nothing
//     else does, timed by its first note-on. Prints the tick count, the mean period, the 99th percentile (nearest rank) and the
//     maximum of |period - 800 ms|, the note-ons per tick with their channels, and the ticks that
//     came 2 ms or more off (stamp:period).
// bench_figures latency WAV LOG CLOCK_FILE BLOCK_FRAMES SOUNDFONT
//     For every note-on that starts out of silence (only zero samples in the 200 ms before it), the
//     time from the message's stamp to the first sample that is not zero, in either channel. The
//     WAV was rendered in blocks of BLOCK_FRAMES, each once the clock had reached its end: a frame
//     is counted from the moment its block was rendered (one block after its place in the file).
//     The soundfont's own leading silence of each note, rendered offline, is reported apart and
//     taken off: what remains is the time to the voice's first sample.
// bench_figures live RECORDING LOG CLOCK_FILE|-
//     A sound server's output recorded while the program played: for every note the log asked
//     for that lasted 700 ms, the 1 ms frames between 100 and 700 ms after its sound began (its
//     message plus the median latency) whose peak
//     falls under 20 % of the note's own median (dropouts), the level, and the sounded pitch
//     against the asked one. With the clock probe's alignment, the time from each note-on out of
//     silence to its first sound above -60 dBFS in the recording (latency at the sink); with -,
//     the recording is aligned on the first note (no latency then).
#include "sound/synth/PitchMeter.h"
#include "sound/synth/SynthEngine.h"
#include "tests/support/LiveRecording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kTickMs = 800.0;
constexpr long long kBurstGapMs = 100;
// Half a 16-bit step: the first sample that is not exactly zero. Silence renders as exact zeros.
constexpr float kOnsetThreshold = 0.5F / 32768.0F;
constexpr double kSilenceBeforeMs = 200.0;
constexpr double kSearchBeforeMs = 10.0;
constexpr double kSearchAfterMs = 100.0;

using Message = live::LoggedMessage;

std::vector<Message> readLog(const std::string& path) { return live::readMessageLog(path); }

bool isNoteOn(const Message& m)
{
    return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0;
}

bool isAllNotesOff(const Message& m)
{
    return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 0x7B;
}

double percentileNearestRank(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

int rhythm(const std::string& logPath)
{
    const std::vector<Message> messages = readLog(logPath);
    struct Tick {
        long long ms;
        int noteOns;
        std::set<int> channels;
    };
    std::vector<Tick> ticks;
    for (std::size_t i = 0; i < messages.size();) {
        std::size_t j = i;
        bool noteOn = false;
        bool allOff = false;
        Tick tick{messages[i].ms, 0, {}};
        while (j < messages.size() && messages[j].ms - messages[j > i ? j - 1 : i].ms < kBurstGapMs) {
            if (isNoteOn(messages[j])) {
                // The note-on ends the tick's work: a note-off of the A-440 search's random notes
                // may come just before the tick and join its burst.
                if (!noteOn)
                    tick.ms = messages[j].ms;
                noteOn = true;
                ++tick.noteOns;
                tick.channels.insert((messages[j].bytes[0] & 0x0F) + 1);
            }
            allOff = allOff || isAllNotesOff(messages[j]);
            ++j;
        }
        if (noteOn && allOff)
            ticks.push_back(tick);
        i = j;
    }
    if (ticks.size() < 2) {
        std::printf("ticks=%zu (too few to measure)\n", ticks.size());
        return 1;
    }
    std::vector<double> periods;
    std::vector<double> deviations;
    std::string outliers;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double period = static_cast<double>(ticks[i].ms - ticks[i - 1].ms);
        periods.push_back(period);
        deviations.push_back(std::abs(period - kTickMs));
        if (deviations.back() >= 2.0) {
            if (!outliers.empty())
                outliers.append(",");
            outliers.append(std::to_string(ticks[i].ms)).append(":").append(std::to_string(static_cast<long long>(period)));
        }
    }
    const double mean = std::accumulate(periods.begin(), periods.end(), 0.0) / static_cast<double>(periods.size());
    std::map<std::string, int> patterns;
    double noteOns = 0;
    for (const Tick& tick : ticks) {
        noteOns += tick.noteOns;
        std::string channels = "ch";
        for (const int channel : tick.channels) {
            if (channels.size() > 2)
                channels.append("+");
            channels.append(std::to_string(channel));
        }
        ++patterns[channels];
    }
    std::string channelText;
    for (const auto& [channels, count] : patterns) {
        if (!channelText.empty())
            channelText.append(",");
        channelText.append(channels).append("x").append(std::to_string(count));
    }
    std::printf("ticks=%zu span_s=%.1f mean_period_ms=%.3f p99_abs_dev_ms=%.0f max_abs_dev_ms=%.0f "
                "note_ons_per_tick=%.2f tick_channels=%s outliers_at_ms=%s\n",
                ticks.size(), static_cast<double>(ticks.back().ms - ticks.front().ms) / 1000.0, mean,
                percentileNearestRank(deviations, 99.0), *std::max_element(deviations.begin(), deviations.end()),
                noteOns / static_cast<double>(ticks.size()), channelText.c_str(),
                outliers.empty() ? "none" : outliers.c_str());
    return 0;
}

// How long the soundfont's own sample of a note stays silent after the voice starts: the note
// is rendered offline by the program's engine, its message at a block boundary, after the same
// programs and pitch bends. Some samples begin with silence (in TimGM6mb, the piano's keys 65 to
// 69 for 7 to 9 ms), which is the instrument's, not the output's.
class OwnOnset {
public:
    explicit OwnOnset(const std::string& soundfont) { m_ok = m_engine.ok() && m_engine.loadSoundfont(soundfont); }
    bool ok() const { return m_ok; }

    /// Milliseconds from the note-on to its first sample that is not zero; `before` are the
    /// program changes and bends sent earlier on the note's channel, in order.
    double ms(const std::vector<std::uint32_t>& before, std::uint32_t noteOn)
    {
        m_engine.send(0x78B0u | (noteOn & 0x0Fu));  // all sound off: no tail of the last note
        m_engine.renderMono(kBlock);
        for (const std::uint32_t word : before)
            m_engine.send(word);
        m_engine.send(noteOn);
        const std::vector<float> out = m_engine.renderMono(kRenderFrames);
        const auto onset = sound::findOnset(out, kOnsetThreshold);
        m_engine.send(0x78B0u | (noteOn & 0x0Fu));
        return onset ? static_cast<double>(*onset) * 1000.0 / m_engine.sampleRateHz() : NAN;
    }

private:
    static constexpr int kBlock = 64;
    static constexpr int kRenderFrames = 4800;
    sound::SynthEngine m_engine;
    bool m_ok = false;
};

std::uint32_t packed(const Message& m)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < m.bytes.size() && i < 3; ++i)
        word |= static_cast<std::uint32_t>(m.bytes[i]) << (8 * i);
    return word;
}

struct Summary {
    std::vector<double> values;
    std::string text() const
    {
        if (values.empty())
            return "none";
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        char out[96];
        std::snprintf(out, sizeof out, "mean=%.2f median=%.2f min=%.2f max=%.2f",
                      std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size()),
                      sorted[sorted.size() / 2], sorted.front(), sorted.back());
        return out;
    }
};

int latency(const std::string& wavPath, const std::string& logPath, const std::string& clockPath, long long blockFrames,
            const std::string& soundfont)
{
    const std::optional<live::Recording> recording = live::readWav(wavPath);
    if (!recording) {
        std::printf("latency: cannot read %s\n", wavPath.c_str());
        return 1;
    }
    const live::Recording& wav = *recording;
    double wavStartInLogMs = NAN;
    std::ifstream clock(clockPath);
    std::string key;
    std::string value;
    while (clock >> key >> value) {
        if (key == "wav_start_in_log_ms")
            wavStartInLogMs = std::strtod(value.c_str(), nullptr);
    }
    if (std::isnan(wavStartInLogMs)) {
        std::printf("latency: no clock alignment in %s\n", clockPath.c_str());
        return 1;
    }
    OwnOnset own(soundfont);
    if (!own.ok()) {
        std::printf("latency: cannot load %s\n", soundfont.c_str());
        return 1;
    }
    const double framesPerMs = wav.rateHz / 1000.0;
    const auto frameAt = [&](double logMs) { return static_cast<long long>(std::floor((logMs - wavStartInLogMs) * framesPerMs)); };
    const auto size = static_cast<long long>(wav.peak.size());

    Summary toSound;
    Summary ownSilence;
    Summary toVoice;
    std::string list;
    std::array<std::vector<std::uint32_t>, 16> channelState;  // program changes and bends so far
    for (const Message& message : readLog(logPath)) {
        const std::uint32_t word = packed(message);
        const int channel = message.bytes[0] & 0x0F;
        if ((message.bytes[0] & 0xF0) == 0xC0 || (message.bytes[0] & 0xF0) == 0xE0)
            channelState[static_cast<std::size_t>(channel)].push_back(word);
        if (!isNoteOn(message))
            continue;
        const long long quietFrom = frameAt(static_cast<double>(message.ms) - kSilenceBeforeMs);
        const long long searchFrom = frameAt(static_cast<double>(message.ms) - kSearchBeforeMs);
        const long long searchTo = frameAt(static_cast<double>(message.ms) + kSearchAfterMs);
        if (quietFrom < 0 || searchTo > size)
            continue;
        const std::span<const float> quiet(wav.peak.data() + quietFrom, static_cast<std::size_t>(searchFrom - quietFrom));
        if (sound::findOnset(quiet, kOnsetThreshold))
            continue;
        const std::span<const float> search(wav.peak.data() + searchFrom, static_cast<std::size_t>(searchTo - searchFrom));
        const auto onset = sound::findOnset(search, kOnsetThreshold);
        if (!onset)
            continue;
        // An output fed block by block starts a block when it has been rendered, one block after
        // its place in the file.
        const auto onsetFrame = searchFrom + static_cast<long long>(*onset);
        const double onsetLogMs = wavStartInLogMs + static_cast<double>(onsetFrame + blockFrames) / framesPerMs;
        const double delay = onsetLogMs - static_cast<double>(message.ms);
        const double silence = own.ms(channelState[static_cast<std::size_t>(channel)], word);
        toSound.values.push_back(delay);
        ownSilence.values.push_back(silence);
        toVoice.values.push_back(delay - silence);
        char item[48];
        std::snprintf(item, sizeof item, "%skey%d:%.2f-%.2f", list.empty() ? "" : " ", message.bytes[1], delay, silence);
        list += item;
    }
    if (toSound.values.empty()) {
        std::printf("latency: no note-on out of silence found\n");
        return 1;
    }
    std::printf("notes=%zu wav_start_in_log_ms=%.2f\nto_sound_ms: %s\nsample_silence_ms: %s\nto_voice_ms: %s\n"
                "each (key:to_sound-sample_silence): %s\n",
                toSound.values.size(), wavStartInLogMs, toSound.text().c_str(), ownSilence.text().c_str(),
                toVoice.text().c_str(), list.c_str());
    return 0;
}

double dbfs(double level)
{
    return 20.0 * std::log10(std::max(level, 1e-9));
}

int liveFigures(const std::string& recordingPath, const std::string& logPath, const std::string& clockPath)
{
    const std::optional<live::Recording> recording = live::readWav(recordingPath);
    if (!recording) {
        std::printf("live: cannot read %s\n", recordingPath.c_str());
        return 1;
    }
    const std::vector<live::AskedNote> notes = live::askedNotes(live::readMessageLog(logPath));
    std::optional<double> start;
    if (clockPath != "-") {
        std::ifstream clock(clockPath);
        std::string key;
        std::string value;
        while (clock >> key >> value) {
            if (key == "wav_start_in_log_ms")
                start = std::strtod(value.c_str(), nullptr);
        }
    } else {
        start = live::alignOnFirstNote(*recording, notes);
    }
    if (!start) {
        std::printf("live: no alignment of the recording on the log\n");
        return 1;
    }
    Summary latency;
    Summary cents;
    Summary median;
    double peak = 0;
    int measured = 0;
    int dropouts = 0;
    int notesWithDropouts = 0;
    std::string where;
    for (const live::AskedNote& note : notes) {
        if (const auto delay = live::latencyFromSilence(*recording, *start, note); delay && clockPath != "-")
            latency.values.push_back(*delay);
    }
    // The windows count from each note's sound, one latency after its message.
    std::vector<double> sorted = latency.values;
    std::sort(sorted.begin(), sorted.end());
    const double shiftMs = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    for (const live::AskedNote& note : notes) {
        if (note.offMs - note.onMs < 700)
            continue;
        const live::NoteReading reading = live::readNote(*recording, *start, note, 100.0 + shiftMs, 700.0 + shiftMs);
        if (!reading.inRecording)
            continue;
        ++measured;
        median.values.push_back(dbfs(reading.medianLevel));
        peak = std::max(peak, reading.peakLevel);
        if (reading.pitchMeasured)
            cents.values.push_back(reading.centsOff);
        dropouts += reading.dropouts;
        if (reading.dropouts > 0) {
            ++notesWithDropouts;
            char item[64];
            std::snprintf(item, sizeof item, "%s%lld+%.0f(%d)", where.empty() ? "" : " ", note.onMs,
                          reading.dropoutsAtMs.front(), reading.dropouts);
            where += item;
        }
    }
    std::printf("notes=%d dropout_frames=%d notes_broken=%d recording_s=%.1f\n"
                "latency_ms: %s\nnote_median_dbfs: %s\npeak_dbfs=%.1f\ncents_off: %s\ndropouts_at (note_ms+first_ms(count)): %s\n",
                measured, dropouts, notesWithDropouts, recording->ms(recording->peak.size()) / 1000.0,
                latency.text().c_str(), median.text().c_str(), dbfs(peak), cents.text().c_str(),
                where.empty() ? "none" : where.c_str());
    return measured > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "rhythm" && argc == 3)
        return rhythm(argv[2]);
    if (command == "latency" && argc == 7 && std::atoll(argv[5]) > 0)
        return latency(argv[2], argv[3], argv[4], std::atoll(argv[5]), argv[6]);
    if (command == "live" && argc == 5)
        return liveFigures(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: bench_figures rhythm LOG | latency WAV LOG CLOCK_FILE BLOCK_FRAMES SOUNDFONT"
                         " | live RECORDING LOG CLOCK_FILE|-\n");
    return 2;
}
