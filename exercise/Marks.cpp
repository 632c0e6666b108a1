// Marks and the short texts of marks and averages.
#include "exercise/Marks.h"

#include <cmath>

namespace exercise {

namespace {

// The score texts never show more than this many characters.
constexpr qsizetype kScoreTextLength = 5;

QString withSeparator(QString text, const QLocale& locale)
{
    text.replace(u'.', locale.decimalPoint());
    return text;
}

} // namespace

QString ScoreText(double value, const QLocale& locale)
{
    QString text;
    if (value > 0 && value < 1e-4) {
        // Below the plain range of the general format, which would switch to an exponent:
        // still written in plain digits, 15 significant ones at most.
        const int exponent = static_cast<int>(std::floor(std::log10(value)));
        text = QString::number(value, 'f', 14 - exponent);
        while (text.endsWith(u'0'))
            text.chop(1);
    } else {
        text = QString::number(value, 'g', 15);
    }
    return withSeparator(text, locale).left(kScoreTextLength);
}

double MarkForCents(std::int32_t cents)
{
    const double mark = 20.0 - 0.25 * cents;
    return mark < 0 ? 0 : mark;
}

} // namespace exercise
