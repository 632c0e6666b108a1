// The musician's tuning: pitch standard, temperament, the intervals and chords they make on each
// note, the beats of their coinciding partials and the fine adjustment steps.
#pragma once

#include "exercise/Scala.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace exercise {

// ---- Pitch standard ----------------------------------------------------------------------

/// The pitch standard is kept in tenths of a hertz, so that 442.1 is exact and comparisons are too.
inline constexpr int kDefaultA4Tenths = 4400;
inline constexpr int kLowestA4Tenths = 3800;
inline constexpr int kHighestA4Tenths = 4800;
inline constexpr std::array<int, 9> kA4PresetsHz = {392, 415, 430, 432, 435, 440, 442, 443, 466};
inline constexpr int kA4Key = 69;

/// "442", "442.5" or "442,5" (spaces around allowed, " Hz" after allowed): the pitch standard
/// in tenths of a hertz; none outside 380..480 Hz or finer than a tenth.
std::optional<int> ParseA4Tenths(QStringView text);
/// "442" or "442,5" (with the locale's separator): no decimal when it is a whole number.
QString A4Text(int tenths, const QLocale& locale);
/// "442.0": the record's and the configuration file's form, a point always.
QString A4FileText(int tenths);
/// The caption of the A search's button: "Recherche du LA 440", "Recherche du LA 442".
QString A4SearchCaption(int tenths, const QLocale& locale);

// ---- Temperaments ------------------------------------------------------------------------

enum class TemperamentId {
    Equal,
    Just, ///< tempered reference notes, just intervals above them ("harmoniques")
    Pythagorean,
    QuarterCommaMeantone,
    SixthCommaMeantone,
    WerckmeisterIII,
    KirnbergerIII,
    Vallotti,
    Young,
    Scala, ///< a Scala file
};

struct BuiltInTemperament {
    TemperamentId id;
    const char* key; ///< the name on the command line, in the configuration and in the record
    const char* label; ///< what the window shows, UTF-8
    /// Each pitch class from C to B in cents above C.
    std::array<double, 12> centsFromC;
};

/// The nine built-in temperaments, in the order the window lists them.
const std::array<BuiltInTemperament, 9>& BuiltInTemperaments();
/// The temperament of this key (letter case ignored), or none.
const BuiltInTemperament* FindTemperament(QStringView key);

/// A pitch standard with a temperament: the frequency of every key the exercise sounds.
class Tuning {
public:
    /// A4 = 440 Hz, equal temperament: the exercise as it always was.
    Tuning();
    static Tuning builtIn(TemperamentId id, int a4Tenths);
    /// A Scala scale, with its mapping or, when none, degree 0 on C and the A above at A4.
    /// Refused, with a French sentence, when a key the exercise uses gets no pitch or one no
    /// instrument plays.
    static ScalaRead<Tuning> scala(const ScalaScale& scale, const std::optional<KeyboardMapping>& mapping, int a4Tenths,
                                   const QString& fileName);
    /// Reads FILE.scl and, when there is one beside it, FILE.kbm.
    static ScalaRead<Tuning> loadScala(const QString& sclPath, int a4Tenths);
    /// The same temperament at another pitch standard (a Scala file is read again from memory).
    Tuning withA4(int a4Tenths) const;

    int a4Tenths() const { return m_a4Tenths; }
    double a4Hz() const { return m_a4Tenths / 10.0; }
    TemperamentId temperament() const { return m_id; }
    /// A4 = 440 Hz in equal temperament or with today's just intervals above tempered notes:
    /// the exercise computes its notes exactly as it always has.
    bool legacyPitches() const;
    /// A4 = 440 Hz, equal temperament.
    bool isDefault() const { return m_a4Tenths == kDefaultA4Tenths && m_id == TemperamentId::Equal; }
    bool justAboveReference() const { return m_id == TemperamentId::Just; }

