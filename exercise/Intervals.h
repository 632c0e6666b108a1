// The intervals both exercises ask, their just ratios, the beats of their coinciding partials,
// and the reference notes the exercises draw.
#pragma once

#include "exercise/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace exercise {

/// A just interval as the ratio upper/lower of its frequencies.
struct Ratio {
    int upper;
    int lower;
    constexpr double value() const { return static_cast<double>(upper) / lower; }
};

/// The pure ratio of each interval by semitones, unison to octave: 5-limit, with 7/5 for the
/// tritone and the natural seventh 7/4 that a dominant seventh chord is tuned to. What the
/// verdict compares an answer with, and what a chord's notes are tuned to.
inline constexpr std::array<Ratio, 13> kPureRatios = {{
    {1, 1},
    {16, 15},
    {9, 8},
    {6, 5},
    {5, 4},
    {4, 3},
    {7, 5},
    {3, 2},
    {8, 5},
    {5, 3},
    {7, 4},
    {15, 8},
    {2, 1},
}};

/// The just ratios of "harmoniques", by semitones: the pure ones but for 17/16, 11/8 and 13/8.
/// What both exercises sound when just intervals are asked.
inline constexpr std::array<Ratio, 13> kHarmonicRatios = {{
    {1, 1},
    {17, 16},
    {9, 8},
    {6, 5},
    {5, 4},
    {4, 3},
    {11, 8},
    {3, 2},
    {13, 8},
    {5, 3},
    {7, 4},
    {15, 8},
    {2, 1},
}};

inline Ratio PureRatio(int semitones) { return kPureRatios[static_cast<std::size_t>(std::clamp(semitones, 0, 12))]; }
inline Ratio HarmonicRatio(int semitones)
{
    return kHarmonicRatios[static_cast<std::size_t>(std::clamp(semitones, 0, 12))];
}
inline double RatioCents(Ratio ratio) { return 1200.0 * std::log2(ratio.value()); }

/// The beat rate per second of the partials of the two notes that coincide in `ratio`: the
/// lower note's partial `upper` meets the upper note's partial `lower`.
inline double BeatRate(double lowerHz, double upperHz, Ratio ratio)
{
    return std::fabs(ratio.upper * lowerHz - ratio.lower * upperHz);
}

/// The upper note above `lowerHz` that beats `beatsPerSecond` against it in `ratio`: above the
/// pure interval when `wide`, below when not.
inline double UpperHzForBeats(double lowerHz, Ratio ratio, double beatsPerSecond, bool wide)
{
    const double partial = ratio.upper * lowerHz + (wide ? beatsPerSecond : -beatsPerSecond);
    return partial / ratio.lower;
}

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
