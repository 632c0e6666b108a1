// The pitch of the part of a note found steady: its octave chosen by the partials, then read finely.
#include "listen/NoteReading.h"

#include "listen/OctaveGuard.h"
#include "listen/VibratoCycles.h"
#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace listen {

namespace {

// The longest smoothing of a partial's phase, in samples.
constexpr double kWidestSmoothing = 4096.0;
// A fine reading further than this from the tracker's is the meter losing the partial: the
// tracker's stays.
constexpr double kFineReachCents = 50.0;

double amplitudeAt(std::span<const float> part, double rateHz, double hz)
{
    if (hz < 20.0 || hz > rateHz / 2.2)
        return 0.0;
    sound::PitchMeterOptions narrow;
    narrow.segments = 1;
    narrow.maxHarmonic = 1;
    // At least a bin and a half either side: a low note's 30 cents hold no bin at all.
    const double binHz = rateHz / narrow.windowSize;
    narrow.searchCents = std::max(30.0, 1200.0 * std::log2(1.0 + 1.5 * binHz / hz));
    const sound::PitchReading r = sound::measurePitch(part, rateHz, hz, narrow);
    return r.valid ? r.amplitude : 0.0;
}

// A note an octave above a reference that sounds with it makes one period of the reference's:
// the tracker finds the reference, which sounds weaker than the note. Otherwise the partials
// decide (chooseOctave), from two octaves under the tracker to two over it, down to an octave
// under the range judged: a tone outside the range is said so rather than read an octave into it.
double guardOctave(std::span<const float> part, double hz, double widthCents, const NoteReadingOptions& options)
{
    if (options.referenceHz > 0.0 && std::fabs(1200.0 * std::log2(hz / options.referenceHz)) < 30.0
        && amplitudeAt(part, options.rateHz, 2.0 * hz) > 3.0 * amplitudeAt(part, options.rateHz, hz))
        return 2.0 * hz;
    OctaveGuardOptions guard;
    guard.rateHz = options.rateHz;
    guard.lowestHz = options.lowestHz / 2.0;
    guard.highestHz = options.rateHz * 0.4;
    guard.referenceHz = options.referenceHz;
    guard.widthCents = widthCents;
    return chooseOctave(part, hz, guard);
}

// The smoothing of a partial's phase, and the step it is followed by. Steady, the longest lets
// the least noise through. Moving, as short as the partials' spacing allows (the main lobe half
// as wide as the spacing): the swing of a vibrato must stay well inside the lobe, or a
// reverberant room's echoes, spread over the whole swing, take the phase over wherever the
// partial nears the lobe's edge (measured: a +-100 c vibrato at 784 Hz with reverb read 5 to 35
// cents flat with 1024 samples, within 5 cents with 256). Each step moves the phase by under a
// quarter turn, and is at most a quarter of the window, so that no turn is missed between them.
std::pair<int, int> phaseSmoothing(double rateHz, double spacingHz, double partialHz, double halfSwingCents,
                                   bool steady)
{
    double smoothing
        = steady ? kWidestSmoothing
                 : std::clamp(std::exp2(std::ceil(std::log2(4.0 * rateHz / spacingHz))), 256.0, kWidestSmoothing);
    const double swingHz = partialHz * (std::exp2(halfSwingCents / 1200.0) - 1.0);
    while (smoothing > 256.0 && 2.0 * rateHz / smoothing < 1.5 * swingHz)
        smoothing /= 2.0;
    int hop = std::min(256, static_cast<int>(smoothing) / 4);
    while (hop > 32 && hop * swingHz > rateHz / 4.0)
        hop /= 2;
    return {static_cast<int>(smoothing), hop};
}

} // namespace

NoteReading readNote(std::span<const float> audio, std::size_t begin, std::size_t end, double first, double last,
                     double trackerHz, double spreadCents, Motion motion, const NoteReadingOptions& options)
{
    NoteReading reading;
    const std::span<const float> part = audio.subspan(begin, end - begin);
    const double halfSwing = spreadCents / 2.0;
    const double hz = guardOctave(part, trackerHz, std::min(150.0, halfSwing + 30.0), options);
    reading.octaveHz = hz;
    reading.hz = hz;
    // The partial is followed around the tracker's centre, not around wherever the vibrato stood
    // in the meter's first window: off-centre, the smoothing would pull the reading towards that
    // point.
    sound::PitchReading partial = sound::measurePitch(part, options.rateHz, hz);
    if (partial.valid)
        partial.frequencyHz = hz;
    const double partialHz = hz * partial.harmonic;
    const auto [smoothing, step] = phaseSmoothing(options.rateHz, hz, partialHz, halfSwing, motion == Motion::Steady);
    const sound::PitchReading fine = sound::measureHeardPitch(part, options.rateHz, partial, smoothing);
    if (fine.valid && std::fabs(sound::centsBetween(fine.frequencyHz, hz)) < kFineReachCents)
        reading.hz = fine.frequencyHz;
    // Over whole vibrato cycles, or over the whole held part of a wandering note, the partial's
    // phase: every instant counts the same. Weighted by power, a note that swells or fades would
    // lean towards where it was loud.
    if (motion == Motion::Steady || !partial.valid)
        return reading;
    double t1 = first;
    double t2 = last;
    // The windows stay inside the part: what came before it is the attack.
    if (motion == Motion::Wandering && t2 - t1 - smoothing >= 0.1 * options.rateHz) {
        t1 += smoothing / 2.0;
        t2 -= smoothing / 2.0;
    }
    const double whole = phaseMeanHz(audio, options.rateHz, partialHz, t1, t2, smoothing, step);
    if (whole > 0.0 && std::fabs(sound::centsBetween(whole / partial.harmonic, hz)) < kFineReachCents) {
        reading.hz = whole / partial.harmonic;
        reading.wholeHeldPart = motion == Motion::Wandering;
    }
    return reading;
}

} // namespace listen
