// A note hidden whole in a reference sounding along.
#include "listen/MaskedNote.h"

#include <algorithm>

namespace listen {

bool MaskWatch::hop(double atPartialsDbfs, double leftDbfs, bool listening, double silenceDbfs)
{
    // The baseline is taken as a run starts, from before the note rose.
    if (m_run == 0 && !m_referenceLevels.empty())
        m_baseline = *std::min_element(m_referenceLevels.begin(), m_referenceLevels.end());
    const bool masked = listening && !m_referenceLevels.empty() && atPartialsDbfs >= silenceDbfs
                        && atPartialsDbfs >= m_baseline + kRiseDb && leftDbfs <= atPartialsDbfs - kShareDb;
    if (masked) {
        ++m_run;
        return true;
    }
    m_run = 0;
    m_referenceLevels.push_back(atPartialsDbfs);
    while (m_referenceLevels.size() > m_floorHops)
        m_referenceLevels.pop_front();
    return false;
}

} // namespace listen