    /// "egal", "werckmeister3", or "scala:FILE.scl" (commas and line ends made '_').
    QString recordName() const;
    /// "Werckmeister III", "Scala : FILE.scl (description)".
    QString label() const;
    /// For a Scala tuning, the path it was read from.
    QString scalaPath() const { return m_scalaPath; }

    /// The frequency of a MIDI key; 0 for a key a Scala mapping leaves without a pitch.
    double keyHz(int key) const;
    /// The key whose frequency is nearest to `hz` (in cents).
    int nearestKey(double hz) const;
    /// The upper note `semitones` keys above a reference at `baseHz`, as the temperament makes
    /// that interval on the reference's key (the nearest key when the reference lies between).
    double upperHz(double baseHz, int semitones) const;

private:
    TemperamentId m_id = TemperamentId::Equal;
    int m_a4Tenths = kDefaultA4Tenths;
    std::array<double, 12> m_centsFromC{};
    std::shared_ptr<const ScalaScale> m_scale;
    std::optional<KeyboardMapping> m_mapping;
    QString m_scalaPath;
    QString m_scalaName;
};

/// A temperament by its name (a built-in key, letter case ignored) or a Scala file (a path
/// ending in .scl), at this pitch standard; refused with a French sentence.
ScalaRead<Tuning> TuningFromName(const QString& nameOrFile, int a4Tenths);
/// What the window shows for a temperament's record name: "Werckmeister III", "Scala : x.scl".
QString TemperamentLabel(const QString& recordName);
/// "LA 442 Hz, Werckmeister III": a world as the progress window and the verdict name it.
QString WorldText(int a4Tenths, const QString& recordName, const QLocale& locale);

/// The keys the exercise may sound: references, the intervals above them and the chords.
inline constexpr int kLowestExerciseKey = 48;
inline constexpr int kHighestExerciseKey = 84;

// ---- Intervals: names, pure sizes, the verdict's comparison, beats -------------------------

/// Pure ratio upper/lower of each interval by semitones: 5-limit, with 7/5 for the tritone and
/// the natural seventh 7/4 that a dominant seventh chord is tuned to.
struct Ratio {
    int upper;
    int lower;
};
Ratio PureRatio(int semitones);
/// The ratios of "harmoniques" (17/16, 11/8, 13/8 and 7/4 where PureRatio has other ones).
Ratio HarmonicRatio(int semitones);
double RatioCents(Ratio ratio);

/// "à 2 c de la tierce pure, 12 c sous la tierce tempérée": which of the two sizes the answer was
/// closest to, then where it lay from the other; one part only when the two sizes round alike.
QString ComparisonText(int semitones, double answerCents, double pureCents, double temperedCents);

/// The beat rate per second of the partials of the two notes that coincide in `ratio`.
double BeatRate(double lowerHz, double upperHz, Ratio ratio);
/// "la quinte bat 0,9 fois par seconde ; tempérée elle bat 0,6 fois"; `targetIsPure` names the
/// target "pure" (it then beats not at all) instead of "tempérée".
QString BeatText(int semitones, double answerBeats, double targetBeats, bool targetIsPure, const QLocale& locale);
/// The tuner's exercise: "la quinte bat 0,9 fois par seconde ; il fallait 0,6 fois, étroite".
QString BeatGoalText(int semitones, double answerBeats, double goalBeats, bool wide, const QLocale& locale);
/// The upper note above `lowerHz` that beats `beatsPerSecond` against it in `ratio`: above the
/// pure interval when `wide`, below when not.
double UpperHzForBeats(double lowerHz, Ratio ratio, double beatsPerSecond, bool wide);

// ---- Chords --------------------------------------------------------------------------------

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

// ---- Fine steps ------------------------------------------------------------------------------

/// The adjustment buttons' steps in cents when fine steps are on, from "---"/"+++" to "-"/"+".
inline constexpr std::array<double, 3> kFineStepsCents = {10.0, 2.0, 0.5};

/// `hz` moved by `cents`.
double MovedByCents(double hz, double cents);

} // namespace exercise
