// The world a run plays in: the saved tuning (or the command line's) made into the tuning and
// the exercise's options, every window of the run alike.
#pragma once

#include "exercise/Chords.h"
#include "exercise/Preferences.h"
#include "exercise/Tuning.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace exercise {

/// The musician's world, as the windows apply it.
struct TuningChoice {
    Tuning tuning;
    bool fineSteps = false;
    std::optional<ChordKind> chord;
    double beatsPerSecond = 0;
    bool beatsWide = false;
};

/// The settings as a world; a French sentence when the temperament cannot be used (a Scala file
/// that is gone or does not read, a name no temperament has).
ScalaRead<TuningChoice> MakeTuningChoice(const TuningPreferences& settings);

/// The settings as a world, always: a temperament that cannot be used gives equal temperament,
/// and `problems` gets the sentence that says why.
TuningChoice UsableTuningChoice(TuningPreferences settings, QStringList& problems);

/// What the "Accord" window opens on for a world: its pitch standard, its temperament (a Scala
/// file by its path) and its options.
TuningPreferences PreferencesOf(const TuningChoice& choice);

/// "… Le tempérament égal est pris à la place.": a temperament refused, as every window says it.
QString EqualTemperamentInstead(const QString& why);

} // namespace exercise
