// The daily goal, the days practised, and the goal kept in the settings file.
#include "PracticeFixture.h"
#include "exercise/Preferences.h"
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;

TEST(PracticeDaily, GoalStreakAndDaysPractised)
{
    // Day 10 of the made-up calendar, so day 9 is yesterday in the cases below.
    const QDate today = kFirstDay.addDays(10);
    // Each listed day gets the same number of fifths, 1 c sharp, starting at 18:00.
    auto days = [](std::initializer_list<int> list, int answersEach) {
        std::vector<AnswerRow> rows;
        for (const int d : list)
            addDay(rows, d, repeat({{7, 1}}, answersEach));
        return rows;
    };
    // Expected figures are, in order: answers today, minutes today, goal reached, streak, days
    // practised. At 30 s an answer, 24 answers make 12 minutes and pass the default goal of 10.
    // Days 7, 8 and 9 still make a streak of 3 on day 10, while days 2, 3, 5 and 10 leave a streak
    // of 1, which the text does not mention.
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
        // The text is built from the computed figures, not the expected ones, so a wrong figure
        // also shows here as a wrong sentence.
        EXPECT_EQ(DailyText(f, c.goal), QString::fromUtf8(c.text));
    }
}

TEST(PracticeGoalFile, SavedAndReadBackWithBadValuesRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sonavire.conf"));
    // The file does not exist yet, and loading gives the default goal.
    EXPECT_EQ(loadPracticeGoal(path), PracticeGoal{});
    ASSERT_TRUE(savePracticeGoal({PracticeGoal::Unit::Answers, 30}, path));
    // An amount and a unit that both differ from the default show that the two were really stored.
    EXPECT_EQ(loadPracticeGoal(path), (PracticeGoal{PracticeGoal::Unit::Answers, 30}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Not the saved file's length: QSettings keeps a file it read while its size and time stay
    // the same, and this write may fall within the same tick of the clock as the save.
    file.write("[practice]\ngoal_unit=minutes\ngoal_amount=-45\n");
    // Closing writes out the buffered text before the settings are read again.
    file.close();
    // The unit is valid but the negative amount is not, and the result is the default goal, not
    // the 30 answers saved earlier.
    EXPECT_EQ(loadPracticeGoal(path), PracticeGoal{});
}
