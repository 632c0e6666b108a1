// Why nothing sounds, in the user's words: each cause with what to do, and the headline that
// names what is missing.
#include "ui/SoundWords.h"

#include <gtest/gtest.h>

namespace {

using Kind = sound::SilenceCause::Kind;
using sound::DriverFault;

// Compares the French texts that explain silence with the exact sentences expected, at three
// levels: one cause, one driver state, and the headline for a list of causes. The causes are built
// by hand, so no sound device is needed. The first and last tests walk a table of inputs and
// expected texts, while the middle one checks what the sentences for driver faults have in common.
// Changing the wording in the program means changing it in these tables too.
TEST(SoundWords, EachCauseSaysWhatToDoInFrench)
{
    const struct {
        // A cause holds its kind, the name it concerns (a path, driver key or port) and a driver
        // state. Kinds that need no name or state leave them empty. The name is quoted in the
        // sentence, except for a driver that is down, where "pulseaudio" turns into a readable
        // label.
        sound::SilenceCause cause;
        const char* text;
    } cases[] = {
        {{Kind::NoOutputAsked, {}, {}},
         "Aucune sortie n'est demandée (« none ») : choisissez une sortie dans la boîte « Son »."},
        {{Kind::NoSoundfont, {}, {}},
         "Aucune banque de sons General MIDI n'est installée : installez le paquet timgm6mb-soundfont, ou choisissez "
         "une banque de sons dans la boîte « Son »."},
        {{Kind::SoundfontMissing, "/nulle/part.sf2", {}},
         "La banque de sons « /nulle/part.sf2 » est introuvable : choisissez-en une autre dans la boîte « Son »."},
        {{Kind::NotASoundfont, "/etc/hostname", {}},
         "Le fichier « /etc/hostname » n'est pas une banque de sons lisible : choisissez-en une autre dans la boîte "
         "« Son »."},
        {{Kind::DriverUnknown, "oss", {}},
         "Le pilote audio « oss » ne peut pas jouer ici : choisissez un autre pilote audio dans la boîte « Son »."},
        {{Kind::DriverDown, "pulseaudio", {false, DriverFault::NoSoundServer}},
         "PulseAudio ou PipeWire (serveur de son du bureau) : Aucun serveur de son (PulseAudio ou PipeWire) ne "
         "répond : démarrez-le, ou choisissez ALSA."},
        {{Kind::SynthFailed, {}, {}},
         "Le synthétiseur intégré n'a pas pu démarrer : choisissez un autre pilote audio ou une autre banque de sons "
         "dans la boîte « Son »."},
        {{Kind::NoExternalSynth, {}, {}},
         "Aucun synthétiseur externe n'est branché (ports MIDI du système : aucun qui sonne)."},
        {{Kind::PortAbsent, "Roland", {}},
         "La sortie MIDI « Roland » est absente : rebranchez-la, ou choisissez une autre sortie dans la boîte « Son "
         "»."},
        {{Kind::PortRefuses, "Roland", {}},
         "La sortie MIDI « Roland » ne s'ouvre pas : choisissez une autre sortie dans la boîte « Son »."},
    };
    for (const auto& c : cases) {
        // Names the table row in a failure message, since all rows share one assertion.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::silenceCauseText(c.cause).toStdString(), c.text);
    }
}

TEST(SoundWords, EveryDriverFaultHasItsSentenceAndAWorkingDriverNone)
{
    // An empty text stands for a working driver.
    EXPECT_TRUE(ui::driverStateText({true, DriverFault::None}, "alsa").isEmpty());
    for (DriverFault fault : {DriverFault::PulseNotStarted, DriverFault::NoSoundServer, DriverFault::CardBusy,
                              DriverFault::NoCard, DriverFault::NoJackServer, DriverFault::Unknown}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // "oss" is passed with every fault, so these checks hold for a driver key that belongs to
        // none of the faults in particular.
        const QString text = ui::driverStateText({false, fault}, "oss");
        EXPECT_TRUE(text.endsWith(u'.')) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("No such"))) << "no library English";
    }
    // For an unknown fault the sentence must at least quote the driver's key, so that the user can
    // tell which one failed.
    EXPECT_TRUE(ui::driverStateText({false, DriverFault::Unknown}, "oss").contains(QStringLiteral("« oss »")));
}

// The headline names what is missing: no sound server when no driver at all plays, else the
// weightiest cause.
TEST(SoundWords, HeadlineNamesWhatIsMissing)
{
    // These causes are shared by several rows, which shows how the same fault leads to another
    // headline depending on what comes with it.
    const sound::SilenceCause pulseDown{Kind::DriverDown, "pulseaudio", {false, DriverFault::NoSoundServer}};
    const sound::SilenceCause alsaDown{Kind::DriverDown, "alsa", {false, DriverFault::NoCard}};
    const sound::SilenceCause noPort{Kind::NoExternalSynth, {}, {}};
    const struct {
        const char* what;
        // pulseDown alone gives its own sentence. With alsaDown and noPort it gives the joint
        // sentence about server and card. With NoSoundfont in the list, the missing soundfont wins
        // over both drivers.
        std::vector<sound::SilenceCause> causes;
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
         {{Kind::NoSoundfont, {}, {}}, pulseDown, alsaDown},
         "Aucune banque de sons General MIDI n'est installée : installez le paquet timgm6mb-soundfont, ou choisissez "
         "une banque de sons dans la boîte « Son »."},
        {"a port unplugged",
         {{Kind::PortAbsent, "Roland", {}}},
         "La sortie MIDI « Roland » est absente : rebranchez-la, ou choisissez une autre sortie dans la boîte « Son "
         "»."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list must give an empty headline, as the first row checks.
        EXPECT_EQ(ui::silenceHeadline(c.causes).toStdString(), c.headline);
    }
}

} // namespace
