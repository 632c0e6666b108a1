// The octave chosen by the partials: f when its partial sounds, f/2 and f/4 only when the partials they add sound.
#include "listen/OctaveGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRateHz = 48000.0;

// Half a second of partials k of hz with the given amplitudes (k from 1), a vibrato of
// vibratoCents at 5.5 Hz on them all.
std::vector<float> partials(double hz, const std::vector<double>& amplitudes, double vibratoCents = 0.0)
{
    std::vector<float> out(24000);
    double phase = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        double x = 0.0;
        for (std::size_t k = 0; k < amplitudes.size(); ++k)
            x += amplitudes[k] * std::sin(static_cast<double>(k + 1) * phase);
        out[n] = static_cast<float>(0.2 * x);
        const double t = static_cast<double>(n) / kRateHz;
        phase += 2.0 * std::numbers::pi * hz
                 * std::exp2(vibratoCents * std::sin(2.0 * std::numbers::pi * 5.5 * t) / 1200.0) / kRateHz;
    }
    return out;
}

TEST(OctaveGuard, ThePartialsChooseTheOctave)
{
    const std::vector<double> voice{1.0, 0.5, 0.33, 0.25, 0.2, 0.17};
    const struct {
        const char* what;
        std::vector<float> part;
        double trackerHz;
        double expectedHz;
        double widthCents = 40.0;
    } cases[] = {
        {"a voice read right", partials(220.0, voice), 220.0, 220.0},
        {"a voice read an octave down", partials(220.0, voice), 110.0, 220.0},
        {"a high voice read two octaves down", partials(700.0, voice), 175.0, 700.0},
        {"a high voice, +-100 c, read two octaves down", partials(700.0, voice, 100.0), 175.0, 700.0, 130.0},
        {"a voice read an octave up", partials(220.0, voice), 440.0, 220.0},
        {"no fundamental, read an octave up", partials(98.0, {0.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12}), 196.0,
         98.0},
        {"an organ's 8' and 4' (octave stronger than the fundamental), read an octave up",
         partials(220.0, {0.4, 1.0, 0.2, 0.5, 0.1, 0.15}), 440.0, 220.0},
        {"odd partials only (a clarinet): not taken an octave down", partials(147.0, {1.0, 0.0, 0.5, 0.0, 0.3}), 147.0,
         147.0},
        {"a pure tone read an octave down", partials(440.0, {1.0}), 220.0, 440.0},
        {"a pure tone read right", partials(1000.0, {1.0}), 1000.0, 1000.0},
        {"50 Hz, under the range judged, kept for what it is", partials(50.0, {1.0, 0.3}), 50.0, 50.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listen::OctaveGuardOptions options;
        options.widthCents = c.widthCents;
        EXPECT_NEAR(listen::chooseOctave(c.part, c.trackerHz, options), c.expectedHz, 1e-9);
    }
}

TEST(OctaveGuard, ACandidateOutsideTheCandidatesRangeIsNotTaken)
{
    // The tracker at 220 Hz, the note at 440: with the range stopping at 300 Hz the reading stays.
    listen::OctaveGuardOptions options;
    options.highestHz = 300.0;
    EXPECT_EQ(listen::chooseOctave(partials(440.0, {1.0}), 220.0, options), 220.0);
    // Silence: the tracker's reading, nothing to decide by.
    EXPECT_EQ(listen::chooseOctave(std::vector<float>(24000, 0.0F), 330.0, {}), 330.0);
}

TEST(OctaveGuard, BandsInTheReferencesNotchesSayNothing)
{
    // The note an octave and 30 cents above a reference of 220 Hz, its partials all near the
    // reference's (in the notches, as good as gone): the tracker's reading stays, never two
    // octaves down on what little is left.
    const double hz = 440.0 * std::exp2(30.0 / 1200.0);
    listen::OctaveGuardOptions options;
    options.referenceHz = 220.0;
    std::vector<float> part = partials(hz, {0.01, 0.005, 0.003});
    EXPECT_EQ(listen::chooseOctave(part, hz, options), hz);
}

} // namespace
