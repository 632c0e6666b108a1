// The pitch standard: the frequency of the A that every note of a tuning is reckoned from.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace exercise {

/// The pitch standard is kept in tenths of a hertz, so that 442.1 is exact and comparisons are too.
inline constexpr int kDefaultA4Tenths = 4400;
inline constexpr int kLowestA4Tenths = 3800;
inline constexpr int kHighestA4Tenths = 4800;
inline constexpr std::array<int, 9> kA4PresetsHz = {392, 415, 430, 432, 435, 440, 442, 443, 466};
/// The MIDI key of the A the pitch standard sets (la3 in French octave numbers).
inline constexpr int kA4Key = 69;

/// "442", "442.5" or "442,5" (spaces around allowed, " Hz" after allowed): the pitch standard
/// in tenths of a hertz; none outside the range or finer than a tenth.
std::optional<int> ParseA4Tenths(QStringView text);
/// "442" or "442,5" (with the locale's separator): no decimal when it is a whole number.
QString A4Text(int tenths, const QLocale& locale);
/// "442.0": the record's and the configuration file's form, a point always.
QString A4FileText(int tenths);
/// The caption of the A search's button: "Recherche du LA 440", "Recherche du LA 442".
QString A4SearchCaption(int tenths, const QLocale& locale);
/// "un diapason de 380 à 480 Hz au dixième près": what a pitch standard must be, for the
/// sentences that refuse one.
QString A4RangeText();

} // namespace exercise
