// The centre of a vibrato read over whole cycles.
#include "listen/VibratoCycles.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace listen {

namespace {

// Finds the centre of a vibrato in two stages, each on its own input. findWholeCycles works on the
// tracker's coarse readings: it marks where the smoothed pitch rises through its mean, drops marks
// that don't fit, and gives the instants between which whole cycles lie. phaseMeanHz works on the
// audio between two such instants and turns a partial's phase advance into a mean pitch. The
// median helper needs at least one value; for an even number it returns the upper of the two
// middle ones.
double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

std::optional<WholeCycles> findWholeCycles(std::span<const TimedCents> readings, double from, double to, double reach,
                                           double minSpan)
{
    const std::size_t count = readings.size();
    if (count < 5)
        return std::nullopt;
    double mean = 0.0;
    for (const TimedCents& r : readings)
        mean += r.cents;
    mean /= static_cast<double>(count);
    std::vector<double> smooth(count);
    // The end readings have one neighbour, so they average two values rather than three.
    // Subtracting the mean makes a crossing of the centre a change of sign.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t a = i == 0 ? 0 : i - 1;
        const std::size_t b = std::min(count - 1, i + 1);
        double sum = 0.0;
        for (std::size_t j = a; j <= b; ++j)
            sum += readings[j].cents;
        smooth[i] = sum / static_cast<double>(b - a + 1) - mean;
    }
    std::vector<double> crossings;
    for (std::size_t i = 1; i < count; ++i) {
        if (smooth[i - 1] < 0.0 && smooth[i] >= 0.0) {
            // Interpolated between the two readings: from -3 to 1 cents the fraction is 3/4, so
            // readings 256 samples apart put the crossing 192 samples after the earlier one.
            const double fraction = -smooth[i - 1] / (smooth[i] - smooth[i - 1]);
            crossings.push_back(readings[i - 1].at + fraction * (readings[i].at - readings[i - 1].at));
        }
    }
    double cycle = 0.0;
    if (crossings.size() >= 2) {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < crossings.size(); ++i)
            gaps.push_back(crossings[i] - crossings[i - 1]);
        cycle = median(gaps);
    }
    if (crossings.size() >= 3) {
        // With a median cycle of 8000 samples, an end gap outside 6800 to 9200 loses its outer
        // crossing. The median is not recomputed while trimming, and two crossings are left at
        // least.
        const auto outOfStep = [cycle](double gap) { return std::fabs(gap - cycle) > 0.15 * cycle; };
        while (crossings.size() >= 3 && outOfStep(crossings[1] - crossings[0]))
            crossings.erase(crossings.begin());
        while (crossings.size() >= 3 && outOfStep(crossings.back() - crossings[crossings.size() - 2]))
            crossings.pop_back();
    }
    // Times ascend, so this too only shortens the ends and the cycles left stay contiguous.
    std::erase_if(crossings, [&](double t) { return t - reach < from || t + reach > to; });
    if (crossings.size() < 2 || crossings.back() - crossings.front() < minSpan)
        return std::nullopt;
    WholeCycles whole;
    whole.first = crossings.front();
    whole.last = crossings.back();
    whole.cycles = static_cast<int>(crossings.size()) - 1;
    whole.cycleSamples = (whole.last - whole.first) / whole.cycles;
    return whole;
}

double phaseMeanHz(std::span<const float> audio, double rateHz, double hz, double t1, double t2, int smoothing, int hop)
{
    const double half = smoothing / 2.0;
    // These bounds keep every window inside the audio, since its first sample is rounded to a
    // whole index below.
    if (smoothing < 2 || hop < 1 || t1 - half < 0.0 || t2 + half > static_cast<double>(audio.size()) || t2 <= t1)
        return 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rateHz;
    std::vector<double> window(static_cast<std::size_t>(smoothing));
    for (int n = 0; n < smoothing; ++n)
        window[static_cast<std::size_t>(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 0.5) / smoothing);
    const std::complex<double> step = std::polar(1.0, -w);
    const auto baseband = [&](double centre) {
        const auto from = static_cast<std::ptrdiff_t>(std::lround(centre - half));
        // Demodulated against the samples' own time, so that every window's phase lines up.
        std::complex<double> turn = std::polar(1.0, -w * static_cast<double>(from));
        std::complex<double> sum;
        for (int n = 0; n < smoothing; ++n) {
            sum += window[static_cast<std::size_t>(n)] * static_cast<double>(audio[static_cast<std::size_t>(from + n)])
                   * turn;
            turn *= step;
        }
        return sum;
    };
    // Every step counts the same, in cents: in hertz a vibrato of +-100 cents averages 1.4 cents
    // sharp. (Weighted by the partial's power, the echoes of a reverberant room pull it further.)
    const double span = t2 - t1;
    // Rounded up so that no step exceeds a hop: a span of 1000 with a hop of 256 gives 4 steps of
    // 250.
    const int steps = std::max(1, static_cast<int>(std::ceil(span / hop)));
    const double stepSamples = static_cast<double>(std::lround(t2 - half) - std::lround(t1 - half)) / steps;
    double cents = 0.0;
    int counted = 0;
    std::complex<double> previous = baseband(t1);
    for (int i = 1; i <= steps; ++i) {
        const std::complex<double> z = baseband(t1 + span * i / steps);
        // A partial exactly at hz shows no phase advance. The angle is known only within half a
        // turn, which limits the deviation: about 94 Hz at 48000 Hz and 256 samples.
        const double stepHz = hz + std::arg(z * std::conj(previous)) / (2.0 * std::numbers::pi) * rateHz / stepSamples;
        previous = z;
        // The logarithm needs a positive frequency; the negated test also skips NaN.
        if (!(stepHz > 0.0))
            continue;
        cents += std::log2(stepHz / hz);
        ++counted;
    }
    return counted > 0 ? hz * std::exp2(cents / counted) : 0.0;
}

} // namespace listen
