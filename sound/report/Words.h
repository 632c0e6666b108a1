// The French words of the sound library's failures: every sentence it shows or logs about one is
// made here.
#pragma once

#include "sound/report/Failure.h"

#include <string>

namespace sound {

/// The failure in French, as the end of a message ("le port MIDI 3 n'existe pas") or, for the
/// causes of silence that say what to do, as a whole sentence.
std::string describe(const Failure& failure);

} // namespace sound
