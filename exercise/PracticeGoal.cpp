// The daily practice's goal and the days practised.
#include "exercise/PracticeGoal.h"

#include <algorithm>

namespace exercise {

// Feeds figures() by keeping m_days sorted with each day once, as its binary searches require. A
// row whose clock went back is put in its place by lower_bound.
void DailyTally::add(const AnswerRow& row)
{
    const QDate day = row.time.date();
    // The record keeps time order: a day is nearly always the last one or a new one after it.
    if (m_days.empty() || m_days.back() < day)
        m_days.push_back(day);
    else if (m_days.back() != day) {
        const auto at = std::lower_bound(m_days.begin(), m_days.end(), day);
        if (at == m_days.end() || *at != day)
            m_days.insert(at, day);
    }
    // Answers today at 10:00:00, 10:00:20 and 10:06:00 count 30, 20 and 30 seconds: the first has
    // nothing before it and the third comes 340 seconds later, past kRunGapSeconds.
    if (day == m_today) {
        ++m_answersToday;
        const qint64 gap = m_previous.isValid() ? m_previous.secsTo(row.time) : -1;
        m_secondsToday
            += gap > 0 && gap < kRunGapSeconds && m_previous.date() == m_today ? gap : kDefaultSecondsPerAnswer;
    }
    // Kept for rows of other days too, so that the first answer after midnight sees a previous one
    // from another day and counts the default time.
    m_previous = row.time;
}

DailyFigures DailyTally::figures(const PracticeGoal& goal) const
{
    DailyFigures figures;
    figures.answersToday = m_answersToday;
    // Whole minutes only: 119 seconds give 1, so a goal in minutes is reached once its last minute
    // is complete.
    figures.minutesToday = static_cast<int>(m_secondsToday / 60);
    figures.daysPractised = static_cast<int>(m_days.size());
    // Today without an answer yet breaks nothing: the streak counts back from yesterday.
    QDate day = std::binary_search(m_days.begin(), m_days.end(), m_today) ? m_today : m_today.addDays(-1);
    // With neither today nor yesterday practised, the loop does not run and the streak stays 0.
    while (std::binary_search(m_days.begin(), m_days.end(), day)) {
        ++figures.streakDays;
        day = day.addDays(-1);
    }
    figures.goalReached = goal.unit == PracticeGoal::Unit::Answers ? figures.answersToday >= goal.amount
                                                                   : figures.minutesToday >= goal.amount;
    return figures;
}

// Rows must come in the record's order, since each gap is measured from the row before.
DailyFigures Daily(const std::vector<AnswerRow>& rows, const QDate& today, const PracticeGoal& goal)
{
    DailyTally tally(today);
    for (const AnswerRow& row : rows)
        tally.add(row);
    return tally.figures(goal);
}

QString DailyText(const DailyFigures& f, const PracticeGoal& goal)
{
    QString text = goal.unit == PracticeGoal::Unit::Answers
                       ? QStringLiteral("Aujourd'hui : %1 réponse%2 sur %3")
                             .arg(f.answersToday)
                             .arg(f.answersToday > 1 ? "s" : "")
                             .arg(goal.amount)
                       : QStringLiteral("Aujourd'hui : %1 min sur %2").arg(f.minutesToday).arg(goal.amount);
    if (f.goalReached)
        text += QStringLiteral(" (objectif atteint)");
    if (f.streakDays > 1)
        text += QStringLiteral(" · %1 jours d'affilée").arg(f.streakDays);
    if (f.daysPractised > 0)
        text += f.daysPractised == 1 ? QStringLiteral(" · 1 jour d'entraînement en tout")
                                     : QStringLiteral(" · %1 jours d'entraînement en tout").arg(f.daysPractised);
    return text;
}

} // namespace exercise
