// The daily practice's schedule: the state of every item the record met (its staircase, its
// days, its spaced-repetition interval) and the session "Entraînement du jour" plans from it.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/PracticeGoal.h"
#include "exercise/PracticeItem.h"
#include "exercise/PracticeStaircase.h"

#include <QDate>
#include <QDateTime>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace exercise {

/// One point of an item's acuity over time: the estimate after the answers of that day.
struct AcuityPoint {
    QDate day;
    double cents = 0;
    bool operator==(const AcuityPoint&) const = default;
};

/// Spaced repetition's longest wait, in days.
inline constexpr int kLongestIntervalDays = 64;
/// Items whose acuity is above this many cents are weak: they come back within a week at most
/// and are worked before the reviews of the others.
inline constexpr double kWeakCents = 5;

/// The longest an item waits with this acuity: 2 days above 10 c, 7 above kWeakCents, else
/// kLongestIntervalDays.
int IntervalCapDays(double estimateCents);

/// The days until an item is due again after a day practised. A day with misses (fewer than
/// three quarters right): 1. A successful day always lengthens the wait, whether it came early
/// or on time: the largest of 2, twice the days since the day practised before, and the wait in
/// force plus those days; then the cap that follows the acuity. Reviewed on time, an item comes
/// back after 2, 4, 8, 16 ... days; reviewed every day, after 2, 3, 4, 5 ... days.
int NextIntervalDays(bool missed, int previousIntervalDays, qint64 daysSincePrevious, double estimateCents);

/// Everything the record says about one item.
struct ItemState {
    PracticeItem item;
    Staircase staircase;
    int answers = 0;
    int right = 0;
    QDateTime lastAnswer;
    QDate lastDay; ///< local day of the last answer
    int lastDayAnswers = 0;
    int lastDayRight = 0;
    /// The days until the item is due again after lastDay (NextIntervalDays).
    int intervalDays = 1;
    /// The interval in force before lastDay, 0 before the first day.
    int previousIntervalDays = 0;
    QDate previousDay; ///< the day practised before lastDay
    std::vector<AcuityPoint> acuity; ///< one point a day practised, from the record's acuityFrom()

    QDate dueDay() const { return lastDay.addDays(intervalDays); }
    /// The last day practised had fewer than three quarters of its answers right.
    bool missedLastDay() const { return lastDayAnswers > 0 && lastDayRight * 4 < lastDayAnswers * 3; }

    bool operator==(const ItemState&) const = default;
};

/// Days without an item after which its staircase is eased once.
inline constexpr int kEaseAfterDays = 21;

/// The state of every item met in the rows, in the order first met. Rows must be in time order,
/// as the record keeps them; a row whose clock went back is taken where it stands.
class PracticeRecord {
public:
    /// Days of acuity history kept before the last row: the estimate is fitted once for each
    /// item and day, and years of daily points are more than any view shows.
    static constexpr int kAcuityDays = 365;
    /// Items kept at most: a record that names more (thousands of tunings) has the rows of the
    /// later ones counted in none, so that memory stays bounded whatever the record holds.
    static constexpr std::size_t kMostItems = 5000;

    PracticeRecord() = default;
    /// Keeps the acuity history of the kAcuityDays before the last row.
    explicit PracticeRecord(const std::vector<AnswerRow>& rows);
    /// Acuity points are made for the days from `from` on (every day when invalid) and for each
    /// item's last day.
    void setAcuityFrom(const QDate& from) { m_acuityFrom = from; }
    QDate acuityFrom() const { return m_acuityFrom; }

    /// Applies one more answer, exactly as reading it from the record would.
    void add(const AnswerRow& row);
    /// Closes the last day of each item (its spaced-repetition step and acuity point). Called by
    /// the constructor; call again after add() before reading intervals. Safe to repeat.
    void settle();

