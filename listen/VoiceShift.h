// The singer's voice for a replay: as it was sung, or brought onto its target by Rubber Band (formants kept).
#pragma once

#include <span>
#include <vector>

namespace listen {

/// Rubber Band's offline pitch shift by `ratio` (2: an octave up), length and timing kept, the
/// formants kept so that the voice keeps its timbre; its vibrato and breath go along.
std::vector<float> shiftPitch(std::span<const float> samples, double sampleRateHz, double ratio);

/// A take made ready to play at outputRateHz: shifted by pitchRatio (1: as sung), resampled when
/// the rates differ, its loudest sample brought to peak, 5 ms fades at both ends.
std::vector<float> replayOf(std::span<const float> samples, double sampleRateHz, double outputRateHz, double pitchRatio,
                            double peak = 0.3);

} // namespace listen
