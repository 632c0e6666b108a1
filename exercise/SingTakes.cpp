// The takes of a singing session, kept in bounded memory.
#include "exercise/SingTakes.h"

#include <cmath>

namespace exercise {

// Judged takes are appended at the back of a deque and dropped from the front past the capacity,
// so the latest take is the last element and look-ups count backwards from there.
void TakeStore::add(SungTake take)
{
    m_takes.push_back(std::move(take));
    while (m_takes.size() > m_capacity)
        m_takes.pop_front();
}

const SungTake* TakeStore::back(std::size_t back) const
{
    if (back >= m_takes.size())
        return nullptr;
    return &m_takes[m_takes.size() - 1 - back];
}

std::size_t TakeStore::samplesHeld() const
{
    std::size_t held = 0;
    for (const SungTake& t : m_takes)
        held += t.take.samples.size();
    return held;
}

// A take judged 100 cents sharp gives 2^(-100/1200), about 0.944, which lowers it.
double CorrectionRatio(const SungVerdict& verdict) { return std::exp2(-verdict.deviationCents / 1200.0); }

} // namespace exercise
