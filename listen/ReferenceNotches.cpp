// The partials of a reference note sounding along with the user's, notched out of what is analysed.
#include "listen/ReferenceNotches.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace listen {

ReferenceNotches::ReferenceNotches(double referenceHz, double halfWidthCents, double topHz, double rateHz)
{
    if (!(referenceHz > 0.0) || !(rateHz > 0.0))
        return;
    const double top = std::min(topHz, rateHz * 0.45);
    const double ratio = std::exp2(halfWidthCents / 1200.0);
    const double q = 1.0 / (ratio - 1.0 / ratio);
    // Each notch as in R. Bristow-Johnson's cookbook.
    for (int k = 1; k * referenceHz <= top; ++k) {
        const double w = 2.0 * std::numbers::pi * k * referenceHz / rateHz;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad b;
        b.b0 = b.b2 = 1.0 / a0;
        b.b1 = b.a1 = -2.0 * std::cos(w) / a0;
        b.a2 = (1.0 - alpha) / a0;
        m_notches.push_back(b);
    }
    // 60 dB are 6.9 time constants of q / (pi f): 0.43 s at 220 Hz.
    m_settleSeconds = 6.9 * q / (std::numbers::pi * referenceHz);
}

double ReferenceNotches::process(double x)
{
    for (Biquad& n : m_notches) {
        const double y = n.b0 * x + n.z1;
        n.z1 = n.b1 * x - n.a1 * y + n.z2;
        n.z2 = n.b2 * x - n.a2 * y;
        x = y;
    }
    return x;
}

bool onReferencePartial(double hz, double referenceHz, double withinCents)
{
    if (!(referenceHz > 0.0) || !(hz > 0.0))
        return false;
    const double ratio = hz / referenceHz;
    const double nearest = std::max(1.0, std::round(ratio));
    return std::fabs(1200.0 * std::log2(ratio / nearest)) < withinCents;
}

} // namespace listen
