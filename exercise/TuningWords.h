// The words of a comparison: where an answer lay from the pure and the tempered interval, and
// how its partials beat, as the verdict says it.
#pragma once

#include <QLocale>
#include <QString>

namespace exercise {

/// "à 2 c de la tierce pure, 12 c sous la tierce tempérée": which of the two sizes the answer was
/// closest to, then where it lay from the other; one part only when the two sizes round alike.
QString ComparisonText(int semitones, double answerCents, double pureCents, double temperedCents);

/// "la quinte bat 0,9 fois par seconde ; tempérée elle bat 0,6 fois"; `targetIsPure` names the
/// target "pure" (it then beats not at all) instead of "tempérée".
QString BeatText(int semitones, double answerBeats, double targetBeats, bool targetIsPure, const QLocale& locale);
/// The tuner's exercise: "la quinte bat 0,9 fois par seconde ; il fallait 0,6 fois, étroite".
QString BeatGoalText(int semitones, double answerBeats, double goalBeats, bool wide, const QLocale& locale);

} // namespace exercise
