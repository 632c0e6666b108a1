// The notes of a sung phrase: where each starts and ends, and its pitch, from the whole take.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace listen {

/// One note found in a phrase.
struct PhraseNote {
    std::size_t startSample = 0;
    std::size_t endSample = 0; ///< one past its last sample
    double hz = 0; ///< its pitch, read finely over its held part
    double trackerHz = 0; ///< the tracker's median over the note (coarse)
};

struct PhraseOptions {
    double sampleRateHz = 48000.0;
    int hopFrames = 256;
    int windowFrames = 2048;
    double lowestHz = 60.0;
    double highestHz = 1500.0;
    double silenceDbfs = -50.0; ///< a hop quieter than this is silence
    /// A pitch this far from the note's centre, for changeMs, starts another note (legato).
    double changeCents = 60.0;
    int changeMs = 50;
    /// Silence or sound without a pitch this long ends a note.
    int gapMs = 60;
    /// A dip of the level this deep under the loudest of the dipMs on either side, the pitch held,
    /// is the consonant between a note and the same note sung again.
    double dipDb = 9.0;
    int dipMs = 100;
    /// Two pieces one right after the other whose pitches lie closer than this are one note.
    double sameNoteCents = 50.0;
    /// Notes shorter than this are a slide or a breath, not a note of the phrase.
    int shortestMs = 120;
    /// The pitch is smoothed by a median over this long, so that a vibrato up to ±100 cents at
    /// 4 Hz or faster stays one note.
    int smoothingMs = 260;
    /// Left out of each note's reading: its attack and the move to the next one.
    int attackMs = 70;
    int releaseMs = 40;
};

/// Every pitch a hop of the take gives (0 where none), for a trace of the sung pitch.
struct PitchTrack {
    double hopSeconds = 0;
    std::vector<double> hz;
    std::vector<double> levelDbfs; ///< each hop's level
};

/// The tracker's pitch hop by hop, fed blocks of any size as they arrive (a live trace).
class PitchFollower {
public:
    explicit PitchFollower(const PhraseOptions& options = {});
    ~PitchFollower();
    PitchFollower(const PitchFollower&) = delete;
    PitchFollower& operator=(const PitchFollower&) = delete;
    void feed(std::span<const float> samples);
    const PitchTrack& track() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The notes of `samples` (mono) in order. Pure computation.
std::vector<PhraseNote> FindPhraseNotes(std::span<const float> samples, const PhraseOptions& options = {});
/// The tracker's pitch hop by hop over `samples`.
PitchTrack TrackPitch(std::span<const float> samples, const PhraseOptions& options = {});

} // namespace listen
