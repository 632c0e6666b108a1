// The shift test: a recorded or rendered note read, then read again resampled by a known ratio; the change read minus
// the shift cancels what the sample itself does (its tuning, its drift).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct MonoSound {
    double rateHz = 0.0;
    std::vector<float> samples;
};

/// A PCM WAV file (8, 16, 24 or 32-bit integers or 32-bit floats, any number of channels) mixed to
/// mono; nothing when it cannot be read.
std::optional<MonoSound> readWavMono(const std::string& path);

/// samples resampled so that they sound `ratio` times higher (fewer samples): a windowed sinc,
/// low-passed under the new Nyquist band when raising.
std::vector<float> resampleHigher(const std::vector<float>& samples, double ratio);

} // namespace bench
