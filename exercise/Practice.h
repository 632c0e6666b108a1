// The daily practice: items drawn from the answer record by spaced repetition, a staircase per
// item, the acuity over time, coaching lines, the daily goal and the days practised. Everything
// here is derived from the record's rows alone: nothing else is kept between runs.
#pragma once

#include "exercise/AnswerHistory.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace exercise {

/// Where the reference note lies, by octave around the pitch standard's A: below the A an octave
/// under it ("grave"), up to the A ("médium"), above ("aigu"). Each boundary sits a quarter tone
/// under its A so that whole-number references a few Hz off still fall on the side of their note.
enum class Register { Grave, Medium, Aigu };

/// What is practised: one interval in one tuning, register, playing mode and exercise.
struct PracticeItem {
    std::int32_t interval = 0; ///< semitones, 0 (unison) to 12 (octave)
    bool harmonic = false; ///< a just ratio ("harmonique") or the temperament's interval
    QString temperament = QStringLiteral("egal"); ///< the record's temperament name; equal unless it says otherwise
    double a4Hz = 440; ///< the pitch standard
    Register reg = Register::Medium;
    bool simultaneous = false;
    bool singing = false; ///< the singing exercise ("chant") rather than listening ("ecoute")

    bool operator==(const PracticeItem&) const = default;
};

struct PracticeItemHash {
    std::size_t operator()(const PracticeItem& item) const;
};

/// The register of a reference note under the pitch standard `a4Hz`.
Register RegisterOf(double referenceHz, double a4Hz = 440);

/// The item a row answered; none for the search of the A (no interval) or a name that is no
/// interval. Rows written before the pitch standard, the temperament and the singing exercise
/// were recorded read as 440 Hz, equal temperament and listening.
std::optional<PracticeItem> ItemOf(const AnswerRow& row);

/// "quinte juste, médium, notes successives", with the tuning, the pitch standard and the
/// exercise named when they are not the defaults.
QString ItemLabel(const PracticeItem& item);

/// The staircase of one item: three right answers in a row make it harder, one wrong answer
/// easier. A transformed 3-down/1-up staircase settles where three right answers in a row are
/// as likely as not, p³ = 1/2: about 79.4 % right.
class Staircase {
public:
    static constexpr double kStartCents = 12; ///< the threshold of an item never answered
    static constexpr double kLowestCents = 1;
    static constexpr double kHighestCents = 50;
    /// Steps are ratios: large until the second reversal, to reach the user's level quickly,
    /// then fine.
    static constexpr double kCoarseStep = 1.5;
    static constexpr double kFineStep = 1.2;
    /// The estimate is fitted to this many latest answers.
    static constexpr int kTrialsFitted = 30;

    /// Whether an answer this far off counts as right at the current threshold.
    bool isRight(double deviationCents) const;
    /// Moves the staircase after an answer; returns whether it counted as right.
    bool answer(double deviationCents);
    /// After a long break: one coarse step easier, the reversals and answers forgotten so that
    /// it finds the level again quickly.
    void ease();

    /// How small an error counts as right, in cents.
    double thresholdCents() const { return m_threshold; }
    /// The user's measured acuity for this item, in cents: the 79.4 % point of a normal spread
    /// of errors fitted (maximum a posteriori) to the latest answers' thresholds and outcomes,
    /// with a weak prior at the current threshold. Far steadier than the threshold itself, which
    /// bounces a step either side of it.
    double estimateCents() const;
    /// How far from the target the upper note starts: eight thresholds, between 15 and 150 cents.
    double startCents() const;
    int reversals() const { return m_reversals; }

    bool operator==(const Staircase&) const = default;

private:
    struct Trial {
        float thresholdCents = 0;
        bool right = false;
        bool operator==(const Trial&) const = default;
    };
    double m_threshold = kStartCents;
    int m_rightInRow = 0;
    int m_lastMove = 0; ///< -1: last made harder, +1: easier, 0: not moved yet
    int m_reversals = 0;
    std::array<Trial, kTrialsFitted> m_trials{}; ///< the last kTrialsFitted, in a ring
    int m_trialCount = 0;
    int m_nextTrial = 0;
};

/// One point of an item's acuity over time: the estimate after the answers of that day.
struct AcuityPoint {
    QDate day;
    double cents = 0;
    bool operator==(const AcuityPoint&) const = default;
};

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
    /// Spaced repetition: the days until the item is due again after lastDay. 1 after a day with
    /// misses; after a day at least three quarters right, twice the days since the day practised
    /// before it (2 at least), so that an item reviewed when due comes back at 2, 4, 8, 16 ...
    /// days, up to a cap that follows the acuity (weak items never wait long).
    int intervalDays = 1;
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

