// A practice session driving the tuning exercise.
#include "PracticeFixture.h"
#include "Harness.h"
#include "exercise/PracticeSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;
using namespace exercise::testing;

TEST(PracticeSessionRun, DrivesTheExerciseAndLearnsFromEachAnswer)
{
    Harness h;
    h.exercise.FormCreate();
    std::vector<AnswerRow> recorded;
    struct Collect : AnswerSink {
        std::vector<AnswerRow>& rows;
        explicit Collect(std::vector<AnswerRow>& r) : rows(r) { }
        void append(const AnswerRow& row) override { rows.push_back(row); }
    };
    // A low-register major third, simultaneous, harmonic; already known to the record.
    PracticeItem third = item(4, Register::Grave, true);
    third.harmonic = true;
    std::vector<AnswerRow> history;
    AnswerRow seed = makeRow(at(0), {4, 1, Register::Grave, true});
    seed.harmonic = true;
    seed.targetHz = seed.referenceHz * 1.25;
    history.push_back(seed);
    const PracticeRecord record(history);
    PracticePlan plan;
    plan.items = {third};
    plan.questions = {{third, PlannedQuestion::Reason::Due}, {third, PlannedQuestion::Reason::Due}};
    PracticeSession session(record, plan, kFirstDay.addDays(1), 12345);
    auto sink = std::make_shared<PracticeSink>(std::make_shared<Collect>(recorded), session);
    h.env.answers = sink;
    h.env.localNow = [] { return at(1); };

    for (int question = 0; question < 2; ++question) {
        SCOPED_TRACE(question);
        const Staircase staircase = session.currentStaircase();
        ASSERT_TRUE(session.start(h.exercise));
        EXPECT_FALSE(session.start(h.exercise)); // one question at a time
        const ExerciseState& s = h.state;
        EXPECT_TRUE(s.Simultaneous);
        EXPECT_TRUE(s.HarmonicTarget);
        EXPECT_EQ(RegisterOf(s.BaseFreq), Register::Grave);
        EXPECT_NEAR(s.TargetFreq / s.BaseFreq, 1.25, 1e-12);
        // The upper note starts a whole number of Hz from the target, about startCents away.
        const double offsetHz = s.CurrentFreq - s.TargetFreq;
        EXPECT_EQ(offsetHz, std::round(offsetHz));
        EXPECT_NEAR(std::fabs(1200 * std::log2(s.CurrentFreq / s.TargetFreq)), staircase.startCents(), 9);
        // The user tunes exactly (question 1) or leaves the note where it started (question 2).
        if (question == 0)
            h.state.CurrentFreq = h.state.TargetFreq;
        h.exercise.Button16Click();
        const std::optional<PracticeOutcome> outcome = sink->takeOutcome();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->right, question == 0);
        EXPECT_EQ(outcome->thresholdCents, staircase.thresholdCents());
    }
    EXPECT_TRUE(session.finished());
    ASSERT_EQ(recorded.size(), 2u);
    // What the session learnt is what the record says.
    history.insert(history.end(), recorded.begin(), recorded.end());
    const PracticeRecord reread(history);
    EXPECT_TRUE(reread.items() == session.record().items());
    EXPECT_EQ(reread.find(third)->answers, 3);
}
