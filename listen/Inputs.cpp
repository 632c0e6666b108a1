// Which sound server the singing exercise listens through.
#include "listen/Inputs.h"

#include "listen/JackCapture.h"
#include "listen/PulseCapture.h"

#include <algorithm>

namespace listen {

InputServer inputServerFor(const std::string& audioDriver)
{
    return audioDriver == "jack" ? InputServer::Jack : InputServer::Pulse;
}

std::unique_ptr<AudioInput> makeInput(InputServer server)
{
    if (server == InputServer::Jack)
        return std::make_unique<JackCapture>();
    return std::make_unique<PulseCapture>();
}

std::vector<InputSource> listInputs(InputServer server)
{
    if (server == InputServer::Jack)
        return JackCapture::listSources();
    // The outputs' monitors too, after the inputs: what the loudspeakers play is listened to
    // only when the user chooses it here.
    std::vector<InputSource> sources = PulseCapture::listSources(true);
    std::stable_partition(sources.begin(), sources.end(), [](const InputSource& s) { return !s.monitor; });
    return sources;
}

} // namespace listen
