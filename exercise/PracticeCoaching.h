// What the progress window tells a learner in words: answers that lean one way, intervals that
// improved, how each item's acuity moved, and what to practise next.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/PracticeSchedule.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <vector>

namespace exercise {

/// What the progress window tells in words.
struct Coaching {
    QStringList leanings; ///< intervals and registers whose answers lean the same way
    QStringList improvements; ///< since last week
    QStringList acuity; ///< "quinte juste, médium, notes successives : 4 c → 2,5 c en trois semaines", six at most
    QString next; ///< what to practise next
};

/// What the coaching needs of the listening rows, one row at a time: the last few answers of
/// each interval and register, and each interval's errors over the two weeks up to `today`.
/// Sung rows are left out: the advice that goes with a leaning is for the listening exercises.
class CoachTally {
public:
    static constexpr int kLeanWindow = 6;

    explicit CoachTally(const QDate& today) : m_today(today) { }
    void add(const AnswerRow& row);

    struct Recent {
        std::array<double, kLeanWindow> cents{}; ///< a ring of the latest
        int count = 0;
        int next = 0;
        QDateTime last;
    };
    struct Weeks {
        double thisWeek = 0;
        int thisCount = 0;
        double lastWeek = 0;
        int lastCount = 0;
    };
    const std::map<int, Recent>& byInterval() const { return m_byInterval; }
    const std::map<int, Recent>& byRegister() const { return m_byRegister; }
    const std::map<int, Weeks>& weeks() const { return m_weeks; }

private:
    QDate m_today;
    std::map<int, Recent> m_byInterval;
    std::map<int, Recent> m_byRegister;
    std::map<int, Weeks> m_weeks;
};

/// Leaning: at least 5 of the last 6 answers of an interval (or a register) beyond 5 c on the
/// same side, the last of them in the past 30 days. Improvement: the mean absolute error of an
/// interval over the past 7 days against the 7 before, each with 3 answers or more, lower by
/// 1 c and 15 % at least. Acuity: the items practised on two days or more in the past four weeks
/// whose estimate moved most (by ratio, gains first), from the end of their first such day to now.
/// `tally` has read the rows up to `now`'s day.
Coaching Coach(const PracticeRecord& record, const CoachTally& tally, const QDateTime& now, const PracticePlan& plan);
/// The same from the rows themselves.
Coaching Coach(const PracticeRecord& record, const std::vector<AnswerRow>& rows, const QDateTime& now,
               const PracticePlan& plan);

/// "en 3 jours", "en trois semaines", "en 2 mois".
QString DurationText(int days);
/// Cents with at most one decimal, in French: "2,5 c".
QString CentsText(double cents);

} // namespace exercise
