// The pitch standard: read, written and shown.
#include "exercise/PitchStandard.h"

namespace exercise {

// Converts the pitch standard between text and whole tenths of a hertz. Reading works on digits
// alone, so no rounding enters before the range test, and the display forms are built back from
// the same integer; the range sentence reuses the display form with French separators.
std::optional<int> ParseA4Tenths(QStringView text)
{
    QString plain = text.trimmed().toString();
    if (plain.endsWith(QStringLiteral("hz"), Qt::CaseInsensitive))
        plain = plain.chopped(2).trimmed();
    plain.replace(u',', u'.');
    const qsizetype point = plain.indexOf(u'.');
    const QString whole = point < 0 ? plain : plain.first(point);
    const QString fraction = point < 0 ? QString() : plain.sliced(point + 1);
    // At most three digits before the point keep the product below far from overflow; "442." and
    // "442.55" are refused here.
    if (whole.isEmpty() || whole.size() > 3 || fraction.size() > 1 || (point >= 0 && fraction.isEmpty()))
        return std::nullopt;
    for (const QChar c : whole + fraction)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // "442,5" gives 442 * 10 + 5 = 4425; "442" has no fraction and gives 4420.
    const int tenths = whole.toInt() * 10 + (fraction.isEmpty() ? 0 : fraction.toInt());
    if (tenths < kLowestA4Tenths || tenths > kHighestA4Tenths)
        return std::nullopt;
    return tenths;
}

QString A4Text(int tenths, const QLocale& locale)
{
    if (tenths % 10 == 0)
        return QString::number(tenths / 10);
    return locale.toString(tenths / 10.0, 'f', 1);
}

QString A4FileText(int tenths) { return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10); }

QString A4SearchCaption(int tenths, const QLocale& locale)
{
    return QStringLiteral("Recherche du LA ") + A4Text(tenths, locale);
}

QString A4RangeText()
{
    const QLocale french(QLocale::French);
    return QStringLiteral("un diapason de %1 à %2 Hz au dixième près")
        .arg(A4Text(kLowestA4Tenths, french), A4Text(kHighestA4Tenths, french));
}

} // namespace exercise
