// Notes as a singer or player would give them, made in the test.
#include "tests/support/SungMaterial.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace material {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::size_t frames(int ms) { return static_cast<std::size_t>(kRateHz * ms / 1000.0); }

// A harmonic tone whose pitch follows centsAt(t) around hz, unit peak partial.
template <typename CentsAt>
std::vector<double> tone(double hz, int harmonics, bool missingFundamental, std::size_t count, CentsAt centsAt)
{
    std::vector<double> out(count, 0.0);
    double phase = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kRateHz;
        double sum = 0.0;
        for (int k = missingFundamental ? 2 : 1; k <= harmonics; ++k) {
            if (hz * k >= kRateHz / 2.0)
                break;
            sum += std::sin(phase * k) / k;
        }
        out[n] = sum;
        phase += kTwoPi * hz * std::exp2(centsAt(t) / 1200.0) / kRateHz;
        if (phase > kTwoPi * 1e6)
            phase = std::fmod(phase, kTwoPi);
    }
    return out;
}

double rms(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += x[n] * x[n];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

} // namespace

Note makeNote(const NoteShape& shape)
{
    const std::size_t lead = frames(shape.leadMs);
    const std::size_t attack = frames(shape.attackMs);
    const std::size_t steady = frames(shape.steadyMs);
    const std::size_t tail = frames(shape.tailMs);
    const std::size_t noteFrames = attack + steady;
    const std::size_t total = lead + noteFrames + tail;
    const double attackS = shape.attackMs / 1000.0;

    std::vector<double> note = tone(shape.hz, shape.harmonics, shape.missingFundamental, noteFrames, [&](double t) {
        const double glide = t < attackS ? -80.0 * (1.0 - t / attackS) : 0.0;
        return glide + shape.vibratoCents * std::sin(kTwoPi * shape.vibratoHz * t);
    });
    // 20 ms rise and fall: no click that a tracker could take for a pitch.
    const std::size_t ramp = frames(20);
    for (std::size_t n = 0; n < noteFrames; ++n) {
        double gain = 1.0;
        if (n < ramp)
            gain = static_cast<double>(n) / static_cast<double>(ramp);
        if (noteFrames - n < ramp)
            gain = static_cast<double>(noteFrames - n) / static_cast<double>(ramp);
        note[n] *= gain;
    }
    double largest = 0.0;
    for (const double x : note)
        largest = std::max(largest, std::fabs(x));
    const double scale = largest > 0.0 ? shape.peak / largest : 0.0;
    for (double& x : note)
        x *= scale;
    const double noteRms = rms(note, attack, noteFrames);

    std::vector<double> mix(total, 0.0);
    for (std::size_t n = 0; n < noteFrames; ++n)
        mix[lead + n] = note[n];
    if (shape.referenceHz > 0.0) {
        std::vector<double> reference = tone(shape.referenceHz, 6, false, total, [](double) { return 0.0; });
        const double gain
            = noteRms / std::max(1e-12, rms(reference, 0, total)) * std::pow(10.0, shape.referenceDb / 20.0);
        for (std::size_t n = 0; n < total; ++n)
            mix[n] += gain * reference[n];
    }
    if (std::isfinite(shape.snrDb)) {
        std::mt19937 random(shape.seed);
        std::normal_distribution<double> gauss(0.0, noteRms * std::pow(10.0, -shape.snrDb / 20.0));
        for (double& x : mix)
            x += gauss(random);
    }
    Note out;
    out.samples.resize(total);
    for (std::size_t n = 0; n < total; ++n)
        out.samples[n] = static_cast<float>(std::clamp(mix[n] * shape.clipGain, -1.0, 1.0));
    out.steadyEnd = lead + noteFrames;
    return out;
}

std::vector<float> makeNoise(double rmsDbfs, int durationMs, std::uint32_t seed)
{
    std::vector<float> out(frames(durationMs), 0.0F);
    if (rmsDbfs <= -200.0)
        return out;
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, std::pow(10.0, rmsDbfs / 20.0));
    for (float& x : out)
        x = static_cast<float>(std::clamp(gauss(random), -1.0, 1.0));
    return out;
}

void mixInto(std::vector<float>& dst, const std::vector<float>& src, std::size_t offset, double gain)
{
    if (dst.size() < offset + src.size())
        dst.resize(offset + src.size(), 0.0F);
    for (std::size_t n = 0; n < src.size(); ++n)
        dst[offset + n] += static_cast<float>(gain * src[n]);
}

} // namespace material
