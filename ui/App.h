// The windows' part of the program's life: create both windows, run the event loop.
#pragma once

#include "exercise/Env.h"

class QWidget;
class TMidi;

namespace ui {

/// Creates the main window (its FormCreate runs, then it is shown centred), then the advice
/// window hidden, and runs the event loop of the existing QApplication until the main window
/// closes. Returns the event loop's exit code.
int runApplication(TMidi& midi, const exercise::Env& env, bool allExercises);

/// Moves a window so that it is centred on its screen.
void centreOnScreen(QWidget& window);

} // namespace ui
