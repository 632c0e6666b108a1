// The schedule over made-up records: spaced repetition and the session's plan.
#include "PracticeFixture.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;

TEST(PracticePlan, NewUserStartsWithTheEasiestItemsInRounds)
{
    const PracticeRecord record(std::vector<AnswerRow>{});
    const PracticePlan plan = PlanSession(record, {}, kFirstDay, {});
    // Ten minutes at 30 s an answer: 20 questions, seven items asked three times (the last round short).
    EXPECT_EQ(plan.secondsPerAnswer, 30);
    ASSERT_EQ(plan.questions.size(), 20u);
    ASSERT_EQ(plan.items.size(), 7u);
    const std::vector<int> firstIntervals = {0, 12, 7, 5, 4, 3, 9};
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.items[i], item(firstIntervals[i]));
        EXPECT_EQ(plan.questions[i].item, plan.items[i]);
        EXPECT_EQ(plan.questions[i + 7].item, plan.items[i]);
        EXPECT_EQ(plan.questions[i].reason, PlannedQuestion::Reason::New);
    }
    // Someone with a record but nothing due today gets three new items, then the items due
    // soonest; the new ones take two thirds of the questions.
    std::vector<AnswerRow> rows;
    addDay(rows, 0, repeat({{0, 0.5}, {12, 0.5}, {7, 0.5}}, 3));
    const PracticePlan nothingDue = PlanSession(PracticeRecord(rows), SecondsPerAnswer(rows), kFirstDay, {});
    ASSERT_EQ(nothingDue.items.size(), 5u);
    EXPECT_EQ(nothingDue.items[0], item(5));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(nothingDue.questions[i].reason, i < 3 ? PlannedQuestion::Reason::New : PlannedQuestion::Reason::Ahead)
            << i;
    const auto fresh = std::count_if(nothingDue.questions.begin(), nothingDue.questions.end(),
                                     [](const PlannedQuestion& q) { return q.reason == PlannedQuestion::Reason::New; });
    EXPECT_EQ(fresh, 14);
    // A goal in answers sets the length.
    PlanOptions options;
    options.goal = {PracticeGoal::Unit::Answers, 9};
    EXPECT_EQ(PlanSession(record, {}, kFirstDay, options).questions.size(), 9u);
}

TEST(PracticePlan, SecondDayStartsWithWhatTheFirstMissed)
{
    // Day one: fifths and octaves well in tune, thirds far off (sharp), a fourth once off.
    std::vector<AnswerRow> rows;
    addDay(rows, 0, repeat({{7, 1.5}, {4, 14}, {12, -0.8}, {3, 16}, {5, 2}}, 3));
    rows.back().deviationCents = 30; // the last fourth
    const PracticeRecord record(rows);
    const PracticePlan plan = PlanSession(record, SecondsPerAnswer(rows), kFirstDay.addDays(1), {});
    ASSERT_GE(plan.items.size(), 3u);
    // Missed (fewer than three answers in four right) first, the weakest of them first.
    EXPECT_EQ(plan.questions[0].reason, PlannedQuestion::Reason::Missed);
    const std::vector<PracticeItem> missed(plan.items.begin(), plan.items.begin() + 3);
    EXPECT_EQ(missed, (std::vector<PracticeItem>{item(4), item(3), item(5)})) << ItemLabel(missed[0]).toStdString();
    // The clean items wait two days: tomorrow they only fill the time left, after two new items.
    const ItemState* fifth = record.find(item(7));
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->intervalDays, 2);
    EXPECT_EQ(record.find(item(4))->intervalDays, 1);
    EXPECT_EQ(plan.questions[3].reason, PlannedQuestion::Reason::New);
    EXPECT_EQ(plan.questions[4].reason, PlannedQuestion::Reason::New);
    for (const PlannedQuestion& q : plan.questions) {
        if (q.item == item(7) || q.item == item(12)) {
            EXPECT_EQ(q.reason, PlannedQuestion::Reason::Ahead);
        }
    }
}

