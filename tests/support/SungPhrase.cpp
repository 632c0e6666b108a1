// Phrases as a singer would give them, made in the test.
#include "tests/support/SungPhrase.h"

#include "tests/support/SungMaterial.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace material {

namespace {

// Synthesizes a sung phrase sample by sample as a sum of harmonics. makePhrase lays lead silence,
// notes and gaps into a double buffer, then scales the whole to the requested peak, adds seeded
// noise and clamps to floats. One running phase carries across legato notes, so the pitch can
// glide without a click. The held ranges index the same positions as the output samples.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::size_t frames(int ms) { return static_cast<std::size_t>(kRateHz * ms / 1000.0); }

} // namespace

Phrase makePhrase(const PhraseShape& shape)
{
    const std::size_t lead = frames(shape.leadMs);
    const std::size_t note = frames(shape.noteMs);
    const std::size_t gap = shape.legato ? 0 : frames(shape.gapMs);
    const std::size_t glide = frames(shape.glideMs);
    const std::size_t ramp = frames(25);
    const std::size_t consonant = frames(60);
    const std::size_t count = shape.hz.size();
    const std::size_t total = lead + count * (note + gap) + frames(shape.tailMs);
    std::vector<double> out(total, 0.0);
    Phrase phrase;
    double phase = 0.0;
    std::size_t at = lead;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t n = 0; n < note; ++n) {
            // In legato the pitch glides from the last note over the first glideMs of this one.
            double cents = 0.0;
            if (shape.legato && i > 0 && n < glide) {
                // An octave up, 220 to 440 Hz, gives -1200 cents: the raised cosine starts the
                // note at the old 220 Hz and eases it to its own pitch by the end of the glide.
                const double from = 1200.0 * std::log2(shape.hz[i - 1] / shape.hz[i]);
                const double x = static_cast<double>(n) / static_cast<double>(glide);
                cents = from * 0.5 * (1.0 + std::cos(std::numbers::pi * x));
            }
            const double t = static_cast<double>(at + n) / kRateHz;
            cents += shape.vibratoCents * std::sin(kTwoPi * shape.vibratoHz * t);
            const double hz = shape.hz[i] * std::exp2(cents / 1200.0);
            double sum = 0.0;
            // Partials at or above half the sample rate are left out, since they would alias back
            // as false pitches.
            for (int k = 1; k <= shape.harmonics && hz * k < kRateHz / 2; ++k)
                sum += std::sin(phase * k) / k;
            double gain = 1.0;
            const bool first = i == 0 || !shape.legato;
            const bool last = i + 1 == count || !shape.legato;
            if (first && n < ramp)
                gain = static_cast<double>(n) / static_cast<double>(ramp);
            if (last && note - n < ramp)
                gain = static_cast<double>(note - n) / static_cast<double>(ramp);
            // A consonant: the level down and up again around the start of the note.
            if (shape.legato && i > 0 && shape.consonantDb > 0 && n < consonant) {
                const double x = static_cast<double>(n) / static_cast<double>(consonant);
                // The half sine is 0 at both ends and 1 halfway, so a 12 dB dip brings the level
                // to about a quarter 30 ms in.
                gain *= std::pow(10.0, -shape.consonantDb / 20.0 * std::sin(std::numbers::pi * x));
            }
            out[at + n] = gain * sum;
            phase += kTwoPi * hz / kRateHz;
            // Dropping whole turns leaves the partials unchanged, because k is an integer, and
            // keeps the phase small enough to stay precise.
            if (phase > kTwoPi * 1e6)
                phase = std::fmod(phase, kTwoPi);
        }
        const std::size_t heldFrom = at + (shape.legato && i > 0 ? glide : ramp);
        phrase.held.emplace_back(heldFrom, at + note);
        at += note + gap;
        if (!shape.legato)
            phase = 0.0;
    }
    double largest = 0.0;
    for (const double x : out)
        largest = std::max(largest, std::fabs(x));
    const double scale = largest > 0 ? shape.peak / largest : 0.0;
    std::mt19937 random(shape.seed);
    // The noise is set against a sine at the peak level, not the phrase's own power: peak 0.3 and
    // 20 dB give a deviation of 0.3 / 1.414 * 0.1, about 0.021.
    std::normal_distribution<double> gauss(0.0, std::isfinite(shape.snrDb)
                                                    ? shape.peak / std::sqrt(2.0) * std::pow(10.0, -shape.snrDb / 20.0)
                                                    : 0.0);
    phrase.samples.resize(total);
    for (std::size_t n = 0; n < total; ++n)
        phrase.samples[n] = static_cast<float>(
            std::clamp(out[n] * scale + (std::isfinite(shape.snrDb) ? gauss(random) : 0.0), -1.0, 1.0));
    return phrase;
}

} // namespace material
