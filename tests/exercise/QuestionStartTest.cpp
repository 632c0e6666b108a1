// Question start: the reference draw, the target, the start offset, the random order and the A-440 search.
#include "Harness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace exercise;
using namespace exercise::testing;

namespace {

// From the clock reading 36000000 the generator draws 9 of 12, 19 of 24, 162 of 200 or 325 of
// 400 for the reference, then 8 of 300 for the start offset and 157 of 200 for the A-440 start.
constexpr std::uint32_t kReading = 36000000;

// Frequency ratio of an equal-tempered step count: 12 gives 2, an octave, and 7 gives about
// 1.4983, where the just fifth is 1.5.
double tempered(double semitones) { return std::pow(2.0, semitones / 12.0); }

struct QuestionStart : ::testing::Test {
    Harness h;

    void SetUp() override
    {
        // Start-up writes labels and reads the clock for its random order. Both records are
        // cleared afterwards, so the tests see only what the question itself does.
        h.exercise.FormCreate();
        h.journal.clear();
        h.readingsTaken = 0;
    }
};

// The journal lines that end a question start, in the exact order expected: first the controls
// shown, then the ones hidden. Tests append it to what precedes, so a changed order here fails
// several of them.
Lines tuningFace()
{
    return {show("Button16"), show("Button21"), show("Button22"), show("Button23"), show("Button24"),
            show("Button25"), show("Button26"), show("Label1"), hide("Button17"), hide("Button18"),
            hide("Label9")};
}

TEST_F(QuestionStart, ReferenceDrawOfEachSetting)
{
    struct Case {
        bool temperedBase;
        std::int32_t ambitus;
        double base;
    };
    // The tempered rows climb from the lowest note by the drawn semitones, 220 Hz plus 9 or 130.81
    // Hz plus 19, about 370 and 392 Hz. The whole-hertz rows add the draw directly: 220 + 162 =
    // 382 and 130 + 325 = 455.
    const Case cases[] = {
        {true, 2, 220.0 * tempered(9)},
        {true, 3, 130.81 * tempered(19)},
        {false, 2, 382},
        {false, 3, 455},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.temperedBase ? "tempered" : "whole Hz") + ", ambitus " + std::to_string(c.ambitus));
        Harness run;
        run.exercise.FormCreate();
        run.state.TemperedBase = c.temperedBase;
        run.state.Ambitus = c.ambitus;
        run.script({kReading});
        // FormCreate has already read the clock for its own draws; without this reset the count of
        // one below would include them.
        run.readingsTaken = 0;
        run.exercise.StartQuestion(1);

        EXPECT_DOUBLE_EQ(run.state.BaseFreq, c.base);
        EXPECT_EQ(run.state.TargetFreq, run.state.BaseFreq);  // unison
        // The start offset is the second draw from the same seed, 8 of 300, which is why one clock
        // reading serves both the reference and the offset.
        EXPECT_EQ(run.state.CurrentFreq, run.state.TargetFreq + 8);
        EXPECT_EQ(run.state.SoundingFreq, run.state.CurrentFreq);
        EXPECT_EQ(run.readingsTaken, 1);
    }
}

TEST_F(QuestionStart, TargetsWithTemperedAndJustRatios)
{
    struct Case {
        std::int32_t kind;
        double temperedRatio;
        double justRatio;
    };
    // Kinds count from 1 and semitones from 0, so kind 8 is 7 semitones. On the 370 Hz reference
    // its target is about 554.4 Hz tempered and 555.0 Hz just.
    const Case cases[] = {
        {1, 1, 1},
        {2, tempered(1), 17.0 / 16.0},
        {6, tempered(5), 4.0 / 3.0},
        {7, tempered(6), 11.0 / 8.0},
        {8, tempered(7), 1.5},
        {10, tempered(9), 5.0 / 3.0},
        {11, tempered(10), 1.75},
        {13, 2, 2},
    };
    const double base = 220.0 * tempered(9);
    for (const Case& c : cases) {
        for (const bool harmonic : {false, true}) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + (harmonic ? ", just" : ", tempered"));
            // A new harness for each combination, because a question left open would make the next
            // StartQuestion do nothing.
            Harness run;
            run.exercise.FormCreate();
            run.state.HarmonicIntervals = harmonic;
            run.script({kReading});
            run.exercise.StartQuestion(c.kind);

            EXPECT_EQ(run.state.IntervalIndex, c.kind - 1);
            EXPECT_DOUBLE_EQ(run.state.TargetFreq, base * (harmonic ? c.justRatio : c.temperedRatio));
            EXPECT_EQ(run.state.CurrentFreq, run.state.TargetFreq + 8);
        }
    }
}

