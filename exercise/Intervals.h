// The intervals both exercises ask and the reference notes they draw.
#pragma once

#include "exercise/Random.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace exercise {

/// Just ratio of each interval, by semitones (unison to octave).
inline constexpr std::array<double, 13> kHarmonicRatios = {
    1.0,       17.0 / 16.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0,  4.0 / 3.0, 11.0 / 8.0,
    3.0 / 2.0, 13.0 / 8.0,  5.0 / 3.0, 7.0 / 4.0, 15.0 / 8.0, 2.0,
};

/// The frequency ratio of count tempered semitones.
inline double semitones(double count) { return std::pow(2.0, count / 12.0); }

/// A reference note: one of the twelve (register 2) or twenty-four (otherwise) tempered notes
/// from A 220 or C 130.81 Hz, or any whole number of hertz from 220 (200 of them) or 130 (400)
/// when the notes lie outside the tempered system. One draw of the generator.
inline double DrawReferenceHz(RandomGenerator& random, std::int32_t ambitus, bool tempered)
{
    if (tempered)
        return ambitus == 2 ? 220.0 * semitones(random.draw(12)) : 130.81 * semitones(random.draw(24));
    return ambitus == 2 ? 220.0 + random.draw(200) : 130.0 + random.draw(400);
}

} // namespace exercise
