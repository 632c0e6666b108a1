// The musician's tuning: a pitch standard with a temperament (a built-in one or a Scala file),
// the frequency it gives each key and each interval, and the fine adjustment steps.
#pragma once

#include "exercise/Intervals.h"
#include "exercise/PitchStandard.h"
#include "exercise/Scala.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace exercise {

// ---- Temperaments ------------------------------------------------------------------------

/// The name of equal temperament on the command line, in the configuration and in the record:
/// the temperament of the exercise as defined, and of every record row older than the column.
inline constexpr const char* kEqualTemperamentKey = "egal";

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
    /// The target `semitones` above a reference at `baseHz`, as both exercises sound it: the
    /// "harmoniques" ratio when `harmonic` or in the just world, else the interval this tuning
    /// makes there (computed exactly as the exercise always has at A4 = 440 Hz, equal).
    double targetHz(double baseHz, int semitones, bool harmonic) const;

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

/// A reference note in this tuning: with `tempered` references one of its keys from A3 (twelve,
/// register 2) or from C3 (twenty-four, otherwise). At A4 = 440 Hz in equal temperament or the
/// just world, and for references outside the tempered system, the exercise's own draw (see
/// Intervals.h). One draw of the generator.
double DrawReferenceHz(RandomGenerator& random, std::int32_t ambitus, bool tempered, const Tuning& tuning);

// ---- Fine steps ------------------------------------------------------------------------------

/// The adjustment buttons' steps in cents when fine steps are on, from "---"/"+++" to "-"/"+".
inline constexpr std::array<double, 3> kFineStepsCents = {10.0, 2.0, 0.5};

/// `hz` moved by `cents`.
double MovedByCents(double hz, double cents);

} // namespace exercise
