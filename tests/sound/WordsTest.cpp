// The French words of every failure the sound library reports, in one table.
#include "sound/report/Words.h"
#include "sound/report/Diagnostics.h"
#include "sound/report/PulseErrors.h"

#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using sound::Failure;
using sound::FailureKind;

// Each row pairs a Failure with the exact sentence describe() must return, so a changed space,
// quotation mark or full stop fails the test. The failures are filled by position: the kind, the
// name or path the sentence quotes, the library's own detail, a number such as a port or channel,
// an errno value, then the nested causes. A new member placed among these would shift the values
// behind it, and the rows would need changing with it.
TEST(SoundWords, EachFailureInFrench)
{
    // Closing words shared by several rows. They bring their own leading space and full stop, so
    // the text before them must end with neither.
    const std::string inSound = " dans la boîte « Son ».";
    // Worded alone in one row and as a cause of NoMidiSystem in another. The second shows that a
    // cause keeps its own words, and that several causes stand inside the parentheses with " ; "
    // between them.
    const Failure noSequencer{FailureKind::NoAlsaSequencer, "/dev/snd/seq"};
    // The second value is left empty so that the message lands in detail. Its row expects
    // rtMidi.detail itself, which means the library's message must come through untouched, without
    // French words around it.
    const Failure rtMidi{FailureKind::MidiLibraryError,
                         {},
                         "MidiOutAlsa::initialize: error creating ALSA sequencer client object."};
    // Used alone and as the cause inside DriverNotWorking, where the same sentence must follow the
    // driver's name and " : " with its capital letter and full stop kept.
    const Failure pulseGone{FailureKind::NoSoundServer};
    // Several kinds appear twice because an optional value changes their sentence.
    // AudioFileWriteFailed with errno 0 stops at "impossible", while ENOSPC adds "(le disque est
    // plein)". NoAlsaCard fills its parentheses from the errno value when given ENOENT, and from
    // detail when given "Invalid mode". The first row, a Failure with no values, must give an
    // empty text.
    const struct {
        Failure failure;
        // A std::string rather than a pointer, because some expected texts are built at run time
        // by adding inSound and one is copied from rtMidi.detail.
        std::string text;
    } cases[] = {
        {{}, ""},
        {{FailureKind::NoMidiOutput}, "aucune sortie MIDI"},
        {noSequencer, "pas de séquenceur ALSA (/dev/snd/seq)"},
        {{FailureKind::NoJackServer}, "pas de serveur JACK"},
        {rtMidi, rtMidi.detail},
        {{FailureKind::NoMidiSystem, {}, {}, 0, 0, {noSequencer, {FailureKind::NoJackServer}}},
         "pas de système MIDI (pas de séquenceur ALSA (/dev/snd/seq) ; pas de serveur JACK)"},
        {{FailureKind::NoSuchMidiPort, {}, {}, 4}, "le port MIDI 4 n'existe pas"},
        {{FailureKind::MidiPortOpenFailed, {}, "refusé", 2}, "ouverture du port MIDI 2 : refusé"},
        {{FailureKind::MidiLogOpenFailed, "/x/midi.log", {}, 0, ENOENT},
         "impossible d'ouvrir le journal MIDI « /x/midi.log » : le fichier ou un dossier de son chemin n'existe pas"},
        {{FailureKind::MidiLogWriteFailed, {}, {}, 0, ENOSPC},
         "écriture du journal MIDI impossible : le disque est plein"},
        {{FailureKind::SynthSettingsNotCreated}, "création des réglages FluidSynth"},
        {{FailureKind::SynthNotCreated, {}, "out of memory"}, "création du synthétiseur FluidSynth (out of memory)"},
        {{FailureKind::SynthSettingRefused, "synth.gain"}, "réglage synth.gain refusé"},
        {{FailureKind::SynthSettingRefused, "audio.jack.id = Sonavire"}, "réglage audio.jack.id = Sonavire refusé"},
        {{FailureKind::PitchModulatorNoMemory}, "modulateur de hauteur : mémoire insuffisante"},
        {{FailureKind::PitchModulatorRefused}, "remplacement du modulateur de hauteur"},
        {{FailureKind::ChannelTuningRefused, {}, {}, 2}, "accord du canal 2"},
        {{FailureKind::ChannelVibratoRefused, {}, {}, 3}, "vibrato du canal 3"},
        {{FailureKind::ChannelVolumeRefused, {}, {}, 4}, "volume du canal 4"},
        {{FailureKind::SoundfontNotReadable, "/a.sf2"}, "police de sons introuvable ou illisible : /a.sf2"},
        {{FailureKind::SoundfontNotLoaded, "/a.sf2", "not a SoundFont"},
         "chargement de la police de sons /a.sf2 (not a SoundFont)"},
        {{FailureKind::AudioDriverNotStarted, "alsa"}, "démarrage de la sortie audio alsa"},
        {{FailureKind::AudioFileWriteFailed, "/a.wav"}, "écriture du fichier audio /a.wav impossible"},
        {{FailureKind::AudioFileWriteFailed, "/a.wav", {}, 0, ENOSPC},
         "écriture du fichier audio /a.wav impossible (le disque est plein)"},
        {{FailureKind::AudioFileCreateFailed, "/ro/a.wav", {}, 0, EROFS},
         "création du fichier audio /ro/a.wav impossible (le disque est en lecture seule)"},
        {{FailureKind::OutputCannotPlay, "synthétiseur intégré (FluidSynth)"},
         "synthétiseur intégré (FluidSynth) : ne peut pas jouer"},
        {{FailureKind::OutputCannotPlay, "synthétiseur intégré (FluidSynth)", "banque de sons illisible"},
         "synthétiseur intégré (FluidSynth) : banque de sons illisible"},
        {{FailureKind::OutputCannotPlay, "port MIDI 1 (X)", {}, 0, 0, {{FailureKind::NoSuchMidiPort, {}, {}, 1}}},
         "port MIDI 1 (X) : le port MIDI 1 n'existe pas"},
        {{FailureKind::NoOutputRequested}, "--midi-output=none : aucune sortie demandée"},
        {{FailureKind::SynthUnavailable}, "le synthétiseur intégré ne peut pas jouer"},
        {{FailureKind::NoSystemPorts}, "ports MIDI du système : aucun"},
        {{FailureKind::LoopBackPortSkipped, "port MIDI 0 (Midi Through)"},
         "port MIDI 0 (Midi Through) : renvoi sans son, écarté"},
        {{FailureKind::SavedPortAbsent, "Roland"},
         "la sortie MIDI enregistrée « Roland » est absente : aucune autre sortie ne joue"},
        {{FailureKind::SavedPortAbsent, "Roland", "port MIDI 1 (USB)"},
         "la sortie MIDI enregistrée « Roland » est absente : port MIDI 1 (USB) joue à sa place"},
        {{FailureKind::NoPortMatches, "Yamaha", {}, 3}, "ports MIDI du système : 3, aucun ne correspond à « Yamaha »"},
        {{FailureKind::NoOutputMatches, "Yamaha"}, "aucune sortie MIDI ne correspond à « Yamaha »"},
        {{FailureKind::PulseAudioCannotStart}, "PulseAudio n'a pas pu démarrer dans Sonavire."},
        {pulseGone, "Aucun serveur de son (PulseAudio ou PipeWire) ne répond : démarrez-le, ou choisissez ALSA."},
        {{FailureKind::SoundCardBusy},
         "La carte son est occupée par un autre programme : choisissez PulseAudio ou PipeWire, ou fermez ce "
         "programme."},
        {{FailureKind::NoAlsaCard, {}, {}, 0, ENOENT},
         "Aucune carte son ALSA ne s'ouvre (le fichier ou un dossier de son chemin n'existe pas) : branchez-en une, ou "
         "choisissez PulseAudio "
         "ou "
         "PipeWire."},
        {{FailureKind::NoAlsaCard, {}, "Invalid mode"},
         "Aucune carte son ALSA ne s'ouvre (Invalid mode) : branchez-en une, ou choisissez PulseAudio ou PipeWire."},
        {{FailureKind::NoJackRunning},
         "Aucun serveur JACK ne tourne : démarrez-le (par exemple avec qjackctl), ou choisissez PulseAudio ou "
         "PipeWire."},
        {{FailureKind::UnknownAudioDriver, "oss"},
         "Le pilote audio « oss » n'existe pas dans Sonavire : choisissez-en un autre dans la boîte « Son »."},
        {{FailureKind::NothingRequested}, "Aucune sortie n'est demandée (« none ») : choisissez une sortie" + inSound},
        {{FailureKind::NoSoundfontInstalled},
         "Aucune banque de sons General MIDI n'est installée : installez le paquet timgm6mb-soundfont, ou choisissez "
         "une "
         "banque de sons"
             + inSound},
        {{FailureKind::SoundfontMissing, "/a.sf2"},
         "La banque de sons « /a.sf2 » est introuvable : choisissez-en une autre" + inSound},
        {{FailureKind::SoundfontUnreadable, "/etc/hostname"},
         "Le fichier « /etc/hostname » n'est pas une banque de sons lisible : choisissez-en une autre" + inSound},
        {{FailureKind::DriverCannotPlayHere, "file"},
         "Le pilote audio « file » ne peut pas jouer ici : choisissez un autre pilote audio" + inSound},
        {{FailureKind::DriverNotWorking, "PulseAudio ou PipeWire (serveur de son du bureau)", {}, 0, 0, {pulseGone}},
         "PulseAudio ou PipeWire (serveur de son du bureau) : Aucun serveur de son (PulseAudio ou PipeWire) ne répond "
         ": "
         "démarrez-le, ou choisissez ALSA."},
        {{FailureKind::SynthCannotStart},
         "Le synthétiseur intégré n'a pas pu démarrer : choisissez un autre pilote audio ou une autre banque de sons"
             + inSound},
        {{FailureKind::NoSoundingExternalSynth},
         "Aucun synthétiseur externe n'est branché (ports MIDI du système : aucun qui sonne)."},
        {{FailureKind::MidiOutputAbsent, "Roland"},
         "La sortie MIDI « Roland » est absente : rebranchez-la, ou choisissez une autre sortie" + inSound},
        {{FailureKind::MidiOutputWillNotOpen, "Roland"},
         "La sortie MIDI « Roland » ne s'ouvre pas : choisissez une autre sortie" + inSound},
    };
    for (const auto& c : cases) {
        // The expected sentence identifies the row in a failure message, since the rows share one
        // EXPECT line. EXPECT lets the loop go on after a mismatch, so a single run reports each
        // wrong sentence.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sound::describe(c.failure), c.text);
    }
}

