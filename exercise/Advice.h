// The advice window's demonstrations: a reference note of 400 Hz with a just or a tempered
// upper note, both held for two seconds.
#pragma once

#include "exercise/Env.h"

class TMidi;

namespace exercise {

class Exercise;

inline constexpr double kAdviceReferenceHz = 400.0;
inline constexpr int kDemonstrationMs = 2000;

enum class Demonstration {
    JustFifth,          ///< 3/2
    TemperedFifth,
    TemperedMajorThird,
    JustMajorThird,     ///< 5/4
    TemperedSeventh,    ///< the tempered minor seventh
    HarmonicSeventh,    ///< 7/4
};

/// The upper note of each demonstration. The just ones are their ratios over 400 Hz; the
/// tempered ones are the decimal values the advice gives, rounded to the hundredth of a hertz:
/// recomputing 400 × 2^(7/12) would send a different pitch bend.
constexpr double upperHz(Demonstration demonstration)
{
    switch (demonstration) {
    case Demonstration::JustFifth: return kAdviceReferenceHz * 3 / 2;
    case Demonstration::TemperedFifth: return 599.32;
    case Demonstration::TemperedMajorThird: return 503.96;
    case Demonstration::JustMajorThird: return kAdviceReferenceHz * 5 / 4;
    case Demonstration::TemperedSeventh: return 712.72;
    case Demonstration::HarmonicSeventh: return kAdviceReferenceHz * 7 / 4;
    }
    return kAdviceReferenceHz;
}

/// Starts the reference note on channel 1 and the upper note on channel 2, blocks for two
/// seconds, then stops both. The listening loop of a question left open is heard no more from
/// then on: its sounding notes end first, else the demonstration's pitch bend would re-tune its
/// upper note and the two would sound together.
void demonstrate(TMidi& midi, const Env& env, Demonstration demonstration, Exercise* listeningLoop = nullptr);

} // namespace exercise
