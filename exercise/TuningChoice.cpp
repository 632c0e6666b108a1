// The world a run plays in.
#include "exercise/TuningChoice.h"

#include <cmath>

namespace exercise {

// Turns saved tuning settings into the values an exercise runs with, and back again. Tenths kept
// as integers become doubles on the way in and are rounded on the way out. A temperament that
// cannot be resolved ends the conversion with its error; the second function then retries with
// equal temperament.
ScalaRead<TuningChoice> MakeTuningChoice(const TuningPreferences& settings)
{
    auto tuning = TuningFromName(settings.temperament, settings.a4Tenths);
    if (!tuning.value)
        return {std::nullopt, tuning.error};
    return {TuningChoice{*tuning.value, settings.fineSteps, FindChord(settings.chord), settings.beatsTenths / 10.0,
                         settings.beatsWide},
            {}};
}

TuningChoice UsableTuningChoice(TuningPreferences settings, QStringList& problems)
{
    auto choice = MakeTuningChoice(settings);
    if (!choice.value) {
        problems << EqualTemperamentInstead(choice.error);
        settings.temperament = QString::fromLatin1(kEqualTemperamentKey);
        // Only the temperament was replaced, so pitch standard, chord and beat options survive the
        // retry.
        choice = MakeTuningChoice(settings);
    }
    return *choice.value;
}

TuningPreferences PreferencesOf(const TuningChoice& choice)
{
    TuningPreferences settings;
    settings.a4Tenths = choice.tuning.a4Tenths();
    settings.temperament
        = choice.tuning.temperament() == TemperamentId::Scala ? choice.tuning.scalaPath() : choice.tuning.recordName();
    settings.fineSteps = choice.fineSteps;
    if (choice.chord)
        settings.chord = QString::fromLatin1(ChordKey(*choice.chord));
    // Rounded, not truncated: a product of 5.9999 must still give 6 tenths.
    settings.beatsTenths = static_cast<int>(std::lround(choice.beatsPerSecond * 10));
    settings.beatsWide = choice.beatsWide;
    return settings;
}

QString EqualTemperamentInstead(const QString& why)
{
    return why + QStringLiteral(" Le tempérament égal est pris à la place.");
}

} // namespace exercise
