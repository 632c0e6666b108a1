// What the sound settings can choose among (the embedded synthesizer's soundfonts and audio
// drivers), whether each driver works now, and why the output asked for makes no sound.
#pragma once

#include "sound/choice/OutputSelection.h"
#include "sound/synth/SynthChoices.h"

#include <string>
#include <vector>

namespace sound {

/// Whether a driver can play now, and if not why (describe() words it for the user).
struct DriverState {
    bool works = false;
    Failure why{}; ///< none when it works
};

/// Asks the sound system behind `driverId` whether it answers now, without playing anything and
/// without starting a server: the PulseAudio server (within about a second), ALSA's default
/// device, a running JACK server. An unknown id does not work.
DriverState probeAudioDriver(const std::string& driverId);

/// Why the output `options` ask for makes no sound: one cause each, worded by describe() as a
/// sentence that says what to do. Looks at the soundfont, asks each audio driver concerned
/// whether it works now (see probeAudioDriver) and looks at the system's MIDI ports (`portNames`).
std::vector<Failure> noSoundCauses(const OutputOptions& options, const std::vector<std::string>& portNames);

/// The same, with the system's MIDI ports as `backends` list them (only when they matter).
std::vector<Failure> noSoundCauses(const OutputOptions& options, const OutputBackends& backends = systemBackends());

/// The same causes in the user's words, one line each.
std::vector<std::string> explainNoSound(const OutputOptions& options, const std::vector<std::string>& portNames);

} // namespace sound
