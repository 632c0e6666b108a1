// The pitch meter on synthetic signals whose frequency is known exactly.
#include "sound/synth/PitchMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRateHz = 48000.0;

struct Partial {
    int harmonic;
    double amplitude;
};

// A tone of fundamental f with the given partials; vibrato in cents at 5.5 Hz when non-zero.
std::vector<float> tone(double f, const std::vector<Partial>& partials, double seconds, double vibratoCents = 0.0,
                        double phase = 0.3)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * kRateHz));
    double cycles = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / kRateHz;
        const double now = f * std::pow(2.0, vibratoCents * std::sin(2.0 * std::numbers::pi * 5.5 * t) / 1200.0);
        double x = 0.0;
        for (const Partial& p : partials)
            x += p.amplitude * std::sin(2.0 * std::numbers::pi * p.harmonic * cycles + phase * p.harmonic);
        out[n] = static_cast<float>(x);
        cycles += now / kRateHz;
    }
    return out;
}

TEST(PitchMeter, MeasuresSteadyTonesFarBelowAHundredthOfACent)
{
    struct Case {
        const char* what;
        double frequencyHz;
        std::vector<Partial> partials;
        double hintHz;
        int expectedHarmonic;
    };
    const Case cases[] = {
        {"low sine, no hint", 100.0, {{1, 0.3}}, 0.0, 1},
        {"sine between bins", 233.3, {{1, 0.3}}, 233.0, 1},
        {"A 440", 440.0, {{1, 0.5}}, 440.0, 1},
        {"top of the exercise range", 1399.9, {{1, 0.2}}, 1400.0, 1},
        {"quiet sine", 599.32, {{1, 0.001}}, 600.0, 1},
        {"rich tone", 261.63, {{1, 0.3}, {2, 0.2}, {3, 0.15}, {4, 0.1}, {5, 0.05}}, 262.0, 1},
        {"strong second partial", 196.0, {{1, 0.1}, {2, 0.4}, {3, 0.1}}, 196.0, 1},
        {"fundamental almost missing", 110.0, {{1, 0.0005}, {2, 0.4}, {3, 0.2}}, 110.0, 2},
        {"hint 90 cents off", 500.0, {{1, 0.3}}, 500.0 * std::pow(2.0, 90.0 / 1200.0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> samples = tone(c.frequencyHz, c.partials, 0.5);
        const sound::PitchReading reading = sound::measurePitch(samples, kRateHz, c.hintHz);
        ASSERT_TRUE(reading.valid);
        EXPECT_NEAR(sound::centsBetween(reading.frequencyHz, c.frequencyHz), 0.0, 0.001);
        EXPECT_EQ(reading.harmonic, c.expectedHarmonic);
        EXPECT_LT(reading.spreadCents, 0.01);
    }
}

TEST(PitchMeter, ReportsUnsteadyPitchAsSpread)
{
    const sound::PitchReading steady = sound::measurePitch(tone(330.0, {{1, 0.3}}, 0.6), kRateHz, 330.0);
    const sound::PitchReading vibrato = sound::measurePitch(tone(330.0, {{1, 0.3}}, 0.6, 15.0), kRateHz, 330.0);
    ASSERT_TRUE(steady.valid);
    ASSERT_TRUE(vibrato.valid);
    EXPECT_LT(steady.spreadCents, 0.01);
    EXPECT_GT(vibrato.spreadCents, 5.0);
    EXPECT_NEAR(sound::centsBetween(vibrato.frequencyHz, 330.0), 0.0, 15.0);
}

TEST(PitchMeter, GivesNoReadingWithoutATone)
{
    struct Case {
        const char* what;
        std::vector<float> samples;
    };
    const Case cases[] = {
        {"empty", {}},
        {"too short for two windows", tone(440.0, {{1, 0.5}}, 0.005)},
        {"silence", std::vector<float>(24000, 0.0F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(sound::measurePitch(c.samples, kRateHz, 440.0).valid);
    }
}

TEST(PitchMeter, FindsTheOnsetOfSound)
{
    std::vector<float> samples(1000, 0.0F);
    samples[10] = 1e-5F;  // below the threshold: noise, not sound
    samples[400] = -0.02F;
    samples[401] = 0.5F;
    struct Case {
        const char* what;
        float threshold;
        std::optional<std::size_t> onset;
    };
    const Case cases[] = {
        {"negative first sample counts", 1e-3F, 400},
        {"higher threshold", 0.1F, 401},
        {"nothing loud enough", 0.9F, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sound::findOnset(samples, c.threshold), c.onset);
    }
    EXPECT_EQ(sound::findOnset({}, 1e-3F), std::nullopt);
}

TEST(PitchMeter, HearsAWholeNoteWithItsLoudPartsCountingMore)
{
    constexpr double f = 220.0;
    // Steady tones: the heard pitch is the exact one.
    for (const auto& partials : {std::vector<Partial>{{1, 0.5}}, std::vector<Partial>{{1, 0.3}, {2, 0.6}, {3, 0.2}}}) {
        const std::vector<float> steady = tone(f, partials, 0.8);
        const sound::PitchReading heard = sound::measureHeardPitch(steady, kRateHz, f);
        ASSERT_TRUE(heard.valid);
        EXPECT_NEAR(sound::centsBetween(heard.frequencyHz, f), 0.0, 0.01);
    }
    // Loud and in tune for 400 ms, then 20 dB quieter and 10 cents sharp: the ear hears the loud
    // part, and so does the reading (energy weights 100 to 1: about +0.1 cent).
    std::vector<float> note = tone(f, {{1, 0.5}}, 0.4);
    const std::vector<float> tail = tone(f * std::pow(2.0, 10.0 / 1200.0), {{1, 0.05}}, 0.4);
    note.insert(note.end(), tail.begin(), tail.end());
    const sound::PitchReading heard = sound::measureHeardPitch(note, kRateHz, f);
    ASSERT_TRUE(heard.valid);
    EXPECT_NEAR(sound::centsBetween(heard.frequencyHz, f), 0.1, 0.3);
}

} // namespace
