// The level of a block of samples, for a meter: its RMS, its peak, whether it clipped.
#pragma once

#include <span>

namespace listen {

/// The level of a block, for a meter.
struct Level {
    double rmsDbfs = -120.0; ///< 0: a full-scale square wave
    double peak = 0.0; ///< largest magnitude, 1: full scale
    bool clipped = false; ///< a sample reached the clipping level
};

/// Level of a block of samples (clipping at clipLevel or above).
Level measureLevel(std::span<const float> samples, double clipLevel = 0.999);

} // namespace listen
