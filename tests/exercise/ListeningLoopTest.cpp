// The listening loop's ticks and the six adjustment buttons.
#include "Harness.h"

#include <gtest/gtest.h>

using namespace exercise;
using namespace exercise::testing;

namespace {

// Each test gets a fresh harness with FormCreate already run and its entries cleared. Ticks are
// made by calling Timer1Timer directly, so no real timer is involved.
struct ListeningLoop : ::testing::Test {
    Harness h;

    void SetUp() override
    {
        h.exercise.FormCreate();
        h.journal.clear();
    }

    // An open question with known frequencies, as the question start leaves it.
    void open(std::int32_t intervalIndex, double base, double current)
    {
        h.state.QuestionOpen = true;
        h.state.IntervalIndex = intervalIndex;
        h.state.BaseFreq = base;
        // CurrentFreq is what the buttons change and SoundingFreq is what the upper note was last
        // started with. They begin equal here, and TimerPhase is left alone for the test to set.
        h.state.TargetFreq = base;
        h.state.CurrentFreq = current;
        h.state.SoundingFreq = current;
    }

    Lines tick()
    {
        // Clearing first makes the returned lines those of this tick alone, without entries from
        // earlier button clicks.
        h.journal.clear();
        h.exercise.Timer1Timer();
        return h.journal.entries;
    }
};

TEST_F(ListeningLoop, AlternatingFromProgramStartBeginsWithTheReferenceNote)
{
    h.script({36000000});
    h.exercise.StartQuestion(8);
    const double base = h.state.BaseFreq;
    const double first = h.state.CurrentFreq;
    ASSERT_FALSE(h.state.TimerPhase);

    // The first tick stops the upper note, which has not sounded yet.
    EXPECT_EQ(tick(), join({stopFreq(2, first), {allOff(2)}, startFreq(1, base)}));
    // The phase flips on each alternating tick: false starts the reference on channel 1, true
    // starts the upper note on channel 2, and each tick first stops the other channel.
    EXPECT_TRUE(h.state.TimerPhase);

    // A change between ticks is heard when the upper note next starts; the stop names the
    // frequency the note was started with.
    h.exercise.Button21Click();
    EXPECT_EQ(tick(), join({stopFreq(1, base), {allOff(1)}, startFreq(2, first - 25)}));
    EXPECT_FALSE(h.state.TimerPhase);
    EXPECT_EQ(h.state.SoundingFreq, first - 25);

    // Two steps of 5 Hz bring CurrentFreq to first - 35, but this tick starts the reference. The
    // stop must still name first - 25, or the note-off could miss the note that is sounding. The
    // new value is heard one tick later.
    h.exercise.Button22Click();
    h.exercise.Button22Click();
    EXPECT_EQ(tick(), join({stopFreq(2, first - 25), {allOff(2)}, startFreq(1, base)}));
    EXPECT_EQ(h.state.SoundingFreq, first - 25);
    EXPECT_EQ(tick(), join({stopFreq(1, base), {allOff(1)}, startFreq(2, first - 35)}));
}

TEST_F(ListeningLoop, SimultaneousStrikesBothNotesReferenceFirst)
{
    h.state.Simultaneous = true;
    open(7, 330, 520);
    h.state.TimerPhase = true;
    h.exercise.Button26Click();

    // The click moved CurrentFreq from 520 to 545 while 520 was sounding, so the first tick stops
    // 520 and starts 545. The second tick stops 545, which shows that SoundingFreq followed.
    EXPECT_EQ(tick(), join({stopFreq(1, 330), stopFreq(2, 520), {allOff(1), allOff(2)}, startFreq(1, 330),
                            startFreq(2, 545)}));
    EXPECT_EQ(h.state.SoundingFreq, 545);
    EXPECT_TRUE(h.state.TimerPhase);  // only the alternating mode moves it
    EXPECT_EQ(tick(), join({stopFreq(1, 330), stopFreq(2, 545), {allOff(1), allOff(2)}, startFreq(1, 330),
                            startFreq(2, 545)}));
}

TEST_F(ListeningLoop, A440SearchSilencesTheReferenceChannelInBothModes)
{
    for (const bool simultaneous : {false, true}) {
        SCOPED_TRACE(simultaneous ? "simultaneous" : "alternating");
        h.state.Simultaneous = simultaneous;
        // Both passes share one harness, so the phase and the frequencies are set again for each
        // mode.
        h.state.TimerPhase = false;
        open(kA440Search, 261.63, 470);
        h.exercise.Button23Click();

        // The base of 261.63 Hz appears nowhere: channel 1 gets an all-notes-off but no note, and
        // the phase stays put even in alternating mode.
        EXPECT_EQ(tick(), join({stopFreq(2, 470), {allOff(1), allOff(2)}, startFreq(2, 469)}));
        EXPECT_EQ(h.state.SoundingFreq, 469);
        EXPECT_FALSE(h.state.TimerPhase);
    }
}

TEST_F(ListeningLoop, TimerPhaseCarriesOverToTheNextQuestion)
{
    // Three ticks: reference, upper, reference. The question ends with the reference note
    // last started, so the next question's first tick starts the upper note at once.
    h.exercise.StartQuestion(1);
    // From a fresh start the phase goes false, true, false, true.
    for (int i = 0; i < 3; ++i)
        h.exercise.Timer1Timer();
    h.exercise.Button16Click();
    ASSERT_TRUE(h.state.TimerPhase);

    h.exercise.StartQuestion(1);
    // The stop is worked out from the new question's BaseFreq, since StartQuestion has already
    // replaced the earlier one.
    EXPECT_EQ(tick(), join({stopFreq(1, h.state.BaseFreq), {allOff(1)}, startFreq(2, h.state.CurrentFreq)}));
}

// The steps are 25, 5 and 1 Hz. A step that would cross a limit is refused whole, not shortened:
// 104 - 5 = 99 leaves 104. Each direction checks its own limit, so 1339 can still go down to 1314
// although it lies above 1200.
TEST_F(ListeningLoop, AdjustmentsStayWithin100And1200Hz)
{
    using Click = void (Exercise::*)();
    struct Case {
        const char* what;
        double from;
        Click button;
        double to;
    };
    const Case cases[] = {
        {"--- from 101 is refused", 101, &Exercise::Button21Click, 101},
        {"-- from 104 is refused", 104, &Exercise::Button22Click, 104},
        {"- from 101 reaches 100", 101, &Exercise::Button23Click, 100},
        {"- from 100 is refused", 100, &Exercise::Button23Click, 100},
        {"--- from 125 reaches 100", 125, &Exercise::Button21Click, 100},
        {"+ from 1199 reaches 1200", 1199, &Exercise::Button24Click, 1200},
        {"+ from 1200 is refused", 1200, &Exercise::Button24Click, 1200},
        {"++ from 1196 is refused", 1196, &Exercise::Button25Click, 1196},
        {"+++ from 1180 is refused", 1180, &Exercise::Button26Click, 1180},
        {"+++ from 1175 reaches 1200", 1175, &Exercise::Button26Click, 1200},
        {"+++ in the middle", 440.25, &Exercise::Button26Click, 465.25},
        {"-- in the middle", 440.25, &Exercise::Button22Click, 435.25},
        {"- just above the limit is refused", 100.9, &Exercise::Button23Click, 100.9},
        {"+ above 1200 is refused", 1339, &Exercise::Button24Click, 1339},
        {"--- above 1200 takes its full step", 1339, &Exercise::Button21Click, 1314},
        {"- above 1200 takes its full step", 1339, &Exercise::Button23Click, 1338},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(4, 200, c.from);
        h.journal.clear();
        (h.exercise.*c.button)();
        EXPECT_EQ(h.state.CurrentFreq, c.to);
        // A click changes CurrentFreq alone. SoundingFreq has to wait for the next tick, as the
        // stop message depends on it.
        EXPECT_EQ(h.state.SoundingFreq, c.from);
        EXPECT_TRUE(h.journal.entries.empty());  // no message, no control, no timer
    }
}

TEST_F(ListeningLoop, RefusedStepKeepsAnUnevenFrequencyBitForBit)
{
    // Both steps would end below 100 (about 75.33 and 95.33). The comparison is exact, so a step
    // that was subtracted and then added back could fail here through rounding.
    const double from = 100.0 + 1.0 / 3.0;
    open(4, 200, from);
    h.exercise.Button21Click();
    h.exercise.Button22Click();
    EXPECT_EQ(h.state.CurrentFreq, from);
}

TEST_F(ListeningLoop, StartAbove1200HzWithThreeOctaves)
{
    // 36000834 draws 394 of 400 and 291 of 300: an octave on 524 Hz starts at 1339 Hz.
    h.state.Ambitus = 3;
    // Ambitus, TemperedBase and the scripted reading must be in place before StartQuestion, which
    // draws the frequencies from them.
    h.state.TemperedBase = false;
    h.script({36000834});
    h.exercise.StartQuestion(13);
    // The rest of the test relies on these two values, so a different draw ends it here.
    ASSERT_EQ(h.state.BaseFreq, 524);
    ASSERT_EQ(h.state.CurrentFreq, 1339);

    h.exercise.Button24Click();
    h.exercise.Button25Click();
    h.exercise.Button26Click();
    EXPECT_EQ(h.state.CurrentFreq, 1339);
    // Going down is allowed from above the range: 1339 - 5 = 1334, with the refused upward clicks
    // leaving no trace.
    h.exercise.Button22Click();
    EXPECT_EQ(h.state.CurrentFreq, 1334);
}

} // namespace
