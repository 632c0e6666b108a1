// The embedded General MIDI synthesizer (libfluidsynth): the default MIDI output.
#pragma once

#include "sound/midi/MidiDevice.h"
#include "sound/report/Diagnostics.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sound {

class Calibrator;
class SynthEngine;

struct SynthConfig {
    std::string soundfont;    ///< empty: TimGM6mb, else the system's default GM soundfont
    std::string audioDriver;  ///< empty: the first that starts among pulseaudio, alsa, jack
    std::string audioFile;    ///< non-empty: render in real time into this WAV file instead
    /// Per-key correction of the soundfont's own mistuning on the exercise's channels, measured in the
    /// background (see Calibrator).
    bool calibration = true;
    /// Where calibrations are kept between runs (the program gives
    /// $XDG_CACHE_HOME/sonavire/calibration); empty: each run measures again.
    std::filesystem::path calibrationCache{};
    /// Folders of calibrations shipped with the program (see Calibrator::Options::tableFolders).
    std::vector<std::filesystem::path> calibrationTables{};
};

/// Counts as one output only when its soundfont loads and its audio output starts; count()
/// does that start (once) and reports each failing step to its diagnostics.
class FluidSynthDevice : public MidiDevice {
public:
    /// Larger soundfonts load in the background: TimGM6mb (6 MB) loads in ~60 ms, FluidR3
    /// (148 MB) in 0.7 to 0.9 s, which start-up must not wait for.
    static constexpr long long kSynchronousLoadBytes = 32LL * 1024 * 1024;

    /// Soundfonts larger than synchronousLoadBytes load in the background. The failures of the
    /// start, the loading and the output go to diagnostics.
    explicit FluidSynthDevice(SynthConfig config, long long synchronousLoadBytes = kSynchronousLoadBytes,
                              Diagnostics diagnostics = {});
    ~FluidSynthDevice() override;

    int count() override;
    OpenStatus open() override;
    SendResult send(std::uint32_t shortMessage) override;
    int close() override;
    /// False while the audio output's server is gone or does not answer yet.
    bool audible() override;
    /// Mixed into the synthesizer's sound by the program's own outputs (PulseAudio, the WAV
    /// file); nullptr with FluidSynth's own drivers, which render without us, or before count().
    SamplePlayer* samplePlayer() override;

    /// The soundfont used when none is given, or an empty string when none is installed.
    static std::string defaultSoundfont();

    /// The live engine once count() has started it (for per-key tuning), else nullptr. Valid
    /// until close(): a thread using it must be done before then.
    SynthEngine* engine();
    /// The soundfont chosen by count(), empty before.
    std::string soundfontPath() const;
    /// True once the soundfont has loaded (a large one loads in the background).
    bool soundfontReady() const;
    /// The calibration of the exercise's channels, nullptr when it is off or the device cannot play.
    /// It starts once the device is open and its soundfont loaded. Valid until close().
    Calibrator* calibrator();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
