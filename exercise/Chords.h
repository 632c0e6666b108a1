// Chords held around the note the user tunes: their notes in a tuning, the note an interval is
// in each, and their names.
#pragma once

#include "exercise/Tuning.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace exercise {

enum class ChordKind { Major, Minor, DominantSeventh };
enum class ChordRole { Third, Fifth, Seventh };

struct ChordNote {
    int channel = 0; ///< 1-based
    double hz = 0;
};

/// A chord on a root key with one note for the user to tune: the root on channel 1, the tuned
/// note on channel 2, the other notes on channels 3 and 4.
struct ChordQuestion {
    std::vector<ChordNote> steady; ///< the root first
    int semitones = 0; ///< of the tuned note above the root
    double targetHz = 0;
    double pureCents = 0; ///< the tuned note's just size above the root inside this chord
    double temperedCents = 0; ///< its size in the temperament on this root
};

/// None for a seventh asked of a triad.
std::optional<ChordQuestion> MakeChord(const Tuning& tuning, int rootKey, ChordKind kind, ChordRole role);
/// The note of the chord an interval above its root is: the major third (4) of a major or
/// dominant seventh chord, the minor third (3) of a minor one, the fifth (7), the seventh (10)
/// of a dominant seventh; none for an interval the chord does not hold.
std::optional<ChordRole> ChordRoleOf(ChordKind kind, int semitones);
/// "accord majeur", "accord mineur", "accord de septième de dominante".
QString ChordName(ChordKind kind);
/// "majeur", "mineur", "septieme": the configuration file's names.
const char* ChordKey(ChordKind kind);
std::optional<ChordKind> FindChord(QStringView key);

} // namespace exercise
