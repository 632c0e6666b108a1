// Frequencies as nearest note plus pitch bend, and the messages that sound and stop them.
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "tests/sound/FakeTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

TEST(FrequencyToNote, WorkedValues)
{
    struct Case {
        double hz;
        int note;
        int bend;
        int lsb;
        int msb;
    };
    const Case cases[] = {
        {55, 33, 8192, 0, 64},       {100, 43, 9627, 27, 75},    {400, 67, 9627, 27, 75},
        {415.3, 68, 8191, 127, 63},  {440, 69, 8192, 0, 64},     {500, 71, 9066, 106, 70},
        {503.96, 71, 9626, 26, 75},  {599.32, 74, 9626, 26, 75}, {600, 74, 9707, 107, 75},
        {700, 77, 8349, 29, 65},     {712.72, 77, 9627, 27, 75}, {1200, 86, 9707, 107, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const sound::NoteBend nb = sound::FrequencyToNote(c.hz);
        EXPECT_EQ(nb.note, c.note);
        EXPECT_EQ(nb.bend, c.bend);
        EXPECT_EQ(nb.lsb, c.lsb);
        EXPECT_EQ(nb.msb, c.msb);
    }
}

TEST(FrequencyToNote, QuarterToneGoesToTheNearerNoteWithTheBendAtItsLimit)
{
    for (const int note : {40, 69, 86, 97}) {
        SCOPED_TRACE(note);
        const double quarterTone = 55.0 * std::pow(2.0, (note + 0.5 - 33) / 12.0);

        const sound::NoteBend below = sound::FrequencyToNote(quarterTone * (1 - 1e-9));
        EXPECT_EQ(below.note, note);
        EXPECT_GE(below.bend, 10241);
        EXPECT_LE(below.bend, 10242);

        const sound::NoteBend above = sound::FrequencyToNote(quarterTone * (1 + 1e-9));
        EXPECT_EQ(above.note, note + 1);
        EXPECT_GE(above.bend, 6142);
        EXPECT_LE(above.bend, 6143);
    }
}

// 41 bend units a cent: the note and bend sent name the frequency to within half a unit.
TEST(FrequencyToNote, EveryExerciseFrequencyIsRenderedWithinHalfABendUnit)
{
    for (double hz = 100.0; hz <= 1400.0; hz += 0.01) {
        const sound::NoteBend nb = sound::FrequencyToNote(hz);
        const double wantedCents = 1200.0 * std::log2(hz / 440.0) + 6900.0;
        const double renderedCents = nb.note * 100.0 + (nb.bend - sound::kBendCentre) / 41.0;
        ASSERT_GE(nb.bend, 6142) << hz;
        ASSERT_LE(nb.bend, 10242) << hz;
        ASSERT_EQ(nb.msb * 128 + nb.lsb, nb.bend) << hz;
        ASSERT_NEAR(renderedCents, wantedCents, 0.5 / 41.0 + 1e-9) << hz;
    }
}

class FrequencyMessagesTest : public ::testing::Test {
protected:
    FrequencyMessagesTest() : midi(device, time.sleep(), nullptr)
    {
        device.clockMs = time.clock();
        device.sent.clear();
    }

    FakeTime time;
    sound::RecordingDevice device;
    TMidi midi;
};

TEST_F(FrequencyMessagesTest, StartFrequencyBendsBeforeTheNoteOn)
{
    sound::StartFrequency(midi, 2, 600);
    EXPECT_EQ(device.words(), Words({0x4B6BE1, 0x5F4A91}));
    ASSERT_EQ(device.sent.size(), 2u);
    EXPECT_EQ(sound::unpack(device.sent[0].word), std::vector<std::uint8_t>({0xE1, 0x6B, 0x4B}));
    EXPECT_EQ(sound::unpack(device.sent[1].word), std::vector<std::uint8_t>({0x91, 0x4A, 0x5F}));
}

TEST_F(FrequencyMessagesTest, StopWithTheStartingFrequencyReleasesTheSameNoteWithTheSameBend)
{
    for (const double hz : {100.0, 415.3, 599.32, 712.72, 1234.5}) {
        SCOPED_TRACE(hz);
        device.sent.clear();
        sound::StartFrequency(midi, 2, hz);
        sound::StopFrequency(midi, 2, hz);
        ASSERT_EQ(device.sent.size(), 4u);
        const Words w = device.words();
        EXPECT_EQ(w[2], w[0]);                              // the same bend again
        EXPECT_EQ(w[3] & 0xFF, 0x81u);                      // note off, channel 2
        EXPECT_EQ(w[3] & 0xFFFF00, w[1] & 0xFFFF00);        // same note, release velocity 95
    }
}

TEST_F(FrequencyMessagesTest, PlayFrequencyBendsChannelOneAndLeavesItBent)
{
    sound::PlayFrequency(midi, 600, 800);
    midi.PlayNote(60, 10);

    EXPECT_EQ(device.words(), Words({0x4B6BE0, 0x5F4A90, 0x004A80, 0x5F3C90, 0x003C80}));
    ASSERT_EQ(device.sent.size(), 5u);
    EXPECT_EQ(device.sent[1].timeMs, 0);
    EXPECT_EQ(device.sent[2].timeMs, 800);
    EXPECT_EQ(time.sleepsMs, std::vector<int>({800, 10}));
}

} // namespace
