// PulseAudio's error codes (PA_ERR_*) in French, for the output and the capture alike: the client
// library's own texts (pa_strerror) are English.
#pragma once

#include <string>

namespace sound {

/// The code in French, as the cause inside a sentence: "le serveur refuse la connexion".
std::string pulseErrorText(int code);

} // namespace sound