// What the audio outputs meet on their way, told from their notices' thread.
TEST(SoundWords, EachAudioOutputEventInFrench)
{
    // A PulseAudio code travels in the fourth value, the one that holds port and channel numbers
    // elsewhere, and not in the fifth, which holds errno values. With PA_ERR_TIMEOUT the sentence
    // must end in "(le serveur n'a pas répondu à temps)", the same words pulseErrorText() gives
    // for that code.
    const auto pulse = [](FailureKind kind, int code) { return Failure{kind, {}, {}, code}; };
    // Wraps one failed step as the only cause of AudioOutputFailed. The output's name comes first,
    // so a JackServerSilent step in "jack" reads "sortie audio jack : aucun serveur JACK ne
    // répond".
    const auto inOutput = [](const char* name, Failure step) {
        return Failure{FailureKind::AudioOutputFailed, name, {}, 0, 0, {std::move(step)}};
    };
    // The two rates have fixed roles: the number in the braces is the server's rate and expected
    // is the synthesizer's. Exchanging them would give a well-formed sentence that blames the
    // wrong side.
    Failure jackRate{FailureKind::JackRateDiffers, {}, {}, 44100};
    jackRate.expected = 48000;
    // Checked alone first, then again as the first cause of noOutput, so both rows must change
    // together if its wording does.
    const Failure noServer = inOutput("pulseaudio", pulse(FailureKind::PulseServerSilent, PA_ERR_CONNECTIONREFUSED));
    Failure noOutput{FailureKind::NoAudioOutputStarted};
    // Two levels of nesting: each cause is an AudioOutputFailed that holds a cause of its own. The
    // sentence must go through both levels and keep the order of this list, pulseaudio before
    // jack, with " ; " between them.
    noOutput.causes = {noServer, inOutput("jack", {FailureKind::JackServerSilent})};
    // The underrun rows cover both forms of the count: 1 gives "(1 fois)", while 7 gives "(7 fois
    // depuis le départ)". PulseStreamNotCreated and its neighbours are worded without an output
    // around them, so those rows start directly with the step.
    const struct {
        Failure failure;
        std::string text;
    } cases[] = {
        {noServer, "sortie audio pulseaudio : aucun serveur de son ne répond (le serveur refuse la connexion)"},
        {inOutput("pulseaudio", {FailureKind::PulseLoopNotCreated}),
         "sortie audio pulseaudio : boucle d'événements impossible à créer"},
        {inOutput("pulseaudio", {FailureKind::PulseLoopNotStarted}),
         "sortie audio pulseaudio : boucle d'événements impossible à démarrer"},
        {inOutput("pulseaudio", {FailureKind::PulseContextNotCreated}),
         "sortie audio pulseaudio : contexte impossible à créer"},
        {pulse(FailureKind::PulseStreamNotCreated, PA_ERR_INVALID), "flux impossible à créer (argument invalide)"},
        {pulse(FailureKind::PulseStreamNotStarted, PA_ERR_TIMEOUT),
         "le flux de sortie n'a pas démarré (le serveur n'a pas répondu à temps)"},
        {pulse(FailureKind::PulseStreamStopped, PA_ERR_KILLED),
         "le flux de sortie s'est arrêté (arrêté par le serveur)"},
        {inOutput("jack", {FailureKind::JackServerSilent}), "sortie audio jack : aucun serveur JACK ne répond"},
        {inOutput("jack", jackRate), "sortie audio jack : le serveur JACK joue à 44100 Hz, le synthétiseur à 48000 Hz"},
        {inOutput("jack", {FailureKind::JackPortsRefused}),
         "sortie audio jack : le serveur JACK refuse les ports de sortie"},
        {inOutput("jack", {FailureKind::JackActivationRefused}),
         "sortie audio jack : le serveur JACK refuse d'activer le client"},
        {inOutput("alsa", {FailureKind::DriverRateDiffers}),
         "sortie audio alsa : fréquence d'échantillonnage différente de celle du synthétiseur"},
        {noOutput,
         "aucune sortie audio n'a démarré : sortie audio pulseaudio : aucun serveur de son ne répond (le serveur "
         "refuse la connexion) ; sortie audio jack : aucun serveur JACK ne répond"},
        {{FailureKind::SoundServerStopped},
         "le serveur de son s'est arrêté ; le son reviendra de lui-même dès qu'il sera de retour"},
        {{FailureKind::SoundServerNotAnswering},
         "le serveur de son ne répond pas ; le son viendra de lui-même dès qu'il répondra"},
        {{FailureKind::SoundServerNotYet}, "le serveur de son ne répond pas encore ; le son suivra dès qu'il répondra"},
        {{FailureKind::SoundServerBack}, "le serveur de son est de retour, le son reprend"},
        {{FailureKind::SoundServerUnderruns, {}, {}, 1}, "le serveur de son a manqué de son à jouer (1 fois)"},
        {{FailureKind::SoundServerUnderruns, {}, {}, 7},
         "le serveur de son a manqué de son à jouer (7 fois depuis le départ)"},
        {{FailureKind::JackServerStopped},
         "le serveur JACK s'est arrêté ; le son reviendra de lui-même dès qu'il sera de retour"},
        {{FailureKind::JackServerBack}, "le serveur JACK est de retour, le son reprend"},
        {{FailureKind::JackUnderruns, {}, {}, 2}, "le serveur JACK a manqué de son à jouer (2 fois depuis le départ)"},
        {{FailureKind::NoGeneralMidiSoundfont},
         "aucune police de sons General MIDI installée (paquet timgm6mb-soundfont)"},
        {{FailureKind::SoundDidNotStart, {}, {}, 0, 0, {{FailureKind::SoundfontNotLoaded, "/a.sf2"}}},
         "le son n'a pas pu démarrer : chargement de la police de sons /a.sf2"},
        {{FailureKind::SynthClosed}, "synthétiseur fermé"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sound::describe(c.failure), c.text);
    }
    // The name alone must equal the words that open the AudioOutputFailed sentences above, so that
    // a notice's source and its text name the output alike.
    EXPECT_EQ(sound::audioOutputSource("pulseaudio"), "sortie audio pulseaudio");
}

