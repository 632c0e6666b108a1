// The centre of a vibrato read over whole cycles: where its cycles start, and a partial's mean frequency between two
// instants by its phase advance.
#pragma once

#include <optional>
#include <span>

namespace listen {

/// One reading of the tracker: where it belongs (in samples) and its pitch in cents.
struct TimedCents {
    double at = 0.0;
    double cents = 0.0;
};

/// Whole cycles of a vibrato, from the first upward crossing of its centre to the last.
struct WholeCycles {
    double first = 0.0; ///< sample
    double last = 0.0;
    int cycles = 0;
    double cycleSamples = 0.0; ///< the median cycle's length
};

/// The upward crossings of the readings' mean (the readings smoothed over three): the crossings at
/// the ends out of step with the median cycle (an attack glide's end, a release's start) are
/// dropped, and so are those within reach of the ends of [from, to) (a window of that half-width
/// centred on each must stay inside). Nothing when fewer than two crossings span minSpan samples.
std::optional<WholeCycles> findWholeCycles(std::span<const TimedCents> readings, double from, double to, double reach,
                                           double minSpan);

/// The mean pitch, from sample t1 to sample t2 of audio, of the partial near hz: the partial
/// brought to 0 Hz and smoothed by a Hann window of `smoothing` samples, its phase followed every
/// `hop` samples, the frequency of each step averaged in cents, so that every instant counts the
/// same. 0 when a window would reach outside the
/// audio. The partial may stray from hz by less than rateHz / (2 hop) and must stay within the
/// window's main lobe (2 rateHz / smoothing).
double phaseMeanHz(std::span<const float> audio, double rateHz, double hz, double t1, double t2, int smoothing,
                   int hop = 256);

} // namespace listen
