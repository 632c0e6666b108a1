// The windows' part of the program's life: create both windows, run the event loop.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/Env.h"
#include "ui/TuningSettings.h"

#include <functional>

class QString;
class QWidget;
class TMidi;

namespace sound {
class OutputSwitch;
}

namespace ui {

/// Creates the main window (its FormCreate runs, then it is shown centred), then the advice
/// window hidden, and runs the event loop of the existing QApplication until the main window
/// closes. Returns the event loop's exit code.
/// `output`, when given, is what the "Son" dialog replaces when the sound settings change;
/// `openSoundSettings` opens that dialog over the main window at once (the user asked for it
/// in the no-device box). mainWindowChanged is called with the main window once it is shown,
/// and with nullptr when the event loop has ended. `tuning` is the musician's world the exercise
/// starts in.
int runApplication(TMidi& midi, const exercise::Env& env, bool allExercises, sound::OutputSwitch* output,
                   bool openSoundSettings, const std::function<void(QWidget* mainWindow)>& mainWindowChanged = {},
                   const TuningChoice& tuning = {});

/// What the progress window opened alone needs to open "Entraînement du jour" itself.
struct AlonePractice {
    /// Midi, its output started at the first call; nullptr when it cannot start.
    std::function<TMidi*()> midi;
    /// The run's clock, files and answer record.
    exercise::Env env;
    /// The pitch standard and temperament the questions are played in.
    exercise::Tuning tuning;
};

/// Opens the progress window alone on the answer record at `historyPath`, on the figures of
/// `world` first (the run's pitch standard and temperament), and runs the event loop until it
/// closes; `windowChanged` is told the window once shown and nullptr once it is gone. Its practice
/// tab opens one "Entraînement du jour" of its own through `practice` (nothing without Midi).
/// Returns the event loop's exit code.
int runProgressWindow(const QString& historyPath, const exercise::World& world = {},
                      const std::function<void(QWidget* window)>& windowChanged = {},
                      const AlonePractice& practice = {});

} // namespace ui
