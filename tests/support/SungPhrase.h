// Phrases as a singer would give them, made in the test: notes detached or legato (one breath, the pitch
// gliding from note to note), vibrato, room noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace material {

struct PhraseShape {
    std::vector<double> hz; ///< each note's pitch (its vibrato's centre)
    int noteMs = 500;
    bool legato = false; ///< no gap: the pitch glides to the next note over glideMs
    int glideMs = 40;
    /// Legato: the level dips this far over 60 ms between notes, as a voiced consonant makes it
    /// (0: none).
    double consonantDb = 0.0;
    int gapMs = 120; ///< detached: silence between notes
    int harmonics = 6; ///< partials k at 1/k
    double vibratoCents = 0.0; ///< peak depth
    double vibratoHz = 5.5;
    double snrDb = std::numeric_limits<double>::infinity();
    double peak = 0.3;
    int leadMs = 200;
    int tailMs = 300;
    std::uint32_t seed = 1;
};

struct Phrase {
    std::vector<float> samples; ///< mono, 48 kHz
    /// Each note's held part: from the end of its glide or attack to where the next begins.
    std::vector<std::pair<std::size_t, std::size_t>> held;
};

Phrase makePhrase(const PhraseShape& shape);

} // namespace material
