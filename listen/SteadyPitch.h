// The first steady pitch of a sung or played note, found in blocks of samples as they arrive.
#pragma once

#include "listen/Level.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace listen {

/// Why no pitch was given.
enum class Rejection {
    None, ///< a steady note was found
    Silence, ///< nothing above the silence level before the time ran out
    Noise, ///< sound, but mostly without a pitch
    Unsteady, ///< a pitch, but never steady for long enough
    /// A note was heard, but every partial of it lies on a partial of the reference sounding
    /// with it (a unison, an octave or a twelfth above it, in tune): it cannot be told apart.
    Masked,
    /// A steady note was heard, under the lowest pitch judged (its pitch in heardHz).
    TooLow,
    /// A steady note was heard, over the highest pitch judged (its pitch in heardHz).
    TooHigh,
};

struct SteadyPitchOptions {
    double sampleRateHz = 48000.0;
    int hopFrames = 256; ///< samples per tracker step
    int windowFrames = 2048; ///< the tracker's window: the lowest pitch has two periods in it
    /// The range judged: a steady note outside it, by more than half a semitone, is said too low
    /// or too high. (The tracker's window holds two periods of 47 Hz.)
    double lowestHz = 55.0;
    double highestHz = 2000.0;
    double silenceDbfs = -50.0; ///< a hop quieter than this is silence
    int attackMs = 150; ///< skipped after the sound starts
    int steadyMs = 250; ///< how long a pitch must hold before the note counts as found
    /// Largest spread, peak to peak, of the tracker's readings over steadyMs for a steady
    /// note: a ±30-cent vibrato spreads over 60 cents. A wider vibrato (a trained voice's, up to
    /// ±100 cents at 3.5 to 9 Hz) is found steady over whole cycles of it.
    double steadyCents = 90.0;
    /// Readings further than this from the note's centre end it (after endMs of them); for a
    /// wider vibrato, further than 40 cents past its half swing.
    double leaveCents = 70.0;
    int endMs = 40;
    int longestMs = 2000; ///< a note held longer is read over its first longestMs
    int giveUpMs = 8000; ///< no steady note this long after reset: rejected
    /// A reference note sounding at the same time (simultaneous mode), 0 when none. Its
    /// partials (every whole multiple of it up to referenceTopHz) are notched out of what is
    /// analysed; the level meter and the clipping still see the input as it is.
    double referenceHz = 0.0;
    /// Half the width of each notch, in cents, where it takes 3 dB: the synthesizer's reference
    /// stays within a cent of its pitch, and a partial of the user's note this close to one of
    /// the reference's says nothing reliable about it.
    double referenceNotchCents = 20.0;
    double referenceTopHz = 8000.0;
    double clipLevel = 0.999;
    /// The tracker reads every loud hop, also while no note is held. By default, until a note is
    /// found, it reads every other hop and the ones between only beside a hop with a pitch: the
    /// same results, for about half the work on a room's noise.
    bool readEveryHop = false;
};

/// A note's result holds every hop's reading from this long before the part read.
inline constexpr double kTraceLeadSeconds = 0.5;

/// One reading of the tracker, for a picture of the note.
struct TracePoint {
    std::size_t sample = 0; ///< where the reading belongs (the middle of the tracker's window), from reset
    double hz = 0.0; ///< 0: no pitch heard there
    double levelDbfs = -120.0;
    friend bool operator==(const TracePoint&, const TracePoint&) = default;
};

/// What the detector found.
struct SteadyPitchResult {
    Rejection rejection = Rejection::Unsteady;
    double frequencyHz = 0.0; ///< the note's pitch, vibrato averaged over whole cycles
    double trackerHz = 0.0; ///< the tracker's median over the steady part (coarse)
    double spreadCents = 0.0; ///< peak-to-peak spread of the tracker over the steady part
    int vibratoCycles = 0; ///< whole cycles the reading was averaged over (0: none seen)
    double vibratoHz = 0.0; ///< their rate (0: none)
    /// The note was read over its whole held part with every instant counting the same (a pitch
    /// that wanders slowly); false for a steady note (read as the ear hears it) or a vibrato read
    /// over whole cycles.
    bool wholeHeldPart = false;
    /// The pitch heard when a steady note lay outside the range (TooLow, TooHigh); 0 otherwise.
    double heardHz = 0.0;
    bool octaveCorrected = false; ///< the tracker's octave was corrected by the partials
    bool clipped = false; ///< a sample of the note reached the clipping level
    std::size_t steadyStart = 0; ///< first sample of the part read, counted from reset
    std::size_t steadyEnd = 0; ///< one past its last sample
    std::size_t decidedAt = 0; ///< samples fed when the result was decided
    /// The tracker's readings from reset to the decision, in the octave of the note read (octave
    /// slips folded back): steadyStart to steadyEnd is the part read. Hops left unread while no note
    /// was held stay at 0 Hz, but for kTraceLeadSeconds before the part read.
    std::vector<TracePoint> trace;
    friend bool operator==(const SteadyPitchResult&, const SteadyPitchResult&) = default;
};

/// Fed blocks of mono samples of any size; decides once, then ignores further input until
/// reset(). Pure computation: no I/O, no clock; time is counted in samples fed.
class SteadyPitchDetector {
public:
    explicit SteadyPitchDetector(const SteadyPitchOptions& options = {});
    ~SteadyPitchDetector();
    SteadyPitchDetector(const SteadyPitchDetector&) = delete;
    SteadyPitchDetector& operator=(const SteadyPitchDetector&) = delete;

    /// Forgets everything heard: a new note is awaited. What was learned of a reference
    /// sounding along (its notches' state, its level) is kept: it goes on sounding.
    void reset();
    /// Analyses the block; true once the result is decided (and from then on).
    bool feed(std::span<const float> samples);
    bool done() const;
    const SteadyPitchResult& result() const;
    /// The level of the last block fed.
    Level level() const;
    /// The tracker's readings since reset, one a hop, as they came (octave slips not folded).
    /// While no note is held a hop may be left unread (0 Hz): it is read when the next hop has a
    /// pitch, when a decision needs it, or kTraceLeadSeconds before a note found.
    std::span<const TracePoint> trace() const;
    /// The same for a live picture: only the readings within the range judged (0 Hz elsewhere),
    /// and no level.
    std::span<const TracePoint> liveTrace() const;
    const SteadyPitchOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace listen
