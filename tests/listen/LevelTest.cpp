// The level of a block for the meter: RMS against full scale, the peak, clipping.
#include "listen/Level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

TEST(Level, RmsPeakAndClipping)
{
    std::vector<float> sine(4800);
    for (std::size_t n = 0; n < sine.size(); ++n)
        sine[n]
            = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0));
    const listen::Level half = listen::measureLevel(sine);
    EXPECT_NEAR(half.rmsDbfs, 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    EXPECT_NEAR(half.peak, 0.5, 1e-3);
    EXPECT_FALSE(half.clipped);
    for (float& x : sine)
        x = std::clamp(x * 4.0F, -1.0F, 1.0F);
    EXPECT_TRUE(listen::measureLevel(sine).clipped);
    EXPECT_FALSE(listen::measureLevel(sine, 1.01).clipped) << "under a clipping level set higher";
    EXPECT_EQ(listen::measureLevel({}).rmsDbfs, -120.0);
    EXPECT_EQ(listen::measureLevel(std::vector<float>(100, 0.0F)).rmsDbfs, -120.0);
}

} // namespace
