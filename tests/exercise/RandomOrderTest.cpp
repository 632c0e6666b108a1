// The random generator, the random order of intervals, start-up and the score reset.
#include "Harness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace exercise;
using namespace exercise::testing;

namespace {

// Checks the generator alone, without exercise or clock. Each seed gives several draws in a row,
// so the state carried from one draw to the next is tested as well as the first value. For seed
// 0xFFFFFFFF the product wraps to 4160191484, and 100 times that over 2^32 is 96.
TEST(RandomGenerator, FollowsTheLinearCongruentialSequence)
{
    struct Case {
        std::uint32_t seed;
        std::vector<std::int32_t> ranges;
        std::vector<std::int32_t> draws;
    };
    // Worked out by hand from seed := seed * 134775813 + 1 (mod 2^32), draw := (n * seed) div 2^32.
    const Case cases[] = {
        {0, {12, 12, 300, 1000, 48}, {0, 0, 258, 202, 13}},
        {36000000, {12, 300, 200, 48}, {9, 8, 157, 3}},
        {0xFFFFFFFFu, {100, 100}, {96, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        RandomGenerator random;
        random.reseed(c.seed);
        std::vector<std::int32_t> got;
        for (const std::int32_t n : c.ranges)
            got.push_back(random.draw(n));
        EXPECT_EQ(got, c.draws);
    }
}

struct RandomOrder : ::testing::Test {
    Harness h;

    // Copies slots from..to, both ends included. Slots are numbered from 1, as in the exercise, so
    // the number is used directly as the index.
    std::vector<std::int32_t> slotValues(int from, int to) const
    {
        std::vector<std::int32_t> out;
        for (int i = from; i <= to; ++i)
            out.push_back(h.state.RandomOrder[static_cast<std::size_t>(i)]);
        return out;
    }
};

TEST_F(RandomOrder, WorkedIllustrationWithFourValues)
{
    // These clock readings draw 3, 1, 3, 3, 2 for a count of 4: the second 3 repeats the
    // previous accepted draw (value 3 went on to slot 4 but the draw was 3) and is drawn again.
    h.script({36000022, 36000038, 36000054, 36000055, 36000078});
    // A position away from the start, so the final check proves that permute itself sets it back
    // to 1.
    h.state.RandomPos = 7;
    h.exercise.permute(4);

    // Value 1 goes to slot 3 and value 2 to slot 1. Value 3 draws the occupied slot 3 and moves on
    // to 4. Value 4 first repeats draw 3, is drawn again and gets slot 2.
    EXPECT_EQ(slotValues(1, 4), (std::vector<std::int32_t>{2, 4, 1, 3}));
    EXPECT_EQ(slotValues(5, 40), std::vector<std::int32_t>(36, kEmptySlot));
    EXPECT_EQ(h.readingsTaken, 5);
    EXPECT_EQ(h.state.RandomPos, 1);
}

TEST_F(RandomOrder, RepeatsADrawUntilTheClockReadingChanges)
{
    // 36000006 draws 1 of 2 and 36000000 draws 2: the clock stays on 36000006 for three
    // more readings, each of them re-seeds and repeats the rejected draw.
    h.script({36000006, 36000006, 36000006, 36000006, 36000000});
    h.exercise.permute(2);

    // Value 1 takes slot 1 on the first reading. The next three readings repeat that draw and are
    // rejected, and the fifth sends value 2 to slot 2.
    EXPECT_EQ(slotValues(1, 2), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(h.readingsTaken, 5);
}

TEST_F(RandomOrder, TwelveValuesAlwaysFormAPermutation)
{
    struct Clock {
        const char* what;
        std::uint32_t start;
        std::uint32_t step;
        int repeats;  // readings that stay on the same value before it moves
    };
    // The clocks differ in where they start, how far they move and how often they repeat a
    // reading, since a repeated reading means a repeated draw and the loop can end only once the
    // clock moves.
    const Clock clocks[] = {
        {"millisecond clock", 36000000, 1, 1},
        {"clock just before midnight", 86399990, 1, 1},
        {"coarse clock", 1000, 16, 1},
        {"clock read several times per tick", 5000000, 1, 4},
        {"clock at zero", 0, 1, 2},
    };
    for (const Clock& clock : clocks) {
        SCOPED_TRACE(clock.what);
        Harness run;
        std::uint32_t reading = clock.start;
        int sameLeft = clock.repeats;
        // Replaces the scripted clock with an endless one, because the number of readings depends
        // on how many draws are rejected. The lambda holds references to locals of this loop body,
        // so run must not be used after it.
        run.env.timeOfDayMsUtc = [&] {
            const std::uint32_t r = reading;
            if (--sameLeft == 0) {
                sameLeft = clock.repeats;
                reading += clock.step;
            }
            return r;
        };
        run.exercise.permute(12);

        std::vector<std::int32_t> values(run.state.RandomOrder.begin() + 1, run.state.RandomOrder.begin() + 13);
        // Sorting drops the order, which differs from clock to clock, and keeps what must hold for
        // all of them: 1 to 12, each exactly once.
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        for (std::size_t slot = 13; slot <= 40; ++slot)
            EXPECT_EQ(run.state.RandomOrder[slot], kEmptySlot) << "slot " << slot;
        EXPECT_EQ(run.state.RandomPos, 1);
    }
}

TEST_F(RandomOrder, NothingToOrderLeavesEverySlotEmpty)
{
    // Old values in every slot and a moved position show that a count of zero still clears and
    // resets, without reading the clock.
    h.state.RandomOrder.fill(5);
    h.state.RandomPos = 9;
    h.exercise.permute(0);
    EXPECT_EQ(slotValues(1, 40), std::vector<std::int32_t>(40, kEmptySlot));
    EXPECT_EQ(h.state.RandomPos, 1);
    EXPECT_EQ(h.readingsTaken, 0);
}

TEST(StartUp, FormCreateInstallsTheDefaultsAndAnEmptyScore)
{
    Harness h;
    h.exercise.FormCreate();

    const ExerciseState& s = h.state;
    EXPECT_EQ(s.QuestionCount, 0);
    EXPECT_EQ(s.Average, 21.0);
    EXPECT_EQ(s.MarkSum, 0.0);
    EXPECT_EQ(s.RandomPos, 1);
    EXPECT_EQ(s.Ambitus, 2);
    EXPECT_TRUE(s.TemperedBase);
    EXPECT_FALSE(s.HarmonicIntervals);
    EXPECT_FALSE(s.Simultaneous);
    EXPECT_FALSE(s.TimerPhase);
    EXPECT_FALSE(s.QuestionOpen);
    EXPECT_EQ(h.journal.entries, (Lines{
                                     text("Label3", "Questions: 0"),
                                     text("Label7", "Note:    "),
                                     text("Label8", "Moyenne   :"),
                                     text("Label9", ""),
                                 }));
    EXPECT_TRUE(h.device.sent.empty());
    // At least one reading for each of the twelve values; rejected draws add more, so the exact
    // number is left open.
    EXPECT_GE(h.readingsTaken, 12);
}

TEST(StartUp, ResetDuringAnOpenQuestionKeepsTheQuestionAndEverySetting)
{
    Harness h;
    h.exercise.FormCreate();
    // A reference, so the assignments below change the exercise itself, while the later copy named
    // before keeps the values from ahead of the reset.
    ExerciseState& s = h.state;
    s.Ambitus = 3;
    s.TemperedBase = false;
    s.HarmonicIntervals = true;
    s.Simultaneous = true;
    h.exercise.StartQuestion(kRandomQuestion);
    h.exercise.StartQuestion(kRandomQuestion); // ignored: the first is still open
    // Values that a reset score cannot have, set by hand after the question has opened, so a field
    // that init() forgets or wrongly touches shows up.
    s.QuestionCount = 5;
    s.MarkSum = 60;
    s.Average = 12;
    s.LastCents = 7;
    s.Mark = 18.25;
    s.TimerPhase = true;
    const ExerciseState before = s;
    const std::vector<std::int32_t> oldOrder(s.RandomOrder.begin(), s.RandomOrder.end());
    h.journal.clear();

    // The second 100 repeats the first draw and is drawn again. These readings differ from those
    // behind the first order, which the check for a changed order relies on.
    h.script({100, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200});
    h.exercise.init();

    EXPECT_EQ(s.QuestionCount, 0);
    EXPECT_EQ(s.Average, 21.0);
    EXPECT_EQ(s.MarkSum, 0.0);
    EXPECT_EQ(s.RandomPos, 1);
    EXPECT_NE(std::vector<std::int32_t>(s.RandomOrder.begin(), s.RandomOrder.end()), oldOrder);
    EXPECT_TRUE(s.QuestionOpen);
    EXPECT_EQ(s.IntervalIndex, before.IntervalIndex);
    EXPECT_EQ(s.Ambitus, 3);
    EXPECT_FALSE(s.TemperedBase);
    EXPECT_TRUE(s.HarmonicIntervals);
    EXPECT_TRUE(s.Simultaneous);
    EXPECT_TRUE(s.TimerPhase);
    EXPECT_EQ(s.LastCents, 7);
    EXPECT_EQ(s.Mark, 18.25);
    EXPECT_EQ(s.BaseFreq, before.BaseFreq);
    EXPECT_EQ(s.TargetFreq, before.TargetFreq);
    EXPECT_EQ(s.CurrentFreq, before.CurrentFreq);
    EXPECT_EQ(s.SoundingFreq, before.SoundingFreq);
    // The reset neither stops the timer nor touches the tuning controls.
    EXPECT_EQ(h.journal.entries, (Lines{
                                     text("Label3", "Questions: 0"),
                                     text("Label7", "Note:    "),
                                     text("Label8", "Moyenne   :"),
                                 }));
}

} // namespace
