// The pitch of the part of a note found steady: its octave chosen by the partials, then read finely, as the ear hears a
// steady note, at the centre of a vibrato's whole cycles, or over the whole held part of a pitch that wanders.
#pragma once

#include <cstddef>
#include <span>

namespace listen {

/// How the pitch moved over the part read.
enum class Motion {
    Steady, ///< read as the ear hears it, loud parts counting more
    Vibrato, ///< a singer's, read over its whole cycles, every instant counting the same
    Wandering, ///< a slow or narrow swing, read over the whole held part, every instant counting the same
};

struct NoteReadingOptions {
    double rateHz = 48000.0;
    double lowestHz = 55.0; ///< the range judged: octave candidates go down to half of it
    double referenceHz = 0.0; ///< a reference sounding along, notched out of the audio (0: none)
};

struct NoteReading {
    double octaveHz = 0.0; ///< the tracker's reading in the octave the partials chose
    double hz = 0.0; ///< the note's pitch read finely
    bool wholeHeldPart = false; ///< read over the whole held part (a wandering pitch)
};

/// Reads audio[begin, end), the part found steady; first to last (samples of audio) is the span
/// to average a moving pitch over: whole cycles of a vibrato, or the held part of a wandering
/// note. trackerHz: the tracker's median there; spreadCents: its readings' spread.
NoteReading readNote(std::span<const float> audio, std::size_t begin, std::size_t end, double first, double last,
                     double trackerHz, double spreadCents, Motion motion, const NoteReadingOptions& options);

} // namespace listen
