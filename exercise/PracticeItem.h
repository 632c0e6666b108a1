// What the daily practice works on: one interval in one tuning, register, playing mode and
// exercise, read from a row of the answer record, and its name as the learner reads it.
#pragma once

#include "exercise/AnswerHistory.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace exercise {

/// Where the reference note lies, by octave around the pitch standard's A: below the A an octave
/// under it ("grave"), up to the A ("médium"), above ("aigu"). Each boundary sits a quarter tone
/// under its A so that whole-number references a few Hz off still fall on the side of their note.
enum class Register { Grave, Medium, Aigu };

/// What is practised: one interval in one tuning, register, playing mode and exercise.
struct PracticeItem {
    std::int32_t interval = 0; ///< semitones, 0 (unison) to 12 (octave)
    bool harmonic = false; ///< a just ratio ("harmonique") or the temperament's interval
    QString temperament = QStringLiteral("egal"); ///< the record's temperament name; equal unless it says otherwise
    double a4Hz = 440; ///< the pitch standard
    Register reg = Register::Medium;
    bool simultaneous = false;
    bool singing = false; ///< the singing exercise ("chant") rather than listening ("ecoute")

    bool operator==(const PracticeItem&) const = default;
};

struct PracticeItemHash {
    std::size_t operator()(const PracticeItem& item) const;
};

/// The register of a reference note under the pitch standard `a4Hz`.
Register RegisterOf(double referenceHz, double a4Hz = 440);

/// The item a row answered; none for the search of the A (no interval) or a name that is no
/// interval. Rows written before the pitch standard, the temperament and the singing exercise
/// were recorded read as 440 Hz, equal temperament and listening.
std::optional<PracticeItem> ItemOf(const AnswerRow& row);

/// "grave", "médium", "aigu".
QString RegisterName(Register reg);
/// "quinte juste" for 7: the interval's name as its question button gives it.
QString PracticeIntervalName(std::int32_t interval);

/// "quinte juste, médium, notes successives", then the tuning when it is not the default, named
/// as the rest of the program names it ("LA 442 Hz, Scala : ptolemee.scl"), and the exercise.
QString ItemLabel(const PracticeItem& item);

} // namespace exercise