// The wording depends on the scheduling policy the thread has, not on what was asked for: SCHED_RR
// at 20 counts as granted even though the third value is 0.
TEST(SoundWords, AnAudioThreadsPriorityForTheLog)
{
    // The values are the policy, the priority held, the priority asked for and the errno of a
    // refusal. Under SCHED_OTHER the last two decide the text: 60 with EPERM is a refusal with its
    // reason, 60 with 0 is plainly "priorité normale", and 0 with 0 adds that none was asked for.
    // The empty row must differ from the SCHED_OTHER one, so a default ThreadPriority cannot look
    // like a thread known to run at normal priority.
    const struct {
        sound::ThreadPriority priority;
        const char* text;
    } cases[] = {
        {{SCHED_FIFO, 60, 60, 0}, "priorité temps réel accordée (SCHED_FIFO 60)"},
        {{SCHED_RR, 20, 0, 0}, "priorité temps réel accordée (SCHED_RR 20)"},
        {{SCHED_OTHER, 0, 60, EPERM}, "priorité temps réel refusée (accès refusé) : priorité normale"},
        {{SCHED_OTHER, 0, 60, 0}, "priorité normale"},
        {{SCHED_OTHER, 0, 0, 0}, "priorité normale (aucune demandée)"},
        {{}, "priorité inconnue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // This is the overload of describe() for a ThreadPriority, apart from the one that words a
        // Failure.
        EXPECT_EQ(sound::describe(c.priority), c.text);
    }
}

// The output and the capture both word PulseAudio's codes here: the client library's own texts
// are English.
TEST(SoundWords, PulseAudiosErrorCodesInFrench)
{
    // The last row lies outside the library's range and checks the fallback, which prints the
    // number itself. PA_ERR_MAX is 27 here, and 27 + 3 gives the 30 in the text, so a pulse header
    // with more codes changes the number this row must expect.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {PA_ERR_CONNECTIONREFUSED, "le serveur refuse la connexion"},
        {PA_ERR_NOENTITY, "introuvable sur le serveur"},
        {PA_ERR_TIMEOUT, "le serveur n'a pas répondu à temps"},
        {PA_ERR_KILLED, "arrêté par le serveur"},
        {PA_ERR_CONNECTIONTERMINATED, "la connexion a été coupée"},
        {PA_ERR_ACCESS, "accès refusé"},
        {PA_ERR_INVALIDSERVER, "adresse du serveur invalide"},
        {PA_ERR_BUSY, "le périphérique est occupé"},
        {PA_ERR_UNKNOWN, "erreur inconnue"},
        {PA_ERR_MAX + 3, "erreur PulseAudio n° 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sound::pulseErrorText(c.code), c.text);
    }
    // Walks the codes from PA_OK up to, but not including, PA_ERR_MAX, which is a bound and not an
    // error. The table above pins some wordings, while this loop only asks that no code lacks one.
    for (int code = PA_OK; code < PA_ERR_MAX; ++code) {
        SCOPED_TRACE(code);
        const std::string text = sound::pulseErrorText(code);
        EXPECT_FALSE(text.empty());
        // The std::string on the left makes this a comparison of characters, not of addresses. It
        // catches a code whose text is merely handed on from the client library.
        EXPECT_NE(text, pa_strerror(code));
        // These words belong to the numbered fallback, as in "erreur PulseAudio n° 30". Finding
        // them for a code below PA_ERR_MAX means the code has no entry of its own, which is how a
        // code added to the header shows up.
        EXPECT_EQ(text.find("PulseAudio n°"), std::string::npos) << "a code of the library without French words";
    }
}

TEST(SoundWords, ASystemErrorIsNeverInTheCLibrarysEnglish)
{
    // A program starts in the C locale, where strerror() answers in English, so its text serves as
    // the forbidden wording. Each value goes through the same kind of failure, leaving the error's
    // words as the part of the sentence that varies.
    for (const int error : {ENOENT, EACCES, ENOSPC, EROFS, EISDIR}) {
        SCOPED_TRACE(error);
        const std::string text = sound::describe({FailureKind::MidiLogOpenFailed, "/x", {}, 0, error});
        // Searches for the C library's text anywhere in the sentence, because the error's words
        // come after those about the log. The whole sentence is printed on a mismatch.
        EXPECT_EQ(text.find(std::strerror(error)), std::string::npos) << text;
    }
}

TEST(SoundWords, ADiagnosticIsWordedFromItsFailureElseKeepsTheLibrarysLine)
{
    // The text is empty and the failure is filled in, so the words can only come from the failure.
    // They must be those describe() gives for the same kind, here with EIO as the reason.
    const sound::Diagnostic typed{sound::Audience::User, "", {}, {FailureKind::MidiLogWriteFailed, {}, {}, 0, EIO}};
    EXPECT_EQ(sound::diagnosticText(typed), "écriture du journal MIDI impossible : erreur d'entrée-sortie du disque");
    // The opposite case: a line from a library and no failure. A default Failure is worded as an
    // empty text, so the line has to be returned as it is, without "ALSA" in front of it.
    const sound::Diagnostic line{sound::Audience::Log, "ALSA", "snd_pcm_open : unable to open slave"};
    EXPECT_EQ(sound::diagnosticText(line), "snd_pcm_open : unable to open slave");
}

// The no-sound box's headline names what is missing: no sound server when no audio driver at all
// plays, else the weightiest cause.
TEST(SoundWords, TheHeadlineNamesWhatIsMissing)
{
    // The driver's name must not reach the headline. When this is the only cause, the expected
    // text is the sentence of the nested NoSoundServer, whereas describe() would put "PulseAudio :
    // " before it.
    const Failure pulseDown{FailureKind::DriverNotWorking, "PulseAudio", {}, 0, 0, {{FailureKind::NoSoundServer}}};
    // The "?" stands where the reason for the ALSA failure goes. No headline below contains it,
    // since the sentence about both drivers leaves the individual reasons out.
    const Failure alsaDown{FailureKind::DriverNotWorking, "ALSA", {}, 0, 0, {{FailureKind::NoAlsaCard, {}, "?"}}};
    // A lesser cause beside the two drivers: with all three in the list, the headline speaks of
    // the sound server and the card and does not mention external synthesizers.
    const Failure noPort{FailureKind::NoSoundingExternalSynth};
    // The rows differ by which causes are present. PulseAudio and ALSA down together give one
    // merged sentence, and PulseAudio alone gives its own advice. Adding the absent soundfont to
    // the two drivers makes the soundfont the headline, because a working driver would still have
    // nothing to play with. An empty list gives an empty headline.
    const struct {
        const char* what;
        std::vector<Failure> causes;
        const char* headline;
    } cases[] = {
        {"nothing", {}, ""},
        {"no sound server, no card, no port",
         {pulseDown, alsaDown, noPort},
         "Aucun serveur de son ne répond (PulseAudio ou PipeWire) et aucune carte son ne s'ouvre : démarrez le serveur "
         "de son du bureau, puis enregistrez la boîte « Son »."},
        {"the driver chosen is down",
         {pulseDown},
         "Aucun serveur de son (PulseAudio ou PipeWire) ne répond : démarrez-le, ou choisissez ALSA."},
        {"no soundfont, before the drivers",
         {{FailureKind::NoSoundfontInstalled}, pulseDown, alsaDown},
         "Aucune banque de sons General MIDI n'est installée : installez le paquet timgm6mb-soundfont, ou choisissez "
         "une banque de sons dans la boîte « Son »."},
        {"a port unplugged",
         {{FailureKind::MidiOutputAbsent, "Roland"}},
         "La sortie MIDI « Roland » est absente : rebranchez-la, ou choisissez une autre sortie dans la boîte « Son "
         "»."},
    };
    for (const auto& c : cases) {
        // Traced by the row's short description, since the headline of the first row is empty and
        // would identify nothing.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sound::silenceHeadline(c.causes), c.headline);
    }
}

} // namespace