TEST(PracticePlan, MasteredItemsComeBackAtGrowingIntervals)
{
    std::vector<AnswerRow> rows;
    std::vector<int> intervals;
    int day = 0;
    // A fifth answered cleanly whenever due: 2, 4, 8, 16 days and so on, up to 64.
    for (int session = 0; session < 8; ++session) {
        addDay(rows, day, repeat({{7, 0.5}}, 3));
        const PracticeRecord record(rows);
        const ItemState* s = record.find(item(7));
        ASSERT_NE(s, nullptr);
        intervals.push_back(s->intervalDays);
        // Not due before its day, due on it.
        PlanOptions only;
        only.playable = [](const PracticeItem& i) { return i == item(7); };
        const PracticePlan before = PlanSession(record, SecondsPerAnswer(rows), s->dueDay().addDays(-1), only);
        const PracticePlan on = PlanSession(record, SecondsPerAnswer(rows), s->dueDay(), only);
        ASSERT_FALSE(on.questions.empty());
        // Due on its day: a review, or worked on as weak while its staircase has few answers.
        EXPECT_NE(on.questions[0].reason, PlannedQuestion::Reason::Ahead);
        if (!before.questions.empty()) {
            EXPECT_EQ(before.questions[0].reason, PlannedQuestion::Reason::Ahead);
        }
        day += s->intervalDays;
    }
    EXPECT_EQ(intervals, (std::vector<int>{2, 4, 8, 16, 32, 64, 64, 64}));
}

TEST(PracticePlan, AUserBackAfterAMonthGetsDueItemsEased)
{
    std::vector<AnswerRow> rows;
    for (int day = 0; day < 10; ++day)
        addDay(rows, day, repeat({{7, 0.5}, {4, 2}, {12, 0.5}}, 3));
    const PracticeRecord record(rows);
    const QDate back = kFirstDay.addDays(9 + 35);
    const PracticePlan plan = PlanSession(record, SecondsPerAnswer(rows), back, {});
    // The major third, missed on its last day (2 c against a threshold that went below it),
    // comes first, then two new items, then the two others, overdue.
    ASSERT_EQ(plan.items.size(), 5u);
    const std::vector<PlannedQuestion::Reason> reasons
        = {PlannedQuestion::Reason::Missed, PlannedQuestion::Reason::New, PlannedQuestion::Reason::New,
           PlannedQuestion::Reason::Due, PlannedQuestion::Reason::Due};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(plan.questions[i].reason, reasons[i]) << i;
    EXPECT_EQ(plan.items[0], item(4));
    int fresh = 0;
    for (const PracticeItem& i : plan.items)
        fresh += record.find(i) ? 0 : 1;
    EXPECT_EQ(fresh, 2);
    // The staircase starts one coarse step easier after the break, and the record read later
    // agrees with what the session starts from.
    const Staircase before = record.find(item(7))->staircase;
    const Staircase eased = record.staircase(item(7), back);
    EXPECT_NEAR(eased.thresholdCents(), before.thresholdCents() * Staircase::kCoarseStep, 1e-9);
    std::vector<AnswerRow> more = rows;
    more.push_back(makeRow(QDateTime(back, QTime(18, 0), Qt::OffsetFromUTC, 3600), {7, 60}));
    Staircase expected = eased;
    expected.answer(60);
    EXPECT_EQ(PracticeRecord(more).find(item(7))->staircase, expected);
    const DailyFigures daily = Daily(rows, back, {});
    EXPECT_EQ(daily.streakDays, 0);
    EXPECT_EQ(daily.daysPractised, 10);
}

