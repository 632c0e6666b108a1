// The pitch standard: read within its range only, written and shown.
#include "exercise/PitchStandard.h"

#include <gtest/gtest.h>

using namespace exercise;

TEST(PitchStandard, ReadsTenthsWithinRangeOnly)
{
    struct Case {
        const char* text;
        // Empty means that the text is refused.
        std::optional<int> tenths;
    };
    // A comma or a point is accepted, as are spaces and the unit. A second decimal, a point with
    // no digit after it, a sign or an exponent is refused. "4400" is refused too: the text is in
    // hertz, the result in tenths.
    const Case cases[] = {
        {"440", 4400},   {"442.5", 4425}, {"442,5", 4425}, {" 415 Hz", 4150}, {"380", 3800},
        {"480.0", 4800}, {"379.9", {}},   {"480.1", {}},   {"442.25", {}},    {"442.", {}},
        {"", {}},        {"quatre", {}},  {"-440", {}},    {"4e2", {}},       {"4400", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseA4Tenths(QString::fromUtf8(c.text)), c.tenths);
    }
    // The shown text drops a zero decimal and follows the locale; the file text keeps one decimal
    // and a point.
    EXPECT_EQ(A4Text(4420, QLocale(QLocale::French)), QStringLiteral("442"));
    EXPECT_EQ(A4Text(4153, QLocale(QLocale::French)), QStringLiteral("415,3"));
    EXPECT_EQ(A4FileText(4153), QStringLiteral("415.3"));
    EXPECT_EQ(A4FileText(4400), QStringLiteral("440.0"));
}

TEST(PitchStandard, TheRangeIsSaidAsItIs)
{
    EXPECT_EQ(A4RangeText(), QStringLiteral("un diapason de 380 à 480 Hz au dixième près"));
    // Reading both limits back proves that they belong to the range.
    EXPECT_TRUE(ParseA4Tenths(A4Text(kLowestA4Tenths, QLocale(QLocale::French))));
    EXPECT_TRUE(ParseA4Tenths(A4Text(kHighestA4Tenths, QLocale(QLocale::French))));
    EXPECT_EQ(ParseA4Tenths(A4FileText(kDefaultA4Tenths)), kDefaultA4Tenths);
}
