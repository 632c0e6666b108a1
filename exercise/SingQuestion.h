// The singing exercise's question and the verdict on a note: shared by the exercise, its takes and its picture.
#pragma once

#include <QString>

#include <cstdint>

namespace exercise {

/// How a sung note is judged against its target.
struct SungVerdict {
    /// Signed, positive when sharp; with the octave free, against the target moved by whole
    /// octaves to the sung note's nearest.
    double deviationCents = 0;
    std::int32_t roundedCents = 0; ///< whole cents off, as the main exercise counts them
    std::int32_t octaves = 0; ///< whole octaves between the sung note and the target
    double mark = 0; ///< out of 20, by the main exercise's rule
    QString text; ///< "Vous êtes N cents trop haut" and the like
};

struct SingQuestion {
    std::int32_t intervalIndex = 0; ///< semitones above the reference, 0..12
    double referenceHz = 0;
    double targetHz = 0;
    bool justTarget = false;
    bool referenceHeld = false; ///< as the reference was last played for it
};

} // namespace exercise