    const std::vector<ItemState>& items() const { return m_items; }
    const ItemState* find(const PracticeItem& item) const;
    /// The staircase the item's next answer meets on `today`: a fresh one for an item never
    /// answered, eased after kEaseAfterDays without it.
    Staircase staircase(const PracticeItem& item, const QDate& today = {}) const;
    /// Rows of items met beyond kMostItems.
    qsizetype uncounted() const { return m_uncounted; }

private:
    void closeDay(ItemState& state, bool last);

    QDate m_acuityFrom;
    std::vector<ItemState> m_items;
    std::unordered_map<PracticeItem, std::size_t, PracticeItemHash> m_index;
    qsizetype m_uncounted = 0;
};

struct PlanOptions {
    PracticeGoal goal;
    /// Questions asked of each chosen item, one round after another.
    int answersPerItem = 3;
    /// New items at most in a session that has items to work on or review, and in one that has
    /// none (a user with no record at all gets new items only).
    int newItemsWhenDue = 2;
    int newItemsOtherwise = 3;
    /// Which items the session can play; none: all.
    std::function<bool(const PracticeItem&)> playable;
    /// The tuning new items come in (its temperament, pitch standard, just intervals or not);
    /// none: the one the record holds most answers in, equal temperament at 440 Hz at first.
    std::optional<PracticeItem> newItemTuning;
};

/// What "Entraînement du jour" plays in `world` (the run's pitch standard and temperament):
/// listening items of that world, with the temperament's intervals or just ones, references in
/// the low and middle registers; new items come in it. The progress window plans with the same
/// options, so that what it says to practise next is what the session asks.
PlanOptions DailySessionOptions(const World& world, const PracticeGoal& goal);

/// One question of the session.
struct PlannedQuestion {
    PracticeItem item;
    /// Missed on its last day, due for review, new, taken ahead of its day because time was
    /// left, or weak and due (acuity above kWeakCents).
    enum class Reason { Missed, Due, New, Ahead, Weak };
    Reason reason = Reason::Due;
};

struct PracticePlan {
    std::vector<PracticeItem> items; ///< the chosen items, the most urgent first
    std::vector<PlannedQuestion> questions; ///< items in rounds: 1 2 3 1 2 3 ... (1 2 1 2 once 3 has its share)
    int secondsPerAnswer = 0; ///< the user's own pace, as the record shows it
};

/// The typical time of one answer, from the gaps between answers of one session (median),
/// 30 s when the record does not tell.
int SecondsPerAnswer(const std::vector<AnswerRow>& rows);

/// SecondsPerAnswer, one row at a time, keeping only the latest gaps.
class PaceTally {
public:
    void add(const AnswerRow& row);
    int secondsPerAnswer() const;

private:
    std::vector<qint64> m_gaps; ///< a ring of the latest gaps
    std::size_t m_next = 0;
    QDateTime m_previous;
};

/// The order in which new items come: easy intervals first, the middle register before the low
/// one, successive notes before simultaneous ones, in the tuning of `like`.
std::vector<PracticeItem> NewItemOrder(const PracticeItem& like = {});

/// "Entraînement du jour": the goal's length (its answers, or its minutes at the user's pace of
/// `secondsPerAnswer`; 3 to 120 questions). The items to work on come first and take two thirds
/// of the session when there are enough of them: those missed on their last day, then the weak
/// ones that are due (acuity above kWeakCents), the weakest first in each, then a few new ones
/// (up to half of those places are kept for them). The due reviews of the others fill the
/// rest, the longest overdue for their
/// interval first; then more items to work on, if any are left; then, if time is left, the
/// items not yet due, those due soonest first. Items practised today wait for another day.
/// The questions go in rounds, the items to work on first; when reviews share the session, the
/// items to work on get two thirds of the questions (more rounds of them), the reviews the
/// rest, `answersPerItem` each.
PracticePlan PlanSession(const PracticeRecord& record, int secondsPerAnswer, const QDate& today,
                         const PlanOptions& options = {});

} // namespace exercise
