// The level of a block of samples, for a meter.
#include "listen/Level.h"

#include <algorithm>
#include <cmath>

namespace listen {

Level measureLevel(std::span<const float> samples, double clipLevel)
{
    Level level;
    if (samples.empty())
        return level;
    double sum = 0.0;
    for (const float x : samples) {
        const double magnitude = std::fabs(static_cast<double>(x));
        sum += magnitude * magnitude;
        level.peak = std::max(level.peak, magnitude);
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    level.rmsDbfs = rms > 1e-6 ? 20.0 * std::log10(rms) : -120.0;
    level.clipped = level.peak >= clipLevel;
    return level;
}

} // namespace listen
