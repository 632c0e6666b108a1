// The French words of every failure the sound library reports, in one table.
#include "sound/report/Words.h"
#include "sound/report/Diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using sound::Failure;
using sound::FailureKind;

TEST(SoundWords, EachFailureInFrench)
{
    const std::string inSound = " dans la boîte « Son ».";
    const Failure noSequencer{FailureKind::NoAlsaSequencer, "/dev/snd/seq"};
    const Failure rtMidi{FailureKind::MidiLibraryError,
                         {},
                         "MidiOutAlsa::initialize: error creating ALSA sequencer client object."};
    const Failure pulseGone{FailureKind::NoSoundServer};
    const struct {
        Failure failure;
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
         "impossible d'ouvrir le journal MIDI « /x/midi.log » : un dossier du chemin manque"},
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
         "Aucune carte son ALSA ne s'ouvre (un dossier du chemin manque) : branchez-en une, ou choisissez PulseAudio "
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
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sound::describe(c.failure), c.text);
    }
}

TEST(SoundWords, ASystemErrorIsNeverInTheCLibrarysEnglish)
{
    for (const int error : {ENOENT, EACCES, ENOSPC, EROFS, EISDIR}) {
        SCOPED_TRACE(error);
        const std::string text = sound::describe({FailureKind::MidiLogOpenFailed, "/x", {}, 0, error});
        EXPECT_EQ(text.find(std::strerror(error)), std::string::npos) << text;
    }
}

TEST(SoundWords, ADiagnosticIsWordedFromItsFailureElseKeepsTheLibrarysLine)
{
    const sound::Diagnostic typed{sound::Audience::User, "", {}, {FailureKind::MidiLogWriteFailed, {}, {}, 0, EIO}};
    EXPECT_EQ(sound::diagnosticText(typed), "écriture du journal MIDI impossible : erreur d'entrée-sortie du disque");
    const sound::Diagnostic line{sound::Audience::Log, "ALSA", "snd_pcm_open : unable to open slave"};
    EXPECT_EQ(sound::diagnosticText(line), "snd_pcm_open : unable to open slave");
}

// The no-sound box's headline names what is missing: no sound server when no audio driver at all
// plays, else the weightiest cause.
TEST(SoundWords, TheHeadlineNamesWhatIsMissing)
{
    const Failure pulseDown{FailureKind::DriverNotWorking, "PulseAudio", {}, 0, 0, {{FailureKind::NoSoundServer}}};
    const Failure alsaDown{FailureKind::DriverNotWorking, "ALSA", {}, 0, 0, {{FailureKind::NoAlsaCard, {}, "?"}}};
    const Failure noPort{FailureKind::NoSoundingExternalSynth};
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
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sound::silenceHeadline(c.causes), c.headline);
    }
}

} // namespace
