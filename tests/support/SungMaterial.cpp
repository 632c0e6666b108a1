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

// A voice's period by period variations: jitter in its length, shimmer in its loudness.
struct Roughness {
    double jitter = 0.0; ///< a fraction
    double shimmer = 0.0;
    std::mt19937* random = nullptr;
};

// A harmonic tone whose pitch follows centsAt(t) around hz, unit peak partial. breath, when given,
// receives each sample's place in its period (0 to 1), for a breath pulsing with it.
template <typename CentsAt>
std::vector<double> tone(double hz, int harmonics, bool missingFundamental, std::size_t count, CentsAt centsAt,
                         Roughness rough = {}, std::vector<double>* cyclePlace = nullptr,
                         std::vector<double>* centsSounded = nullptr)
{
    std::vector<double> out(count, 0.0);
    if (centsSounded)
        centsSounded->assign(count, 0.0);
    if (cyclePlace)
        cyclePlace->assign(count, 0.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double phase = 0.0;
    double periodFactor = 1.0;
    double gain = 1.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kRateHz;
        double sum = 0.0;
        for (int k = missingFundamental ? 2 : 1; k <= harmonics; ++k) {
            if (hz * k >= kRateHz / 2.0)
                break;
            sum += std::sin(phase * k) / k;
        }
        out[n] = gain * sum;
        if (cyclePlace)
            (*cyclePlace)[n] = std::fmod(phase, kTwoPi) / kTwoPi;
        const double before = std::floor(phase / kTwoPi);
        const double cents = centsAt(t) - 1200.0 * std::log2(periodFactor);
        if (centsSounded)
            (*centsSounded)[n] = cents;
        phase += kTwoPi * hz * std::exp2(cents / 1200.0) / kRateHz;
        if (rough.random && std::floor(phase / kTwoPi) != before) {
            // A new period: its length and loudness drawn afresh.
            periodFactor = std::max(0.5, 1.0 + rough.jitter * gauss(*rough.random));
            gain = std::max(0.0, 1.0 + rough.shimmer * gauss(*rough.random));
        }
        if (phase > kTwoPi * 1e6)
            phase = std::fmod(phase, kTwoPi);
    }
    return out;
}

// A Schroeder reverberator: four combs in parallel, then two all-passes.
std::vector<double> reverb(const std::vector<double>& dry, double decaySeconds)
{
    std::vector<double> wet(dry.size(), 0.0);
    for (const double delayMs : {29.7, 37.1, 41.1, 43.7}) {
        const auto delay = static_cast<std::size_t>(kRateHz * delayMs / 1000.0);
        const double feedback = std::pow(10.0, -3.0 * delayMs / 1000.0 / decaySeconds);
        std::vector<double> line(dry.size(), 0.0);
        for (std::size_t n = 0; n < dry.size(); ++n) {
            line[n] = dry[n] + (n >= delay ? feedback * line[n - delay] : 0.0);
            wet[n] += line[n] / 4.0;
        }
    }
    for (const double delayMs : {5.0, 1.7}) {
        const auto delay = static_cast<std::size_t>(kRateHz * delayMs / 1000.0);
        constexpr double kGain = 0.7;
        std::vector<double> out(wet.size(), 0.0);
        for (std::size_t n = 0; n < wet.size(); ++n) {
            const double x = n >= delay ? wet[n - delay] : 0.0;
            const double y = n >= delay ? out[n - delay] : 0.0;
            out[n] = -kGain * wet[n] + x + kGain * y;
        }
        wet = std::move(out);
    }
    return wet;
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

    std::mt19937 random(shape.seed * 7919U + 17U);
    std::uniform_real_distribution<double> turn(0.0, kTwoPi);
    const double wanderPhase1 = turn(random);
    const double wanderPhase2 = turn(random);
    const auto centsAt = [&](double t) {
        const double glide = t < attackS ? -80.0 * (1.0 - t / attackS) : 0.0;
        const double wander = shape.wanderCents
                              * (0.7 * std::sin(kTwoPi * shape.wanderHz * t + wanderPhase1)
                                 + 0.3 * std::sin(kTwoPi * 1.7 * shape.wanderHz * t + wanderPhase2));
        return glide + wander + shape.vibratoCents * std::sin(kTwoPi * shape.vibratoHz * t);
    };
    const Roughness rough{shape.jitterPercent / 100.0, shape.shimmerPercent / 100.0,
                          shape.jitterPercent > 0.0 || shape.shimmerPercent > 0.0 ? &random : nullptr};
    std::vector<double> cyclePlace;
    std::vector<double> centsSounded;
    std::vector<double> note = tone(shape.hz, shape.harmonics, shape.missingFundamental, noteFrames, centsAt, rough,
                                    &cyclePlace, &centsSounded);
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
    if (std::isfinite(shape.breathDb)) {
        // Noise brighter than the voice (its first difference), loudest as each period opens.
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::vector<double> breath(noteFrames, 0.0);
        double previous = 0.0;
        for (std::size_t n = 0; n < noteFrames; ++n) {
            const double white = gauss(random);
            breath[n] = (white - previous) * (0.6 + 0.4 * std::cos(kTwoPi * cyclePlace[n]));
            previous = white;
        }
        const double gain
            = noteRms / std::max(1e-12, rms(breath, 0, noteFrames)) * std::pow(10.0, shape.breathDb / 20.0);
        for (std::size_t n = 0; n < noteFrames; ++n) {
            const double fade = n < ramp ? static_cast<double>(n) / static_cast<double>(ramp)
                                : noteFrames - n < ramp
                                    ? static_cast<double>(noteFrames - n) / static_cast<double>(ramp)
                                    : 1.0;
            note[n] += gain * fade * breath[n];
        }
    }

    std::vector<double> mix(total, 0.0);
    for (std::size_t n = 0; n < noteFrames; ++n)
        mix[lead + n] = note[n];
    if (shape.reverbSeconds > 0.0) {
        const std::vector<double> wet = reverb(mix, shape.reverbSeconds);
        const double gain = rms(mix, lead, lead + noteFrames) / std::max(1e-12, rms(wet, lead, lead + noteFrames))
                            * std::pow(10.0, shape.reverbDb / 20.0);
        for (std::size_t n = 0; n < total; ++n)
            mix[n] += gain * wet[n];
    }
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
    out.heldStart = lead + attack;
    double sum = 0.0;
    double jitterSum = 0.0;
    for (std::size_t n = attack; n < noteFrames; ++n) {
        sum += centsSounded[n];
        jitterSum += centsSounded[n] - centsAt(static_cast<double>(n) / kRateHz);
    }
    const auto held = static_cast<double>(std::max<std::size_t>(1, noteFrames - attack));
    out.heldMeanHz = shape.hz * std::exp2(sum / held / 1200.0);
    out.centreHz = shape.hz * std::exp2(jitterSum / held / 1200.0);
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
