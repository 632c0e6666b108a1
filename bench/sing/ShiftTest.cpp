// The shift test's tools: a WAV reader and a resampler.
#include "bench/sing/ShiftTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace bench {

namespace {

// Builds the value from little-endian bytes: 80 BB 00 00 gives 48000. The top byte is widened to
// unsigned before its shift, since a byte of 128 or more would reach the sign bit of an int.
std::uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

} // namespace

std::optional<MonoSound> readWavMono(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    // A file that can't be opened leaves no bytes, so it ends here too.
    if (bytes.size() < 12 || std::memcmp(u, "RIFF", 4) != 0 || std::memcmp(u + 8, "WAVE", 4) != 0)
        return std::nullopt;
    int format = 0;
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
    // Walks the chunks, each an eight-byte header (id, then size) and a body; the condition keeps
    // the header within the bytes read.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t size = le32(u + at + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(u + at, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            format = le16(u + body);
            channels = le16(u + body + 2);
            rate = le32(u + body + 4);
            bits = le16(u + body + 14);
            if (format == 0xFFFE && body + 26 <= bytes.size())
                format = le16(u + body + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        } else if (std::memcmp(u + at, "data", 4) == 0) {
            // The format fields are still zero if no "fmt " chunk came before, and the sound is
            // then refused.
            const int width = bits / 8;
            if (channels <= 0 || rate <= 0.0 || width < 1 || width > 4 || (format != 1 && format != 3))
                return std::nullopt;
            // A size running past the end of the file is cut to what is there, and the loop drops
            // an incomplete last frame.
            const std::size_t end = std::min(bytes.size(), body + size);
            const std::size_t frame = static_cast<std::size_t>(channels * width);
            MonoSound sound;
            sound.rateHz = rate;
            for (std::size_t f = body; f + frame <= end; f += frame) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* p = u + f + static_cast<std::size_t>(c * width);
                    double x = 0.0;
                    if (format == 3 && width == 4) {
                        float v = 0.0F;
                        std::memcpy(&v, p, 4);
                        x = v;
                    } else if (width == 1) {
                        // Eight-bit samples are unsigned with silence at 128, so 0 becomes -1.
                        x = (p[0] - 128.0) / 128.0;
                    } else {
                        std::int32_t v = 0;
                        // Packs the bytes against the top of the word, so the sign lands in bit 31
                        // and one divisor serves each width: 16-bit 0x4000 becomes 0x40000000, or
                        // 0.5.
                        for (int b = 0; b < width; ++b)
                            v |= static_cast<std::int32_t>(p[b]) << (8 * (b + 4 - width));
                        x = v / 2147483648.0;
                    }
                    sum += x;
                }
                sound.samples.push_back(static_cast<float>(sum / channels));
            }
            return sound;
        }
        // Bodies are padded to an even length: a size of 5 moves on by 14.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Output sample m is read at source position m * ratio, so ratio 2 turns 48000 samples into 24000,
// an octave higher at the same rate. The ratio must be above zero.
std::vector<float> resampleHigher(const std::vector<float>& samples, double ratio)
{
    constexpr int kHalfTaps = 48;
    // Relative to the source's Nyquist frequency: ratio 2 gives 0.485, which holds down what would
    // otherwise alias.
    const double cutoff = 0.97 * std::min(1.0, 1.0 / ratio);
    const auto count = static_cast<std::size_t>(static_cast<double>(samples.size()) / ratio);
    std::vector<float> out(count, 0.0F);
    for (std::size_t m = 0; m < count; ++m) {
        const double at = static_cast<double>(m) * ratio;
        const auto centre = static_cast<std::ptrdiff_t>(std::floor(at));
        double sum = 0.0;
        for (std::ptrdiff_t n = centre - kHalfTaps + 1; n <= centre + kHalfTaps; ++n) {
            // Positions beyond either end count as silence.
            if (n < 0 || n >= static_cast<std::ptrdiff_t>(samples.size()))
                continue;
            const double x = static_cast<double>(n) - at;
            const double sinc
                = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * cutoff * x);
            // A Blackman window over the taps.
            const double w = (x + kHalfTaps) / (2.0 * kHalfTaps);
            const double blackman
                = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * w) + 0.08 * std::cos(4.0 * std::numbers::pi * w);
            // The cutoff factor keeps the filter's gain near one as the sinc widens.
            sum += samples[static_cast<std::size_t>(n)] * cutoff * sinc * blackman;
        }
        out[m] = static_cast<float>(sum);
    }
    return out;
}

} // namespace bench
