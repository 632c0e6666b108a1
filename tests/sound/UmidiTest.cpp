// TMidi: the exact words it sends, their order and waits, and the no-device and failed-open paths.
#include "sound/midi/Umidi.h"
#include "sound/midi/RecordingDevice.h"
#include "tests/sound/FakeTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

Words allNotesOff()
{
    Words words;
    for (std::uint32_t channel = 0; channel < 16; ++channel)
        words.push_back(0x7BB0 + channel);
    return words;
}

// Notes on channel 1 at velocity 95, each released with velocity 0.
Words playedNotes(const std::vector<std::uint32_t>& notes)
{
    Words words;
    for (const std::uint32_t note : notes) {
        words.push_back(0x5F0090 | note << 8);
        words.push_back(0x000080 | note << 8);
    }
    return words;
}

class MidiTest : public ::testing::Test {
protected:
    std::unique_ptr<TMidi> makeMidi()
    {
        device.clockMs = time.clock();
        return std::make_unique<TMidi>(device, time.sleep(),
                                       [this](const std::string& text) { messages.push_back(text); });
    }

    FakeTime time;
    sound::RecordingDevice device;
    std::vector<std::string> messages;
};

TEST_F(MidiTest, OpenSilencesTheSixteenChannelsInOrder)
{
    const auto midi = makeMidi();
    EXPECT_EQ(midi->OpenResult, 0);
    EXPECT_NE(midi->Handle, 0u);
    EXPECT_TRUE(device.opened);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(device.words(), allNotesOff());
}

TEST_F(MidiTest, ShutdownSilencesTheSixteenChannelsThenCloses)
{
    struct ClosingDevice : sound::RecordingDevice {
        std::size_t sentWhenClosed = 0;
        int close() override
        {
            sentWhenClosed = sent.size();
            return RecordingDevice::close();
        }
    } closing;
    TMidi midi(closing, time.sleep(), [this](const std::string& text) { messages.push_back(text); });
    closing.sent.clear();

    midi.Shutdown();

    EXPECT_EQ(closing.words(), allNotesOff());
    EXPECT_EQ(closing.closeCalls, 1);
    EXPECT_EQ(closing.sentWhenClosed, 16u);
}

TEST_F(MidiTest, EachOperationSendsItsPackedWordAndWireBytes)
{
    struct Case {
        const char* what;
        std::function<void(TMidi&)> call;
        Words words;
        std::vector<std::vector<std::uint8_t>> bytes;
    };
    const Case cases[] = {
        {"AllNotesOff(1)", [](TMidi& m) { m.AllNotesOff(1); }, {0x7BB0}, {{0xB0, 0x7B, 0x00}}},
        {"AllNotesOff(16)", [](TMidi& m) { m.AllNotesOff(16); }, {0x7BBF}, {{0xBF, 0x7B, 0x00}}},
        {"ProgramChange(1, 1)", [](TMidi& m) { m.ProgramChange(1, 1); }, {0x00C0}, {{0xC0, 0x00}}},
        {"ProgramChange(2, 128)", [](TMidi& m) { m.ProgramChange(2, 128); }, {0x7FC1}, {{0xC1, 0x7F}}},
        {"ProgramChange(1, 0) sends nothing", [](TMidi& m) { m.ProgramChange(1, 0); }, {}, {}},
        {"PitchBend(1, 0, 64) centre", [](TMidi& m) { m.PitchBend(1, 0, 64); }, {0x4000E0}, {{0xE0, 0x00, 0x40}}},
        {"PitchBend(16, 127, 127)", [](TMidi& m) { m.PitchBend(16, 127, 127); }, {0x7F7FEF}, {{0xEF, 0x7F, 0x7F}}},
        {"NoteOn(2, 67, 96)", [](TMidi& m) { m.NoteOn(2, 67, 96); }, {0x005F4391}, {{0x91, 0x43, 0x5F}}},
        {"NoteOff(2, 67, 96) keeps its release velocity",
         [](TMidi& m) { m.NoteOff(2, 67, 96); },
         {0x005F4381},
         {{0x81, 0x43, 0x5F}}},
        {"NoteOn(16, 0, 1)", [](TMidi& m) { m.NoteOn(16, 0, 1); }, {0x00009F}, {{0x9F, 0x00, 0x00}}},
        {"SendShortMessage passes the word unchanged",
         [](TMidi& m) { m.SendShortMessage(0x00123456); },
         {0x00123456},
         {{0x56, 0x34, 0x12}}},
    };
    const auto midi = makeMidi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.sent.clear();
        c.call(*midi);
        EXPECT_EQ(device.words(), c.words);
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const std::uint32_t word : device.words())
            bytes.push_back(sound::unpack(word));
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST_F(MidiTest, PlayNoteHoldsChannelOneForTheDuration)
{
    const auto midi = makeMidi();
    device.sent.clear();
    time.nowMs = 1000;

    midi->PlayNote(86, 50);

    ASSERT_EQ(device.sent.size(), 2u);
    EXPECT_EQ(device.words(), Words({0x5F5690, 0x005680}));
    EXPECT_EQ(device.sent[0].timeMs, 1000);
    EXPECT_EQ(device.sent[1].timeMs, 1050);
    EXPECT_EQ(time.sleepsMs, std::vector<int>({50}));
}

