// The musician's tuning: temperaments against their published values, the interval a
// temperament makes on each note, the fine steps.
#include "exercise/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace exercise;

namespace {

double cents(double upper, double lower) { return 1200.0 * std::log2(upper / lower); }

} // namespace

// Each temperament's twelve notes in cents above C, as published, rounded to a thousandth of a
// cent. Where each row comes from (the Scala archive of the Huygens-Fokker Foundation,
// https://www.huygens-fokker.org/docs/scales.zip, file by file):
// - Pythagorean: pyth_12.scl, "12-tone Pythagorean scale": 2187/2048 9/8 32/27 81/64 4/3 729/512
//   3/2 6561/4096 27/16 16/9 243/128 (pure fifths from E flat to G sharp).
// - Quarter-comma meantone: meanquar.scl, "1/4-comma meantone scale. Pietro Aaron's temperament
//   (1523)": 76.049 193.15686 310.26471 5/4 503.42157 579.47057 696.57843 25/16 889.73529
//   1006.84314 1082.89214.
// - Sixth-comma meantone: Ross W. Duffin, "Why I hate Vallotti (or is it Young?)", fig. 2 (to a
//   tenth of a cent: 0 88.6 196.7 304.9 393.5 501.6 590.2 698.4 787 895.1 1003.3 1091.9, the
//   wolf between G sharp and E flat); the thousandths are those of eleven fifths 1/6 syntonic
//   comma narrow.
// - Werckmeister III: werck3.scl (ratios 256/243, 64/81*2^(1/2), 32/27, 256/243*2^(1/4), ...;
//   the same cents in Kyle Gann's table as quoted by the hmt library's Music.Theory.Tuning.Gann).
// - Kirnberger III: kirnberger.scl, "Kirnberger's well-temperament, also called Kirnberger III,
//   letter to Forkel 1779": 256/243 193.15686 32/27 5/4 4/3 45/32 696.57843 128/81 889.73529
//   16/9 15/8.
// - Vallotti: vallotti.scl, "Vallotti & Young scale (Vallotti version) also known as
//   Tartini-Vallotti (1754)".
// - Young's second temperament: young.scl, "Thomas Young well temperament (1807), also Luigi
//   Malerbi nr.2 (1794)", which is Vallotti's moved up a fifth (Wikipedia, "Vallotti
//   temperament": "a shifted version of Young's second temperament"). The archive's young2.scl
//   ("no.2 (1799)": 94.135 196.09 ... 500 ... 1092.18) is another table, not this one.
TEST(Temperaments, TwelveNotesMatchPublishedValues)
{
    struct Case {
        TemperamentId id;
        std::array<double, 12> cents;
    };
    const Case cases[] = {
        {TemperamentId::Equal, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}},
        {TemperamentId::Just, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}},
        {TemperamentId::Pythagorean,
         {0, 113.685, 203.910, 294.135, 407.820, 498.045, 611.730, 701.955, 815.640, 905.865, 996.090, 1109.775}},
        {TemperamentId::QuarterCommaMeantone,
         {0, 76.049, 193.157, 310.265, 386.314, 503.422, 579.471, 696.578, 772.627, 889.735, 1006.843, 1082.892}},
        {TemperamentId::SixthCommaMeantone,
         {0, 88.594, 196.741, 304.888, 393.482, 501.629, 590.224, 698.371, 786.965, 895.112, 1003.259, 1091.853}},
        {TemperamentId::WerckmeisterIII,
         {0, 90.225, 192.180, 294.135, 390.225, 498.045, 588.270, 696.090, 792.180, 888.270, 996.090, 1092.180}},
        {TemperamentId::KirnbergerIII,
         {0, 90.225, 193.157, 294.135, 386.314, 498.045, 590.224, 696.578, 792.180, 889.735, 996.090, 1088.269}},
        {TemperamentId::Vallotti,
         {0, 94.135, 196.090, 298.045, 392.180, 501.955, 592.180, 698.045, 796.090, 894.135, 1000.000, 1090.225}},
        {TemperamentId::Young,
         {0, 90.225, 196.090, 294.135, 392.180, 498.045, 588.270, 698.045, 792.180, 894.135, 996.090, 1090.225}},
    };
    ASSERT_EQ(std::size(cases), BuiltInTemperaments().size());
    for (const Case& c : cases) {
        const Tuning tuning = Tuning::builtIn(c.id, kDefaultA4Tenths);
        SCOPED_TRACE(tuning.recordName().toStdString());
        const double c4 = tuning.keyHz(60);
        for (int pc = 0; pc < 12; ++pc) {
            SCOPED_TRACE(pc);
            EXPECT_NEAR(cents(tuning.keyHz(60 + pc), c4), c.cents[static_cast<std::size_t>(pc)], 0.0006);
            // Octaves are pure in every temperament.
            EXPECT_NEAR(tuning.keyHz(48 + pc) * 2, tuning.keyHz(60 + pc), 1e-9);
        }
        EXPECT_EQ(FindTemperament(tuning.recordName()), &BuiltInTemperaments()[static_cast<std::size_t>(&c - cases)]);
    }
}

