// Frequency of a steady tone: a Hann-windowed FFT peak refined by the phase advance of its bin.
#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <vector>

namespace sound {

namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// In-place iterative radix-2 FFT; size is a power of two and twiddles holds e^(-2 pi i k / size)
// for k < size / 2.
void fft(std::vector<Complex>& data, const std::vector<Complex>& twiddles)
{
    const std::size_t size = data.size();
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const std::size_t half = length / 2;
        const std::size_t stride = size / length;
        for (std::size_t start = 0; start < size; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex t = data[start + k + half] * twiddles[k * stride];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

// The Hann window and the twiddles of one transform size, computed once per thread: a
// calibration measures thousands of notes of the same size.
struct Tables {
    std::vector<double> window;
    std::vector<Complex> twiddles;
};

const Tables& tablesFor(std::size_t size)
{
    thread_local std::map<std::size_t, Tables> cache;
    Tables& t = cache[size];
    if (t.window.empty()) {
        t.window.resize(size);
        t.twiddles.resize(size / 2);
        for (std::size_t n = 0; n < size; ++n)
            t.window[n] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(size));
        for (std::size_t k = 0; k < size / 2; ++k)
            t.twiddles[k] = std::polar(1.0, -kTwoPi * static_cast<double>(k) / static_cast<double>(size));
    }
    return t;
}

class Analyser {
public:
    Analyser(std::span<const float> samples, std::size_t size) : m_samples(samples), m_tables(tablesFor(size)) {}

    std::vector<Complex> spectrum(std::size_t start) const
    {
        std::vector<Complex> data(m_tables.window.size());
        for (std::size_t n = 0; n < data.size(); ++n)
            data[n] = m_tables.window[n] * static_cast<double>(m_samples[start + n]);
        fft(data, m_tables.twiddles);
        return data;
    }

private:
    std::span<const float> m_samples;
    const Tables& m_tables;
};

double wrapPhase(double phase)
{
    return phase - kTwoPi * std::round(phase / kTwoPi);
}

// The strongest bin within [lowBin, highBin], or 0 when the range is empty.
std::size_t strongestBin(const std::vector<Complex>& bins, double lowBin, double highBin)
{
    const auto first = static_cast<std::size_t>(std::max(2.0, std::ceil(lowBin)));
    const auto last = static_cast<std::size_t>(std::min(static_cast<double>(bins.size() / 2 - 2), std::floor(highBin)));
    std::size_t best = 0;
    double bestMagnitude = -1.0;
    for (std::size_t k = first; k <= last; ++k) {
        const double magnitude = std::abs(bins[k]);
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = k;
        }
    }
    return best;
}

} // namespace

