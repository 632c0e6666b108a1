// Which sound server the singing exercise listens through: the one its sound plays through.
#pragma once

#include "listen/AudioInput.h"

#include <memory>
#include <string>
#include <vector>

namespace listen {

enum class InputServer {
    Pulse, ///< the desktop's sound server (PulseAudio, or PipeWire's PulseAudio server)
    Jack, ///< a JACK server's capture ports
};

/// JACK when the synthesizer plays through JACK (its audio driver is "jack"), else the desktop's
/// sound server.
InputServer inputServerFor(const std::string& audioDriver);

/// A capture from that server, not started.
std::unique_ptr<AudioInput> makeInput(InputServer server);

/// The inputs that server offers now (sources, then the outputs' monitors, or physical capture
/// ports); none without a server.
std::vector<InputSource> listInputs(InputServer server);

} // namespace listen
