// Notes as a singer or player would give them, made in the test: attack glide, vibrato, a slow wander, a voice's
// jitter, shimmer and breath, a room's reverb and noise, a leaking reference, clipping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace material {

inline constexpr double kRateHz = 48000.0;

struct NoteShape {
    double hz = 440.0; ///< the steady pitch (the vibrato's centre)
    int harmonics = 1; ///< 1: a pure tone; more: partials k with amplitude 1/k
    bool missingFundamental = false; ///< the first partial left out
    double vibratoCents = 0.0; ///< peak depth
    double vibratoHz = 5.5;
    /// A pitch that wanders slowly around hz: two slow swings (wanderHz and 1.7 times it, seven
    /// tenths and three tenths of the depth), their phases drawn from the seed.
    double wanderCents = 0.0;
    double wanderHz = 2.0;
    double jitterPercent = 0.0; ///< each period of the voice this much longer or shorter (standard deviation)
    double shimmerPercent = 0.0; ///< each period this much louder or softer
    /// Breath: noise, brighter than the voice, pulsing with each period, this far under the note.
    double breathDb = -std::numeric_limits<double>::infinity();
    /// A room's reverb (a Schroeder reverberator): its decay to -60 dB, and the level of what it
    /// adds against the note as sung (0: none).
    double reverbSeconds = 0.0;
    double reverbDb = -6.0;
    double snrDb = std::numeric_limits<double>::infinity(); ///< white room noise against the note
    double referenceHz = 0.0; ///< a reference note leaking in all along (0: none)
    double referenceDb = -20.0; ///< its level against the note
    double peak = 0.3; ///< the note's largest amplitude before any clipping
    double clipGain = 1.0; ///< above 1: amplified by this, then clipped at full scale
    int leadMs = 150; ///< silence (or noise alone) before the note
    int attackMs = 60; ///< a glide up from 80 cents below
    int steadyMs = 1000;
    int tailMs = 300;
    std::uint32_t seed = 1;
};

struct Note {
    std::vector<float> samples; ///< mono, kRateHz
    std::size_t steadyEnd = 0; ///< the first sample after the steady part
    std::size_t heldStart = 0; ///< the first sample after the attack glide
    /// The mean pitch in cents over the held part (heldStart to steadyEnd), every instant counting
    /// the same: hz, unless the pitch wanders, the voice jitters or a vibrato's cycles do not fit
    /// the held part whole.
    double heldMeanHz = 0.0;
    /// The pitch sung, a vibrato's centre: hz, moved by what the jitter's periods add up to over
    /// the held part (a voice's random walk: 1.7 cents in a second at 1 % and 98 Hz).
    double centreHz = 0.0;
};

Note makeNote(const NoteShape& shape);

/// Noise alone, or silence (snrDb irrelevant): for the rejections.
std::vector<float> makeNoise(double rmsDbfs, int durationMs, std::uint32_t seed = 1);

/// Mixes src into dst at offset, scaled by gain (dst grows as needed).
void mixInto(std::vector<float>& dst, const std::vector<float>& src, std::size_t offset, double gain);

} // namespace material
