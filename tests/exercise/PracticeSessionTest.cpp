// A practice session driving the tuning exercise.
#include "exercise/PracticeSession.h"
#include "Harness.h"
#include "PracticeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;
using namespace exercise::testing;

// Runs practice sessions against the tuning exercise held by a Harness, and checks that what is
// set up, judged and learnt agree. PracticeSession::start puts a question into the exercise's
// state, Button16Click validates the answer, and the resulting row reaches the PracticeSink
// installed in the environment, which passes it on to a collecting sink and yields an outcome.
// FormCreate comes before any question, and the sink must be in place before the click. The tests
// cover a full two-question run, answers left at their starting note, and a question abandoned
// without an answer.
TEST(PracticeSessionRun, DrivesTheExerciseAndLearnsFromEachAnswer)
{
    Harness h;
    h.exercise.FormCreate();
    std::vector<AnswerRow> recorded;
    // Sits behind PracticeSink, so the test can see that rows are still passed on and not only
    // scored.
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
    // A harmonic third is 5/4, so the target must move too for the seed row to be consistent with
    // its harmonic flag. The ratio checked on the exercise below is the same 1.25.
    seed.targetHz = seed.referenceHz * 1.25;
    history.push_back(seed);
    const PracticeRecord record(history);
    PracticePlan plan;
    plan.items = {third};
    plan.questions = {{third, PlannedQuestion::Reason::Due}, {third, PlannedQuestion::Reason::Due}};
    PracticeSession session(record, plan, kFirstDay.addDays(1), 12345);
    auto sink = std::make_shared<PracticeSink>(std::make_shared<Collect>(recorded), session);
    h.env.answers = sink;
    // The clock is set to the day given to the session, kFirstDay plus one, so the answers and the
    // plan share a date.
    h.env.localNow = [] { return at(1); };

    for (int question = 0; question < 2; ++question) {
        SCOPED_TRACE(question);
        // Copied before the click, because the answer may move the session's staircase. The
        // outcome has to report the threshold the answer was judged against, not the one that
        // follows it.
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
        // The 9 c leave room for rounding to a whole Hz: near 137.5 Hz, half a Hz is already about
        // 6.3 c.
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
    // Rereading everything from scratch must give the same items as learning answer by answer.
    // Finding the third with 3 answers, the seed and the two just given, also shows that the
    // recorded rows read back as the same item.
    const PracticeRecord reread(history);
    EXPECT_TRUE(reread.items() == session.record().items());
    EXPECT_EQ(reread.find(third)->answers, 3);
}

namespace {

// Holds a reference to the test's vector, which must still exist whenever a row arrives.
struct Collect : AnswerSink {
    std::vector<AnswerRow>& rows;
    explicit Collect(std::vector<AnswerRow>& r) : rows(r) { }
    void append(const AnswerRow& row) override { rows.push_back(row); }
};

} // namespace

// Wherever the staircase stands, whatever the register and the side drawn, an answer left where
// the upper note started is counted wrong.
TEST(PracticeSessionRun, AnAnswerLeftWhereItStartedIsNeverRight)
{
    const struct {
        const char* what;
        // These two fields place the staircase before the session starts. With 99 c each time the
        // threshold goes 12, 18, 27, 40.5, then stays at 50; with 60 exact answers it falls by 1.5
        // every third one until it stops at 1. No answers leaves it at its initial 12.
        double cents; // every earlier answer this far off
        int answers;
    } cases[] = {
        {"never answered: 12 c", 0, 0},
        {"the finest threshold, 1 c", 0, 60},
        {"about 5 c", 0, 12},
        {"the widest threshold, 50 c", 99, 10},
    };
    for (const auto& c : cases) {
        // The start is a whole number of Hz from the target, and the size of a Hz in cents depends
        // on the pitch: about 15.7 c at 110 Hz but 3.9 c at 440 Hz. Rounding therefore has to be
        // tried low and high.
        for (const Register reg : {Register::Grave, Register::Medium}) {
            for (const int interval : {0, 4, 7, 12}) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", interval " << interval << ", register " << static_cast<int>(reg));
                Harness h;
                h.exercise.FormCreate();
                std::vector<AnswerRow> history;
                addDay(history, 0, repeat({{interval, c.cents, reg}}, c.answers));
                const PracticeItem asked = item(interval, reg);
                PracticePlan plan;
                plan.items = {asked};
                for (int q = 0; q < 8; ++q)
                    plan.questions.push_back({asked, PlannedQuestion::Reason::Due});
                PracticeSession session(PracticeRecord(history), plan, kFirstDay.addDays(1),
                                        static_cast<std::uint32_t>(interval * 7 + c.answers));
                std::vector<AnswerRow> recorded;
                auto sink = std::make_shared<PracticeSink>(std::make_shared<Collect>(recorded), session);
                h.env.answers = sink;
                h.env.localNow = [] { return at(1); };
                // Eight questions: both sides are drawn.
                for (int q = 0; q < 8; ++q) {
                    // Read again for each question, since every answer here is wrong and raises
                    // the threshold: from 12 c the next questions face 18, then 27.
                    const Staircase staircase = session.currentStaircase();
                    ASSERT_TRUE(session.start(h.exercise));
                    const double startCents = 1200 * std::log2(h.state.CurrentFreq / h.state.TargetFreq);
                    // Strictly greater, because an answer exactly on the threshold counts as
                    // right. The absolute value is needed as the note may start below its target.
                    EXPECT_GT(std::fabs(startCents), staircase.thresholdCents());
                    h.exercise.Button16Click();
                    const std::optional<PracticeOutcome> outcome = sink->takeOutcome();
                    ASSERT_TRUE(outcome.has_value());
                    EXPECT_FALSE(outcome->right)
                        << outcome->deviationCents << " c, threshold " << outcome->thresholdCents;
                    // Judges the deviation stored in the row as well, so that a record read later
                    // from the rows reaches the same verdict as the session did.
                    EXPECT_FALSE(staircase.isRight(recorded.back().deviationCents));
                }
            }
        }
    }
}

