// What the sound libraries print on their own (ALSA's "ALSA lib ..." lines, GLib warnings from
// FluidSynth's helpers) goes to the program's diagnostics instead of the terminal; JACK's client
// library's lines about reaching a server are dropped.
#pragma once

#include "sound/report/Diagnostics.h"

namespace sound {

/// Installs the libraries' message handlers (once; a later call replaces the sink). A message is
/// copied where the library raises it, without allocating or waiting, and reaches the sink from
/// the messages' own thread within a moment. Messages come as Audience::Log, with the library as
/// their source ("ALSA", "GLib").
void routeLibraryMessages(Diagnostics sink);

} // namespace sound
