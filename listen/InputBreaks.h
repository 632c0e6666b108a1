// Breaks in the input: runs of exact zeros that no voice or instrument makes, however quiet.
#pragma once

#include <cstddef>

namespace listen {

/// Follows the runs of zeros through the samples as they come. A run of kBreakSamples or more is a
/// break: a player or a capture that came late, a hole in the stream.
class BreakFinder {
public:
    static constexpr std::size_t kBreakSamples = 8;

    /// Scans count samples, the first of which is sample number `from` of the input; true when a
    /// break lies in them (start() and end() then bound the last one, its end moving while it
    /// goes on).
    bool scan(const float* samples, std::size_t count, std::size_t from);
    std::size_t start() const { return m_start; }
    std::size_t end() const { return m_end; }

private:
    std::size_t m_zeroRun = 0;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

} // namespace listen
