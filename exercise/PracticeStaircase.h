// The staircase of one practice item: how small an error counts as right, moved by each answer,
// and the learner's acuity fitted to the latest answers.
#pragma once

#include <array>

namespace exercise {

/// The staircase of one item: three right answers in a row make it harder, one wrong answer
/// easier. A transformed 3-down/1-up staircase settles where three right answers in a row are
/// as likely as not, p³ = 1/2: about 79.4 % right.
class Staircase {
public:
    static constexpr double kStartCents = 12; ///< the threshold of an item never answered
    static constexpr double kLowestCents = 1;
    static constexpr double kHighestCents = 50;
    /// Steps are ratios: large until the second reversal, to reach the user's level quickly,
    /// then fine.
    static constexpr double kCoarseStep = 1.5;
    static constexpr double kFineStep = 1.2;
    /// The estimate is fitted to this many latest answers.
    static constexpr int kTrialsFitted = 30;

    /// Whether an answer this far off counts as right at the current threshold.
    bool isRight(double deviationCents) const;
    /// Moves the staircase after an answer; returns whether it counted as right.
    bool answer(double deviationCents);
    /// After a long break: one coarse step easier, the reversals and answers forgotten so that
    /// it finds the level again quickly.
    void ease();

    /// How small an error counts as right, in cents.
    double thresholdCents() const { return m_threshold; }
    /// The user's measured acuity for this item, in cents: the 79.4 % point of a normal spread
    /// of errors fitted (maximum a posteriori) to the latest answers' thresholds and outcomes,
    /// with a weak prior at the current threshold. Far steadier than the threshold itself, which
    /// bounces a step either side of it.
    double estimateCents() const;
    /// How far from the target the upper note starts: eight thresholds, between 15 and 150 cents.
    double startCents() const;
    int reversals() const { return m_reversals; }

    bool operator==(const Staircase&) const = default;

private:
    struct Trial {
        float thresholdCents = 0;
        bool right = false;
        bool operator==(const Trial&) const = default;
    };
    double m_threshold = kStartCents;
    int m_rightInRow = 0;
    int m_lastMove = 0; ///< -1: last made harder, +1: easier, 0: not moved yet
    int m_reversals = 0;
    std::array<Trial, kTrialsFitted> m_trials{}; ///< the last kTrialsFitted, in a ring
    int m_trialCount = 0;
    int m_nextTrial = 0;
};

} // namespace exercise
