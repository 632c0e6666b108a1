// Scala tuning files: the scale (.scl) and its keyboard mapping (.kbm), read by our own reader.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace exercise {

/// A scale as a .scl file gives it: degree 0 is 1/1 and is not listed; the last listed pitch is
/// the period (the formal octave) after which the pattern repeats.
struct ScalaScale {
    QString description;
    std::vector<double> cents; ///< degrees 1..n, in cents above degree 0; never empty
    /// The pitch of any degree, negative ones included: whole periods plus a pitch of the list.
    double degreeCents(long long degree) const;
};

/// A keyboard mapping as a .kbm file gives it.
struct KeyboardMapping {
    int size = 0; ///< keys in one repeat of the pattern; 0: every key the next degree
    int firstKey = 0; ///< keys below are not retuned (they have no pitch here)
    int lastKey = 127;
    int middleKey = 60; ///< the key of the mapping's first entry, degree 0 when it is mapped so
    int referenceKey = 69;
    double referenceHz = 440.0;
    int octaveDegree = 0; ///< the degree that one repeat of the pattern moves by
    std::vector<int> degrees; ///< one per key of the pattern, -1 for a key left unmapped ('x')
};

/// What reading a file gave: the value, or a French sentence that says what is wrong and where.
template <typename T>
struct ScalaRead {
    std::optional<T> value;
    QString error;
};

/// Files larger than this are refused before being read.
inline constexpr qsizetype kMaxScalaFileBytes = 1 << 20;
/// Scales with more notes than this are refused.
inline constexpr int kMaxScalaNotes = 4096;

/// Reads the bytes of a .scl file. `fileName` only names the file in the error.
ScalaRead<ScalaScale> ParseScl(const QByteArray& bytes, const QString& fileName);
/// Reads the bytes of a .kbm file.
ScalaRead<KeyboardMapping> ParseKbm(const QByteArray& bytes, const QString& fileName);

/// The mapping used when a scale comes without one: a key a degree, degree 0 on middle C (60),
/// the A above (69) at `a4Hz`.
KeyboardMapping DefaultMapping(double a4Hz);

/// The frequency of a MIDI key under the scale and the mapping; none for a key the mapping
/// leaves without a pitch.
std::optional<double> ScalaKeyHz(const ScalaScale& scale, const KeyboardMapping& mapping, int key);

} // namespace exercise
