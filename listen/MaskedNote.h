// A note hidden whole in a reference sounding along: every partial of it on one of the reference's, notched out
// with them.
#pragma once

#include <cstddef>
#include <deque>

namespace listen {

/// Watches, hop by hop, the level of what the reference's notches take out against what they
/// leave. A note none of whose partials is left raises the level at the reference's partials over
/// what the reference gave alone (the quietest of the last floorHops hops without such a note),
/// while what is left stays far under it.
class MaskWatch {
public:
    /// Two equal levels add 3 dB: a rise of 1.5 dB is a note as loud as half the reference.
    static constexpr double kRiseDb = 1.5;
    static constexpr double kShareDb = 10.0;

    explicit MaskWatch(std::size_t floorHops) : m_floorHops(floorHops) { }

    /// One hop: atPartialsDbfs, the level the notches took out; leftDbfs, what they left;
    /// listening, whether a note is awaited (a note being read is not watched); silenceDbfs, the
    /// level under which nothing counts. True when the hop holds a note hidden whole.
    bool hop(double atPartialsDbfs, double leftDbfs, bool listening, double silenceDbfs);
    /// Hops in a row found holding a hidden note.
    std::size_t run() const { return m_run; }
    void restartRun() { m_run = 0; }

private:
    std::size_t m_floorHops;
    std::deque<double> m_referenceLevels; ///< with no hidden note
    double m_baseline = -120.0;
    std::size_t m_run = 0;
};

} // namespace listen
