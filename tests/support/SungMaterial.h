// Notes as a singer or player would give them, made in the test: attack glide, vibrato, room noise, a leaking
// reference, clipping.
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
};

Note makeNote(const NoteShape& shape);

/// Noise alone, or silence (snrDb irrelevant): for the rejections.
std::vector<float> makeNoise(double rmsDbfs, int durationMs, std::uint32_t seed = 1);

/// Mixes src into dst at offset, scaled by gain (dst grows as needed).
void mixInto(std::vector<float>& dst, const std::vector<float>& src, std::size_t offset, double gain);

} // namespace material
