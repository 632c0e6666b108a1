// A sung phrase matched note by note to its part, judged, summed up and recorded.
#include "exercise/Phrase.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace exercise {

namespace {

// In the matching, a note missed or a note too many costs as much as a note sung this many
// semitones off: a wrong note within two semitones is still that note, sung wrong.
constexpr double kSkipCost = 2.0;
constexpr double kFarthestCost = 6.0;
// The key's drift compares the tonic implied by this many notes at each end of the phrase.
constexpr std::size_t kDriftNotes = 2;

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

double matchCost(const NoteTarget& target, const HeardNote& heard, bool octaveCounts)
{
    double off = cents(heard.hz, target.targetHz);
    if (!octaveCounts)
        off -= 1200.0 * std::round(off / 1200.0);
    return std::min(std::fabs(off) / 100.0, kFarthestCost);
}

// "7,3 c" under ten cents, "14 c" from there, with the user's decimal separator.
QString centsText(double value)
{
    const double shown = std::round(std::fabs(value) * 10) / 10;
    return QLocale().toString(shown, 'f', shown < 10 ? 1 : 0) + QStringLiteral(" c");
}

} // namespace

PhraseVerdict JudgePhrase(const std::vector<NoteTarget>& targets, const std::vector<HeardNote>& heard,
                          bool octaveCounts)
{
    PhraseVerdict result;
    const std::size_t n = targets.size();
    const std::size_t m = heard.size();
    // Edit distance between the part and the take: cost[i][j] for the first i targets and j notes heard.
    std::vector<std::vector<double>> cost(n + 1, std::vector<double>(m + 1, 0.0));
    for (std::size_t i = 1; i <= n; ++i)
        cost[i][0] = static_cast<double>(i) * kSkipCost;
    for (std::size_t j = 1; j <= m; ++j)
        cost[0][j] = static_cast<double>(j) * kSkipCost;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            cost[i][j] = std::min({cost[i - 1][j - 1] + matchCost(targets[i - 1], heard[j - 1], octaveCounts),
                                   cost[i - 1][j] + kSkipCost, cost[i][j - 1] + kSkipCost});
    result.notes.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        result.notes[i].target = i;
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0
            && cost[i][j] == cost[i - 1][j - 1] + matchCost(targets[i - 1], heard[j - 1], octaveCounts)) {
            result.notes[i - 1].heard = j - 1;
            --i;
            --j;
        } else if (i > 0 && cost[i][j] == cost[i - 1][j] + kSkipCost) {
            --i;
        } else {
            ++result.extra;
            --j;
        }
    }

    std::vector<double> judged;
    double worstAbs = -1;
    for (std::size_t k = 0; k < n; ++k) {
        NoteVerdict& v = result.notes[k];
        if (!v.heard) {
            ++result.missed;
            continue;
        }
        v.verdict = JudgeSung(targets[k].targetHz, heard[*v.heard].hz, octaveCounts);
        judged.push_back(v.verdict.deviationCents);
        if (std::fabs(v.verdict.deviationCents) > worstAbs) {
            worstAbs = std::fabs(v.verdict.deviationCents);
            result.worst = k;
        }
    }
    if (!judged.empty()) {
        double sum = 0;
        double sumAbs = 0;
        for (const double d : judged) {
            sum += d;
            sumAbs += std::fabs(d);
        }
        result.meanCents = sum / static_cast<double>(judged.size());
        result.meanAbsCents = sumAbs / static_cast<double>(judged.size());
        // Each note sung off its target implies the tonic off by as much: the last notes' tonic
        // against the first notes'.
        const std::size_t ends = std::min(kDriftNotes, judged.size() / 2);
        if (ends > 0) {
            double first = 0;
            double last = 0;
            for (std::size_t k = 0; k < ends; ++k) {
                first += judged[k];
                last += judged[judged.size() - 1 - k];
            }
            result.driftCents = (last - first) / static_cast<double>(ends);
        }
    }

    const int heardCount = static_cast<int>(judged.size());
    QString text = QStringLiteral("%1 notes sur %2").arg(heardCount).arg(n);
    if (result.extra > 0)
        text += QStringLiteral(" (%1 de trop)").arg(result.extra);
    if (heardCount > 0) {
        text += QStringLiteral(" · écart moyen ") + centsText(result.meanAbsCents);
        const NoteVerdict& w = result.notes[*result.worst];
        const double d = w.verdict.deviationCents;
        text += QStringLiteral(" · le pire : %1, ").arg(KeyName(targets[*result.worst].note.key))
                + (std::fabs(d) < 0.5
                       ? QStringLiteral("juste")
                       : centsText(d) + (d > 0 ? QStringLiteral(" trop haut") : QStringLiteral(" trop bas")));
        if (heardCount >= 2) {
            if (std::fabs(result.driftCents) < 0.5)
                text += QStringLiteral(" · la tonalité n'a pas bougé");
            else
                text += (result.driftCents < 0 ? QStringLiteral(" · la tonalité a baissé de ")
                                               : QStringLiteral(" · la tonalité a monté de "))
                        + centsText(result.driftCents);
        }
    }
    result.summary = text;
    return result;
}

std::vector<AnswerRow> PhraseRows(const std::vector<NoteTarget>& targets, const std::vector<HeardNote>& heard,
                                  const PhraseVerdict& verdict, const TargetOptions& options, bool accompanied,
                                  int program, const QDateTime& when)
{
    std::vector<AnswerRow> rows;
    for (const NoteVerdict& v : verdict.notes) {
        if (!v.heard)
            continue;
        const NoteTarget& t = targets[v.target];
        AnswerRow row;
        row.time = when;
        const int semitones = t.semitonesAboveReference;
        row.kind = semitones + 1;
        row.interval = IntervalName(row.kind, semitones);
        row.referenceHz = t.referenceHz;
        row.targetHz = t.targetHz;
        row.answerHz = heard[*v.heard].hz;
        row.deviationCents = v.verdict.deviationCents;
        row.mark = v.verdict.mark;
        row.program = program;
        row.simultaneous = accompanied;
        const bool just = options.mode == TargetMode::Just;
        row.harmonic = just;
        row.a4Tenths = options.tuning.a4Tenths();
        row.temperament = just ? QStringLiteral("juste") : options.tuning.recordName();
        row.exercise = AnswerExercise::Partition;
        rows.push_back(row);
    }
    return rows;
}

} // namespace exercise
