// The singing exercise's French words for what the listening layer reports: input failures, the reference's name.
#pragma once

#include "listen/AudioInput.h"

#include <QString>

namespace exercise {

/// The sentence the window shows for an input that failed, was lost or suspended; empty for a
/// stopped or running input. It says what happened, what the window does meanwhile, and what
/// the user can do.
QString CaptureFailureText(const listen::CaptureFailure& failure);

/// The name of the note nearest hz, French octave numbers (the A at 440 Hz is "la 3", the E
/// under it "mi 3"); relative to A4 = a4Hz.
QString NoteName(double hz, double a4Hz = 440.0);

} // namespace exercise
