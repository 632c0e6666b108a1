// The --midi-log file: one flushed line per message in the agreed format, nothing else.
#include "sound/midi/MidiLogDevice.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "sound/report/Words.h"
#include "tests/sound/FakeTime.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MidiLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    std::string path = dir.filePath("midi.log").toStdString();
    FakeTime time;
    sound::RecordingDevice inner;
};

// Read while the log is still open: every line must already be on disk.
TEST_F(MidiLogTest, WritesWhatTMidiSendsAsTheGoldenLines)
{
    sound::MidiLogDevice log(inner, path, time.clock());
    ASSERT_TRUE(log.isOpen());
    TMidi midi(log, time.sleep(), nullptr);
    time.nowMs = 1234;
    midi.NoteOn(2, 67, 96);
    time.nowMs = 1250;
    midi.ProgramChange(2, 128);
    midi.PitchBend(1, 0, 64);
    midi.PlayNote(86, 50);

    EXPECT_EQ(readFile(path), "0 B0 7B 00\n0 B1 7B 00\n0 B2 7B 00\n0 B3 7B 00\n"
                              "0 B4 7B 00\n0 B5 7B 00\n0 B6 7B 00\n0 B7 7B 00\n"
                              "0 B8 7B 00\n0 B9 7B 00\n0 BA 7B 00\n0 BB 7B 00\n"
                              "0 BC 7B 00\n0 BD 7B 00\n0 BE 7B 00\n0 BF 7B 00\n"
                              "1234 91 43 5F\n"
                              "1250 C1 7F\n"
                              "1250 E0 00 40\n"
                              "1250 90 56 5F\n"
                              "1300 80 56 00\n");
}

TEST_F(MidiLogTest, PassesEveryCallOnToTheWrappedDevice)
{
    inner.outputs = 3;
    inner.openCode = 9;
    inner.sendResult = sound::SendResult::Failed;
    sound::MidiLogDevice log(inner, path, time.clock());

    EXPECT_EQ(log.count(), 3);
    EXPECT_EQ(log.open().code, 9);
    EXPECT_EQ(log.send(0x5F4391), sound::SendResult::Failed);
    EXPECT_EQ(log.send(0x7FC1), sound::SendResult::Failed);
    EXPECT_EQ(log.close(), 0);

    EXPECT_EQ(inner.words(), std::vector<std::uint32_t>({0x5F4391, 0x7FC1}));
    EXPECT_EQ(inner.closeCalls, 1);
    // A message the device refuses was still sent by the program, so it is logged.
    EXPECT_EQ(readFile(path), "0 91 43 5F\n0 C1 7F\n");
}

TEST_F(MidiLogTest, AppendsToAnExistingFile)
{
    std::ofstream(path) << "0 B0 7B 00\n";
    sound::MidiLogDevice log(inner, path, time.clock());
    time.nowMs = 5;
    log.send(0x7BB1);
    EXPECT_EQ(readFile(path), "0 B0 7B 00\n5 B1 7B 00\n");
}

TEST_F(MidiLogTest, NoDeviceLeavesTheLogEmpty)
{
    inner.outputs = 0;
    sound::MidiLogDevice log(inner, path, time.clock());
    TMidi midi(log, time.sleep(), [](const std::string&) {});
    midi.PlaySuccessMotif();
    midi.Shutdown();
    EXPECT_EQ(readFile(path), "");
}

TEST_F(MidiLogTest, AFileThatCannotBeOpenedIsReportedAndMessagesStillGoOn)
{
    sound::MidiLogDevice log(inner, dir.filePath("missing/midi.log").toStdString(), time.clock());
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(log.failure().kind, sound::FailureKind::MidiLogOpenFailed);
    EXPECT_EQ(log.failure().error, ENOENT);
    EXPECT_EQ(sound::describe(log.failure()), "impossible d'ouvrir le journal MIDI « "
                                                  + dir.filePath("missing/midi.log").toStdString()
                                                  + " » : le fichier ou un dossier de son chemin n'existe pas");
    EXPECT_EQ(log.send(0x7BB0), sound::SendResult::Delivered);
    EXPECT_EQ(inner.words(), std::vector<std::uint32_t>({0x7BB0}));
}

TEST(MidiLogLine, FormatsTimeAndUpperCaseHexBytes)
{
    EXPECT_EQ(sound::MidiLogDevice::formatLine(0, 0x4000E0), "0 E0 00 40\n");
    EXPECT_EQ(sound::MidiLogDevice::formatLine(98765, 0x0AD0), "98765 D0 0A\n");
    EXPECT_EQ(sound::MidiLogDevice::formatLine(7, 0x7F7FEF), "7 EF 7F 7F\n");
}

} // namespace
