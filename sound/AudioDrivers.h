// The audio drivers the embedded synthesizer can be built with.
#pragma once

#include <string>
#include <vector>

namespace sound {

/// The names FluidSynth accepts for its audio driver on this machine (pulseaudio, alsa, jack,
/// file, ...), in FluidSynth's order.
std::vector<std::string> audioDrivers();

} // namespace sound
