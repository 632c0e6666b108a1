// The musician's settings kept between runs: the sound settings and the preferences the program
// adds beyond its defined exercise, in one file read before any window exists.
#pragma once

#include "exercise/PracticeGoal.h"

#include <QString>

namespace exercise {

/// Every setting the program keeps. A default-built value is the program as defined: empty
/// sound settings mean the program's own choice, and every exercise preference is off. A new
/// setting is one member here and one row in the table of Preferences.cpp.
struct Preferences {
    // The sound; the command line overrides each of these.
    QString midiOutput; ///< as --midi-output takes it: "synth", "none", a port number or name
    QString soundfont; ///< a soundfont file
    QString audioDriver; ///< an audio driver of the embedded synthesizer (see sound/SoundChoices.h)
    QString audioInput; ///< the sound server's source the singing exercise listens to; empty: its default

    // The exercise.
    bool allExercises = false; ///< "Tous les exercices": every question button and menu entry enabled
    /// "Chanter ou jouer": the reference keeps sounding while the user sings (simultaneous mode)
    bool singReferenceHeld = false;

    bool operator==(const Preferences&) const = default;
};

/// $XDG_CONFIG_HOME/sonavire/sonavire.conf (by default under ~/.config).
QString preferencesPath();

/// The saved settings. A missing or unreadable file, or a key that is absent or holds a value
/// of the wrong kind, gives that setting's default.
Preferences loadPreferences(const QString& path = preferencesPath());

/// Writes every setting; keys of the file that the program does not know are kept. False when
/// the file cannot be written.
bool savePreferences(const Preferences& preferences, const QString& path = preferencesPath());

/// The daily practice's goal, kept under [practice]; the default when missing or out of range.
PracticeGoal loadPracticeGoal(const QString& path = preferencesPath());
/// Writes the [practice] group alone, keeping every other key. False when the file cannot be
/// written.
bool savePracticeGoal(const PracticeGoal& goal, const QString& path = preferencesPath());

} // namespace exercise
