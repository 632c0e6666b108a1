// Measures the sounded frequency of a steady tone in rendered audio, and finds where sound starts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace sound {

/// What measurePitch() found.
struct PitchReading {
    bool valid = false;         ///< false when the buffer is too short or holds no tone
    double frequencyHz = 0.0;   ///< the fundamental: the measured partial's frequency / harmonic
    int harmonic = 1;           ///< which partial was measured (1 = the fundamental itself)
    double amplitude = 0.0;     ///< peak amplitude of that partial (1.0 = full scale sine)
    /// Largest minus smallest frequency, in cents, of the successive estimates along the buffer:
    /// near 0 for a steady tone, large with vibrato, beating layers or a gliding pitch.
    double spreadCents = 0.0;
};

struct PitchMeterOptions {
    int windowSize = 8192;      ///< FFT length, a power of two
    int segments = 4;           ///< successive estimates used for spreadCents
    int maxHarmonic = 8;        ///< partials looked at when the fundamental is weak
    double searchCents = 100.0; ///< how far from the expected frequency a partial is looked for
    /// A fundamental weaker than the strongest partial by more than this is not measured;
    /// the strongest partial is, and divided by its number.
    double weakFundamentalDb = 30.0;
};

/// Frequency of the steady tone in `samples` (mono, at sampleRateHz). expectedHz, when positive,
/// says roughly where the fundamental lies (within options.searchCents); otherwise the strongest
/// peak above 20 Hz is measured. Method: a Hann-windowed FFT peak gives the coarse frequency; the
/// phase advance of that bin between windows refines it, first over a quarter window, then over
/// the whole buffer. On a clean sine of a second or so it is exact to well below 0.001 cent.
PitchReading measurePitch(std::span<const float> samples, double sampleRateHz, double expectedHz = 0.0,
                          const PitchMeterOptions& options = {});

/// The pitch of a whole note as the ear hears it, loud parts counting more: the energy-weighted
/// mean instantaneous frequency of the partial measurePitch() finds. That partial is brought to
/// 0 Hz, smoothed by a Hann window of smoothingFrames (rejecting the other partials), and the
/// phase advances between successive hops are summed weighted by the partial's power: where a
/// beating sample's pitch wobbles, its loud stretches decide, as they do for the ear. spreadCents
/// is that of measurePitch().
PitchReading measureHeardPitch(std::span<const float> samples, double sampleRateHz, double expectedHz,
                               int smoothingFrames = 4096);
/// The same, around a partial already found (by measurePitch() over a part of the note).
PitchReading measureHeardPitch(std::span<const float> samples, double sampleRateHz, const PitchReading& partial,
                               int smoothingFrames = 4096);

/// Index of the first sample whose magnitude reaches threshold, or nothing when none does.
std::optional<std::size_t> findOnset(std::span<const float> samples, float threshold = 1e-3F);

/// Signed distance in cents from referenceHz up to frequencyHz.
double centsBetween(double frequencyHz, double referenceHz);

} // namespace sound
