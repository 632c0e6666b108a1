// The staircase of one practice item and its acuity estimate.
#include "exercise/PracticeStaircase.h"

#include <algorithm>
#include <cmath>

namespace exercise {

bool Staircase::isRight(double deviationCents) const
{
    // The record keeps two decimals: a hair over the threshold from rounding still counts.
    return std::fabs(deviationCents) <= m_threshold + 1e-9;
}

bool Staircase::answer(double deviationCents)
{
    const bool right = isRight(deviationCents);
    // The order of the trials does not matter to the fit: the oldest is overwritten in place.
    m_trials[static_cast<std::size_t>(m_nextTrial)] = {static_cast<float>(m_threshold), right};
    m_nextTrial = (m_nextTrial + 1) % kTrialsFitted;
    m_trialCount = std::min(m_trialCount + 1, kTrialsFitted);
    int move = 0;
    if (right) {
        if (++m_rightInRow == 3) {
            m_rightInRow = 0;
            move = -1;
        }
    } else {
        m_rightInRow = 0;
        move = 1;
    }
    if (move == 0)
        return right;
    if (m_lastMove != 0 && move != m_lastMove)
        ++m_reversals;
    m_lastMove = move;
    const double step = m_reversals < 2 ? kCoarseStep : kFineStep;
    m_threshold = std::clamp(move < 0 ? m_threshold / step : m_threshold * step, kLowestCents, kHighestCents);
    return right;
}

void Staircase::ease()
{
    m_threshold = std::min(m_threshold * kCoarseStep, kHighestCents);
    m_rightInRow = 0;
    m_lastMove = 0;
    m_reversals = 0;
    m_trials = {};
    m_trialCount = 0;
    m_nextTrial = 0;
}

double Staircase::estimateCents() const
{
    // Errors spread as a normal law of deviation sigma: an answer at threshold x is right with
    // p = erf(x / (sigma sqrt 2)), and the 79.4 % point is 1.2646 sigma. Fisher scoring on
    // log sigma, from the current threshold, which is also the prior's centre (a factor of 2
    // for one standard deviation): a few iterations, a couple of microseconds. erf comes from
    // the same exponential as its slope (Abramowitz and Stegun 7.1.26, within 1.5e-7).
    constexpr double kPointOverSigma = 1.2646;
    constexpr double kPriorVariance = 0.48; // (ln 2)^2
    constexpr double kTwoOverRootPi = 1.1283791670955126;
    if (m_trialCount == 0)
        return m_threshold;
    const double prior = std::log(m_threshold / kPointOverSigma);
    double theta = prior;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double scale = std::exp(-theta) * 0.7071067811865476;
        double gradient = -(theta - prior) / kPriorVariance;
        double information = 1 / kPriorVariance;
        for (int i = 0; i < m_trialCount; ++i) {
            const Trial& t = m_trials[static_cast<std::size_t>(i)];
            const double u = t.thresholdCents * scale;
            const double gauss = std::exp(-u * u);
            const double k = 1 / (1 + 0.3275911 * u);
            const double tail
                = k * (0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429))));
            const double p = std::clamp(1 - tail * gauss, 1e-9, 1 - 1e-9);
            const double slope = -kTwoOverRootPi * gauss * u; // dp / dtheta
            gradient += (t.right ? 1 / p : -1 / (1 - p)) * slope;
            information += slope * slope / (p * (1 - p));
        }
        const double step = std::clamp(gradient / information, -1.0, 1.0);
        theta += step;
        // A hundredth in log sigma is a hundredth of a cent at 1 c.
        if (std::fabs(step) < 0.01)
            break;
    }
    return std::clamp(std::exp(theta) * kPointOverSigma, kLowestCents / 2, kHighestCents * 2);
}

double Staircase::startCents() const { return std::clamp(m_threshold * 8, 15.0, 150.0); }

} // namespace exercise
