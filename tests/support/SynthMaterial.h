// The synthesizer's own voices and instruments rendered offline as a singer's or player's notes: known pitch, optional
// vibrato.
#pragma once

#include "sound/synth/SynthEngine.h"

#include <string>
#include <vector>

namespace material {

inline const std::string kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

/// General MIDI programs (0-based) of the voices and instruments that sing or hold a note.
struct Instrument {
    const char* name;
    int program;
    double lowHz; ///< the part of its range rendered
    double highHz;
};
inline constexpr Instrument kInstruments[] = {
    {"choeur aahs", 52, 130.0, 700.0}, {"voix oohs", 53, 130.0, 700.0}, {"violon", 40, 196.0, 1400.0},
    {"violoncelle", 42, 65.41, 500.0}, {"flute", 73, 262.0, 1400.0},    {"clarinette", 71, 147.0, 900.0},
    {"trompette", 56, 165.0, 900.0},   {"saxophone", 65, 139.0, 800.0},
};

struct InstrumentNote {
    std::vector<float> samples; ///< mono at the engine's rate
    std::size_t steadyEnd = 0; ///< the note-off
    /// What the note sounds, the vibrato's centre: read offline over its held part without the
    /// vibrato (the soundfont's own tuning included).
    double soundedHz = 0.0;
    /// Largest minus smallest pitch of the held part's quarters, without the vibrato: near 0
    /// for a steady sample, tens of cents for beating layers (TimGM6mb's choir).
    double soundedSpreadCents = 0.0;
};

/// Renders hz on program for heldMs after leadMs of silence, then tailMs of release. With
/// vibratoCents, the bend swings around the note's own by that many cents at vibratoHz, updated
/// every 5 ms as a player's wheel would.
InstrumentNote renderInstrumentNote(sound::SynthEngine& engine, int program, double hz, double vibratoCents = 0.0,
                                    double vibratoHz = 5.5, int leadMs = 100, int heldMs = 1200, int tailMs = 300);

} // namespace material
