// The embedded General MIDI synthesizer (libfluidsynth): the default MIDI output.
#pragma once

#include "sound/MidiDevice.h"

#include <memory>
#include <string>

namespace sound {

struct SynthConfig {
    std::string soundfont;    ///< empty: TimGM6mb, else the system's default GM soundfont
    std::string audioDriver;  ///< empty: the first that starts among pulseaudio, alsa, jack
    std::string audioFile;    ///< non-empty: render in real time into this WAV file instead
    bool calibration = true;  ///< per-key correction of the soundfont's own mistuning
};

/// Counts as one output only when its soundfont loads and its audio output starts; count()
/// does that start (once) and reports each failing step on stderr.
class FluidSynthDevice : public MidiDevice {
public:
    explicit FluidSynthDevice(SynthConfig config);
    ~FluidSynthDevice() override;

    int count() override;
    OpenStatus open() override;
    int send(std::uint32_t shortMessage) override;
    int close() override;

    /// The soundfont used when none is given, or an empty string when none is installed.
    static std::string defaultSoundfont();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
