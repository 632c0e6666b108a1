// The benches' made-up answer record.
#include "MadeUpRecord.h"

#include "exercise/AnswerHistory.h"
#include "exercise/ExerciseState.h"
#include "exercise/Intervals.h"

#include <array>
#include <cmath>
#include <random>

namespace bench {

QByteArray madeUpRecord(int rows, const MadeUpRecordShape& shape, QDateTime* last)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(rows) * 110);
    madeUpRecord(
        rows, shape,
        [&out](const QByteArray& piece) {
            out += piece;
            return true;
        },
        last);
    return out;
}

void madeUpRecord(long long rows, const MadeUpRecordShape& shape, const std::function<bool(const QByteArray&)>& piece,
                  QDateTime* last)
{
    constexpr qsizetype kPieceBytes = 1 << 20;
    std::mt19937 random(20261216);
    auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    QByteArray out = QByteArray(exercise::kHistoryHeader) + '\n';
    QDateTime when(shape.firstDay, QTime(18, 0, 0), Qt::OffsetFromUTC, 3600);
    int leftInSession = uniform(20, 60);
    bool simultaneous = false;
    bool harmonic = false;
    int program = 1;
    bool going = true;
    for (long long i = 0; i < rows && going; ++i) {
        if (leftInSession-- == 0) {
            leftInSession = uniform(20, 60);
            when = when.addSecs(uniform(shape.sessionGapSeconds[0], shape.sessionGapSeconds[1]));
            simultaneous = uniform(0, 3) == 0;
            harmonic = uniform(0, 4) == 0;
            if (shape.otherPrograms)
                program = uniform(0, 5) == 0 ? uniform(1, 128) : 1;
        } else {
            when = when.addSecs(uniform(shape.answerGapSeconds[0], shape.answerGapSeconds[1]));
        }
        exercise::AnswerRow row;
        row.time = when;
        row.kind = uniform(1, exercise::kA440Question);
        const int interval = row.kind == exercise::kRandomQuestion ? uniform(1, 12) : row.kind - 1;
        row.interval = exercise::IntervalName(row.kind, interval);
        row.simultaneous = simultaneous;
        row.program = program;
        row.referenceHz = shape.lowestReferenceHz * std::pow(2.0, uniform(0, shape.referenceSemitones - 1) / 12.0);
        row.harmonic = harmonic && row.kind != exercise::kA440Question;
        if (row.kind == exercise::kA440Question)
            row.targetHz = exercise::kDefaultA4Tenths / 10.0;
        else if (row.harmonic)
            row.targetHz = row.referenceHz * exercise::HarmonicRatio(interval).value();
        else
            row.targetHz = row.referenceHz * std::pow(2.0, interval / 12.0);
        if (row.kind == exercise::kA440Question)
            row.referenceHz = 0;
        // Each interval its own tendency; the spread narrows as the answers go on.
        const double bias = (interval - 6) * 0.8;
        const double spread = 3 + 25.0 * (1.0 - static_cast<double>(i) / static_cast<double>(rows));
        const double wanted = bias + std::normal_distribution<double>(0, spread)(random);
        row.answerHz = row.targetHz + std::round(row.targetHz * (std::pow(2.0, wanted / 1200) - 1));
        row.deviationCents
            = std::fabs(row.answerHz - row.targetHz) < 0.5 ? 0 : 1200 * std::log2(row.answerHz / row.targetHz);
        row.mark = std::max(0.0, 20 - 0.25 * std::nearbyint(std::fabs(row.deviationCents)));
        out += exercise::HistoryLine(row) + '\n';
        if (out.size() >= kPieceBytes) {
            going = piece(out);
            out.clear();
        }
    }
    if (going && !out.isEmpty())
        piece(out);
    if (last != nullptr)
        *last = when;
}

} // namespace bench
