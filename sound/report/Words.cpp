// One switch over the failure kinds: the sound library's French sentences, side by side.
#include "sound/report/Words.h"

#include "files/SystemError.h"

#include <algorithm>

namespace sound {

namespace {

// Where the user changes what sounds.
const std::string kInSoundDialog = " dans la boîte « Son »";

std::string quoted(const std::string& text) { return "« " + text + " »"; }

std::string joined(const std::vector<Failure>& causes, const char* separator)
{
    std::string text;
    for (const Failure& cause : causes)
        text += (text.empty() ? "" : separator) + describe(cause);
    return text;
}

// A step that failed, followed by the library's own message when it gave one.
std::string withLibrary(std::string step, const Failure& f)
{
    return f.detail.empty() ? step : step + " (" + f.detail + ")";
}

} // namespace

std::string describe(const Failure& f)
{
    // No default: a new kind without words is a warning at build time.
    switch (f.kind) {
    case FailureKind::None: return {};
    case FailureKind::NoMidiOutput: return "aucune sortie MIDI";
    case FailureKind::NoAlsaSequencer: return "pas de séquenceur ALSA (" + f.subject + ")";
    case FailureKind::NoJackServer: return "pas de serveur JACK";
    case FailureKind::MidiLibraryError: return f.detail;
    case FailureKind::NoMidiSystem: return "pas de système MIDI (" + joined(f.causes, " ; ") + ")";
    case FailureKind::NoSuchMidiPort: return "le port MIDI " + std::to_string(f.number) + " n'existe pas";
    case FailureKind::MidiPortOpenFailed:
        return "ouverture du port MIDI " + std::to_string(f.number) + " : " + f.detail;
    case FailureKind::MidiLogOpenFailed:
        return "impossible d'ouvrir le journal MIDI " + quoted(f.subject) + " : " + files::systemErrorText(f.error);
    case FailureKind::MidiLogWriteFailed:
        return "écriture du journal MIDI impossible : " + files::systemErrorText(f.error);
    case FailureKind::SynthSettingsNotCreated: return withLibrary("création des réglages FluidSynth", f);
    case FailureKind::SynthNotCreated: return withLibrary("création du synthétiseur FluidSynth", f);
    case FailureKind::SynthSettingRefused: return withLibrary("réglage " + f.subject + " refusé", f);
    case FailureKind::PitchModulatorNoMemory: return withLibrary("modulateur de hauteur : mémoire insuffisante", f);
    case FailureKind::PitchModulatorRefused: return withLibrary("remplacement du modulateur de hauteur", f);
    case FailureKind::ChannelTuningRefused: return withLibrary("accord du canal " + std::to_string(f.number), f);
    case FailureKind::ChannelVibratoRefused: return withLibrary("vibrato du canal " + std::to_string(f.number), f);
    case FailureKind::ChannelVolumeRefused: return withLibrary("volume du canal " + std::to_string(f.number), f);
    case FailureKind::SoundfontNotReadable:
        return withLibrary("police de sons introuvable ou illisible : " + f.subject, f);
    case FailureKind::SoundfontNotLoaded: return withLibrary("chargement de la police de sons " + f.subject, f);
    case FailureKind::AudioDriverNotStarted: return withLibrary("démarrage de la sortie audio " + f.subject, f);
    case FailureKind::AudioFileWriteFailed:
        return "écriture du fichier audio " + f.subject + " impossible"
               + (f.error ? " (" + files::systemErrorText(f.error) + ")" : std::string());
    case FailureKind::AudioFileCreateFailed:
        return "création du fichier audio " + f.subject + " impossible (" + files::systemErrorText(f.error) + ")";
    case FailureKind::OutputCannotPlay:
        return f.subject + " : "
               + (!f.causes.empty() ? joined(f.causes, " ; ")
                                    : (f.detail.empty() ? std::string("ne peut pas jouer") : f.detail));
    case FailureKind::NoOutputRequested: return "--midi-output=none : aucune sortie demandée";
    case FailureKind::SynthUnavailable: return "le synthétiseur intégré ne peut pas jouer";
    case FailureKind::NoSystemPorts: return "ports MIDI du système : aucun";
    case FailureKind::LoopBackPortSkipped: return f.subject + " : renvoi sans son, écarté";
    case FailureKind::SavedPortAbsent:
        return "la sortie MIDI enregistrée " + quoted(f.subject) + " est absente : "
               + (f.detail.empty() ? std::string("aucune autre sortie ne joue") : f.detail + " joue à sa place");
    case FailureKind::NoPortMatches:
        return "ports MIDI du système : " + std::to_string(f.number) + ", aucun ne correspond à " + quoted(f.subject);
    case FailureKind::NoOutputMatches: return "aucune sortie MIDI ne correspond à " + quoted(f.subject);
    case FailureKind::PulseAudioCannotStart: return "PulseAudio n'a pas pu démarrer dans Sonavire.";
    case FailureKind::NoSoundServer:
        return "Aucun serveur de son (PulseAudio ou PipeWire) ne répond : démarrez-le, ou choisissez ALSA.";
    case FailureKind::SoundCardBusy:
        return "La carte son est occupée par un autre programme : choisissez PulseAudio ou PipeWire, ou fermez ce "
               "programme.";
    case FailureKind::NoAlsaCard:
        return "Aucune carte son ALSA ne s'ouvre (" + (f.error ? files::systemErrorText(f.error) : f.detail)
               + ") : branchez-en une, ou choisissez PulseAudio ou PipeWire.";
    case FailureKind::NoJackRunning:
        return "Aucun serveur JACK ne tourne : démarrez-le (par exemple avec qjackctl), ou choisissez PulseAudio ou "
               "PipeWire.";
    case FailureKind::UnknownAudioDriver:
        return "Le pilote audio " + quoted(f.subject)
               + " n'existe pas dans Sonavire : choisissez-en un autre dans la "
                 "boîte « Son ».";
    case FailureKind::NothingRequested:
        return "Aucune sortie n'est demandée (« none ») : choisissez une sortie" + kInSoundDialog + ".";
    case FailureKind::NoSoundfontInstalled:
        return "Aucune banque de sons General MIDI n'est installée : installez le paquet timgm6mb-soundfont, ou "
               "choisissez une banque de sons"
               + kInSoundDialog + ".";
    case FailureKind::SoundfontMissing:
        return "La banque de sons " + quoted(f.subject) + " est introuvable : choisissez-en une autre" + kInSoundDialog
               + ".";
    case FailureKind::SoundfontUnreadable:
        return "Le fichier " + quoted(f.subject) + " n'est pas une banque de sons lisible : choisissez-en une autre"
               + kInSoundDialog + ".";
    case FailureKind::DriverCannotPlayHere:
        return "Le pilote audio " + quoted(f.subject) + " ne peut pas jouer ici : choisissez un autre pilote audio"
               + kInSoundDialog + ".";
    case FailureKind::DriverNotWorking: return f.subject + " : " + joined(f.causes, " ");
    case FailureKind::SynthCannotStart:
        return "Le synthétiseur intégré n'a pas pu démarrer : choisissez un autre pilote audio ou une autre banque de "
               "sons"
               + kInSoundDialog + ".";
    case FailureKind::NoSoundingExternalSynth:
        return "Aucun synthétiseur externe n'est branché (ports MIDI du système : aucun qui sonne).";
    case FailureKind::MidiOutputAbsent:
        return "La sortie MIDI " + quoted(f.subject) + " est absente : rebranchez-la, ou choisissez une autre sortie"
               + kInSoundDialog + ".";
    case FailureKind::MidiOutputWillNotOpen:
        return "La sortie MIDI " + quoted(f.subject) + " ne s'ouvre pas : choisissez une autre sortie" + kInSoundDialog
               + ".";
    }
    return {};
}

std::string silenceHeadline(const std::vector<Failure>& causes)
{
    if (causes.empty())
        return {};
    const Failure& first = causes.front();
    if (first.kind != FailureKind::DriverNotWorking)
        return describe(first);
    // Every audio driver was tried and none plays: what is missing is a sound server.
    const auto down = [](const Failure& f) { return f.kind == FailureKind::DriverNotWorking; };
    if (std::count_if(causes.begin(), causes.end(), down) > 1)
        return "Aucun serveur de son ne répond (PulseAudio ou PipeWire) et aucune carte son ne s'ouvre : démarrez le "
               "serveur de son du bureau, puis enregistrez la boîte « Son ».";
    return first.causes.empty() ? describe(first) : describe(first.causes.front());
}

} // namespace sound
