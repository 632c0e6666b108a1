// The octave of a note chosen by its partials.
#include "listen/OctaveGuard.h"

#include "listen/Aubio.h"
#include "listen/ReferenceNotches.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace listen {

namespace {

constexpr int kFftSize = 8192;
// At most this many windows are averaged: a long note says no more about its partials.
constexpr int kMostWindows = 16;
// A candidate stands when its odd multiples carry this share of the energy at its multiples.
constexpr double kOddShare = 0.05;
// Under the tracker's reading, two odd multiples each carrying this share at least.
constexpr double kOddBandShare = 0.01;
// A band this close to a reference's partial lies in its notch.
constexpr double kNotchedCents = 30.0;

// The power spectrum of part, averaged over Hann windows.
std::vector<double> powerSpectrum(std::span<const float> part)
{
    std::vector<double> power(kFftSize / 2 + 1, 0.0);
    const aubio::Owned<aubio_fft_t> fft(new_aubio_fft(kFftSize));
    const aubio::Owned<fvec_t> in(new_fvec(kFftSize));
    const aubio::Owned<cvec_t> out(new_cvec(kFftSize));
    if (!fft || !in || !out || part.empty())
        return power;
    const std::size_t size = part.size();
    const int windows = size <= kFftSize ? 1 : std::min(kMostWindows, static_cast<int>(2 * size / kFftSize));
    smpl_t* data = fvec_get_data(in.get());
    for (int w = 0; w < windows; ++w) {
        const std::size_t from
            = windows == 1 ? 0
                           : static_cast<std::size_t>(w) * (size - kFftSize) / static_cast<std::size_t>(windows - 1);
        for (int n = 0; n < kFftSize; ++n) {
            const std::size_t at = from + static_cast<std::size_t>(n);
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 0.5) / kFftSize);
            data[n] = at < size ? static_cast<smpl_t>(hann * part[at]) : 0.0F;
        }
        aubio_fft_do(fft.get(), in.get(), out.get());
        const smpl_t* norm = cvec_norm_get_data(out.get());
        for (int k = 0; k <= kFftSize / 2; ++k)
            power[static_cast<std::size_t>(k)] += static_cast<double>(norm[k]) * norm[k];
    }
    return power;
}

class Partials {
public:
    Partials(std::span<const float> part, const OctaveGuardOptions& options)
        : m_power(powerSpectrum(part)),
          m_options(options),
          m_binHz(options.rateHz / kFftSize)
    {
        const auto from = static_cast<std::size_t>(std::ceil(20.0 / m_binHz));
        const auto to = std::min(m_power.size() - 1, static_cast<std::size_t>(0.45 * options.rateHz / m_binHz));
        for (std::size_t k = from; k <= to; ++k)
            m_total += m_power[k];
    }

    // The energy in the band around multiple m of c, the band kept clear of c's neighbouring
    // multiples; nothing when it lies in a reference's notch or past the spectrum.
    std::optional<double> band(double c, int m) const
    {
        const double hz = c * m;
        if (hz >= m_options.rateHz * 0.45)
            return std::nullopt;
        if (onReferencePartial(hz, m_options.referenceHz, kNotchedCents + m_options.widthCents))
            return std::nullopt;
        const double neighbour = 1200.0 * std::log2((m + 1.0) / m);
        const double halfCents = std::min(m_options.widthCents, 0.45 * neighbour);
        double low = hz * std::exp2(-halfCents / 1200.0);
        double high = hz * std::exp2(halfCents / 1200.0);
        // At least a bin and a half either side: a Hann window's main lobe.
        low = std::min(low, hz - 1.5 * m_binHz);
        high = std::max(high, hz + 1.5 * m_binHz);
        const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(low / m_binHz)));
        const auto last = std::min(m_power.size() - 1, static_cast<std::size_t>(std::floor(high / m_binHz)));
        double sum = 0.0;
        for (std::size_t k = first; k <= last; ++k)
            sum += m_power[k];
        return sum;
    }

    // Whether c stands as the note's pitch; nothing when none of its odd multiples can be heard.
    // Shares are of the whole spectrum's energy: a band in a reference's notch says nothing, and
    // what is left of the note there still counts in the whole.
    std::optional<bool> stands(double c, bool belowTracker) const
    {
        double odd = 0.0;
        const double all = m_total;
        int oddKnown = 0;
        std::vector<double> oddBands;
        for (int m = 1; m <= 5; m += 2) {
            const std::optional<double> e = band(c, m);
            if (!e)
                continue;
            odd += *e;
            ++oddKnown;
            oddBands.push_back(*e);
        }
        if (oddKnown == 0 || !(all > 0.0))
            return std::nullopt;
        if (odd < kOddShare * all)
            return false;
        if (!belowTracker)
            return true;
        const auto strong
            = std::count_if(oddBands.begin(), oddBands.end(), [&](double e) { return e >= kOddBandShare * all; });
        return strong >= 2 || (oddKnown == 1 && strong == 1);
    }

private:
    std::vector<double> m_power;
    const OctaveGuardOptions& m_options;
    double m_binHz;
    double m_total = 0.0;
};

} // namespace

double chooseOctave(std::span<const float> part, double trackerHz, const OctaveGuardOptions& options)
{
    if (!(trackerHz > 0.0) || part.empty())
        return trackerHz;
    const Partials partials(part, options);
    for (int octave = -2; octave <= 2; ++octave) {
        const double c = trackerHz * std::exp2(octave);
        if (c < options.lowestHz * 0.97 || c > options.highestHz * 1.03)
            continue;
        const std::optional<bool> standing = partials.stands(c, octave < 0);
        if (!standing) {
            if (octave == 0)
                return trackerHz;
            continue;
        }
        if (*standing)
            return c;
    }
    return trackerHz;
}

} // namespace listen
