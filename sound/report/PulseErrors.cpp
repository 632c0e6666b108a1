// One switch over PulseAudio's error codes.
#include "sound/report/PulseErrors.h"

#include <pulse/def.h>

namespace sound {

// Maps a PulseAudio error code to a French phrase through a single switch, with no state and no
// call to the server. The phrases start in lower case and have no final stop, because callers such
// as withPulse() in Words.cpp put them in parentheses after the step that failed. A code without a
// case still gives a text that carries its number, so the result is never empty.
std::string pulseErrorText(int code)
{
    switch (code) {
    // Success has words too, since withPulse() appends the text without testing the code: a
    // failure stored with 0 ends in "(aucune erreur)".
    case PA_OK: return "aucune erreur";
    case PA_ERR_ACCESS: return "accès refusé";
    case PA_ERR_COMMAND: return "commande inconnue du serveur";
    case PA_ERR_INVALID: return "argument invalide";
    case PA_ERR_EXIST: return "existe déjà";
    case PA_ERR_NOENTITY: return "introuvable sur le serveur";
    case PA_ERR_CONNECTIONREFUSED: return "le serveur refuse la connexion";
    case PA_ERR_PROTOCOL: return "erreur de protocole";
    case PA_ERR_TIMEOUT: return "le serveur n'a pas répondu à temps";
    case PA_ERR_AUTHKEY: return "pas de clé d'authentification";
    case PA_ERR_INTERNAL: return "erreur interne du serveur";
    case PA_ERR_CONNECTIONTERMINATED: return "la connexion a été coupée";
    case PA_ERR_KILLED: return "arrêté par le serveur";
    case PA_ERR_INVALIDSERVER: return "adresse du serveur invalide";
    case PA_ERR_MODINITFAILED: return "un module du serveur n'a pas démarré";
    case PA_ERR_BADSTATE: return "état incorrect";
    case PA_ERR_NODATA: return "aucune donnée";
    case PA_ERR_VERSION: return "version du protocole incompatible";
    case PA_ERR_TOOLARGE: return "données trop grandes";
    case PA_ERR_NOTSUPPORTED: return "opération non prise en charge";
    case PA_ERR_UNKNOWN: return "erreur inconnue";
    case PA_ERR_NOEXTENSION: return "extension absente du serveur";
    case PA_ERR_OBSOLETE: return "fonction obsolète";
    case PA_ERR_NOTIMPLEMENTED: return "fonction non implémentée";
    case PA_ERR_FORKED: return "le programme s'est dupliqué (fork)";
    case PA_ERR_IO: return "erreur d'entrée-sortie";
    case PA_ERR_BUSY: return "le périphérique est occupé";
    // A negated code also lands here, as the PA_ERR_* constants are positive: -6 gives "erreur
    // PulseAudio n° -6".
    default: return "erreur PulseAudio n° " + std::to_string(code);
    }
}

} // namespace sound
