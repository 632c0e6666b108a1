// The pieces of the results log: its line format, time stamp, byte encoding and line splitting.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>

namespace exercise {

/// First line of a log created by the program.
inline constexpr const char* kResultsLogHeader = "Résultat des tests";

/// The date in the locale's short format, then a space and the time in its long format
/// without any time-zone part; the time is left out when it is 00:00:00 to the second.
/// Digits are always ASCII so that the stamp survives the 8-bit log.
QString ResultsTimeStamp(const QDateTime& when, const QLocale& locale);

/// One summary line: stamp, " Sonavire ", ", Questions: ", the count, then ", Pas de notation"
/// when there is no average (exactly 21) or ", Note: " and ScoreText(average).
QString ResultsLine(const QDateTime& when, const QLocale& locale, std::int32_t questionCount, double average);

/// Windows-1252 bytes: Latin-1, the extras of 0x80..0x9F, '?' for every other character.
QByteArray ToWindows1252(const QString& text);

/// Lines of a file's bytes, split at CR LF, a lone CR or a lone LF; a last line without a
/// line end still counts, an empty text has no line. The bytes are never decoded.
QList<QByteArray> SplitLines(const QByteArray& bytes);

} // namespace exercise
