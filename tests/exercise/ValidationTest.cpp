// Validation of an answer, its verdict and mark, and the two replays.
#include "Harness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace exercise;
using namespace exercise::testing;

namespace {

Lines answerFace()
{
    return {hide("Button16"), hide("Button21"), hide("Button22"), hide("Button23"), hide("Button24"),
            hide("Button25"), hide("Button26"), hide("Label1"),   show("Button17"), show("Button18"),
            show("Label9"),   text("Label9", "")};
}

Lines successMotif()
{
    Lines out;
    for (const int note : {86, 87, 88, 89, 90})
        out.insert(out.end(), {noteOn(1, note, 95), sleepMs(50), noteOff(1, note, 0)});
    return out;
}

struct Validation : ::testing::Test {
    Harness h;

    void SetUp() override
    {
        h.exercise.FormCreate();
        h.journal.clear();
    }

    // A question counted and open, with known frequencies.
    void open(double target, double current, double base = 220)
    {
        ++h.state.QuestionCount;
        h.state.QuestionOpen = true;
        h.state.IntervalIndex = 7;
        h.state.BaseFreq = base;
        h.state.TargetFreq = target;
        h.state.CurrentFreq = current;
        h.state.SoundingFreq = current;
    }
};

TEST_F(Validation, VerdictsAndMarks)
{
    struct Case {
        double target;
        double tuned;
        const char* verdict;
        std::int32_t cents;
        double mark;
    };
    const Case cases[] = {
        {440, 441, "Vous êtes 4 cents trop haut", 4, 19},
        {440, 439, "Vous êtes 4 cents trop bas", 4, 19},
        {440, 440.5, "Vous êtes 2 cents trop haut", 2, 19.5},  // half a hertz is a deviation
        {440, 439.5, "Vous êtes 2 cents trop bas", 2, 19.5},
        {330, 1200, "Vous êtes 2235 cents trop haut", 2235, 0},
        {1046.5, 1047.5, "Vous êtes 2 cents trop haut", 2, 19.5},  // 1.65 cents
        {110, 111, "Vous êtes 16 cents trop haut", 16, 16},
        {440, 440, "Vous êtes juste sur la note", 0, 20},
        {440, 440.4999, "Vous êtes juste sur la note", 0, 20},
        {329.6275569128699, 329.6275569128699 + 1e-12, "Vous êtes juste sur la note", 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict + std::string(" from ") + std::to_string(c.tuned));
        Harness run;
        run.exercise.FormCreate();
        ++run.state.QuestionCount;
        run.state.QuestionOpen = true;
        run.state.TargetFreq = c.target;
        run.state.CurrentFreq = c.tuned;
        run.exercise.ValidateAnswer();

        EXPECT_EQ(run.view.texts[Text::Label9].toStdString(), c.verdict);
        EXPECT_EQ(run.state.LastCents, c.cents);
        EXPECT_EQ(run.state.Mark, c.mark);
        EXPECT_EQ(run.state.Average, c.mark);
        EXPECT_FALSE(run.state.QuestionOpen);
    }
}

TEST(CentsRounding, NearestWholeCent)
{
    // Deviations a hair away from a half cent land on the side they are on.
    struct Case {
        double cents;
        std::int32_t rounded;
    };
    const Case cases[] = {{2.4999, 2}, {2.5001, 3}, {3.4999, 3}, {3.5001, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        Harness run;
        run.exercise.FormCreate();
        run.state.QuestionCount = 1;
        run.state.QuestionOpen = true;
        run.state.TargetFreq = 1000;
        run.state.CurrentFreq = 1000 * std::pow(2.0, c.cents / 1200.0);
        run.exercise.ValidateAnswer();
        EXPECT_EQ(run.state.LastCents, c.rounded);
    }
}

TEST_F(Validation, ExactAnswerOrder)
{
    open(440, 440);
    h.state.CentsError = -12.5;
    h.exercise.Button16Click();

    EXPECT_EQ(h.journal.entries,
              join({{"timer off", allOff(1), allOff(2), show("Button17"), show("Button18")},
                    answerFace(),
                    {text("Label9", "Vous êtes juste sur la note")},
                    successMotif(),
                    {text("Label7", "Note: 20"), text("Label8", "Moyenne  : 20"), text("Label3", "Questions: 1"),
                     text("Label7", "Note: 20"), text("Label8", "Moyenne  :20")}}));
    EXPECT_EQ(h.state.CentsError, -12.5);  // the exact path keeps the last deviation
    EXPECT_EQ(h.state.LastCents, 0);
}

TEST_F(Validation, DeviationOrder)
{
    open(440, 439);
    h.exercise.Button16Click();

    EXPECT_EQ(h.journal.entries,
              join({{"timer off", allOff(1), allOff(2), show("Button17"), show("Button18")},
                    answerFace(),
                    {text("Label9", "Vous êtes 4 cents trop bas"), text("Label7", "Note: 19"),
                     text("Label8", "Moyenne  : 19"), text("Label3", "Questions: 1"), text("Label7", "Note: 19"),
                     text("Label8", "Moyenne  :19")}}));
    EXPECT_NEAR(h.state.CentsError, -3.94, 0.005);
}

TEST_F(Validation, SecondValidationChangesNothing)
{
    open(440, 441);
    h.exercise.ValidateAnswer();
    const ExerciseState before = h.state;
    h.journal.clear();

    h.exercise.ValidateAnswer();
    EXPECT_TRUE(h.journal.entries.empty());

    h.exercise.Button16Click();
    EXPECT_EQ(h.journal.entries, (Lines{"timer off", allOff(1), allOff(2), show("Button17"), show("Button18")}));
    EXPECT_EQ(h.state.Mark, before.Mark);
    EXPECT_EQ(h.state.MarkSum, before.MarkSum);
    EXPECT_EQ(h.state.Average, before.Average);
    EXPECT_EQ(h.state.LastCents, before.LastCents);
    EXPECT_EQ(h.view.texts[Text::Label9], "Vous êtes 4 cents trop haut");
}

TEST_F(Validation, ButtonWithNoQuestionEverOpened)
{
    h.exercise.Button16Click();
    EXPECT_EQ(h.journal.entries, (Lines{"timer off", allOff(1), allOff(2), show("Button17"), show("Button18")}));
    EXPECT_EQ(h.state.Average, 21.0);
    EXPECT_EQ(h.state.QuestionCount, 0);
}

TEST_F(Validation, QuestionOpenAcrossAResetIsMarkedButNotAveraged)
{
    open(440, 441);
    h.exercise.init();
    h.exercise.Button16Click();

    EXPECT_EQ(h.view.texts[Text::Label9], "Vous êtes 4 cents trop haut");
    EXPECT_EQ(h.state.Mark, 19.0);
    EXPECT_EQ(h.state.Average, 21.0);
    EXPECT_EQ(h.view.texts[Text::Label3], "Questions: 0");
    EXPECT_EQ(h.view.texts[Text::Label7], "Note:    ");
    EXPECT_EQ(h.view.texts[Text::Label8], "Moyenne   :");
}

struct Replays : Validation {
    Lines replay(void (Exercise::*button)())
    {
        h.journal.clear();
        (h.exercise.*button)();
        return h.journal.entries;
    }
};

TEST_F(Replays, BothModesWithAndWithoutTheReferenceNote)
{
    struct Case {
        const char* what;
        bool simultaneous;
        bool search;
        void (Exercise::*button)();
        double upper;
        Lines expected;
    };
    const double base = 261.63;
    const double target = 392.0;
    const double tuned = 395.0;
    const Case cases[] = {
        {"successive, proposed", false, false, &Exercise::Button17Click, tuned,
         join({playFreq(base, 800), playFreq(tuned, 800), centreBends()})},
        {"successive, exact", false, false, &Exercise::Button18Click, target,
         join({playFreq(base, 800), playFreq(target, 800), centreBends()})},
        {"simultaneous, proposed", true, false, &Exercise::Button17Click, tuned,
         join({startFreq(1, base), startFreq(2, tuned), {sleepMs(1000)}, stopFreq(1, base), stopFreq(2, tuned),
               {allOff(1), allOff(2)}, centreBends()})},
        {"simultaneous, exact", true, false, &Exercise::Button18Click, target,
         join({startFreq(1, base), startFreq(2, target), {sleepMs(1000)}, stopFreq(1, base), stopFreq(2, target),
               {allOff(1), allOff(2)}, centreBends()})},
        {"successive, A-440 search", false, true, &Exercise::Button18Click, 440,
         join({playFreq(440, 800), centreBends()})},
        // Channel 1 gets nothing but All Notes Off and the centring.
        {"simultaneous, A-440 search", true, true, &Exercise::Button18Click, 440,
         join({startFreq(2, 440), {sleepMs(1000)}, stopFreq(2, 440), {allOff(1), allOff(2)}, centreBends()})},
        {"simultaneous, A-440 search, proposed", true, true, &Exercise::Button17Click, tuned,
         join({startFreq(2, tuned), {sleepMs(1000)}, stopFreq(2, tuned), {allOff(1), allOff(2)}, centreBends()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.state.Simultaneous = c.simultaneous;
        open(c.search ? 440 : target, tuned, base);
        if (c.search)
            h.state.IntervalIndex = kA440Search;
        h.exercise.Button16Click();
        const ExerciseState before = h.state;

        const Lines first = replay(c.button);
        EXPECT_EQ(first, c.expected);
        EXPECT_EQ(replay(c.button), first);  // the same notes each time
        EXPECT_EQ(h.state.CurrentFreq, before.CurrentFreq);
        EXPECT_EQ(h.state.TargetFreq, before.TargetFreq);
        EXPECT_EQ(h.state.QuestionCount, before.QuestionCount);
        EXPECT_EQ(h.state.Average, before.Average);
    }
}

TEST_F(Replays, ModeIsReadAtEachPress)
{
    open(392, 395, 261.63);
    h.exercise.Button16Click();
    const Lines successive = replay(&Exercise::Button18Click);
    h.state.Simultaneous = true;
    const Lines together = replay(&Exercise::Button18Click);
    EXPECT_NE(successive, together);
    EXPECT_EQ(together.front(), startFreq(1, 261.63).front());
}

} // namespace
