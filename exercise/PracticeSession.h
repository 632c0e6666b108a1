// One "Entraînement du jour" run: the planned questions played one after another through the
// tuning exercise, each started at the distance its item's staircase gives.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/ExerciseState.h"
#include "exercise/Practice.h"

#include <QDate>

#include <cstdint>
#include <memory>
#include <optional>

namespace exercise {

class Exercise;

/// What became of one answer of the session.
struct PracticeOutcome {
    PracticeItem item;
    double deviationCents = 0;
    double thresholdCents = 0; ///< the threshold it was judged against
    bool right = false;
    double nextThresholdCents = 0; ///< the item's threshold for its next question
};

class PracticeSession {
public:
    /// `sideSeed` decides on which side of the target each upper note starts.
    PracticeSession(PracticeRecord record, PracticePlan plan, const QDate& today, std::uint32_t sideSeed);

    const PracticePlan& plan() const { return m_plan; }
    const PracticeRecord& record() const { return m_record; }
    /// 0-based index of the question asked now or next.
    int position() const { return m_position; }
    int size() const { return static_cast<int>(m_plan.questions.size()); }
    bool finished() const { return m_position >= size(); }
    /// The question asked now or next; none when finished.
    const PlannedQuestion* current() const;
    /// The staircase the current question is judged by.
    Staircase currentStaircase() const;
    bool questionOpen() const { return m_open; }

    /// Starts the current question through the exercise: its playing mode and tuning, the
    /// question of its interval, the reference moved by octaves into its register and the upper
    /// note placed startCents() away, a whole number of Hz from the target (at least 1 Hz), above
    /// or below it, and always beyond the threshold: an answer left where it started is never
    /// right. False when finished or a question is open.
    bool start(Exercise& exercise);
    /// Whether the open question's upper note is still where start() put it: validating it then
    /// would answer nothing.
    bool untouched(const ExerciseState& state) const;
    /// The open question given up, validated without the note moved: no mark, no row, no move
    /// of the staircase; the session goes on to the next question.
    void abandon();
    /// Questions given up so far.
    int abandoned() const { return m_abandoned; }
    /// The answer of the open question as the record gets it: the item's state moves exactly as
    /// reading the row from the record would move it, and the session goes on to the next
    /// question. None when no question is open or the row is not the current item's.
    std::optional<PracticeOutcome> answered(const AnswerRow& row);

    /// The outcomes so far, in order.
    const std::vector<PracticeOutcome>& outcomes() const { return m_outcomes; }
    /// The rows of the session's answers, as the record got them.
    const std::vector<AnswerRow>& rows() const { return m_rows; }

private:
    PracticeRecord m_record;
    PracticePlan m_plan;
    QDate m_today;
    std::uint32_t m_seed;
    int m_position = 0;
    bool m_open = false;
    double m_startHz = 0; ///< where the open question's upper note started
    int m_abandoned = 0;
    std::vector<PracticeOutcome> m_outcomes;
    std::vector<AnswerRow> m_rows;
};

/// Hands each answer to the record's own sink and then to the session, so that the session sees
/// exactly the rows the record gets.
class PracticeSink : public AnswerSink {
public:
    PracticeSink(std::shared_ptr<AnswerSink> record, PracticeSession& session);
    void append(const AnswerRow& row) override;
    QString error() const override;
    /// The outcome of the last answer, taken once.
    std::optional<PracticeOutcome> takeOutcome();

private:
    std::shared_ptr<AnswerSink> m_record;
    PracticeSession& m_session;
    std::optional<PracticeOutcome> m_outcome;
};

} // namespace exercise
