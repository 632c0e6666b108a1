// The coaching lines and their words.
#include "PracticeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;

TEST(PracticeCoaching, LeaningsImprovementsAcuityAndNext)
{
    const QDateTime now(kFirstDay.addDays(21), QTime(20, 0), Qt::OffsetFromUTC, 3600);
    // A leaning needs at least five of the last six answers on one side, each by more than 5 c. In
    // "four of six sharp", 2 and 1 fall short, which leaves four.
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
        // The six answers run from 19:00:00 to 19:02:30 on the day of "now", in the order of the
        // list.
        for (const double cents : c.lastSix)
            rows.push_back(makeRow(now.addSecs(-3600 + 30 * n++), {7, cents}));
        const Coaching coaching = Coach(PracticeRecord(rows), rows, now, {});
        // Filtered by name because the same answers also produce a line for their register,
        // checked separately below.
        const QStringList intervalLines = coaching.leanings.filter(QStringLiteral("Quinte juste"));
        // An empty expected line starts with the terminating zero, which selects the branch
        // without a leaning.
        if (*c.line) {
            ASSERT_EQ(intervalLines.size(), 1);
            EXPECT_TRUE(intervalLines[0].startsWith(QString::fromUtf8(c.line))) << intervalLines[0].toStdString();
            // The advice can be followed where it is given: E and P replay once the answer is validated.
            EXPECT_TRUE(intervalLines[0].endsWith(QStringLiteral(
                "Dans l'exercice, après avoir validé, écoutez la solution exacte (E) puis la vôtre (P) : "
                "l'écart s'entend.")))
                << intervalLines[0].toStdString();
            // Every answer was in the middle register: it leans the same way.
            EXPECT_EQ(coaching.leanings.filter(QStringLiteral("Registre médium")).size(), 1);
        } else {
            EXPECT_TRUE(coaching.leanings.isEmpty());
        }
    }

    // Sung answers that lean get no listening advice: they are not counted.
    {
        std::vector<AnswerRow> rows;
        for (int i = 0; i < 6; ++i) {
            // Six fifths 9 c sharp would be told as a leaning; the exercise set on the next line
            // is what keeps them out.
            rows.push_back(makeRow(now.addSecs(-3600 + 30 * i), {7, 9}));
            rows.back().exercise = AnswerExercise::Singing;
        }
        EXPECT_TRUE(Coach(PracticeRecord(rows), rows, now, {}).leanings.isEmpty());
    }

    // A month-old leaning is not told.
    {
        std::vector<AnswerRow> rows;
        // The same six answers, 40 days back: their age alone silences them.
        for (int i = 0; i < 6; ++i)
            rows.push_back(makeRow(now.addDays(-40).addSecs(30 * i), {7, 9}));
        EXPECT_TRUE(Coach(PracticeRecord(rows), rows, now, {}).leanings.isEmpty());
    }

    // Three weeks of fifths: wide at first, then close; minor thirds better this week than last.
    std::vector<AnswerRow> rows;
    // Fifths are answered on all 22 days, minor thirds from day 8. Both weeks compared at the end
    // hold fifths of the same spread, so the thirds alone can improve.
    for (int day = 0; day <= 21; ++day) {
        const double spread = day < 7 ? 10 : 1.5;
        std::vector<Answer> answers;
        // Signs alternate and sizes cycle through 0.5, 1 and 1.5 times the spread. With 10 this
        // gives -5, 10, -15, 5, -10, 15, which adds up to 0: the answers scatter without leaning.
        for (int i = 0; i < 6; ++i)
            answers.push_back({7, (i % 2 ? 1 : -1) * spread * (i % 3 + 1) / 2.0});
        // Days 8 to 14 are 9 c flat and days 15 to 21 are 2 c sharp. The improvement compares
        // sizes without their sign, hence "de 9 c à 2 c".
        if (day >= 8)
            answers.push_back({3, day >= 15 ? 2.0 : -9.0});
        addDay(rows, day, answers);
    }
    const PracticeRecord record(rows);
    // Planned for the day after "now"; Coach takes its "next" line from the first item of this
    // plan.
    const PracticePlan plan = PlanSession(record, SecondsPerAnswer(rows), now.date().addDays(1), {});
    const Coaching coaching = Coach(record, rows, now, plan);
    ASSERT_EQ(coaching.improvements.size(), 1) << coaching.improvements.join(u'\n').toStdString();
    EXPECT_EQ(coaching.improvements[0],
              QStringLiteral("Tierce mineure : écart moyen de 9 c à 2 c depuis la semaine dernière."));
    const QStringList fifth = coaching.acuity.filter(QStringLiteral("quinte juste, médium, notes successives : "));
    ASSERT_EQ(fifth.size(), 1) << coaching.acuity.join(u'\n').toStdString();
    EXPECT_TRUE(fifth[0].endsWith(QStringLiteral(" en trois semaines"))) << fifth[0].toStdString();
    // The acuity points run from oldest to newest, and the line quotes the first and the last.
    // find() returns a pointer, used here without a check because fifths were added above.
    const double from = record.find(item(7))->acuity.front().cents;
    const double to = record.find(item(7))->acuity.back().cents;
    EXPECT_GT(from, to * 2);
    EXPECT_TRUE(fifth[0].contains(CentsText(from) + QStringLiteral(" → ") + CentsText(to)));
    EXPECT_TRUE(coaching.next.startsWith(QStringLiteral("À travailler ensuite dans « Entraînement du jour » : ")
                                         + ItemLabel(plan.items[0])));
}

TEST(PracticeWords, DurationsAndCents)
{
    // Days are counted up to 13, then weeks rounded to the nearest: 24 / 7 = 3.4 gives three, 25 /
    // 7 = 3.6 gives four. By 60 days the unit is the month, and 400 days give 13.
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
    // Rounded to one decimal first, 2.96 becomes 3.0, and the zero decimal is then dropped.
    EXPECT_EQ(CentsText(2.96), QStringLiteral("3 c"));
    EXPECT_EQ(CentsText(12.34), QStringLiteral("12,3 c"));
}
