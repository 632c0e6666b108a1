// What the sound settings offer, and why no sound comes, in the user's words.
#include "sound/choice/SoundChoices.h"
#include "sound/report/Words.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

bool anyContains(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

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
    EXPECT_EQ(state.why.kind, sound::FailureKind::UnknownAudioDriver);
    EXPECT_EQ(state.why.subject, "oss");
}

// Each cause in plain French, with what to do; never a library's English text.
TEST(SoundChoices, ExplainsEachCauseOfSilenceInTheUsersWords)
{
    struct Case {
        const char* what;
        sound::OutputOptions options;
        std::vector<std::string> ports;
        std::vector<std::string> parts;
    };
    sound::OutputOptions missingSoundfont{"synth", {}};
    missingSoundfont.synth.soundfont = "/nulle/part.sf2";
    missingSoundfont.synth.audioFile = "/tmp/x.wav"; // the driver is not in question
    sound::OutputOptions badDriver{"synth", {}};
    badDriver.synth.audioDriver = "file";
    sound::OutputOptions notASoundfont{"", {}};
    notASoundfont.synth.soundfont = "/etc/hostname";
    notASoundfont.synth.audioFile = "/tmp/x.wav";
    const Case cases[] = {
        {"no output asked for", {"none", {}}, {}, {"« none »", "« Son »"}},
        {"a soundfont that is not there", missingSoundfont, {}, {"« /nulle/part.sf2 » est introuvable", "« Son »"}},
        {"a file that is no soundfont, and no port",
         notASoundfont,
         {"Midi Through:0"},
         {"n'est pas une banque de sons lisible", "Aucun synthétiseur externe"}},
        {"a driver that cannot play here",
         badDriver,
         {},
         {"Le pilote audio « file » ne peut pas jouer ici", "un autre pilote audio"}},
        {"a port unplugged", {"Roland", {}}, {"Midi Through:0"}, {"« Roland » est absente", "rebranchez-la"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> causes = sound::explainNoSound(c.options, c.ports);
        ASSERT_FALSE(causes.empty());
        for (const std::string& part : c.parts)
            EXPECT_TRUE(anyContains(causes, part)) << part << " in\n" << joined(causes);
        EXPECT_FALSE(anyContains(causes, "Failed")) << joined(causes);
    }
}

} // namespace