TEST_F(MidiTest, PlayNoteListReadsTwoDigitsANote)
{
    struct Case {
        const char* notes;
        std::vector<std::uint32_t> played;
    };
    const Case cases[] = {
        {"", {}},
        {"8", {}},
        {"86878", {86, 87}},
        {"0960", {9, 60}},
    };
    const auto midi = makeMidi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        device.sent.clear();
        time.sleepsMs.clear();
        midi->PlayNoteList(c.notes, 30);
        EXPECT_EQ(device.words(), playedNotes(c.played));
        EXPECT_EQ(time.sleepsMs, std::vector<int>(c.played.size(), 30));
    }
}

TEST_F(MidiTest, SuccessMotifPlaysFiveRisingNotesBackToBack)
{
    const auto midi = makeMidi();
    device.sent.clear();

    midi->PlaySuccessMotif();

    EXPECT_EQ(device.words(), playedNotes({86, 87, 88, 89, 90}));
    ASSERT_EQ(device.sent.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device.sent[2 * i].timeMs, static_cast<std::int64_t>(50 * i));          // on
        EXPECT_EQ(device.sent[2 * i + 1].timeMs, static_cast<std::int64_t>(50 * i + 50));  // off
    }
    EXPECT_EQ(time.nowMs, 250);
}

TEST_F(MidiTest, NoDeviceShowsOneMessageAndSendsNothingEver)
{
    device.outputs = 0;
    const auto midi = makeMidi();

    EXPECT_EQ(messages, std::vector<std::string>({"Aucun instrument MIDI n'a été trouvé"}));
    EXPECT_EQ(midi->OpenResult, -1);
    EXPECT_EQ(midi->Handle, 0u);
    EXPECT_FALSE(device.opened);

    midi->NoteOn(1, 60, 96);
    midi->PitchBend(2, 0, 64);
    midi->ProgramChange(1, 5);
    midi->PlaySuccessMotif();
    EXPECT_NE(midi->SendShortMessage(0x7BB0), 0);
    midi->Shutdown();

    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MidiTest, FailedOpenShowsNothingAndStillSilencesTheChannels)
{
    device.openCode = 4;
    const auto midi = makeMidi();

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(midi->OpenResult, 4);
    EXPECT_EQ(midi->Handle, 0u);
    EXPECT_EQ(device.words(), allNotesOff());

    device.sent.clear();
    midi->Shutdown();
    EXPECT_EQ(device.words(), allNotesOff());
}

} // namespace
