// The random generator: a 32-bit linear congruential seed, re-seeded from the time of day.
#pragma once

#include <cstdint>

namespace exercise {

class RandomGenerator {
public:
    void reseed(std::uint32_t seed) { m_seed = seed; }
    /// A uniform integer in 0..n-1: seed := seed * 134775813 + 1 (mod 2^32), then (n * seed) div 2^32.
    std::int32_t draw(std::int32_t n)
    {
        m_seed = m_seed * 134775813u + 1u;
        return static_cast<std::int32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * m_seed) >> 32);
    }
    std::uint32_t seed() const { return m_seed; }

private:
    std::uint32_t m_seed = 0;
};

} // namespace exercise
