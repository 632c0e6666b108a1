// The vibrato-cycle reader: whole cycles found in the tracker's readings, a partial's mean pitch by its phase.
#include "listen/VibratoCycles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kRateHz = 48000.0;
constexpr double kHop = 256.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Readings every hop for seconds of a vibrato of depth cents at rateHz, after a glide of glideMs up
// from 150 cents below.
std::vector<listen::TimedCents> readings(double depth, double rateHz, double seconds, double glideMs = 0.0)
{
    std::vector<listen::TimedCents> out;
    for (double at = 0.0; at < seconds * kRateHz; at += kHop) {
        const double t = at / kRateHz;
        if (t * 1000.0 < glideMs) {
            out.push_back({at, -150.0 + 150.0 * t * 1000.0 / glideMs});
            continue;
        }
        // After a glide the vibrato starts downwards, half a cycle before its first upward crossing.
        const double start = glideMs > 0.0 ? std::numbers::pi : 0.0;
        out.push_back({at, depth * std::sin(2.0 * std::numbers::pi * rateHz * (t - glideMs / 1000.0) + start)});
    }
    return out;
}

TEST(VibratoCycles, WholeCyclesFromTheFirstUpwardCrossingToTheLast)
{
    const struct {
        const char* what;
        std::vector<listen::TimedCents> readings;
        int cycles;
        double cycleSamples;
        bool glide = false;
    } cases[] = {
        // The readings start on a crossing, which is not counted: 0.2 s to 1.0 s.
        {"+-60 c at 5 Hz, one second", readings(60.0, 5.0, 1.02), 4, kRateHz / 5.0},
        {"+-100 c at 8 Hz", readings(100.0, 8.0, 0.9), 6, kRateHz / 8.0},
        // A glide before the vibrato: its crossing comes half a cycle before the vibrato's first,
        // out of step, and is dropped.
        {"+-100 c at 4 Hz after a glide", readings(100.0, 4.0, 1.3, 80.0), 4, kRateHz / 4.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = listen::findWholeCycles(c.readings, -kInfinity, kInfinity, 0.0, 0.0);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->cycles, c.cycles);
        EXPECT_NEAR(whole->cycleSamples, c.cycleSamples, 0.01 * c.cycleSamples);
        EXPECT_NEAR(whole->first, c.glide ? 0.08 * kRateHz + c.cycleSamples / 2.0 : c.cycleSamples,
                    0.02 * c.cycleSamples);
        EXPECT_NEAR(whole->last - whole->first, whole->cycles * whole->cycleSamples, 1.0);
    }
}

TEST(VibratoCycles, NoWholeCyclesWhereNoneFitOrTheyReachTooFar)
{
    // A siren at 1.5 Hz over half a second crosses its centre once upward at most.
    EXPECT_FALSE(listen::findWholeCycles(readings(200.0, 1.5, 0.5), -kInfinity, kInfinity, 0.0, 0.0));
    // Too few readings.
    EXPECT_FALSE(listen::findWholeCycles(readings(60.0, 5.0, 0.02), -kInfinity, kInfinity, 0.0, 0.0));
    // Shorter than the span asked for.
    EXPECT_FALSE(listen::findWholeCycles(readings(60.0, 5.0, 0.5), -kInfinity, kInfinity, 0.0, kRateHz));
    // Crossings whose windows would reach past the ends are dropped: 5 cycles in a second, the
    // first and last crossings too near the ends.
    const auto all = listen::findWholeCycles(readings(60.0, 5.0, 1.02), -kInfinity, kInfinity, 0.0, 0.0);
    const auto inside = listen::findWholeCycles(readings(60.0, 5.0, 1.02), 0.0, 1.02 * kRateHz, 2048.0, 0.0);
    ASSERT_TRUE(all && inside);
    EXPECT_EQ(inside->cycles, all->cycles - 1);
    EXPECT_GE(inside->first, 2048.0);
}

// A tone whose pitch swings by depth cents at rateHz around hz, whole cycles of it.
std::vector<float> vibratoTone(double hz, double depth, double rateHz, double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * kRateHz));
    double phase = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = static_cast<float>(0.3 * std::sin(phase));
        const double t = static_cast<double>(n) / kRateHz;
        phase += 2.0 * std::numbers::pi * hz * std::exp2(depth * std::sin(2.0 * std::numbers::pi * rateHz * t) / 1200.0)
                 / kRateHz;
    }
    return out;
}

TEST(VibratoCycles, ThePhaseGivesTheCentreInCentsOverWholeCycles)
{
    const struct {
        const char* what;
        double hz;
        double depth;
        int smoothing;
        int hop;
    } cases[] = {
        {"steady 220 Hz", 220.0, 0.0, 4096, 256},
        {"+-30 c", 220.0, 30.0, 1024, 256},
        // In hertz the mean would be 1.44 cents sharp.
        {"+-100 c", 440.0, 100.0, 1024, 256},
        {"+-100 c at 1.9 kHz: a short window, a short step", 1900.0, 100.0, 512, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> tone = vibratoTone(c.hz, c.depth, 5.0, 1.2);
        // Whole cycles from 0.2 s to 1.0 s.
        const double read = listen::phaseMeanHz(tone, kRateHz, c.hz, 0.2 * kRateHz, 1.0 * kRateHz, c.smoothing, c.hop);
        EXPECT_NEAR(1200.0 * std::log2(read / c.hz), 0.0, 0.05);
    }
    const std::vector<float> tone = vibratoTone(220.0, 0.0, 5.0, 0.5);
    EXPECT_EQ(listen::phaseMeanHz(tone, kRateHz, 220.0, 1000.0, 20000.0, 4096), 0.0) << "the window reaches before 0";
    EXPECT_EQ(listen::phaseMeanHz(tone, kRateHz, 220.0, 3000.0, 23000.0, 4096), 0.0)
        << "the window reaches past the end";
}

} // namespace
