// The program-wide exercise variables: settings, counters, the four frequencies, marks, random order.
#pragma once

#include "exercise/Chords.h"

#include <array>
#include <cstdint>

namespace exercise {

inline constexpr std::int32_t kNoAverage = 21;   ///< Average == 21 means no mark yet
inline constexpr std::int32_t kEmptySlot = 100;  ///< an empty slot of RandomOrder
inline constexpr std::int32_t kA440Search = 14;  ///< IntervalIndex during the A-440 search
/// The question kinds past the thirteen intervals (kind 1..13: the unison to the octave), as
/// the buttons start them and the answer record keeps them.
inline constexpr std::int32_t kRandomQuestion = 14; ///< a random interval
inline constexpr std::int32_t kA440Question = 15; ///< the search for the A

/// One instance for the whole run, all zero at start; nothing of it is saved.
struct ExerciseState {
    bool QuestionOpen = false;
    std::int32_t IntervalIndex = 0;
    std::int32_t QuestionCount = 0;
    std::int32_t Ambitus = 0;
    bool TemperedBase = false;
    bool HarmonicIntervals = false;
    bool Simultaneous = false;
    bool TimerPhase = false;
    /// Slots 1..40; index 0 is unused so that slot numbers read as they are.
    std::array<std::int32_t, 41> RandomOrder{};
    std::int32_t RandomPos = 0;
    double BaseFreq = 0;
    double TargetFreq = 0;
    double CurrentFreq = 0;
    double SoundingFreq = 0;
    double CentsError = 0;
    std::int32_t LastCents = 0;
    double Mark = 0;
    double Average = 0;
    double MarkSum = 0;
    /// The kind 1..15 the open (or last) question was started with, for the answer record.
    std::int32_t QuestionKind = 0;
    /// Whether that question's target was a just ratio.
    bool HarmonicTarget = false;
    /// The instrument 1..128 last chosen for both exercise channels.
    std::int32_t Program = 1;
    /// The musician's pitch standard and temperament; A4 = 440 Hz in equal temperament unless
    /// chosen otherwise.
    Tuning World;
    /// The adjustment buttons move by 10, 2 and 0.5 cents instead of 25, 5 and 1 Hz.
    bool FineSteps = false;
    /// The chord a question's reference note carries when the interval asked is one of its notes.
    std::optional<ChordKind> Chord;
    /// The open (or last) question's other chord notes, on channels 3 and 4; 0: none.
    std::array<double, 2> ChordHz{};
    /// The tuner's exercise: above 0, an interval's target is the one whose coinciding partials
    /// beat this many times a second, wider than pure when BeatsWide, narrower when not.
    double BeatsPerSecond = 0;
    bool BeatsWide = false;
};

} // namespace exercise
