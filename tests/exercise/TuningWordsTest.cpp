// The words of a comparison: the verdict's sizes and beats, with each interval's article and
// agreement.
#include "exercise/TuningWords.h"
#include "exercise/Intervals.h"

#include <gtest/gtest.h>

using namespace exercise;

// The whole sentence is compared: the size nearer the answer comes first, then the other with its
// side, "sous" or "au-dessus".
TEST(Verdict, ComparesTheAnswerWithThePureAndTheTemperedSize)
{
    struct Case {
        int semitones;
        double answer;
        double pure;
        double tempered;
        const char* text;
    };
    const double pureThird = RatioCents({5, 4});
    // In the second row 401 is 1 c from 400 and 14.69 c above the pure 386.31, hence 1 and 15. An
    // answer 0.2 c off (699.8 against 700) reads "sur", and when both sizes are equal only the
    // pure one is named.
    const Case cases[] = {
        {4, pureThird + 2, pureThird, pureThird + 14, "à 2 c de la tierce pure, 12 c sous la tierce tempérée"},
        {4, 401, pureThird, 400, "à 1 c de la tierce tempérée, 15 c au-dessus de la tierce pure"},
        {4, pureThird, pureThird, 400, "sur la tierce pure, 14 c sous la tierce tempérée"},
        {7, 699.8, RatioCents({3, 2}), 700, "sur la quinte tempérée, 2 c sous la quinte pure"},
        {6, 590, RatioCents({7, 5}), 600, "à 7 c du triton pur, 10 c sous le triton tempéré"},
        {12, 1203, 1200, 1200, "à 3 c de l'octave pure"},
        {0, -4, 0, 0, "à 4 c de l'unisson pur"},
        {10, 975, RatioCents({7, 4}), 1000, "à 6 c de la septième pure, 25 c sous la septième tempérée"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ComparisonText(c.semitones, c.answer, c.pure, c.tempered), QString::fromUtf8(c.text));
    }
}

TEST(Verdict, SaysHowTheAnswerAndTheTargetBeat)
{
    const QLocale french(QLocale::French);
    EXPECT_EQ(BeatText(7, 0.94, 0.6, false, french),
              QStringLiteral("la quinte bat 0,9 fois par seconde ; tempérée elle bat 0,6 fois"));
    // A rate of 0.02 is worded as no beating at all, and the C locale puts a point in 3.2 where
    // French puts a comma.
    EXPECT_EQ(BeatText(6, 0.02, 3.2, false, QLocale::c()),
              QStringLiteral("le triton ne bat pas ; tempéré il bat 3.2 fois"));
    // With the flag true the second clause speaks of the pure interval, not the tempered one.
    EXPECT_EQ(BeatText(4, 2.5, 0.0, true, french),
              QStringLiteral("la tierce bat 2,5 fois par seconde ; pure elle ne bat pas"));
}