private:
    void closeDay(ItemState& state, bool last);

    QDate m_acuityFrom;
    std::vector<ItemState> m_items;
    std::unordered_map<PracticeItem, std::size_t, PracticeItemHash> m_index;
};

/// The practice's daily goal: minutes or answers a day.
struct PracticeGoal {
    enum class Unit { Minutes, Answers };
    Unit unit = Unit::Minutes;
    int amount = 10;
    bool operator==(const PracticeGoal&) const = default;
};

/// The goal kept under [practice] in the settings file (sonavire.conf); the default when missing.
PracticeGoal LoadPracticeGoal(const QString& settingsPath);
/// False when the file cannot be written.
bool SavePracticeGoal(const PracticeGoal& goal, const QString& settingsPath);

struct PlanOptions {
    PracticeGoal goal;
    /// Questions asked of each chosen item, one round after another.
    int answersPerItem = 3;
    /// New items at most in a session that has due items, and in one that has none (a user
    /// with no record at all gets new items only).
    int newItemsWhenDue = 2;
    int newItemsOtherwise = 3;
    /// Which items the session can play; none: all.
    std::function<bool(const PracticeItem&)> playable;
};

/// One question of the session.
struct PlannedQuestion {
    PracticeItem item;
    enum class Reason { Missed, Due, New, Ahead };
    Reason reason = Reason::Due;
};

struct PracticePlan {
    std::vector<PracticeItem> items; ///< the chosen items, the most urgent first
    std::vector<PlannedQuestion> questions; ///< items in rounds: 1 2 3 1 2 3 ...
    int secondsPerAnswer = 0; ///< the user's own pace, as the record shows it
};

/// The typical time of one answer, from the gaps between answers of one session (median),
/// 30 s when the record does not tell.
int SecondsPerAnswer(const std::vector<AnswerRow>& rows);

/// The order in which new items come: easy intervals first, the middle register before the low
/// one, successive notes before simultaneous ones, in the tuning of `like`.
std::vector<PracticeItem> NewItemOrder(const PracticeItem& like = {});

/// "Entraînement du jour": the goal's length (its answers, or its minutes at the user's pace;
/// 3 to 120 questions); items missed on their last day first, then the due ones (the longest
/// overdue for their interval first, then the weakest), then a few new items, then, if time is
/// left, those due soonest.
PracticePlan PlanSession(const PracticeRecord& record, const std::vector<AnswerRow>& rows, const QDate& today,
                         const PlanOptions& options = {});

/// What the progress window tells in words.
struct Coaching {
    QStringList leanings; ///< intervals and registers whose answers lean the same way
    QStringList improvements; ///< since last week
    QStringList acuity; ///< "quinte juste, médium, notes successives : 4 c → 2,5 c en trois semaines", six at most
    QString next; ///< what to practise next
};

/// Leaning: at least 5 of the last 6 answers of an interval (or a register) beyond 5 c on the
/// same side, the last of them in the past 30 days. Improvement: the mean absolute error of an
/// interval over the past 7 days against the 7 before, each with 3 answers or more, lower by
/// 1 c and 15 % at least. Acuity: the items practised on two days or more in the past four weeks
/// whose estimate moved most (by ratio, gains first), from the end of their first such day to now.
Coaching Coach(const PracticeRecord& record, const std::vector<AnswerRow>& rows, const QDateTime& now,
               const PracticePlan& plan);

/// "en 3 jours", "en trois semaines", "en 2 mois".
QString DurationText(int days);
/// Cents with at most one decimal, in French: "2,5 c".
QString CentsText(double cents);

struct DailyFigures {
    int answersToday = 0;
    int minutesToday = 0; ///< answer gaps under 5 minutes, 30 s for the first answer of a run
    bool goalReached = false;
    int streakDays = 0; ///< days in a row with an answer, ending today or, before today's first, yesterday
    int daysPractised = 0;
};

DailyFigures Daily(const std::vector<AnswerRow>& rows, const QDate& today, const PracticeGoal& goal);
/// "Aujourd'hui : 7 min sur 10 · 3 jours d'affilée · 17 jours d'entraînement en tout".
QString DailyText(const DailyFigures& figures, const PracticeGoal& goal);

/// The answer record at `path`: its rows (none when it does not exist) and how many lines could
/// not be read; `error` is set when the file exists but cannot be opened.
HistoryData ReadAnswerRecord(const QString& path, QString* error = nullptr);

} // namespace exercise
