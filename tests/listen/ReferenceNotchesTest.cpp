// The reference's notches: its partials taken out once settled, the rest of the spectrum left alone.
#include "listen/ReferenceNotches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kRateHz = 48000.0;

// The level, in dB against the input's, of a sine at hz once the notches have settled on it.
double passedDb(listen::ReferenceNotches& notches, double hz)
{
    const auto settled = static_cast<std::size_t>((notches.settleSeconds() + 0.2) * kRateHz);
    double in = 0.0;
    double out = 0.0;
    for (std::size_t n = 0; n < settled + 24000; ++n) {
        const double x = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRateHz);
        const double y = notches.process(x);
        if (n >= settled) {
            in += x * x;
            out += y * y;
        }
    }
    return 10.0 * std::log10(out / in);
}

TEST(ReferenceNotches, TakeOutEveryPartialAndLeaveTheRest)
{
    const struct {
        const char* what;
        double hz;
        double atMostDb;
        double atLeastDb;
    } cases[] = {
        {"the fundamental", 220.0, -40.0, -200.0},
        {"the third partial", 660.0, -40.0, -200.0},
        {"the 36th partial, near the top", 7920.0, -40.0, -200.0},
        {"at the notch's half width: 3 dB", 220.0 * std::exp2(20.0 / 1200.0), -2.0, -4.5},
        {"a semitone above the fundamental", 220.0 * std::exp2(1.0 / 12.0), 0.1, -0.5},
        {"a just fifth (3/2)", 330.0, 0.1, -0.5},
        {"above the top: untouched", 9000.0, 0.1, -0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listen::ReferenceNotches notches(220.0, 20.0, 8000.0, kRateHz);
        const double db = passedDb(notches, c.hz);
        EXPECT_LE(db, c.atMostDb);
        EXPECT_GE(db, c.atLeastDb);
    }
}

TEST(ReferenceNotches, OneAtEachMultipleUpToTheTopAndNoneWithoutAReference)
{
    EXPECT_EQ(listen::ReferenceNotches(220.0, 20.0, 8000.0, kRateHz).count(), 36u);
    // The top is held under the rate's Nyquist band: 0.45 of 16 kHz.
    EXPECT_EQ(listen::ReferenceNotches(1000.0, 20.0, 8000.0, 16000.0).count(), 7u);
    listen::ReferenceNotches none(0.0, 20.0, 8000.0, kRateHz);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.process(0.25), 0.25);
    // 6.9 time constants of q / (pi f): slower for a lower reference.
    EXPECT_NEAR(listen::ReferenceNotches(220.0, 20.0, 8000.0, kRateHz).settleSeconds(), 0.43, 0.01);
    EXPECT_GT(listen::ReferenceNotches(130.0, 20.0, 8000.0, kRateHz).settleSeconds(), 0.7);
}

TEST(ReferenceNotches, APitchOnAPartialIsToldWithinItsCents)
{
    EXPECT_TRUE(listen::onReferencePartial(440.0, 220.0, 30.0));
    EXPECT_TRUE(listen::onReferencePartial(660.0 * std::exp2(29.0 / 1200.0), 220.0, 30.0));
    EXPECT_FALSE(listen::onReferencePartial(660.0 * std::exp2(31.0 / 1200.0), 220.0, 30.0));
    // Under the reference, the nearest multiple is the reference itself.
    EXPECT_FALSE(listen::onReferencePartial(110.0, 220.0, 30.0));
    EXPECT_FALSE(listen::onReferencePartial(440.0, 0.0, 30.0));
}

} // namespace
