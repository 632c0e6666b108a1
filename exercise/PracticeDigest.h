// What the daily practice draws from the answer record, gathered in one pass over its rows in
// memory that does not grow with the record: the items' states, the learner's pace, the days
// practised and what the coaching needs.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/PracticeCoaching.h"
#include "exercise/PracticeGoal.h"
#include "exercise/PracticeSchedule.h"

#include <QDateTime>

namespace exercise {

struct PracticeDigest {
    /// Ready for the rows of a record read at `now`: acuity history is kept for the
    /// PracticeRecord::kAcuityDays before it.
    explicit PracticeDigest(const QDateTime& now);
    /// Takes one more row, in the record's order.
    void add(const AnswerRow& row);
    /// Closes each item's last day; call once the rows are in.
    void settle() { record.settle(); }

    QDateTime now;
    PracticeRecord record;
    PaceTally pace;
    DailyTally daily;
    CoachTally coach;
};

/// The digest of `rows`, settled.
PracticeDigest DigestOf(const std::vector<AnswerRow>& rows, const QDateTime& now);

} // namespace exercise