TEST_F(QuestionStart, UpperNoteStartsAWholeZeroTo299HzAboveTheTarget)
{
    struct Setting {
        bool temperedBase;
        std::int32_t ambitus;
        double lowest;
        double highest;
    };
    // The limits follow from the draws: 0 to 11 semitones above 220 Hz ends at 415.31, 0 to 23
    // above 130.81 Hz ends at 493.88, and the whole-hertz settings end at 220 + 199 and 130 + 399.
    const Setting settings[] = {
        {true, 2, 220, 415.31},
        {true, 3, 130.81, 493.88},
        {false, 2, 220, 419},
        {false, 3, 130, 529},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string(s.temperedBase ? "tempered" : "whole Hz") + ", ambitus " + std::to_string(s.ambitus));
        Harness run;
        run.exercise.FormCreate();
        run.state.TemperedBase = s.temperedBase;
        run.state.Ambitus = s.ambitus;
        // Both start outside the permitted 0 to 299, on the far side, so the first question
        // replaces them.
        int lowestOffset = 300;
        int highestOffset = -1;
        // Steps through a day of milliseconds in 1001 readings. Each is a new seed, so the sweep
        // covers many different pairs of reference and offset.
        for (std::uint32_t reading = 0; reading < 86400000; reading += 86399) {
            run.script({reading});
            run.exercise.StartQuestion(5);
            const double offset = run.state.CurrentFreq - run.state.TargetFreq;
            // The target is rarely a whole number of hertz, so the subtraction carries a rounding
            // error; the tolerance lets it pass but not an offset with a real fraction.
            ASSERT_NEAR(offset, std::round(offset), 1e-9) << reading;
            lowestOffset = std::min(lowestOffset, static_cast<int>(offset));
            highestOffset = std::max(highestOffset, static_cast<int>(offset));
            ASSERT_GE(run.state.BaseFreq, s.lowest) << reading;
            ASSERT_LE(run.state.BaseFreq, s.highest) << reading;
            // Closes the question, since the next StartQuestion would be ignored while this one is
            // open.
            run.exercise.ValidateAnswer();
        }
        EXPECT_GE(lowestOffset, 0);
        EXPECT_LE(highestOffset, 299);
        EXPECT_GT(highestOffset - lowestOffset, 250);  // the whole range is used
    }

    // 36000053 draws 5 of 12, then 0 of 300: the note starts exactly on the target.
    h.script({36000053});
    h.exercise.StartQuestion(8);
    EXPECT_DOUBLE_EQ(h.state.BaseFreq, 220.0 * tempered(5));
    EXPECT_EQ(h.state.CurrentFreq, h.state.TargetFreq);
}

TEST_F(QuestionStart, CountsShowsTheTuningControlsAndSendsNothing)
{
    h.script({kReading});
    h.exercise.StartQuestion(5);

    EXPECT_TRUE(h.state.QuestionOpen);
    EXPECT_EQ(h.state.QuestionCount, 1);
    // The arrow position comes from the interval: kind 5 has index 4, and 328 - 24 * 4 = 232. The
    // comparison covers order as well as content.
    EXPECT_EQ(h.journal.entries, join({
                                     {"arrow 232", show("BitBtn6"), text("Label3", "Questions: 1"),
                                      text("Label7", "Note:    "), text("Label8", "Moyenne   :"), "timer on",
                                      text("Label1", "Réglez la note aigue")},
                                     tuningFace(),
                                 }));
    EXPECT_TRUE(h.device.sent.empty());
}

TEST_F(QuestionStart, AClickWhileAQuestionIsOpenChangesNothing)
{
    // A real question comes first, and its state is copied by value, so the later clicks can be
    // compared with what it left.
    h.exercise.StartQuestion(1);
    const ExerciseState before = h.state;
    h.journal.clear();
    h.readingsTaken = 0;

    for (const std::int32_t kind : {1, 8, 14, 15})
        h.exercise.StartQuestion(kind);

    EXPECT_TRUE(h.journal.entries.empty());
    EXPECT_EQ(h.readingsTaken, 0);
    EXPECT_EQ(h.state.QuestionCount, before.QuestionCount);
    EXPECT_EQ(h.state.IntervalIndex, before.IntervalIndex);
    EXPECT_EQ(h.state.RandomPos, before.RandomPos);
    EXPECT_EQ(h.state.CurrentFreq, before.CurrentFreq);
}

TEST_F(QuestionStart, RandomKindFollowsTheOrderThenStartsAgain)
{
    std::vector<std::int32_t> asked;
    std::vector<int> arrows;
    for (int question = 1; question <= 13; ++question) {
        h.journal.clear();
        h.exercise.StartQuestion(kRandomQuestion);
        asked.push_back(h.state.IntervalIndex);
        ASSERT_FALSE(h.journal.entries.empty());
        // The arrow is the first thing journalled for a random question, and it moves 24 to the
        // left for each semitone of the interval.
        EXPECT_EQ(h.journal.entries.front(), "arrow " + std::to_string(328 - 24 * h.state.IntervalIndex));
        // Gives up the question so the next one can open; the loop never validates an answer.
        h.exercise.Button16Click();
    }
    // Slots 1 to 12 hold the order and slot 0 is left out. The thirteenth question takes slot 1
    // again, which also leaves the position at 2.
    std::vector<std::int32_t> order(h.state.RandomOrder.begin() + 1, h.state.RandomOrder.begin() + 13);
    order.push_back(order.front());
    EXPECT_EQ(asked, order);
    EXPECT_EQ(h.state.RandomPos, 2);
}