TEST(Temperaments, TheAOfEveryWorldIsThePitchStandard)
{
    for (const BuiltInTemperament& t : BuiltInTemperaments()) {
        for (const int tenths : {3800, 4150, 4400, 4421, 4800}) {
            SCOPED_TRACE(std::string(t.key) + " " + std::to_string(tenths));
            const Tuning tuning = Tuning::builtIn(t.id, tenths);
            EXPECT_DOUBLE_EQ(tuning.keyHz(kA4Key), tenths / 10.0);
            EXPECT_DOUBLE_EQ(tuning.keyHz(57), tenths / 20.0);
            EXPECT_EQ(tuning.nearestKey(tuning.keyHz(61)), 61);
        }
    }
    EXPECT_TRUE(Tuning().isDefault());
    EXPECT_TRUE(Tuning().legacyPitches());
    EXPECT_TRUE(Tuning::builtIn(TemperamentId::Just, 4400).legacyPitches());
    EXPECT_FALSE(Tuning::builtIn(TemperamentId::Equal, 4420).legacyPitches());
    EXPECT_FALSE(Tuning::builtIn(TemperamentId::Vallotti, 4400).legacyPitches());
}

// A meantone major third is nearly pure on C and a wolf on G sharp; each world's interval is
// the one its temperament makes on the reference's own key.
TEST(Temperaments, TheTargetIsTheIntervalOnThatReferenceNote)
{
    struct Case {
        const char* what;
        TemperamentId id;
        int tenths;
        int rootKey;
        int semitones;
        double expectedCents;
    };
    const Case cases[] = {
        {"meantone third on C, pure", TemperamentId::QuarterCommaMeantone, 4400, 60, 4, 386.314},
        {"meantone third on G sharp, a wolf", TemperamentId::QuarterCommaMeantone, 4400, 68, 4, 427.373},
        {"meantone fifth G sharp-E flat, the wolf", TemperamentId::QuarterCommaMeantone, 4150, 68, 7, 737.637},
        {"Pythagorean fifth on C, pure", TemperamentId::Pythagorean, 4400, 60, 7, 701.955},
        {"Pythagorean third on C", TemperamentId::Pythagorean, 4430, 60, 4, 407.820},
        {"Werckmeister third on C", TemperamentId::WerckmeisterIII, 4150, 60, 4, 390.225},
        {"Werckmeister third on F sharp", TemperamentId::WerckmeisterIII, 4150, 66, 4, 407.820},
        {"Kirnberger third on C, pure", TemperamentId::KirnbergerIII, 4400, 60, 4, 386.314},
        {"Vallotti fifth on B, pure", TemperamentId::Vallotti, 4400, 59, 7, 701.955},
        {"Young fifth on C, narrowed", TemperamentId::Young, 4400, 60, 7, 698.045},
        {"equal fifth at 442", TemperamentId::Equal, 4420, 62, 7, 700.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tuning tuning = Tuning::builtIn(c.id, c.tenths);
        const double base = tuning.keyHz(c.rootKey);
        EXPECT_NEAR(cents(tuning.upperHz(base, c.semitones), base), c.expectedCents, 0.001);
        EXPECT_EQ(tuning.upperHz(base, c.semitones), tuning.keyHz(c.rootKey + c.semitones));
    }
    // A reference between the notes takes the interval of the nearest key.
    const Tuning meantone = Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4400);
    EXPECT_NEAR(cents(meantone.upperHz(meantone.keyHz(68) * 1.004, 4), meantone.keyHz(68) * 1.004), 427.373, 0.001);
    // Just intervals above the reference are today's "harmoniques".
    const Tuning just = Tuning::builtIn(TemperamentId::Just, 4150);
    EXPECT_DOUBLE_EQ(just.upperHz(300.0, 1), 300.0 * 17 / 16);
    EXPECT_DOUBLE_EQ(just.upperHz(300.0, 7), 450.0);
}

TEST(FineSteps, CentStepsMoveByTheirSizeAtEveryPitch)
{
    for (const double hz : {110.0, 440.0, 1100.0}) {
        for (const double step : kFineStepsCents) {
            EXPECT_NEAR(cents(MovedByCents(hz, step), hz), step, 1e-9);
            EXPECT_NEAR(cents(MovedByCents(hz, -step), hz), -step, 1e-9);
        }
    }
}
