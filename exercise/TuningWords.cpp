// The words of a comparison: interval names with their articles and agreements.
#include "exercise/TuningWords.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace exercise {

namespace {

// Builds French sentences that compare an answered interval with its target, in cents or in beats
// per second. A semitone count selects one row of a table, and that row's gender and elision flags
// decide the articles, adjectives and pronouns, so a sentence agrees with its noun throughout.
// Small helpers return fragments that the three public functions join. Distances and the answer's
// beat rate are rounded before the wording is chosen, so a value that would print as zero gets a
// phrase of its own.
struct IntervalWords {
    const char* noun;
    bool masculine;
    bool elided; // starts with a vowel: "l'"
};

// The names musicians use inside a chord: the unmarked "tierce", "sixte" and "seconde" are
// major, the unmarked "septième" the minor one of a dominant seventh chord.
constexpr std::array<IntervalWords, 13> kWords = {{
    {"unisson", true, true},
    {"seconde mineure", false, false},
    {"seconde", false, false},
    {"tierce mineure", false, false},
    {"tierce", false, false},
    {"quarte", false, false},
    {"triton", true, false},
    {"quinte", false, false},
    {"sixte mineure", false, false},
    {"sixte", false, false},
    {"septième", false, false},
    {"septième majeure", false, false},
    {"octave", false, true},
}};

// Clamping keeps the index within the 13 rows: -3 reads as the unison, 14 as the octave.
const IntervalWords& words(int semitones) { return kWords[static_cast<std::size_t>(std::clamp(semitones, 0, 12))]; }

QString noun(int semitones) { return QString::fromUtf8(words(semitones).noun); }

// "de la tierce", "de l'octave", "du triton"
QString ofThe(int semitones)
{
    const IntervalWords& w = words(semitones);
    // Elision is tested before gender because "unisson" is both masculine and elided: it needs "de
    // l'", not "du".
    if (w.elided)
        return QStringLiteral("de l'") + noun(semitones);
    return (w.masculine ? QStringLiteral("du ") : QStringLiteral("de la ")) + noun(semitones);
}

// "la tierce", "l'octave", "le triton"
QString the(int semitones)
{
    const IntervalWords& w = words(semitones);
    if (w.elided)
        return QStringLiteral("l'") + noun(semitones);
    return (w.masculine ? QStringLiteral("le ") : QStringLiteral("la ")) + noun(semitones);
}

QString pureWord(int semitones) { return words(semitones).masculine ? QStringLiteral("pur") : QStringLiteral("pure"); }
QString temperedWord(int semitones)
{
    return words(semitones).masculine ? QStringLiteral("tempéré") : QStringLiteral("tempérée");
}

// Drops the sign, so a caller that names a side must look at the original value. Halves round away
// from zero: -2.5 gives 3, 0.4 gives 0.
long roundedCents(double cents) { return std::lround(std::fabs(cents)); }

// "à 2 c de la tierce pure", "sur la tierce pure"
QString nearPart(int semitones, double distance, const QString& adjective)
{
    const long cents = roundedCents(distance);
    if (cents == 0)
        return QStringLiteral("sur ") + the(semitones) + u' ' + adjective;
    return QStringLiteral("à %1 c ").arg(cents) + ofThe(semitones) + u' ' + adjective;
}

// "12 c sous la tierce tempérée", "3 c au-dessus de la tierce pure"
QString sidePart(int semitones, double signedDistance, const QString& adjective)
{
    const long cents = roundedCents(signedDistance);
    if (cents == 0)
        return QStringLiteral("sur ") + the(semitones) + u' ' + adjective;
    // The sign is read only once the rounded distance is known not to be zero; -0.3 has already
    // become "sur".
    if (signedDistance < 0)
        return QStringLiteral("%1 c sous ").arg(cents) + the(semitones) + u' ' + adjective;
    return QStringLiteral("%1 c au-dessus ").arg(cents) + ofThe(semitones) + u' ' + adjective;
}

} // namespace

QString ComparisonText(int semitones, double answerCents, double pureCents, double temperedCents)
{
    const double fromPure = answerCents - pureCents;
    const double fromTempered = answerCents - temperedCents;
    const QString pure = pureWord(semitones);
    const QString tempered = temperedWord(semitones);
    // An octave of 1200 cents both ways gets the pure part alone; a fifth at 701.955 and 700
    // differs by 2 after rounding and gets both parts.
    if (roundedCents(pureCents - temperedCents) == 0)
        return nearPart(semitones, fromPure, pure);
    // With an answer of 388, pure 386.3 and tempered 400, the distances are 1.7 and -12, so the
    // pure size leads: "à 2 c", then "12 c sous". A tie also goes to pure.
    if (std::fabs(fromPure) <= std::fabs(fromTempered))
        return nearPart(semitones, fromPure, pure) + QStringLiteral(", ") + sidePart(semitones, fromTempered, tempered);
    return nearPart(semitones, fromTempered, tempered) + QStringLiteral(", ") + sidePart(semitones, fromPure, pure);
}

QString BeatText(int semitones, double answerBeats, double targetBeats, bool targetIsPure, const QLocale& locale)
{
    // An empty string means "does not beat". The test compares printed text, so it follows the
    // displayed precision: 0.04 prints like zero and counts as still, 0.06 shows as 0.1.
    const auto beats = [&locale](double rate) {
        const QString shown = locale.toString(rate, 'f', 1);
        if (shown == locale.toString(0.0, 'f', 1))
            return QString();
        return shown;
    };
    const QString pronoun = words(semitones).masculine ? QStringLiteral("il") : QStringLiteral("elle");
    const QString answer = beats(answerBeats);
    QString text
        = the(semitones)
          + (answer.isEmpty() ? QStringLiteral(" ne bat pas") : QStringLiteral(" bat %1 fois par seconde").arg(answer));
    text += QStringLiteral(" ; ") + (targetIsPure ? pureWord(semitones) : temperedWord(semitones)) + u' ' + pronoun;
    // A pure target ignores targetBeats and takes the "ne bat pas" wording below.
    const QString target = targetIsPure ? QString() : beats(targetBeats);
    text += target.isEmpty() ? QStringLiteral(" ne bat pas") : QStringLiteral(" bat %1 fois").arg(target);
    return text;
}

QString BeatGoalText(int semitones, double answerBeats, double goalBeats, bool wide, const QLocale& locale)
{
    const QString answer = locale.toString(answerBeats, 'f', 1);
    const bool still = answer == locale.toString(0.0, 'f', 1);
    const bool masculine = words(semitones).masculine;
    // "large" is the same in both genders, so only the narrow side needs to agree with the noun.
    const QString side
        = wide ? QStringLiteral("large") : (masculine ? QStringLiteral("étroit") : QStringLiteral("étroite"));
    return the(semitones)
           + (still ? QStringLiteral(" ne bat pas") : QStringLiteral(" bat %1 fois par seconde").arg(answer))
           + QStringLiteral(" ; il fallait %1 fois, %2").arg(locale.toString(goalBeats, 'f', 1), side);
}

} // namespace exercise
