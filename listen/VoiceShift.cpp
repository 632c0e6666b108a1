// The singer's voice for a replay, through Rubber Band.
#include "listen/VoiceShift.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Prepares a recorded take for playback. replayOf runs the chain: shiftPitch changes the pitch at
// the take's own rate, resample converts the result to the output rate, and a last pass applies
// gain and fades. Each stage returns a new vector and leaves its input alone. The block size here
// is both the largest block announced to the stretcher and the step of the loops feeding it, so
// the two must stay equal.
constexpr std::size_t kBlockFrames = 4096;
constexpr double kFadeSeconds = 0.005;

std::vector<float> resample(std::span<const float> in, double fromHz, double toHz)
{
    if (in.empty() || fromHz == toHz)
        return {in.begin(), in.end()};
    // 441 samples from 44100 to 48000 Hz become 480. The last one falls at about 440.08, past the
    // final input sample, so the clamped indices below repeat that sample.
    const auto count = static_cast<std::size_t>(std::floor(static_cast<double>(in.size()) * toHz / fromHz));
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double at = static_cast<double>(n) * fromHz / toHz;
        const auto i = static_cast<std::size_t>(at);
        const double f = at - static_cast<double>(i);
        const float a = in[std::min(i, in.size() - 1)];
        const float b = in[std::min(i + 1, in.size() - 1)];
        out[n] = static_cast<float>(a + (b - a) * f);
    }
    return out;
}

} // namespace

std::vector<float> shiftPitch(std::span<const float> samples, double sampleRateHz, double ratio)
{
    // Written as a negation so that a NaN ratio also returns the take unchanged.
    if (samples.empty() || ratio == 1.0 || !(ratio > 0))
        return {samples.begin(), samples.end()};
    using RubberBand::RubberBandStretcher;
    // The R3 engine ("finer") with its formant preservation: the voice stays the singer's
    // rather than sounding larger or smaller.
    RubberBandStretcher stretcher(static_cast<std::size_t>(std::lround(sampleRateHz)), 1,
                                  RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner
                                      | RubberBandStretcher::OptionFormantPreserved
                                      | RubberBandStretcher::OptionPitchHighQuality,
                                  1.0, ratio);
    stretcher.setExpectedInputDuration(samples.size());
    stretcher.setMaxProcessSize(kBlockFrames);
    // Offline mode needs the whole input studied before any of it is processed, hence two passes
    // over the same blocks. The final flag must come with the last block: 9000 samples go in as
    // 4096, 4096 and 808, the third marked final.
    for (std::size_t at = 0; at < samples.size(); at += kBlockFrames) {
        const float* block = samples.data() + at;
        const std::size_t count = std::min(kBlockFrames, samples.size() - at);
        stretcher.study(&block, count, at + count >= samples.size());
    }
    std::vector<float> out;
    out.reserve(samples.size() + kBlockFrames);
    std::vector<float> got(kBlockFrames);
    const auto drain = [&] {
        // available() is 0 when more input is needed and -1 once everything has been read; both
        // end the loop.
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            const auto want = std::min<std::size_t>(static_cast<std::size_t>(available), got.size());
            float* into = got.data();
            const std::size_t n = stretcher.retrieve(&into, want);
            out.insert(out.end(), got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n));
        }
    };
    for (std::size_t at = 0; at < samples.size(); at += kBlockFrames) {
        const float* block = samples.data() + at;
        const std::size_t count = std::min(kBlockFrames, samples.size() - at);
        stretcher.process(&block, count, at + count >= samples.size());
        drain();
    }
    drain();
    return out;
}

std::vector<float> replayOf(std::span<const float> samples, double sampleRateHz, double outputRateHz, double pitchRatio,
                            double peak)
{
    std::vector<float> out = resample(shiftPitch(samples, sampleRateHz, pitchRatio), sampleRateHz, outputRateHz);
    float loudest = 0.0F;
    for (const float x : out)
        loudest = std::max(loudest, std::fabs(x));
    // Measured after shifting and resampling, as both can change the peak: a loudest sample of 0.6
    // with a peak of 0.3 gives a gain of 0.5. A practically silent take is muted, which avoids
    // dividing by zero or raising faint residue.
    const float gain = loudest > 1e-6F ? static_cast<float>(peak) / loudest : 0.0F;
    // Capped at half the length so that the fades never overlap. At 48000 Hz a fade has 240
    // samples; an output of one sample gets none, so nothing is divided by zero.
    const auto fade = std::min(out.size() / 2, static_cast<std::size_t>(kFadeSeconds * outputRateHz));
    for (std::size_t n = 0; n < out.size(); ++n) {
        float g = gain;
        if (n < fade)
            g *= static_cast<float>(n) / static_cast<float>(fade);
        else if (out.size() - n <= fade)
            g *= static_cast<float>(out.size() - n - 1) / static_cast<float>(fade);
        out[n] *= g;
    }
    return out;
}

} // namespace listen
