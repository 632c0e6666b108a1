// The octave of a note chosen by its partials: the tracker's reading, or an octave or two under or over it.
#pragma once

#include <span>

namespace listen {

struct OctaveGuardOptions {
    double rateHz = 48000.0;
    /// Candidates are looked for from a quarter of the tracker's reading up to four times it, but
    /// none under lowestHz or over highestHz (a tone outside the range found by the detector is
    /// then said out of range).
    double lowestHz = 27.0;
    double highestHz = 8000.0;
    /// A reference sounding along, notched out: a band on one of its partials says nothing.
    double referenceHz = 0.0;
    /// Half the width of the band a partial is looked for in: a vibrato spreads it.
    double widthCents = 40.0;
};

/// The note's pitch by its partials. From the lowest candidate up, a candidate c stands when its
/// odd multiples (c, 3c, 5c: those that 2c does not have) carry a fair share of the part's energy;
/// under the tracker's reading, at least two of them must. The first that stands is
/// the note: f is preferred when its own partial is there, f/2 and f/4 are taken only when the
/// partials they add (f/2, 3f/2, ...) sound, and 2f when f's odd multiples are missing. When no
/// candidate stands (every band on a reference's partial), the tracker's reading is kept.
double chooseOctave(std::span<const float> part, double trackerHz, const OctaveGuardOptions& options);

} // namespace listen
