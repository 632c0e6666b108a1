// One switch over the failure kinds: the sound library's French sentences, side by side.
#include "sound/report/Words.h"

#include "files/SystemError.h"
#include "sound/report/PulseErrors.h"

#include <sched.h>

#include <algorithm>

namespace sound {

namespace {

// Where the user changes what sounds.
const std::string kInSoundDialog = " dans la boîte « Son »";

// Puts a name the user chose or typed between French quotation marks, with plain spaces inside
// them. The text goes in unchanged, so an empty name still shows its marks.
std::string quoted(const std::string& text) { return "« " + text + " »"; }

// Calls describe() on each cause, which may call joined() again for causes of its own, so a tree
// of failures becomes one line in the order of the list. No causes give an empty string.
std::string joined(const std::vector<Failure>& causes, const char* separator)
{
    std::string text;
    // The separator goes in front of a cause only once there is text. Two causes with " ; " read
    // "a ; b", and a first cause without words leaves no separator at the start.
    for (const Failure& cause : causes)
        text += (text.empty() ? "" : separator) + describe(cause);
    return text;
}

// A step that failed, followed by the library's own message when it gave one.
std::string withLibrary(std::string step, const Failure& f)
{
    // The detail is the library's own text and is not translated. Without it the step stands
    // alone, so no empty parentheses appear.
    return f.detail.empty() ? step : step + " (" + f.detail + ")";
}

// A step of PulseAudio's that failed, with the library's error code in words.
std::string withPulse(std::string step, const Failure& f)
{
    // The PulseAudio code travels in Failure::number, not in Failure::error, which this file reads
    // as an errno. For PulseServerSilent with PA_ERR_CONNECTIONREFUSED the result is "aucun
    // serveur de son ne répond (le serveur refuse la connexion)".
    return step + " (" + pulseErrorText(static_cast<int>(f.number)) + ")";
}

// How often a server ran dry since the output started.
std::string ranDry(const std::string& server, long long count)
{
    // A count of 1 ends in "(1 fois)", a count of 3 in "(3 fois depuis le départ)": the total is
    // cumulative, and the longer ending says so once it could be mistaken for new incidents.
    return server + " a manqué de son à jouer (" + std::to_string(count)
           + (count > 1 ? " fois depuis le départ)" : " fois)");
}

} // namespace

// The same prefix serves as a diagnostic's source and opens the AudioOutputFailed sentence, so
// both name an output alike: "alsa" gives "sortie audio alsa".
std::string audioOutputSource(const std::string& name) { return std::string(kAudioOutputSource) + " " + name; }

// The tests run from the most telling fact to the least: a refusal, then a real-time policy, then
// an unread one, and whatever is left counts as normal. It allocates strings, so it belongs on an
// ordinary thread and not on the audio thread being described.
std::string describe(const ThreadPriority& priority)
{
    // Tested before the policy, because after a refusal the policy alone would read as plain
    // normal priority and the reason in errno would be lost.
    if (priority.refusal != 0)
        return "priorité temps réel refusée (" + files::systemErrorText(priority.refusal) + ") : priorité normale";
    // The priority shown is the one read from the thread, not the one requested: policy SCHED_FIFO
    // with priority 60 gives "priorité temps réel accordée (SCHED_FIFO 60)".
    if (priority.policy == SCHED_FIFO || priority.policy == SCHED_RR)
        return std::string("priorité temps réel accordée (")
               + (priority.policy == SCHED_FIFO ? "SCHED_FIFO " : "SCHED_RR ") + std::to_string(priority.priority)
               + ")";
    // The default policy of -1 ends here, so a ThreadPriority that was never filled in is not
    // reported as normal.
    if (priority.policy < 0)
        return "priorité inconnue";
    // With requested at 0 the text adds that no priority was asked for, which tells a thread left
    // alone from one whose request did not lead to a real-time policy.
    return priority.requested > 0 ? "priorité normale" : "priorité normale (aucune demandée)";
}

// Each kind decides which fields of the Failure it reads: subject for a name or path, detail for a
// library's text, error for an errno, number for a port, channel, count, rate or PulseAudio code,
// and causes for nested failures. Code that creates a Failure must fill the fields its case reads
// here, since a field left at its default goes into the sentence as it is.
std::string describe(const Failure& f)
{
    // No default: a new kind without words is a warning at build time.
    switch (f.kind) {
    // No failure gives an empty text, not a sentence saying that all is well.
    case FailureKind::None: return {};
    case FailureKind::NoMidiOutput: return "aucune sortie MIDI";
    case FailureKind::NoAlsaSequencer: return "pas de séquenceur ALSA (" + f.subject + ")";
    case FailureKind::NoJackServer: return "pas de serveur JACK";
    // The library's message is the whole text here, so an empty detail leaves the failure without
    // words.
    case FailureKind::MidiLibraryError: return f.detail;
    // The causes sit inside the parentheses in list order: a NoJackServer followed by a
    // NoMidiOutput gives "pas de système MIDI (pas de serveur JACK ; aucune sortie MIDI)".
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
    // The channel is printed as stored, with no shift between counting from 0 and from 1. The same
    // holds for the vibrato and volume cases below.
    case FailureKind::ChannelTuningRefused: return withLibrary("accord du canal " + std::to_string(f.number), f);
    case FailureKind::ChannelVibratoRefused: return withLibrary("vibrato du canal " + std::to_string(f.number), f);
    case FailureKind::ChannelVolumeRefused: return withLibrary("volume du canal " + std::to_string(f.number), f);
    case FailureKind::SoundfontNotReadable:
        return withLibrary("police de sons introuvable ou illisible : " + f.subject, f);
    case FailureKind::SoundfontNotLoaded: return withLibrary("chargement de la police de sons " + f.subject, f);
    case FailureKind::AudioDriverNotStarted: return withLibrary("démarrage de la sortie audio " + f.subject, f);
    case FailureKind::AudioFileWriteFailed:
        // The errno is optional here: with 0 the sentence ends at "impossible" and does not quote
        // a system text for no error.
        return "écriture du fichier audio " + f.subject + " impossible"
               + (f.error ? " (" + files::systemErrorText(f.error) + ")" : std::string());
    case FailureKind::AudioFileCreateFailed:
        return "création du fichier audio " + f.subject + " impossible (" + files::systemErrorText(f.error) + ")";
    // A driver "alsa" whose only cause is DriverRateDiffers reads "sortie audio alsa : fréquence
    // d'échantillonnage différente de celle du synthétiseur".
    case FailureKind::AudioOutputFailed: return audioOutputSource(f.subject) + " : " + joined(f.causes, " ; ");
    case FailureKind::NoAudioOutputStarted: return "aucune sortie audio n'a démarré : " + joined(f.causes, " ; ");
    case FailureKind::DriverRateDiffers: return "fréquence d'échantillonnage différente de celle du synthétiseur";
    case FailureKind::PulseLoopNotCreated: return "boucle d'événements impossible à créer";
    case FailureKind::PulseLoopNotStarted: return "boucle d'événements impossible à démarrer";
    case FailureKind::PulseContextNotCreated: return "contexte impossible à créer";
    case FailureKind::PulseServerSilent: return withPulse("aucun serveur de son ne répond", f);
    case FailureKind::PulseStreamNotCreated: return withPulse("flux impossible à créer", f);
    case FailureKind::PulseStreamNotStarted: return withPulse("le flux de sortie n'a pas démarré", f);
    case FailureKind::PulseStreamStopped: return withPulse("le flux de sortie s'est arrêté", f);
    case FailureKind::JackServerSilent: return "aucun serveur JACK ne répond";
    case FailureKind::JackRateDiffers:
        // number is the server's rate and expected the synthesizer's. With 44100 and 48000 it
        // reads "le serveur JACK joue à 44100 Hz, le synthétiseur à 48000 Hz"; swapping them would
        // still compile and tell the reverse.
        return "le serveur JACK joue à " + std::to_string(f.number) + " Hz, le synthétiseur à "
               + std::to_string(f.expected) + " Hz";
    case FailureKind::JackPortsRefused: return "le serveur JACK refuse les ports de sortie";
    case FailureKind::JackActivationRefused: return "le serveur JACK refuse d'activer le client";
    case FailureKind::SoundServerStopped:
        return "le serveur de son s'est arrêté ; le son reviendra de lui-même dès qu'il sera de retour";
    case FailureKind::SoundServerNotAnswering:
        return "le serveur de son ne répond pas ; le son viendra de lui-même dès qu'il répondra";
    case FailureKind::SoundServerNotYet:
        return "le serveur de son ne répond pas encore ; le son suivra dès qu'il répondra";
    case FailureKind::SoundServerBack: return "le serveur de son est de retour, le son reprend";
    case FailureKind::SoundServerUnderruns: return ranDry("le serveur de son", f.number);
    case FailureKind::JackServerStopped:
        return "le serveur JACK s'est arrêté ; le son reviendra de lui-même dès qu'il sera de retour";
    case FailureKind::JackServerBack: return "le serveur JACK est de retour, le son reprend";
    case FailureKind::JackUnderruns: return ranDry("le serveur JACK", f.number);
    case FailureKind::NoGeneralMidiSoundfont:
        return "aucune police de sons General MIDI installée (paquet timgm6mb-soundfont)";
    case FailureKind::SoundDidNotStart: return "le son n'a pas pu démarrer : " + joined(f.causes, " ; ");
    case FailureKind::SynthClosed: return "synthétiseur fermé";
    case FailureKind::OutputCannotPlay:
        // The causes win over the detail, and the detail over the fixed words, so something always
        // follows the colon's name when there are no causes.
        return f.subject + " : "
               + (!f.causes.empty() ? joined(f.causes, " ; ")
                                    : (f.detail.empty() ? std::string("ne peut pas jouer") : f.detail));
    case FailureKind::NoOutputRequested: return "--midi-output=none : aucune sortie demandée";
    case FailureKind::SynthUnavailable: return "le synthétiseur intégré ne peut pas jouer";
    case FailureKind::NoSystemPorts: return "ports MIDI du système : aucun";
    case FailureKind::LoopBackPortSkipped: return f.subject + " : renvoi sans son, écarté";
    case FailureKind::SavedPortAbsent:
        // The detail is the name of the output that plays instead of the saved one; left empty, it
        // means that no other output plays.
        return "la sortie MIDI enregistrée " + quoted(f.subject) + " est absente : "
               + (f.detail.empty() ? std::string("aucune autre sortie ne joue") : f.detail + " joue à sa place");
    case FailureKind::NoPortMatches:
        // number counts the system's ports that were looked at, none of which matched the subject.
        return "ports MIDI du système : " + std::to_string(f.number) + ", aucun ne correspond à " + quoted(f.subject);
    case FailureKind::NoOutputMatches: return "aucune sortie MIDI ne correspond à " + quoted(f.subject);
    // From here on the texts are whole sentences with a capital and a full stop, ready for
    // silenceHeadline() to return as they are. DriverNotWorking is the exception: it puts a
    // driver's name before its causes.
    case FailureKind::PulseAudioCannotStart: return "PulseAudio n'a pas pu démarrer dans Sonavire.";
    case FailureKind::NoSoundServer:
        return "Aucun serveur de son (PulseAudio ou PipeWire) ne répond : démarrez-le, ou choisissez ALSA.";
    case FailureKind::SoundCardBusy:
        return "La carte son est occupée par un autre programme : choisissez PulseAudio ou PipeWire, ou fermez ce "
               "programme.";
    case FailureKind::NoAlsaCard:
        // The errno is preferred for its French system text; the detail stands in when error is 0.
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
    // A plain space joins the causes because sentences such as SoundCardBusy's already end in a
    // full stop, where " ; " would clash.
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
    // Reached only by a value that matches no case, such as a kind added without words; it keeps
    // the function from ending without a return.
    return {};
}

// Picks one sentence and does not list the causes, so the order of the list matters: only the
// first cause can be described, and the later ones serve just to count the drivers that failed.
std::string silenceHeadline(const std::vector<Failure>& causes)
{
    if (causes.empty())
        return {};
    const Failure& first = causes.front();
    // Any other kind in front is described directly, even when failed drivers follow it in the
    // list.
    if (first.kind != FailureKind::DriverNotWorking)
        return describe(first);
    // Every audio driver was tried and none plays: what is missing is a sound server.
    const auto down = [](const Failure& f) { return f.kind == FailureKind::DriverNotWorking; };
    // Two or more failed drivers, counted over the whole list, share one sentence about the sound
    // server, since advice on a single driver would mislead. A single one falls through to its own
    // cause.
    if (std::count_if(causes.begin(), causes.end(), down) > 1)
        return "Aucun serveur de son ne répond (PulseAudio ou PipeWire) et aucune carte son ne s'ouvre : démarrez le "
               "serveur de son du bureau, puis enregistrez la boîte « Son ».";
    // Goes one level down to drop the driver's name: a DriverNotWorking caused by SoundCardBusy
    // gives only "La carte son est occupée par un autre programme...".
    return first.causes.empty() ? describe(first) : describe(first.causes.front());
}

} // namespace sound