PitchReading measurePitch(std::span<const float> samples, double sampleRateHz, double expectedHz,
                          const PitchMeterOptions& options)
{
    PitchReading reading;
    std::size_t size = static_cast<std::size_t>(std::max(256, options.windowSize));
    while (size > 256 && samples.size() < size + size / 4)
        size /= 2;
    if (samples.size() < size + size / 4 || sampleRateHz <= 0.0)
        return reading;

    const Analyser analyser(samples, size);
    const std::vector<Complex> first = analyser.spectrum(0);
    const double binHz = sampleRateHz / static_cast<double>(size);

    std::size_t peak = 0;
    int harmonic = 1;
    if (expectedHz > 0.0) {
        const double spread = std::pow(2.0, options.searchCents / 1200.0);
        double strongest = 0.0;
        double fundamental = 0.0;
        std::size_t fundamentalBin = 0;
        for (int h = 1; h <= std::max(1, options.maxHarmonic); ++h) {
            const double centre = expectedHz * h / binHz;
            if (centre * spread >= static_cast<double>(size / 2 - 2))
                break;
            const std::size_t k = strongestBin(first, centre / spread, centre * spread);
            if (k == 0)
                continue;
            const double magnitude = std::abs(first[k]);
            if (h == 1) {
                fundamental = magnitude;
                fundamentalBin = k;
            }
            if (magnitude > strongest) {
                strongest = magnitude;
                peak = k;
                harmonic = h;
            }
        }
        if (fundamentalBin != 0 && fundamental >= strongest * std::pow(10.0, -options.weakFundamentalDb / 20.0)) {
            peak = fundamentalBin;
            harmonic = 1;
        }
    } else {
        peak = strongestBin(first, 20.0 / binHz, static_cast<double>(size / 2));
    }
    if (peak == 0)
        return reading;

    const double amplitude = 2.0 * std::abs(first[peak]) / (static_cast<double>(size) / 2.0);
    if (!(amplitude > 1e-7))
        return reading;

    // Coarse position of the peak between bins: a parabola through the log magnitudes.
    const double below = std::log(std::abs(first[peak - 1]) + 1e-300);
    const double centre = std::log(std::abs(first[peak]) + 1e-300);
    const double above = std::log(std::abs(first[peak + 1]) + 1e-300);
    const double curvature = below - 2.0 * centre + above;
    const double offset = curvature < 0.0 ? 0.5 * (below - above) / curvature : 0.0;
    double cyclesPerSample = (static_cast<double>(peak) + std::clamp(offset, -0.5, 0.5)) / static_cast<double>(size);

    // The bin's phase advances by 2 pi f H between windows H samples apart, whatever the window
    // shape does to it. A quarter-window step is unambiguous for the coarse estimate; each
    // later window, further away, is unwrapped with the estimate so far and sharpens it.
    const std::size_t last = samples.size() - size;
    const int segments = std::max(1, options.segments);
    std::vector<std::size_t> starts{0, size / 4};
    for (int j = 1; j <= segments; ++j) {
        const std::size_t start = last * static_cast<std::size_t>(j) / static_cast<std::size_t>(segments);
        if (start > starts.back())
            starts.push_back(start);
    }

    std::vector<double> phases{std::arg(first[peak])};
    for (std::size_t j = 1; j < starts.size(); ++j)
        phases.push_back(std::arg(analyser.spectrum(starts[j])[peak]));

    double totalPhase = 0.0;
    for (std::size_t j = 1; j < starts.size(); ++j) {
        const auto hop = static_cast<double>(starts[j] - starts[j - 1]);
        const double predicted = kTwoPi * cyclesPerSample * hop;
        totalPhase += predicted + wrapPhase(phases[j] - phases[j - 1] - predicted);
        cyclesPerSample = totalPhase / (kTwoPi * static_cast<double>(starts[j]));
    }

    // Steadiness: each window pair after the coarse step on its own.
    double lowest = 0.0;
    double highest = 0.0;
    bool any = false;
    for (std::size_t j = 2; j < starts.size(); ++j) {
        const auto hop = static_cast<double>(starts[j] - starts[j - 1]);
        const double predicted = kTwoPi * cyclesPerSample * hop;
        const double local = (predicted + wrapPhase(phases[j] - phases[j - 1] - predicted)) / (kTwoPi * hop);
        if (local <= 0.0)
            continue;
        lowest = any ? std::min(lowest, local) : local;
        highest = any ? std::max(highest, local) : local;
        any = true;
    }

    if (!(cyclesPerSample > 0.0) || !std::isfinite(cyclesPerSample))
        return reading;
    reading.valid = true;
    reading.frequencyHz = cyclesPerSample * sampleRateHz / harmonic;
    reading.harmonic = harmonic;
    reading.amplitude = amplitude;
    reading.spreadCents = any ? 1200.0 * std::log2(highest / lowest) : 0.0;
    return reading;
}

std::optional<std::size_t> findOnset(std::span<const float> samples, float threshold)
{
    const auto it = std::find_if(samples.begin(), samples.end(),
                                 [threshold](float x) { return std::fabs(x) >= threshold; });
    if (it == samples.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - samples.begin());
}

double centsBetween(double frequencyHz, double referenceHz)
{
    return 1200.0 * std::log2(frequencyHz / referenceHz);
}

PitchReading measureHeardPitch(std::span<const float> samples, double sampleRateHz, double expectedHz,
                               int smoothingFrames)
{
    return measureHeardPitch(samples, sampleRateHz, measurePitch(samples, sampleRateHz, expectedHz), smoothingFrames);
}

PitchReading measureHeardPitch(std::span<const float> samples, double sampleRateHz, const PitchReading& partial,
                               int smoothingFrames)
{
    PitchReading reading = partial;
    const auto length = static_cast<std::size_t>(std::max(smoothingFrames, 64));
    if (!reading.valid || samples.size() < 2 * length)
        return reading;
    const double partialHz = reading.frequencyHz * reading.harmonic;
    // A partial within 20 Hz of the one found turns by less than half a turn between hops.
    const std::size_t hop = length / 8;
    const std::vector<double>& window = tablesFor(length).window;
    // The partial brought to 0 Hz, its phase measured from sample 0: a phasor turned by one
    // sample's step at a time, set exactly again every hop so that rounding never builds up.
    const double step = -kTwoPi * partialHz / sampleRateHz;
    const Complex turn(std::cos(step), std::sin(step));
    std::vector<Complex> shifted(samples.size());
    Complex phasor;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        if (n % hop == 0) {
            const double phase = step * static_cast<double>(n);
            phasor = Complex(std::cos(phase), std::sin(phase));
        }
        shifted[n] = static_cast<double>(samples[n]) * phasor;
        phasor *= turn;
    }
    // Its smoothed value at each hop.
    std::vector<Complex> base;
    for (std::size_t start = 0; start + length <= samples.size(); start += hop) {
        Complex sum;
        for (std::size_t n = 0; n < length; ++n)
            sum += window[n] * shifted[start + n];
        base.push_back(sum);
    }
    Complex advance;
    for (std::size_t k = 1; k < base.size(); ++k)
        advance += base[k] * std::conj(base[k - 1]);
    if (std::abs(advance) == 0.0)
        return reading;
    const double offsetHz = std::arg(advance) / kTwoPi * sampleRateHz / static_cast<double>(hop);
    reading.frequencyHz = (partialHz + offsetHz) / reading.harmonic;
    return reading;
}

} // namespace sound