// Validated without touching the note: nothing answered, nothing learnt, the next question comes.
TEST(PracticeSessionRun, AnUntouchedQuestionIsAbandoned)
{
    Harness h;
    h.exercise.FormCreate();
    std::vector<AnswerRow> history;
    addDay(history, 0, repeat({{7, 0.5}}, 3));
    const PracticeRecord record(history);
    PracticePlan plan;
    plan.items = {item(7)};
    // Two questions, so that one is still waiting after the first is abandoned.
    plan.questions = {{item(7), PlannedQuestion::Reason::Due}, {item(7), PlannedQuestion::Reason::Due}};
    PracticeSession session(record, plan, kFirstDay.addDays(2), 99);
    ASSERT_TRUE(session.start(h.exercise));
    EXPECT_TRUE(session.untouched(h.state));
    // Kept to put back exactly the same value below: what counts is where the note stands now, not
    // whether it ever moved.
    const double start = h.state.CurrentFreq;
    h.state.CurrentFreq = start + 1;
    EXPECT_FALSE(session.untouched(h.state));
    // Moved and brought back: still nothing answered, passed like a note never moved.
    h.state.CurrentFreq = start;
    EXPECT_TRUE(session.untouched(h.state));

    session.abandon();
    EXPECT_EQ(session.position(), 1);
    EXPECT_EQ(session.abandoned(), 1);
    EXPECT_TRUE(session.outcomes().empty());
    EXPECT_TRUE(session.rows().empty());
    // The record must equal the one the session was given, so abandoning moves neither the
    // staircase nor the answer count.
    EXPECT_TRUE(session.record().items() == record.items());
    // The note still stands at its start here, so the answer is false only because the question
    // has been closed.
    EXPECT_FALSE(session.untouched(h.state)); // no question open in the session
}