TEST(PracticeRecordFile, HundredThousandRowsReadOnceOrOneByOneAgree)
{
    std::mt19937 random(20261216);
    std::vector<AnswerRow> rows;
    rows.reserve(100000);
    QDateTime when = at(-700);
    std::vector<int> perItem(13 * 2 * 2, 0);
    for (int i = 0; i < 100000; ++i) {
        when = when.addSecs(i % 40 == 0 ? 20 * 3600 : 25);
        const int interval = static_cast<int>(random() % 14); // 13: the A search
        const Register reg = random() % 2 ? Register::Medium : Register::Grave;
        const bool simultaneous = random() % 3 == 0;
        const double cents = std::normal_distribution<double>(interval == 3 ? 9 : 0, interval == 4   ? 12
                                                                                     : interval == 3 ? 1
                                                                                                     : 3)(random);
        if (interval == 13) {
            AnswerRow r = makeRow(when, {0, cents});
            r.kind = 15;
            r.interval = QString::fromUtf8(kA440Name);
            r.referenceHz = 0;
            rows.push_back(r);
            continue;
        }
        rows.push_back(makeRow(when, {interval, cents, reg, simultaneous}));
        ++perItem[static_cast<std::size_t>((interval * 2 + (reg == Register::Grave)) * 2 + simultaneous)];
    }
    const PracticeRecord whole(rows);
    EXPECT_EQ(whole.acuityFrom(), rows.back().time.date().addDays(-PracticeRecord::kAcuityDays));
    PracticeRecord oneByOne;
    oneByOne.setAcuityFrom(whole.acuityFrom());
    for (const AnswerRow& row : rows) {
        oneByOne.add(row);
        if (row.time.time() == QTime(18, 0))
            oneByOne.settle(); // settling midway changes nothing
    }
    oneByOne.settle();
    ASSERT_EQ(whole.items().size(), 52u);
    EXPECT_TRUE(whole.items() == oneByOne.items());
    for (const ItemState& s : whole.items()) {
        SCOPED_TRACE(ItemLabel(s.item).toStdString());
        EXPECT_EQ(s.answers, perItem[static_cast<std::size_t>(
                                 (s.item.interval * 2 + (s.item.reg == Register::Grave)) * 2 + s.item.simultaneous)]);
        // Steady listeners: the staircase has settled near their spread.
        const double spread = s.item.interval == 4 ? 12 : 3;
        if (s.item.interval != 3) {
            EXPECT_NEAR(s.staircase.estimateCents(), 1.264 * spread, 0.5 * spread);
        }
    }
    const QDate today = when.date().addDays(1);
    const PracticePlan plan = PlanSession(whole, SecondsPerAnswer(rows), today, {});
    EXPECT_EQ(plan.questions.size(), 24u); // ten minutes at 25 s an answer
    EXPECT_EQ(plan.secondsPerAnswer, 25);
    const Coaching coaching = Coach(whole, rows, QDateTime(today, QTime(9, 0)), plan);
    EXPECT_TRUE(coaching.leanings.filter(QStringLiteral("Tierce mineure : vos réponses penchent vers le haut")).size()
                == 1)
        << coaching.leanings.join(u'\n').toStdString();
}

TEST(PracticeSchedule, ASuccessfulDayAlwaysLengthensTheWait)
{
    const struct {
        const char* what;
        bool missed;
        int previous;
        int elapsed;
        double estimate;
        int expected;
    } cases[] = {
        {"first day", false, 0, 1, 3, 2},
        {"on time: doubled", false, 4, 4, 3, 8},
        {"a day early: still longer", false, 8, 1, 3, 9},
        {"every day: one day longer each time", false, 5, 1, 3, 6},
        {"late: twice the days it waited", false, 4, 20, 3, 40},
        {"never past 64 days", false, 60, 30, 3, 64},
        {"a weak item: a week at most", false, 14, 7, 7, 7},
        {"a very weak item: two days at most", false, 7, 7, 11, 2},
        {"a day with misses: tomorrow", true, 30, 30, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextIntervalDays(c.missed, c.previous, c.elapsed, c.estimate), c.expected);
    }
}

