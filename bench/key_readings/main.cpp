// Benchmark: each key of one program read two ways, uncalibrated and calibrated: the calibration's
// window (an FFT peak refined by its phase, 150 to 687 ms after the onset) and the whole 800 ms
// note as the ear hears it (energy-weighted mean instantaneous frequency). Keys whose two
// readings disagree beat or glide: the window alone would calibrate them by a pitch the ear does
// not hear.
#include "sound/midi/ShortMessage.h"
#include "sound/synth/Calibration.h"
#include "sound/synth/PitchMeter.h"
#include "sound/synth/SynthEngine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kNoteFrames = 48000 * 8 / 10;

struct Readings {
    double windowCents = NAN;
    double heardCents = NAN;
};

Readings readKey(sound::SynthEngine& engine, int key, const sound::CalibrationSettings& settings)
{
    using sound::channelMessage;
    const double expectedHz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    engine.send(channelMessage(sound::kNoteOn, sound::kReferenceChannel, static_cast<std::uint32_t>(key),
                               static_cast<std::uint32_t>(settings.velocity)));
    const std::vector<float> note = engine.renderMono(kNoteFrames);
    engine.send(channelMessage(sound::kControlChange, sound::kReferenceChannel, sound::kAllSoundOff, 0));
    engine.renderMono(480);
    const auto window = std::span<const float>(note).subspan(static_cast<std::size_t>(settings.attackFrames),
                                                               static_cast<std::size_t>(settings.measureFrames));
    Readings r;
    const sound::PitchReading w = sound::measurePitch(window, engine.sampleRateHz(), expectedHz);
    const sound::PitchReading h = sound::measureHeardPitch(note, engine.sampleRateHz(), expectedHz);
    if (w.valid)
        r.windowCents = sound::centsBetween(w.frequencyHz, expectedHz);
    if (h.valid)
        r.heardCents = sound::centsBetween(h.frequencyHz, expectedHz);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    int program = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--soundfont" && i + 1 < argc) {
            font = argv[++i];
        } else if (arg == "--program" && i + 1 < argc) {
            program = std::atoi(argv[++i]);
        } else {
            std::printf("usage: key_readings [--soundfont FILE] [--program N (1-based, default 1)]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    sound::SynthEngine engine;
    sound::CalibrationSettings settings;
    settings.engine = engine.options();
    sound::SynthEngineOptions offlineOptions = settings.engine;
    offlineOptions.dynamicSampleLoading = true;
    sound::SynthEngine offline(offlineOptions);
    const sound::PresetId preset{0, program - 1};
    const int channel = sound::channelIndex(sound::kReferenceChannel);
    if (!engine.loadSoundfont(font) || !offline.loadSoundfont(font) || !engine.selectPreset(channel, preset)) {
        std::fprintf(stderr, "key_readings: cannot play program %d of %s\n", program, font.c_str());
        return 1;
    }
    const auto calibration = sound::measureProgram(offline, preset, settings);
    if (!calibration) {
        std::fprintf(stderr, "key_readings: calibration failed\n");
        return 1;
    }
    std::printf("# %s, program %d, velocity %d, unbent keys on channel 1; cents from the key's pitch\n", font.c_str(),
                program, settings.velocity);
    std::printf("# key  status  | uncalibrated: window heard | calibrated: window heard | offset\n");
    int disagree[2] = {0, 0};
    double worstHeard[2] = {0.0, 0.0};
    for (int key = 43; key <= 89; ++key) {
        Readings r[2];
        engine.clearKeyOffsets(channel, false);
        r[0] = readKey(engine, key, settings);
        engine.setKeyOffsets(channel, calibration->offsets, false);
        r[1] = readKey(engine, key, settings);
        const auto k = static_cast<std::size_t>(key);
        bool flagged = false;
        for (int c = 0; c < 2; ++c) {
            const bool off = std::fabs(r[c].heardCents - r[c].windowCents) > 1.0;
            disagree[c] += off ? 1 : 0;
            flagged = flagged || off;
            worstHeard[c] = std::max(worstHeard[c], std::fabs(r[c].heardCents));
        }
        std::printf("%3d  %d  | %7.2f %7.2f | %7.2f %7.2f | %7.2f%s\n", key, static_cast<int>(calibration->status[k]),
                    r[0].windowCents, r[0].heardCents, r[1].windowCents, r[1].heardCents, calibration->offsets[k],
                    flagged ? "  readings disagree" : "");
    }
    std::printf("keys 43-89 whose readings disagree by over 1 cent: %d uncalibrated, %d calibrated; "
                "largest |heard| %.2f uncalibrated, %.2f calibrated\n",
                disagree[0], disagree[1], worstHeard[0], worstHeard[1]);
    return 0;
}
