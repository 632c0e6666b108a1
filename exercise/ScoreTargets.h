// Where each note of a part belongs: pure against the harmony sounding with it, or in the musician's temperament.
#pragma once

#include "exercise/Score.h"
#include "exercise/Tuning.h"

#include <QString>

#include <optional>
#include <vector>

namespace exercise {

/// How a part's targets are chosen.
enum class TargetMode {
    /// "Intonation juste": each note pure against the root of the chord the other parts sound
    /// with it, or, alone, against the key's tonic (5-limit ratios); the first note at the
    /// pitch standard in equal temperament, every other note placed from it.
    Just,
    /// The temperament chosen in "Accord", at its pitch standard.
    Temperament,
};

/// The 5-limit ratio of an interval of `semitones` (0..11) above a root: 16/15, 9/8, 6/5, 5/4,
/// 4/3, 45/32, 3/2, 8/5, 5/3, 9/5, 15/8.
Ratio FiveLimitRatio(int semitones);

/// The chord a set of pitch classes makes: its root (the pitch class), or none when they make
/// no triad or seventh chord (a bare interval: its lowest note then stands as the root).
struct Harmony {
    int rootPitchClass = -1;
    QString chordName; ///< "do majeur", "la mineur", "sol 7", empty for a bare interval
};
/// `pitchClasses` as sounded, the lowest key's first (the bass breaks ties between roots).
Harmony NameHarmony(const std::vector<int>& keys);

/// One note of the part to sing with its target and why.
struct NoteTarget {
    ScoreNote note; ///< as written, moved by the voice's octave
    double targetHz = 0;
    /// What the note is tuned against: the root of the harmony or the tonic (its frequency at
    /// the octave below or at the note), none for the first note and in a temperament.
    double referenceHz = 0;
    int semitonesAboveReference = 0; ///< 0..11
    /// "tierce pure de do", "quinte pure de sol, la tonique", "première note : tempérée, LA 440 Hz".
    QString reason;
};

struct TargetOptions {
    TargetMode mode = TargetMode::Just;
    Tuning tuning; ///< its pitch standard serves both modes; its temperament the second
    int octaveShift = 0; ///< the voice sings the part this many octaves up (down when negative)
};

/// The targets of the line of `score.parts[part]`, in order.
std::vector<NoteTarget> PartTargets(const Score& score, std::size_t part, const TargetOptions& options);

/// The targets of every part's line, `sung` as PartTargets gives it and the others (the
/// accompaniment, at their written octave) placed on the same tuning: in just intonation each
/// pure against its own harmony, the whole moved alike.
std::vector<std::vector<NoteTarget>> AllPartTargets(const Score& score, std::size_t sung, const TargetOptions& options);

/// The French name of an interval of `semitones` (0..11) said pure: "tierce pure", "quinte pure",
/// "unisson pur".
QString PureIntervalName(int semitones);

} // namespace exercise
