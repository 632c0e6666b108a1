// Made-up answer records for the daily practice's tests: a day's answers 30 s apart, items by
// interval, register and mode.
#pragma once

#include "exercise/Practice.h"

#include <QDateTime>

#include <cmath>
#include <vector>

namespace exercise::practice_testing {

// Day 0 of the made-up records; the day numbers in the tests count from here.
inline const QDate kFirstDay(2026, 11, 2);

inline QDateTime at(int day, int answer = 0)
{
    // A fixed offset of one hour from UTC keeps the dates independent of the machine's time zone
    // and of summer time.
    return QDateTime(kFirstDay.addDays(day), QTime(18, 0), Qt::OffsetFromUTC, 3600).addSecs(30LL * answer);
}

struct Answer {
    int interval;
    double cents;
    Register reg = Register::Medium;
    bool simultaneous = false;
};

inline AnswerRow makeRow(const QDateTime& when, const Answer& a)
{
    AnswerRow row;
    row.time = when;
    row.kind = a.interval + 1;
    row.interval = QString::fromUtf8(kIntervalNames[static_cast<std::size_t>(a.interval)]);
    row.referenceHz = a.reg == Register::Grave ? 130.8128 : a.reg == Register::Medium ? 261.6256 : 523.2511;
    row.targetHz = row.referenceHz * std::pow(2.0, a.interval / 12.0);
    row.answerHz = row.targetHz * std::pow(2.0, a.cents / 1200.0);
    row.deviationCents = a.cents;
    // A quarter point is lost per whole cent, never going below 0: 3 c gives 19.25, and 80 c or
    // more gives 0.
    row.mark = std::max(0.0, 20 - 0.25 * std::round(std::fabs(a.cents)));
    row.simultaneous = a.simultaneous;
    return row;
}

// One day's answers, 30 s apart, in the order given.
inline void addDay(std::vector<AnswerRow>& rows, int day, const std::vector<Answer>& answers)
{
    int n = 0;
    for (const Answer& a : answers)
        rows.push_back(makeRow(at(day, n++), a));
}

inline PracticeItem item(int interval, Register reg = Register::Medium, bool simultaneous = false)
{
    PracticeItem i;
    i.interval = interval;
    i.reg = reg;
    i.simultaneous = simultaneous;
    return i;
}

inline std::vector<Answer> repeat(const std::vector<Answer>& block, int times)
{
    // Zero times gives an empty list.
    std::vector<Answer> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

} // namespace exercise::practice_testing
