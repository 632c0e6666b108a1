// The daily practice's goal (minutes or answers a day) and the figures of the days practised.
#pragma once

#include "exercise/AnswerHistory.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

namespace exercise {

/// Answers closer together than this belong to one run of practice: their gaps are the time
/// spent and the learner's pace.
inline constexpr qint64 kRunGapSeconds = 5 * 60;
/// The time an answer takes when the record does not tell: the first of a run, or a record
/// with too few answers to show a pace.
inline constexpr int kDefaultSecondsPerAnswer = 30;

/// The practice's daily goal: minutes or answers a day.
struct PracticeGoal {
    enum class Unit { Minutes, Answers };
    Unit unit = Unit::Minutes;
    int amount = 10;
    bool operator==(const PracticeGoal&) const = default;
};

struct DailyFigures {
    int answersToday = 0;
    int minutesToday = 0; ///< answer gaps under 5 minutes, 30 s for the first answer of a run
    bool goalReached = false;
    int streakDays = 0; ///< days in a row with an answer, ending today or, before today's first, yesterday
    int daysPractised = 0;
};

/// The daily figures, one row at a time: the days practised and today's answers are all it
/// keeps.
class DailyTally {
public:
    explicit DailyTally(const QDate& today) : m_today(today) { }
    void add(const AnswerRow& row);
    DailyFigures figures(const PracticeGoal& goal) const;

private:
    QDate m_today;
    std::vector<QDate> m_days; ///< sorted, each once
    int m_answersToday = 0;
    qint64 m_secondsToday = 0;
    QDateTime m_previous;
};

DailyFigures Daily(const std::vector<AnswerRow>& rows, const QDate& today, const PracticeGoal& goal);
/// "Aujourd'hui : 7 min sur 10 · 3 jours d'affilée · 17 jours d'entraînement en tout".
QString DailyText(const DailyFigures& figures, const PracticeGoal& goal);

} // namespace exercise
