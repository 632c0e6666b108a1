// Marks and the short texts of marks and averages.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace exercise {

/// Short text of a mark or an average: general number format, the locale's decimal
/// separator, cut (never rounded) to five characters.
QString ScoreText(double value, const QLocale& locale);

/// The mark of an answer that is this many whole cents off: 20 less a quarter point per cent,
/// never below 0.
double MarkForCents(std::int32_t cents);

} // namespace exercise
