// Benchmark: the embedded synthesizer's peak level per program, one note and two notes together.
//
// Every program of bank 0 is rendered offline by the program's own SynthEngine (its gain, its
// corrections, chorus and reverb off), first as it sounds uncalibrated, then with the level its
// calibration gives channels 1 and 2 (the program is calibrated as the program does it, on an
// offline engine of its own). The exercise's way: notes at velocity 95 held for
// 800 ms then released. One note: each key of the exercise's range (43 to 89, 100 Hz to 1.4 kHz)
// in steps, on channel 1. Two notes: the reference on channel 1 and the upper note on channel 2,
// at a unison (the loudest case: two equal samples add in phase), a fifth and an octave. The peak
// is the largest sample magnitude of either side, in dBFS (0 dBFS: full scale, where the WAV
// file and the sound card clip).
#include "sound/midi/ShortMessage.h"
#include "sound/synth/Calibration.h"
#include "sound/synth/SynthEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRateHz = 48000;
constexpr int kHoldFrames = kRateHz * 8 / 10;   // the exercise's 800 ms notes
constexpr int kReleaseFrames = kRateHz / 5;
using sound::kVelocity;
constexpr int kFirstKey = 43;
constexpr int kLastKey = 89;
constexpr int kPairIntervals[] = {0, 7, 12};

double dbfs(float peak)
{
    return peak > 0.0F ? 20.0 * std::log10(static_cast<double>(peak)) : -200.0;
}

// Peak of the given (1-based channel, key) notes sounded together, from their onset to the end
// of their release.
float notesPeak(sound::SynthEngine& engine, const std::vector<std::pair<int, int>>& notes)
{
    using sound::channelMessage;
    for (const auto& [channel, key] : notes)
        engine.send(channelMessage(sound::kNoteOn, channel, static_cast<std::uint32_t>(key), kVelocity));
    float peak = engine.renderPeak(kHoldFrames);
    for (const auto& [channel, key] : notes)
        engine.send(channelMessage(sound::kNoteOff, channel, static_cast<std::uint32_t>(key)));
    peak = std::max(peak, engine.renderPeak(kReleaseFrames));
    for (int channel : {sound::kReferenceChannel, sound::kUpperChannel})
        engine.send(channelMessage(sound::kControlChange, channel, sound::kAllSoundOff, 0));
    engine.renderMono(kRateHz / 100);
    return peak;
}

struct Level {
    double singleDb = -200.0;
    int singleKey = 0;
    double pairDb = -200.0;
    int pairKey = 0;
    int pairInterval = 0;
};

Level measure(const std::string& font, const sound::SynthEngineOptions& options, int program, int keyStep,
              double attenuationDb)
{
    sound::SynthEngine engine(options);
    Level level;
    if (!engine.ok() || !engine.loadSoundfont(font))
        return level;
    for (int channel : {sound::kReferenceChannel, sound::kUpperChannel}) {
        engine.send(sound::channelMessage(sound::kProgramChange, channel, static_cast<std::uint32_t>(program)));
        engine.setChannelAttenuation(sound::channelIndex(channel), attenuationDb);
    }
    for (int key = kFirstKey; key <= kLastKey; key += keyStep) {
        const double single = dbfs(notesPeak(engine, {{sound::kReferenceChannel, key}}));
        if (single > level.singleDb) {
            level.singleDb = single;
            level.singleKey = key;
        }
        for (int interval : kPairIntervals) {
            if (key + interval > kLastKey)
                continue;
            const double pair =
                dbfs(notesPeak(engine, {{sound::kReferenceChannel, key}, {sound::kUpperChannel, key + interval}}));
            if (pair > level.pairDb) {
                level.pairDb = pair;
                level.pairKey = key;
                level.pairInterval = interval;
            }
        }
    }
    return level;
}

} // namespace

