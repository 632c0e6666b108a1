// What the daily practice draws from the answer record, in one pass.
#include "exercise/PracticeDigest.h"

namespace exercise {

PracticeDigest::PracticeDigest(const QDateTime& now) : now(now), daily(now.date()), coach(now.date())
{
    record.setAcuityFrom(now.date().addDays(-PracticeRecord::kAcuityDays));
}

void PracticeDigest::add(const AnswerRow& row)
{
    record.add(row);
    pace.add(row);
    daily.add(row);
    coach.add(row);
}

PracticeDigest DigestOf(const std::vector<AnswerRow>& rows, const QDateTime& now)
{
    PracticeDigest digest(now);
    for (const AnswerRow& row : rows)
        digest.add(row);
    digest.settle();
    return digest;
}

} // namespace exercise
