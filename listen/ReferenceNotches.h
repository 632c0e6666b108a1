// The partials of a reference note sounding along with the user's, notched out of what is analysed.
#pragma once

#include <cstddef>
#include <vector>

namespace listen {

/// A bank of notches, one at every whole multiple of a reference's pitch up to a top frequency,
/// run in double precision (their poles sit close to the unit circle).
class ReferenceNotches {
public:
    /// No notch when referenceHz is not positive. halfWidthCents: half the width of each notch
    /// where it takes 3 dB.
    ReferenceNotches(double referenceHz, double halfWidthCents, double topHz, double rateHz);

    bool empty() const { return m_notches.empty(); }
    std::size_t count() const { return m_notches.size(); }
    /// The next sample with the reference's partials taken out.
    double process(double x);
    /// How long the slowest notch (the fundamental's) takes to ring down by 60 dB once the
    /// reference is there: until then what comes out is the reference's ring-down.
    double settleSeconds() const { return m_settleSeconds; }

private:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 1, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };
    std::vector<Biquad> m_notches;
    double m_settleSeconds = 0.0;
};

/// Whether hz lies within withinCents of a whole multiple of referenceHz (none when it is 0).
bool onReferencePartial(double hz, double referenceHz, double withinCents);

} // namespace listen