int main(int argc, char** argv)
{
    std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    sound::SynthEngineOptions options;
    int threads = 2;
    int keyStep = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--soundfont" && i + 1 < argc) {
            font = argv[++i];
        } else if (arg == "--gain" && i + 1 < argc) {
            options.gain = std::atof(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--key-step" && i + 1 < argc) {
            keyStep = std::max(1, std::atoi(argv[++i]));
        } else {
            std::printf("usage: level [--soundfont FILE] [--gain G] [--threads N] [--key-step K]\n"
                        "  --gain G      FluidSynth's synth.gain (default: the program's, %.3f)\n"
                        "  --key-step K  keys 43 to 89 every K keys (default 2)\n",
                        sound::SynthEngineOptions{}.gain);
            return arg == "--help" ? 0 : 2;
        }
    }

    std::vector<Level> before(128);
    std::vector<Level> after(128);
    std::vector<double> attenuation(128, 0.0);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            sound::SynthEngineOptions offlineOptions = options;
            offlineOptions.dynamicSampleLoading = true;
            sound::SynthEngine offline(offlineOptions);
            const bool canCalibrate = offline.ok() && offline.loadSoundfont(font);
            sound::CalibrationSettings settings;
            settings.engine = options;
            for (int p = next++; p < 128; p = next++) {
                const auto i = static_cast<std::size_t>(p);
                before[i] = measure(font, options, p, keyStep, 0.0);
                const auto calibration =
                    canCalibrate ? sound::measureProgram(offline, {0, p}, settings) : std::nullopt;
                attenuation[i] = calibration ? calibration->attenuationDb() : 0.0;
                after[i] = measure(font, options, p, keyStep, attenuation[i]);
            }
        });
    }
    for (std::thread& w : workers)
        w.join();

    std::printf("# %s, synth.gain %.3f, velocity %u, keys %d-%d step %d, notes held 800 ms\n", font.c_str(),
                options.gain, kVelocity, kFirstKey, kLastKey, keyStep);
    std::printf("# program  uncalibrated: one note, two notes  |  calibrated level: attenuation dB, one note, "
                "two notes (key + interval)  (dBFS peaks)\n");
    const auto loudest = [](const std::vector<Level>& levels, double Level::*field) {
        std::size_t at = 0;
        for (std::size_t p = 0; p < levels.size(); ++p)
            at = levels[p].*field > levels[at].*field ? p : at;
        return at;
    };
    int clipping[2] = {0, 0};
    for (int p = 0; p < 128; ++p) {
        const auto i = static_cast<std::size_t>(p);
        const Level& b = before[i];
        const Level& a = after[i];
        std::printf("%3d  %7.2f %7.2f  |  %5.2f %7.2f %7.2f (%2d+%2d)%s\n", p + 1, b.singleDb, b.pairDb, attenuation[i],
                    a.singleDb, a.pairDb, a.pairKey, a.pairInterval, a.pairDb > -1.0 ? "  over -1 dBFS" : "");
        clipping[0] += b.pairDb > -1.0 ? 1 : 0;
        clipping[1] += a.pairDb > -1.0 ? 1 : 0;
    }
    for (int calibrated = 0; calibrated < 2; ++calibrated) {
        const std::vector<Level>& levels = calibrated != 0 ? after : before;
        const std::size_t single = loudest(levels, &Level::singleDb);
        const std::size_t pair = loudest(levels, &Level::pairDb);
        std::printf("%s: piano (program 1) one note %.2f dBFS (key %d), two notes %.2f dBFS; loudest one note "
                    "%.2f (program %zu), two notes %.2f (program %zu); programs over -1 dBFS with two notes: %d\n",
                    calibrated != 0 ? "calibrated" : "uncalibrated", levels[0].singleDb, levels[0].singleKey,
                    levels[0].pairDb, levels[single].singleDb, single + 1, levels[pair].pairDb, pair + 1,
                    clipping[calibrated]);
    }
    return 0;
}