namespace {

// A learner whose errors are fixed by the interval: the "mastered" ones within a cent, the
// thirds a long way off one answer in two, the minor sixth (unseen at first) within 3 c.
double learnerCents(int interval, int answer)
{
    if (interval == 3 || interval == 4)
        return answer % 2 ? 25 : 0.5;
    if (interval == 8)
        return answer % 2 ? 3 : -3;
    return answer % 2 ? 0.5 : -0.5;
}

// What a made-up stretch of days comes to: the sessions planned and answered on each day given,
// starting from `rows`, then the plan of `checkDay`.
struct Months {
    std::vector<AnswerRow> rows;
    std::map<int, int> daysAsked; ///< interval: days it was asked on
    std::map<int, int> firstDayAsked;
    int questions = 0;
    int weakQuestions = 0; ///< of the thirds and the minor sixth
    PracticeRecord record;
    PracticePlan check;
};

// Only the middle register, successive notes, equal temperament: thirteen items, one an interval.
bool middleSuccessive(const PracticeItem& i) { return i.reg == Register::Medium && !i.simultaneous; }

Months live(std::vector<AnswerRow> rows, const std::vector<int>& days, int checkDay)
{
    Months m;
    PlanOptions options;
    options.playable = middleSuccessive;
    int answer = 0;
    for (const int day : days) {
        const PracticeRecord record(rows);
        const PracticePlan plan = PlanSession(record, SecondsPerAnswer(rows), kFirstDay.addDays(day), options);
        std::set<int> asked;
        int n = 0;
        for (const PlannedQuestion& q : plan.questions) {
            rows.push_back(makeRow(at(day, n++), {q.item.interval, learnerCents(q.item.interval, answer++)}));
            asked.insert(q.item.interval);
            ++m.questions;
            m.weakQuestions += q.item.interval == 3 || q.item.interval == 4 || q.item.interval == 8 ? 1 : 0;
        }
        for (const int interval : asked) {
            ++m.daysAsked[interval];
            m.firstDayAsked.try_emplace(interval, day);
        }
    }
    m.record = PracticeRecord(rows);
    m.check = PlanSession(m.record, SecondsPerAnswer(rows), kFirstDay.addDays(checkDay), options);
    m.rows = std::move(rows);
    return m;
}

// Twelve intervals met on a first day, every one of them right, thirds included; the minor sixth never.
std::vector<AnswerRow> firstDayWithoutTheSixth()
{
    std::vector<AnswerRow> rows;
    std::vector<Answer> answers;
    for (int interval = 0; interval <= 12; ++interval) {
        if (interval != 8)
            answers.push_back({interval, 0.5});
    }
    addDay(rows, -1, repeat(answers, 3));
    return rows;
}

// A month of daily sessions before day 0, practised freely: every interval but the minor sixth,
// three answers each a day, the thirds missed one answer in two, the others within a cent.
std::vector<AnswerRow> aMonthWithoutTheSixth()
{
    std::vector<AnswerRow> rows;
    std::map<int, int> answered;
    for (int day = -30; day < 0; ++day) {
        std::vector<Answer> answers;
        for (int round = 0; round < 3; ++round) {
            for (int interval = 0; interval <= 12; ++interval) {
                if (interval != 8)
                    answers.push_back({interval, learnerCents(interval, answered[interval]++)});
            }
        }
        addDay(rows, day, answers);
    }
    return rows;
}

std::vector<int> everyDay(int from, int to, int step = 1)
{
    std::vector<int> days;
    for (int d = from; d <= to; d += step)
        days.push_back(d);
    return days;
}

bool toWorkOn(PlannedQuestion::Reason r)
{
    return r == PlannedQuestion::Reason::Missed || r == PlannedQuestion::Reason::Weak
           || r == PlannedQuestion::Reason::New;
}

} // namespace

