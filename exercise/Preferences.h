// The musician's settings kept between runs: the sound settings and the preferences the program
// adds beyond its defined exercise, in one file read before any window exists. This is the one
// reader and writer of that file: each group of it is one struct here with its own load and save,
// which keep the file's other groups as they are.
#pragma once

#include "exercise/PitchStandard.h"
#include "exercise/PracticeGoal.h"
#include "exercise/Tuning.h"

#include <QString>

#include <vector>

namespace exercise {

/// Every setting the program keeps. A default-built value is the program as defined: empty
/// sound settings mean the program's own choice, and every exercise preference is off. A new
/// setting is one member here and one row in the table of Preferences.cpp.
struct Preferences {
    // The sound; the command line overrides each of these.
    QString midiOutput; ///< as --midi-output takes it: "synth", "none", a port number or name
    QString soundfont; ///< a soundfont file
    QString audioDriver; ///< an audio driver of the embedded synthesizer (see sound/choice/SoundChoices.h)
    QString audioInput; ///< the sound server's source the singing exercise listens to; empty: its default

    // The exercise.
    bool allExercises = false; ///< "Tous les exercices": every question button and menu entry enabled
    /// "Chanter ou jouer": the reference keeps sounding while the user sings (simultaneous mode)
    bool singReferenceHeld = false;

    bool operator==(const Preferences&) const = default;
};

/// The musician's tuning, the file's [accord] group: what the "Accord" window chooses. The
/// defaults are the exercise as defined.
struct TuningPreferences {
    int a4Tenths = kDefaultA4Tenths; ///< the pitch standard in tenths of a hertz
    /// A built-in temperament's key, or the absolute path of a Scala .scl file.
    QString temperament = QString::fromLatin1(kEqualTemperamentKey);
    bool fineSteps = false; ///< the adjustment buttons move by cents
    QString chord; ///< empty: none; a chord's key ("majeur", "mineur", "septieme")
    int beatsTenths = 0; ///< the tuner's exercise: beats a second in tenths, 0: off
    bool beatsWide = false; ///< the beats asked lie above the pure interval

    bool operator==(const TuningPreferences&) const = default;
};

/// A saved tuning value that cannot be used, with the French sentence that says what is wrong
/// and what is taken instead.
struct TuningProblem {
    enum class Setting { A4, Temperament, FineSteps, Chord, Beats, BeatsWide } setting;
    QString text;
};

/// The most beats a second the tuner's exercise asks for, in tenths.
inline constexpr int kMostBeatsTenths = 200;

/// $XDG_CONFIG_HOME/sonavire/sonavire.conf (by default under ~/.config).
QString preferencesPath();

/// The saved settings. A missing or unreadable file, or a key that is absent or holds a value
/// of the wrong kind, gives that setting's default.
Preferences loadPreferences(const QString& path = preferencesPath());

/// Writes every setting; keys of the file that the program does not know are kept. False when
/// the file cannot be written.
bool savePreferences(const Preferences& preferences, const QString& path = preferencesPath());

/// The saved tuning. A value that cannot be used keeps its default, and `problems` (when given)
/// gets one French sentence for it, saying what is wrong and what is taken instead: a pitch
/// standard out of range or no number, a temperament that is neither a built-in one nor the
/// absolute path of a .scl file (a relative path would be read from wherever the program was
/// started), a chord or a beat rate the exercise does not have.
TuningPreferences loadTuningPreferences(const QString& path = preferencesPath(),
                                        std::vector<TuningProblem>* problems = nullptr);
/// Writes the [accord] group; the file's other groups are kept. False when the file cannot be
/// written.
bool saveTuningPreferences(const TuningPreferences& tuning, const QString& path = preferencesPath());
/// The daily practice's goal, kept under [practice]; the default when missing or out of range.
PracticeGoal loadPracticeGoal(const QString& path = preferencesPath());
/// Writes the [practice] group alone, keeping every other key. False when the file cannot be
/// written.
bool savePracticeGoal(const PracticeGoal& goal, const QString& path = preferencesPath());

} // namespace exercise
