// What the sound settings offer, and why no sound comes.
#include "sound/SoundChoices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

TEST(SoundChoices, OffersOnlyDriversThatCanPlayHereUnderNamesUsersKnow)
{
    const std::vector<sound::AudioDriverChoice> drivers = sound::audioDriverChoices();
    ASSERT_FALSE(drivers.empty());
    EXPECT_EQ(drivers.front().id, "pulseaudio") << "the program's own output, tried first";
    EXPECT_NE(drivers.front().name.find("PipeWire"), std::string::npos);
    for (const sound::AudioDriverChoice& driver : drivers) {
        SCOPED_TRACE(driver.id);
        EXPECT_NE(driver.id, "file") << "makes no sound";
        EXPECT_NE(driver.id, "sdl2");
        EXPECT_FALSE(driver.name.empty());
    }
}

TEST(SoundChoices, SoundfontsComeFromTheirFoldersSortedAndOnlyOnce)
{
    QTemporaryDir home;
    const std::filesystem::path data = home.path().toStdString();
    const std::vector<std::filesystem::path> folders = sound::soundfontFolders(data);
    ASSERT_EQ(folders.size(), 2U);
    EXPECT_EQ(folders[0], sound::kSystemSoundfontFolder);
    EXPECT_EQ(folders[1], data / "sounds" / "sf2");

    std::filesystem::create_directories(folders[1] / "sub.sf2"); // a folder, not a file
    for (const char* name : {"b.sf2", "A.SF3", "notes.txt"})
        std::ofstream(folders[1] / name) << "x";
    const std::vector<std::filesystem::path> found = sound::soundfontsIn({folders[1], folders[1]});
    EXPECT_EQ(found, (std::vector<std::filesystem::path>{folders[1] / "A.SF3", folders[1] / "b.sf2"}));
    EXPECT_FALSE(sound::isSoundfontFile(folders[1] / "b.sf2")) << "not a RIFF soundfont";
    EXPECT_TRUE(sound::soundfontsIn({data / "absent"}).empty());
}

TEST(SoundChoices, AnUnknownDriverDoesNotWork)
{
    const sound::DriverState state = sound::probeAudioDriver("oss");
    EXPECT_FALSE(state.works);
    EXPECT_EQ(state.fault, sound::DriverFault::Unknown);
}

// Each cause of silence as a kind with what it is about, the weightiest first.
TEST(SoundChoices, DiagnosesEachCauseOfSilence)
{
    using Kind = sound::SilenceCause::Kind;
    struct Case {
        const char* what;
        sound::OutputOptions options;
        std::vector<std::string> ports;
        std::vector<sound::SilenceCause> causes;
    };
    sound::OutputOptions missingSoundfont{"synth", {}};
    missingSoundfont.synth.soundfont = "/nulle/part.sf2";
    missingSoundfont.synth.audioFile = "/tmp/x.wav"; // the driver is not in question
    sound::OutputOptions badDriver{"synth", {}};
    badDriver.synth.audioDriver = "file";
    badDriver.synth.soundfont = "/nulle/part.sf2";
    sound::OutputOptions notASoundfont{"", {}};
    notASoundfont.synth.soundfont = "/etc/hostname";
    notASoundfont.synth.audioFile = "/tmp/x.wav";
    const Case cases[] = {
        {"no output asked for", {"none", {}}, {"Roland"}, {{Kind::NoOutputAsked, {}, {}}}},
        {"a soundfont that is not there", missingSoundfont, {}, {{Kind::SoundfontMissing, "/nulle/part.sf2", {}}}},
        {"a file that is no soundfont, and no port that sounds",
         notASoundfont,
         {"Midi Through:0"},
         {{Kind::NotASoundfont, "/etc/hostname", {}}, {Kind::NoExternalSynth, {}, {}}}},
        {"a driver that cannot play here, after the soundfont",
         badDriver,
         {},
         {{Kind::SoundfontMissing, "/nulle/part.sf2", {}}, {Kind::DriverUnknown, "file", {}}}},
        {"a port unplugged", {"Roland", {}}, {"Midi Through:0"}, {{Kind::PortAbsent, "Roland", {}}}},
        {"a port that is there but failed", {"roland", {}}, {"Roland SC-88"}, {{Kind::PortRefuses, "roland", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sound::diagnoseSilence(c.options, c.ports), c.causes);
    }
}

// The driver asked for, PulseAudio, with no server to answer: down, for that reason.
TEST(SoundChoices, WithoutASoundServerPulseAudioIsDown)
{
    const char* const saved = std::getenv("PULSE_SERVER");
    const std::string keep = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nulle/part", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    sound::OutputOptions options{"synth", {}};
    options.synth.audioDriver = "pulseaudio";
    const std::vector<sound::SilenceCause> causes = sound::diagnoseSilence(options, std::vector<std::string>{});
    if (saved)
        setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    ASSERT_FALSE(causes.empty());
    EXPECT_EQ(causes.back(), (sound::SilenceCause{sound::SilenceCause::Kind::DriverDown,
                                                  "pulseaudio",
                                                  {false, sound::DriverFault::NoSoundServer}}));
}

} // namespace
