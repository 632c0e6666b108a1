// The staircase of one item: its steps, where it settles.
#include "PracticeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;

TEST(PracticeStaircase, ThreeRightMakeItHarderOneWrongEasier)
{
    // Thresholds after each answer: coarse steps (x1.5) until the second reversal, then x1.2.
    const struct {
        const char* what;
        std::vector<double> answers;
        std::vector<double> thresholds;
    } cases[] = {
        {"two right: no move", {1, 1}, {12, 12}},
        {"three right: smaller", {1, 1, 1}, {12, 12, 8}},
        {"one wrong: larger at once", {30}, {18}},
        {"a wrong answer restarts the count of three", {1, 1, 30, 1, 1, 1}, {12, 12, 18, 18, 18, 12}},
        {"fine steps after two reversals", {1, 1, 1, 30, 1, 1, 1, 30}, {12, 12, 8, 12, 12, 12, 10, 12}},
        {"never above 50 c", {99, 99, 99, 99, 99}, {18, 27, 40.5, 50, 50}},
        {"the threshold itself counts as right", {12, -12, 12.0000000001}, {12, 12, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Staircase s;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            s.answer(c.answers[i]);
            EXPECT_NEAR(s.thresholdCents(), c.thresholds[i], 1e-9) << "after answer " << i + 1;
        }
    }
    Staircase low;
    for (int i = 0; i < 60; ++i)
        low.answer(0);
    EXPECT_EQ(low.thresholdCents(), Staircase::kLowestCents);
    EXPECT_EQ(low.startCents(), 15); // eight thresholds, never closer than 15 c
}

TEST(PracticeStaircase, SettlesNearSeventyNinePercentRight)
{
    // A listener whose errors spread as a normal law of 4 c: the staircase ends up where about
    // 79 % of the answers are right, at about 1.26 standard deviations.
    std::mt19937 random(7);
    std::normal_distribution<double> error(0, 4);
    Staircase s;
    int right = 0;
    double estimates = 0;
    constexpr int kWarmUp = 200;
    constexpr int kAnswers = 20000;
    for (int i = 0; i < kWarmUp + kAnswers; ++i) {
        const bool r = s.answer(error(random));
        if (i >= kWarmUp) {
            right += r ? 1 : 0;
            estimates += s.estimateCents();
        }
    }
    EXPECT_NEAR(static_cast<double>(right) / kAnswers, 0.794, 0.02);
    EXPECT_NEAR(estimates / kAnswers, 1.264 * 4, 0.6);
}