// Made-up months of practice planned and answered day after day: what a daily learner, a weekly
// one, one back after a month away and a new user are asked.
TEST(PracticeSchedule, MadeUpMonths)
{
    const struct {
        const char* what;
        std::vector<AnswerRow> start;
        std::vector<int> days;
        int checkDay;
        std::function<void(const Months&)> expect;
    } cases[] = {
        {"a daily learner, a month long", firstDayWithoutTheSixth(), everyDay(0, 29), 30,
         [](const Months& m) {
             // The minor sixth is met on the first day.
             EXPECT_EQ(m.firstDayAsked.at(8), 0);
             // Known intervals come back after weeks, and were asked on a third of the days at most.
             for (const int known : {0, 5, 7, 12}) {
                 SCOPED_TRACE(known);
                 EXPECT_GE(m.record.find(item(known))->intervalDays, 14);
                 EXPECT_LE(m.daysAsked.at(known), 10);
             }
             // The three weak and unseen intervals of thirteen took most of the month's questions.
             EXPECT_GT(m.weakQuestions * 2, m.questions) << m.weakQuestions << " of " << m.questions;
             // The thirds, missed one answer in two, are asked nearly every day (a day all right
             // leaves a weak item two days at most).
             EXPECT_GE(m.daysAsked.at(3), 25);
             EXPECT_GE(m.daysAsked.at(4), 25);
             // And they lead the session, with what is weak or new: two thirds of it at least
             // when there is that much to work on.
             ASSERT_FALSE(m.check.questions.empty());
             EXPECT_EQ(m.check.questions[0].reason, PlannedQuestion::Reason::Missed);
             const auto work = std::count_if(m.check.questions.begin(), m.check.questions.end(),
                                             [](const PlannedQuestion& q) { return toWorkOn(q.reason); });
             EXPECT_GE(work, 2);
         }},
        {"after a month of daily sessions, the thirds often missed and the minor sixth never tried",
         aMonthWithoutTheSixth(),
         {},
         0,
         [](const Months& m) {
             // The known intervals, practised every day, have grown waits of weeks.
             for (const int known : {0, 1, 2, 5, 6, 7, 9, 10, 11, 12}) {
                 SCOPED_TRACE(known);
                 EXPECT_GE(m.record.find(item(known))->intervalDays, 14);
             }
             // The session goes mostly to the weak and the unseen: the thirds first, the minor sixth met.
             const std::vector<PlannedQuestion>& questions = m.check.questions;
             ASSERT_EQ(questions.size(), 20u);
             EXPECT_EQ(questions[0].reason, PlannedQuestion::Reason::Missed);
             EXPECT_TRUE(questions[0].item == item(3) || questions[0].item == item(4));
             int thirds = 0;
             int sixth = 0;
             int work = 0;
             for (const PlannedQuestion& q : questions) {
                 thirds += q.item.interval == 3 || q.item.interval == 4 ? 1 : 0;
                 sixth += q.item.interval == 8 ? 1 : 0;
                 work += toWorkOn(q.reason) ? 1 : 0;
             }
             EXPECT_GE(sixth, 3);
             EXPECT_EQ(work, thirds + sixth);
             EXPECT_GT(work * 3, static_cast<int>(questions.size()) * 2 - 3) << work << " of " << questions.size();
         }},
        {"a weekly learner", firstDayWithoutTheSixth(), everyDay(0, 28, 7), 35,
         [](const Months& m) {
             // A week between sessions: the known intervals' waits grow past it.
             for (const int known : {0, 5, 7, 12})
                 EXPECT_GE(m.record.find(item(known))->intervalDays, 14) << known;
             EXPECT_GE(m.daysAsked.at(3), 4);
             EXPECT_TRUE(toWorkOn(m.check.questions[0].reason));
         }},
        {"back after a month away", firstDayWithoutTheSixth(),
         [] {
             std::vector<int> days = everyDay(0, 29);
             days.push_back(60);
             return days;
         }(),
         61,
         [](const Months& m) {
             // On day 60 the thirds came first again, each on a staircase eased by the break.
             const PracticeRecord before(
                 std::vector<AnswerRow>(m.rows.begin(),
                                        std::find_if(m.rows.begin(), m.rows.end(), [](const AnswerRow& r) {
                                            return r.time.date() == kFirstDay.addDays(60);
                                        })));
             const PracticePlan back = PlanSession(before, 30, kFirstDay.addDays(60), {});
             ASSERT_FALSE(back.questions.empty());
             EXPECT_EQ(back.questions[0].reason, PlannedQuestion::Reason::Missed);
             EXPECT_GT(before.staircase(item(3), kFirstDay.addDays(60)).thresholdCents(),
                       before.find(item(3))->staircase.thresholdCents());
             // Every interval met before the break is overdue on its return: reviews fill the
             // session after the items to work on.
             int reviews = 0;
             for (const PlannedQuestion& q : back.questions)
                 reviews += q.reason == PlannedQuestion::Reason::Due ? 1 : 0;
             EXPECT_GT(reviews, 0);
         }},
        {"a new user's first week",
         {},
         everyDay(0, 6),
         7,
         [](const Months& m) {
             // Easy intervals first: the unison, the octave and the fifth on day one.
             EXPECT_EQ(m.firstDayAsked.at(0), 0);
             EXPECT_EQ(m.firstDayAsked.at(12), 0);
             EXPECT_EQ(m.firstDayAsked.at(7), 0);
             // New items come a few a day once there is something to work on or review.
             EXPECT_GT(m.firstDayAsked.at(6), 0);
             EXPECT_EQ(m.record.items().size(), 13u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Months m = live(c.start, c.days, c.checkDay);
        c.expect(m);
    }
}
