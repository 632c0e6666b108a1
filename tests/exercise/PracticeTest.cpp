// The daily practice over made-up records: staircase, spaced repetition, the session through the
// exercise, coaching lines, goal and days practised.
#include "Harness.h"

#include "exercise/Practice.h"
#include "exercise/PracticeSession.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::testing;

namespace {

const QDate kFirstDay(2026, 11, 2);

QDateTime at(int day, int answer = 0)
{
    return QDateTime(kFirstDay.addDays(day), QTime(18, 0), Qt::OffsetFromUTC, 3600).addSecs(30LL * answer);
}

struct Answer {
    int interval;
    double cents;
    Register reg = Register::Medium;
    bool simultaneous = false;
};

AnswerRow makeRow(const QDateTime& when, const Answer& a)
{
    AnswerRow row;
    row.time = when;
    row.kind = a.interval + 1;
    row.interval = QString::fromUtf8(kIntervalNames[static_cast<std::size_t>(a.interval)]);
    row.referenceHz = a.reg == Register::Grave ? 130.8128 : a.reg == Register::Medium ? 261.6256 : 523.2511;
    row.targetHz = row.referenceHz * std::pow(2.0, a.interval / 12.0);
    row.answerHz = row.targetHz * std::pow(2.0, a.cents / 1200.0);
    row.deviationCents = a.cents;
    row.mark = std::max(0.0, 20 - 0.25 * std::round(std::fabs(a.cents)));
    row.simultaneous = a.simultaneous;
    return row;
}

// One day's answers, 30 s apart, in the order given.
void addDay(std::vector<AnswerRow>& rows, int day, const std::vector<Answer>& answers)
{
    int n = 0;
    for (const Answer& a : answers)
        rows.push_back(makeRow(at(day, n++), a));
}

PracticeItem item(int interval, Register reg = Register::Medium, bool simultaneous = false)
{
    PracticeItem i;
    i.interval = interval;
    i.reg = reg;
    i.simultaneous = simultaneous;
    return i;
}

std::vector<Answer> repeat(const std::vector<Answer>& block, int times)
{
    std::vector<Answer> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

} // namespace

TEST(PracticeStaircase, ThreeRightMakeItHarderOneWrongEasier)
{
    // Thresholds after each answer: coarse steps (x1.5) until the second reversal, then x1.2.
    const struct {
        const char* what;
        std::vector<double> answers;
        std::vector<double> thresholds;
    } cases[] = {
        {"two right: no move", {1, 1}, {12, 12}},
        {"three right: smaller", {1, 1, 1}, {12, 12, 8}},
        {"one wrong: larger at once", {30}, {18}},
        {"a wrong answer restarts the count of three", {1, 1, 30, 1, 1, 1}, {12, 12, 18, 18, 18, 12}},
        {"fine steps after two reversals", {1, 1, 1, 30, 1, 1, 1, 30}, {12, 12, 8, 12, 12, 12, 10, 12}},
        {"never above 50 c", {99, 99, 99, 99, 99}, {18, 27, 40.5, 50, 50}},
        {"the threshold itself counts as right", {12, -12, 12.0000000001}, {12, 12, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Staircase s;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            s.answer(c.answers[i]);
            EXPECT_NEAR(s.thresholdCents(), c.thresholds[i], 1e-9) << "after answer " << i + 1;
        }
    }
    Staircase low;
    for (int i = 0; i < 60; ++i)
        low.answer(0);
    EXPECT_EQ(low.thresholdCents(), Staircase::kLowestCents);
    EXPECT_EQ(low.startCents(), 15); // eight thresholds, never closer than 15 c
}

TEST(PracticeStaircase, SettlesNearSeventyNinePercentRight)
{
    // A listener whose errors spread as a normal law of 4 c: the staircase ends up where about
    // 79 % of the answers are right, at about 1.26 standard deviations.
    std::mt19937 random(7);
    std::normal_distribution<double> error(0, 4);
    Staircase s;
    int right = 0;
    double estimates = 0;
    constexpr int kWarmUp = 200;
    constexpr int kAnswers = 20000;
    for (int i = 0; i < kWarmUp + kAnswers; ++i) {
        const bool r = s.answer(error(random));
        if (i >= kWarmUp) {
            right += r ? 1 : 0;
            estimates += s.estimateCents();
        }
    }
    EXPECT_NEAR(static_cast<double>(right) / kAnswers, 0.794, 0.02);
    EXPECT_NEAR(estimates / kAnswers, 1.264 * 4, 0.6);
}

TEST(PracticeItems, RowsReadAsItems)
{
    const struct {
        const char* what;
        AnswerRow row;
        std::optional<PracticeItem> item;
    } cases[] = {
        {"fifth, middle register", makeRow(at(0), {7, 2}), item(7)},
        {"low register", makeRow(at(0), {4, 2, Register::Grave, true}), item(4, Register::Grave, true)},
        {"high register", makeRow(at(0), {0, 2, Register::Aigu}), item(0, Register::Aigu)},
        {"the A search is no interval",
         [] {
             AnswerRow r = makeRow(at(0), {0, 2});
             r.kind = 15;
             r.interval = QString::fromUtf8(kA440Name);
             r.referenceHz = 0;
             return r;
         }(),
         std::nullopt},
        {"a name that is no interval",
         [] {
             AnswerRow r = makeRow(at(0), {7, 2});
             r.interval = QStringLiteral("neuvième");
             return r;
         }(),
         std::nullopt},
        {"a random question is its drawn interval",
         [] {
             AnswerRow r = makeRow(at(0), {9, 2});
             r.kind = 14;
             return r;
         }(),
         item(9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemOf(c.row), c.item);
    }
    // Whole-number references a few Hz under their A stay with it.
    EXPECT_EQ(RegisterOf(216), Register::Medium);
    EXPECT_EQ(RegisterOf(212), Register::Grave);
    EXPECT_EQ(RegisterOf(419), Register::Medium);
    EXPECT_EQ(RegisterOf(430), Register::Aigu);
    EXPECT_EQ(ItemLabel(item(7)), QStringLiteral("quinte juste, médium, notes successives"));
    PracticeItem harmonic = item(4, Register::Grave, true);
    harmonic.harmonic = true;
    EXPECT_EQ(ItemLabel(harmonic), QStringLiteral("tierce Majeure, grave, notes simultanées, intervalle harmonique"));
}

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
    // Someone with a record but nothing due today gets three new items, then the items due soonest.
    std::vector<AnswerRow> rows;
    addDay(rows, 0, repeat({{0, 0.5}, {12, 0.5}, {7, 0.5}}, 3));
    const PracticePlan nothingDue = PlanSession(PracticeRecord(rows), rows, kFirstDay, {});
    ASSERT_EQ(nothingDue.items.size(), 6u);
    EXPECT_EQ(nothingDue.items[0], item(5));
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(nothingDue.questions[i].reason, i < 3 ? PlannedQuestion::Reason::New : PlannedQuestion::Reason::Ahead)
            << i;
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
    const PracticePlan plan = PlanSession(record, rows, kFirstDay.addDays(1), {});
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
        const PracticePlan before = PlanSession(record, rows, s->dueDay().addDays(-1), only);
        const PracticePlan on = PlanSession(record, rows, s->dueDay(), only);
        ASSERT_FALSE(on.questions.empty());
        EXPECT_EQ(on.questions[0].reason, PlannedQuestion::Reason::Due);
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
    const PracticePlan plan = PlanSession(record, rows, back, {});
    // All three practised items are overdue and come first; then at most two new ones.
    ASSERT_GE(plan.items.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(plan.questions[static_cast<std::size_t>(i)].reason, PlannedQuestion::Reason::New);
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

TEST(PracticeRecordFile, HandEditedRecordKeepsTheGoodRows)
{
    QByteArray bytes = QByteArray(kHistoryHeader) + "\n";
    const std::vector<AnswerRow> good
        = {makeRow(at(0, 0), {7, 3}), makeRow(at(0, 1), {7, -2}), makeRow(at(0, 2), {4, 9})};
    bytes += HistoryLine(good[0]) + "\r\n";
    bytes += "2026-11-02T18:00:30+01:00,8,quinte juste,261.6256,392.0\n"; // cut short
    bytes += HistoryLine(good[1]) + "\n";
    bytes += "not,a,row\n\n";
    QByteArray badNumber = HistoryLine(good[2]);
    badNumber.replace("261.6256", "deux cents");
    bytes += badNumber + "\n";
    AnswerRow nine = good[2];
    nine.interval = QStringLiteral("neuvième");
    bytes += HistoryLine(nine) + "\n"; // well formed, but no interval practised here
    bytes += HistoryLine(good[2]); // no final line end

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QString error;
    const HistoryData data = ReadAnswerRecord(path, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(data.unreadable, 3);
    ASSERT_EQ(data.rows.size(), 4u);
    const PracticeRecord record(data.rows);
    ASSERT_EQ(record.items().size(), 2u);
    EXPECT_EQ(record.find(item(7))->answers, 2);
    EXPECT_EQ(record.find(item(4))->answers, 1);

    EXPECT_TRUE(ReadAnswerRecord(dir.filePath(QStringLiteral("none.csv")), &error).rows.empty());
    EXPECT_TRUE(error.isEmpty());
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
    const PracticePlan plan = PlanSession(whole, rows, today, {});
    EXPECT_EQ(plan.questions.size(), 24u); // ten minutes at 25 s an answer
    EXPECT_EQ(plan.secondsPerAnswer, 25);
    const Coaching coaching = Coach(whole, rows, QDateTime(today, QTime(9, 0)), plan);
    EXPECT_TRUE(coaching.leanings.filter(QStringLiteral("Tierce mineure : vos réponses penchent vers le haut")).size()
                == 1)
        << coaching.leanings.join(u'\n').toStdString();
}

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

TEST(PracticeCoaching, LeaningsImprovementsAcuityAndNext)
{
    const QDateTime now(kFirstDay.addDays(21), QTime(20, 0), Qt::OffsetFromUTC, 3600);
    const struct {
        const char* what;
        std::vector<double> lastSix; // fifths, oldest first, ending today
        const char* line; // expected leaning, "" for none
    } leanCases[] = {
        {"five of six sharp", {6, 7, 2, 8, 9, 6}, "Quinte juste : vos réponses penchent vers le haut (5 des 6"},
        {"six of six flat", {-6, -7, -6, -8, -9, -6}, "Quinte juste : vos réponses penchent vers le bas (6 des 6"},
        {"four of six sharp", {6, 7, 2, 8, 1, 6}, ""},
        {"both sides", {6, -7, 6, -8, 9, -6}, ""},
        {"exactly 5 c is not beyond", {5, 5, 5, 5, 5, 5}, ""},
    };
    for (const auto& c : leanCases) {
        SCOPED_TRACE(c.what);
        std::vector<AnswerRow> rows;
        int n = 0;
        for (const double cents : c.lastSix)
            rows.push_back(makeRow(now.addSecs(-3600 + 30 * n++), {7, cents}));
        const Coaching coaching = Coach(PracticeRecord(rows), rows, now, {});
        const QStringList intervalLines = coaching.leanings.filter(QStringLiteral("Quinte juste"));
        if (*c.line) {
            ASSERT_EQ(intervalLines.size(), 1);
            EXPECT_TRUE(intervalLines[0].startsWith(QString::fromUtf8(c.line))) << intervalLines[0].toStdString();
            // Every answer was in the middle register: it leans the same way.
            EXPECT_EQ(coaching.leanings.filter(QStringLiteral("Registre médium")).size(), 1);
        } else {
            EXPECT_TRUE(coaching.leanings.isEmpty());
        }
    }

    // A month-old leaning is not told.
    {
        std::vector<AnswerRow> rows;
        for (int i = 0; i < 6; ++i)
            rows.push_back(makeRow(now.addDays(-40).addSecs(30 * i), {7, 9}));
        EXPECT_TRUE(Coach(PracticeRecord(rows), rows, now, {}).leanings.isEmpty());
    }

    // Three weeks of fifths: wide at first, then close; minor thirds better this week than last.
    std::vector<AnswerRow> rows;
    for (int day = 0; day <= 21; ++day) {
        const double spread = day < 7 ? 10 : 1.5;
        std::vector<Answer> answers;
        for (int i = 0; i < 6; ++i)
            answers.push_back({7, (i % 2 ? 1 : -1) * spread * (i % 3 + 1) / 2.0});
        if (day >= 8)
            answers.push_back({3, day >= 15 ? 2.0 : -9.0});
        addDay(rows, day, answers);
    }
    const PracticeRecord record(rows);
    const PracticePlan plan = PlanSession(record, rows, now.date().addDays(1), {});
    const Coaching coaching = Coach(record, rows, now, plan);
    ASSERT_EQ(coaching.improvements.size(), 1) << coaching.improvements.join(u'\n').toStdString();
    EXPECT_EQ(coaching.improvements[0],
              QStringLiteral("Tierce mineure : écart moyen de 9 c à 2 c depuis la semaine dernière."));
    const QStringList fifth = coaching.acuity.filter(QStringLiteral("quinte juste, médium, notes successives : "));
    ASSERT_EQ(fifth.size(), 1) << coaching.acuity.join(u'\n').toStdString();
    EXPECT_TRUE(fifth[0].endsWith(QStringLiteral(" en trois semaines"))) << fifth[0].toStdString();
    const double from = record.find(item(7))->acuity.front().cents;
    const double to = record.find(item(7))->acuity.back().cents;
    EXPECT_GT(from, to * 2);
    EXPECT_TRUE(fifth[0].contains(CentsText(from) + QStringLiteral(" → ") + CentsText(to)));
    EXPECT_TRUE(coaching.next.startsWith(QStringLiteral("À travailler ensuite : ") + ItemLabel(plan.items[0])));
}

TEST(PracticeWords, DurationsAndCents)
{
    const struct {
        int days;
        const char* text;
    } durations[]
        = {{0, "en un jour"},        {1, "en un jour"},         {5, "en 5 jours"},         {13, "en 13 jours"},
           {14, "en deux semaines"}, {21, "en trois semaines"}, {24, "en trois semaines"}, {25, "en quatre semaines"},
           {56, "en huit semaines"}, {60, "en 2 mois"},         {70, "en 2 mois"},         {400, "en 13 mois"}};
    for (const auto& c : durations)
        EXPECT_EQ(DurationText(c.days), QString::fromUtf8(c.text)) << c.days;
    EXPECT_EQ(CentsText(4), QStringLiteral("4 c"));
    EXPECT_EQ(CentsText(2.5), QStringLiteral("2,5 c"));
    EXPECT_EQ(CentsText(2.96), QStringLiteral("3 c"));
    EXPECT_EQ(CentsText(12.34), QStringLiteral("12,3 c"));
}

TEST(PracticeDaily, GoalStreakAndDaysPractised)
{
    const QDate today = kFirstDay.addDays(10);
    auto days = [](std::initializer_list<int> list, int answersEach) {
        std::vector<AnswerRow> rows;
        for (const int d : list)
            addDay(rows, d, repeat({{7, 1}}, answersEach));
        return rows;
    };
    const struct {
        const char* what;
        std::vector<AnswerRow> rows;
        PracticeGoal goal;
        DailyFigures expected;
        const char* text;
    } cases[] = {
        {"nobody yet", {}, {}, {0, 0, false, 0, 0}, "Aujourd'hui : 0 min sur 10"},
        {"today and the two days before",
         days({8, 9, 10}, 24),
         {},
         {24, 12, true, 3, 3},
         "Aujourd'hui : 12 min sur 10 (objectif atteint) · 3 jours d'affilée · 3 jours d'entraînement en tout"},
        {"not yet today: the streak holds from yesterday",
         days({7, 8, 9}, 4),
         {PracticeGoal::Unit::Answers, 20},
         {0, 0, false, 3, 3},
         "Aujourd'hui : 0 réponse sur 20 · 3 jours d'affilée · 3 jours d'entraînement en tout"},
        {"a gap breaks it",
         days({2, 3, 5, 10}, 2),
         {PracticeGoal::Unit::Answers, 2},
         {2, 1, true, 1, 4},
         "Aujourd'hui : 2 réponses sur 2 (objectif atteint) · 4 jours d'entraînement en tout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DailyFigures f = Daily(c.rows, today, c.goal);
        EXPECT_EQ(f.answersToday, c.expected.answersToday);
        EXPECT_EQ(f.minutesToday, c.expected.minutesToday);
        EXPECT_EQ(f.goalReached, c.expected.goalReached);
        EXPECT_EQ(f.streakDays, c.expected.streakDays);
        EXPECT_EQ(f.daysPractised, c.expected.daysPractised);
        EXPECT_EQ(DailyText(f, c.goal), QString::fromUtf8(c.text));
    }
}

TEST(PracticeGoalFile, SavedAndReadBackWithBadValuesRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sonavire.conf"));
    EXPECT_EQ(LoadPracticeGoal(path), PracticeGoal{});
    ASSERT_TRUE(SavePracticeGoal({PracticeGoal::Unit::Answers, 30}, path));
    EXPECT_EQ(LoadPracticeGoal(path), (PracticeGoal{PracticeGoal::Unit::Answers, 30}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[practice]\ngoal_unit=minutes\ngoal_amount=-4\n");
    file.close();
    EXPECT_EQ(LoadPracticeGoal(path), PracticeGoal{});
}