TEST_F(QuestionStart, A440SearchOrderOfTextsPumpsAndNotes)
{
    // The clock gives the question's seed, then alternates between two readings for the fifty
    // random notes: re-seeded before each, they alternate between note 36 + 39 and 36 + 40.
    h.script({kReading});
    // Adds 50 readings behind the first, one for each random note. With the question's own seed
    // that makes the 51 counted further down.
    for (int i = 0; i < 25; ++i)
        h.script({36000000, 36000001});
    h.exercise.StartQuestion(kA440Question);

    Lines expected = {text("Label3", "Questions: 1"),
                      text("Label7", "Note:    "),
                      text("Label8", "Moyenne   :"),
                      "timer on",
                      text("Label1", "Réglez la note aigue"),
                      "arrow 358",
                      show("BitBtn6"),
                      "pump",
                      show("Label9"),
                      text("Label9", "Brouillages!!!"),
                      text("Label1", "Réglez le LA"),
                      hide("Button17"),
                      hide("Button18"),
                      "pump"};
    // Each note lasts 100 ms of the harness's clock, so the 50 of them account for the 5000 ms
    // checked at the end.
    for (int i = 0; i < 50; ++i) {
        const int note = i % 2 == 0 ? 75 : 76;
        expected.insert(expected.end(), {noteOn(1, note, 95), sleepMs(100), noteOff(1, note, 0)});
    }
    expected.insert(expected.end(), {hide("Label9"), text("Label9", ""), show("Label1"), "pump"});
    expected = join({expected, tuningFace()});
    EXPECT_EQ(h.journal.entries, expected);

    EXPECT_EQ(h.readingsTaken, 51);
    EXPECT_EQ(h.state.IntervalIndex, kA440Search);
    EXPECT_EQ(h.state.TargetFreq, 440.0);
    EXPECT_EQ(h.state.CurrentFreq, 497.0);  // 440 + 157 - 100
    EXPECT_EQ(h.state.SoundingFreq, 497.0);
    EXPECT_DOUBLE_EQ(h.state.BaseFreq, 220.0 * tempered(9));
    EXPECT_EQ(h.state.QuestionCount, 1);
    EXPECT_EQ(h.nowMs, 5000);
}

TEST_F(QuestionStart, A440SearchStartsBetween340And539Hz)
{
    // The start is 440 - 100 plus a draw of 0 to 199, hence 340 to 539. Starting at 1 and stepping
    // by 1234567 gives 70 seeds spread over the day.
    for (std::uint32_t reading = 1; reading < 86400000; reading += 1234567) {
        h.script({reading});
        h.exercise.StartQuestion(kA440Question);
        EXPECT_GE(h.state.CurrentFreq, 340.0) << reading;
        EXPECT_LE(h.state.CurrentFreq, 539.0) << reading;
        EXPECT_EQ(h.state.CurrentFreq, std::round(h.state.CurrentFreq)) << reading;
        h.exercise.ValidateAnswer();
    }
}

TEST_F(QuestionStart, HandlersRunDuringTheA440SearchPumps)
{
    // A solution button still shown from a previous question replays the values of the
    // question start (the tempered target, without the just ratio), with no reference note
    // since the interval is already the search's; the tick merged during the random notes
    // runs at the third pump.
    h.state.HarmonicIntervals = true;
    // The view calls this with the number of the pump, counted from 1, so handlers run in the
    // middle of StartQuestion just as they would when real events are processed.
    h.view.onPump = [this](int n) {
        if (n == 1)
            h.exercise.Button18Click();
        if (n == 3)
            h.exercise.Timer1Timer();
    };
    h.script({kReading});
    h.exercise.StartQuestion(kA440Question);

    const double base = 220.0 * tempered(9);
    const Lines replay = join({playFreq(base * tempered(14), 800), centreBends()});
    // One tick stops the note, silences both channels and starts the note again at 497 Hz, the
    // start frequency drawn from the scripted reading.
    const Lines tick = join({stopFreq(2, 497), {allOff(1), allOff(2)}, startFreq(2, 497)});

    const Lines& j = h.journal.entries;
    const auto firstPump = std::find(j.begin(), j.end(), "pump");
    ASSERT_NE(firstPump, j.end());
    EXPECT_EQ(Lines(firstPump + 1, firstPump + 1 + static_cast<std::ptrdiff_t>(replay.size())), replay);
    EXPECT_EQ(*(firstPump + 1 + static_cast<std::ptrdiff_t>(replay.size())), show("Label9"));

    // A reverse iterator's base() points one past its element, so one step back lands on the last
    // "pump" itself. The tick must follow it directly, and the tuning controls must end the
    // journal.
    const auto lastPump = std::find(j.rbegin(), j.rend(), "pump").base() - 1;
    EXPECT_EQ(Lines(lastPump + 1, lastPump + 1 + static_cast<std::ptrdiff_t>(tick.size())), tick);
    EXPECT_EQ(Lines(lastPump + 1 + static_cast<std::ptrdiff_t>(tick.size()), j.end()), tuningFace());
}

} // namespace
