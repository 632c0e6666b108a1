// Which sound server the singing exercise listens through.
#include "listen/Inputs.h"

#include "listen/JackCapture.h"
#include "listen/PulseCapture.h"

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
    return server == InputServer::Jack ? JackCapture::listSources() : PulseCapture::listSources();
}

} // namespace listen
