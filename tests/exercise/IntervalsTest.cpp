// The just ratios of the intervals and the beats of their coinciding partials.
#include "exercise/Intervals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace exercise;

TEST(Beats, CoincidingPartialsBeatAtTheirDifference)
{
    // Equal fifth on A 220: the third partial of A (660) against the second of E (659.255).
    const double e = 220.0 * std::exp2(7 / 12.0);
    EXPECT_NEAR(BeatRate(220.0, e, PureRatio(7)), 0.745, 0.001);
    EXPECT_DOUBLE_EQ(BeatRate(220.0, 330.0, PureRatio(7)), 0.0);
    // Equal major third on C 261.63: 5 x C against 4 x E, about 10.4 beats.
    const double c4 = 440.0 * std::exp2(-9 / 12.0);
    EXPECT_NEAR(BeatRate(c4, c4 * std::exp2(4 / 12.0), PureRatio(4)), 10.38, 0.01);
    // A tuner's target: a fifth that beats 0.6 times a second, narrow or wide, and back.
    for (const bool wide : {false, true}) {
        const double upper = UpperHzForBeats(220.0, PureRatio(7), 0.6, wide);
        EXPECT_NEAR(BeatRate(220.0, upper, PureRatio(7)), 0.6, 1e-9);
        EXPECT_EQ(upper > 330.0, wide);
    }
}

// "Harmoniques" take the harmonic series' 17/16, 11/8 and 13/8 where the verdict's pure sizes
// are 16/15, 7/5 and 8/5; every other interval is the same ratio in both.
TEST(JustRatios, HarmoniquesDifferFromThePureSizesOnlyWhereTheSeriesDoes)
{
    for (int semitones = 0; semitones <= 12; ++semitones) {
        SCOPED_TRACE(semitones);
        const Ratio pure = PureRatio(semitones);
        const Ratio harmonic = HarmonicRatio(semitones);
        const bool differs = semitones == 1 || semitones == 6 || semitones == 8;
        EXPECT_EQ(pure.upper != harmonic.upper || pure.lower != harmonic.lower, differs);
        EXPECT_NEAR(RatioCents(harmonic), 100.0 * semitones, 50.0);
        EXPECT_DOUBLE_EQ(harmonic.value(), static_cast<double>(harmonic.upper) / harmonic.lower);
    }
    EXPECT_DOUBLE_EQ(HarmonicRatio(6).value(), 11.0 / 8.0);
    EXPECT_DOUBLE_EQ(RatioCents(PureRatio(12)), 1200.0);
}
