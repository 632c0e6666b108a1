// Breaks in the input: runs of exact zeros that no voice or instrument makes, however quiet.
#include "listen/InputBreaks.h"

namespace listen {

bool BreakFinder::scan(const float* samples, std::size_t count, std::size_t from)
{
    bool broken = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (samples[i] != 0.0F) {
            m_zeroRun = 0;
            continue;
        }
        if (++m_zeroRun < kBreakSamples)
            continue;
        if (m_zeroRun == kBreakSamples)
            m_start = from + i + 1 - kBreakSamples;
        m_end = from + i + 1;
        broken = true;
    }
    return broken;
}

} // namespace listen
