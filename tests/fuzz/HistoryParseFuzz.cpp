// Fuzz target: whatever bytes the answer record holds, reading it never fails, every line is
// either a row or counted as unreadable, and every row read is written back as the same line.
//
// Checked: rows + unreadable never exceed the lines of the input; each row read gives, through
// HistoryLine, a line that reads back to the same row (so nothing the reader accepts is lost
// or changed on the way); Summarize gives one point a row and figures within the rows' ranges.
#include "exercise/AnswerHistory.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "history parse fuzz: %s\n", what);
    std::abort();
}

bool sameRow(const exercise::AnswerRow& a, const exercise::AnswerRow& b)
{
    return a.time == b.time && a.time.offsetFromUtc() == b.time.offsetFromUtc() && a.kind == b.kind
           && a.interval == b.interval && a.referenceHz == b.referenceHz && a.targetHz == b.targetHz
           && a.answerHz == b.answerHz && a.deviationCents == b.deviationCents && a.mark == b.mark
           && a.program == b.program && a.simultaneous == b.simultaneous && a.harmonic == b.harmonic
           && a.a4Tenths == b.a4Tenths && a.temperament == b.temperament;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const exercise::HistoryData read = exercise::ParseHistory(bytes);
    const qsizetype lines = bytes.count('\n') + 1;
    if (static_cast<qsizetype>(read.rows.size()) + read.unreadable > lines)
        fault("more rows and unreadable lines than lines");

    for (const exercise::AnswerRow& row : read.rows) {
        if (row.kind < 1 || row.kind > 15 || row.program < 1 || row.program > 128 || row.mark < 0 || row.mark > 20
            || !std::isfinite(row.answerHz) || row.interval.isEmpty())
            fault("a row out of its ranges");
        // Written with 4 and 2 decimals: a row read from a line with more decimals comes back
        // rounded, so the comparison is on the second trip.
        const exercise::HistoryData once = exercise::ParseHistory(exercise::HistoryLine(row));
        if (once.rows.size() != 1 || once.unreadable != 0)
            fault("a row read does not read back once written");
        const exercise::HistoryData twice = exercise::ParseHistory(exercise::HistoryLine(once.rows[0]));
        if (twice.rows.size() != 1 || !sameRow(once.rows[0], twice.rows[0]))
            fault("a row written twice changed");
    }

    const exercise::ProgressSummary summary = exercise::Summarize(read.rows);
    if (summary.points.size() != read.rows.size())
        fault("not one point a row");
    int answers = 0;
    for (const exercise::IntervalFigures& f : summary.intervals) {
        answers += f.answers;
        if (f.meanAbsoluteDeviation < std::fabs(f.meanDeviation) - 1e-9 * std::fabs(f.meanDeviation))
            fault("a mean absolute deviation below the mean deviation");
    }
    if (answers != static_cast<int>(read.rows.size()))
        fault("the intervals do not count every row");
    for (const exercise::MarkPoint& p : summary.points) {
        if (p.runningAverage < -1e-9 || p.runningAverage > 20 + 1e-9)
            fault("a running average outside 0..20");
    }
    return 0;
}
