// Chords in a tuning: each note on its channel, the tuned note inside the chord.
#include "exercise/Chords.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace exercise;

namespace {

// Size of the interval from lower to upper in cents; an octave, ratio 2, gives 1200. Swapping the
// arguments flips the sign.
double cents(double upper, double lower) { return 1200.0 * std::log2(upper / lower); }

} // namespace

TEST(Chords, EachNoteOnItsChannelAndTheTargetInsideTheChord)
{
    struct Case {
        const char* what;
        TemperamentId id;
        int rootKey;
        ChordKind kind;
        ChordRole role;
        int semitones;
        // Leaves out the note under test: a dominant seventh on 55 is 55, 59, 62, 65, so asking
        // for its third (59) leaves 55, 62, 65.
        std::vector<int> steadyKeys; // root first, then channels 3, 4
    };
    const Case cases[] = {
        {"major third", TemperamentId::WerckmeisterIII, 60, ChordKind::Major, ChordRole::Third, 4, {60, 67}},
        {"major fifth", TemperamentId::QuarterCommaMeantone, 62, ChordKind::Major, ChordRole::Fifth, 7, {62, 66}},
        {"minor third", TemperamentId::Vallotti, 57, ChordKind::Minor, ChordRole::Third, 3, {57, 64}},
        {"seventh of a dominant seventh",
         TemperamentId::Equal,
         55,
         ChordKind::DominantSeventh,
         ChordRole::Seventh,
         10,
         {55, 59, 62}},
        {"third of a dominant seventh",
         TemperamentId::Young,
         55,
         ChordKind::DominantSeventh,
         ChordRole::Third,
         4,
         {55, 62, 65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tuning tuning = Tuning::builtIn(c.id, 4150);
        const auto chord = MakeChord(tuning, c.rootKey, c.kind, c.role);
        // A fatal check, since the lines below dereference the chord; a failure also skips the
        // remaining rows.
        ASSERT_TRUE(chord);
        EXPECT_EQ(chord->semitones, c.semitones);
        // Must be fatal too, because the loop indexes steady by the expected count.
        ASSERT_EQ(chord->steady.size(), c.steadyKeys.size());
        for (std::size_t i = 0; i < c.steadyKeys.size(); ++i) {
            // Index 0 maps to channel 1, then 1 to 3 and 2 to 4, so no steady note may take
            // channel 2.
            EXPECT_EQ(chord->steady[i].channel, i == 0 ? 1 : static_cast<int>(i) + 2);
            EXPECT_EQ(chord->steady[i].hz, tuning.keyHz(c.steadyKeys[i]));
        }
        EXPECT_EQ(chord->targetHz, tuning.keyHz(c.rootKey + c.semitones));
        EXPECT_NEAR(chord->temperedCents, cents(chord->targetHz, chord->steady[0].hz), 1e-9);
        EXPECT_DOUBLE_EQ(chord->pureCents, RatioCents(PureRatio(c.semitones)));
    }
    // A major triad has no seventh, so the result must be empty.
    EXPECT_FALSE(MakeChord(Tuning(), 60, ChordKind::Major, ChordRole::Seventh));

    // In the just world every note is pure above the root: the natural seventh, the pure third.
    const auto just
        = MakeChord(Tuning::builtIn(TemperamentId::Just, 4400), 55, ChordKind::DominantSeventh, ChordRole::Seventh);
    ASSERT_TRUE(just);
    // Key 55 lies 14 semitones below key 69 at 440 Hz, about 196 Hz; the 4400 above is therefore
    // in tenths of a hertz.
    const double root = 440.0 * std::exp2(-14 / 12.0);
    EXPECT_DOUBLE_EQ(just->steady[0].hz, root);
    EXPECT_DOUBLE_EQ(just->steady[1].hz, root * 5 / 4);
    EXPECT_DOUBLE_EQ(just->steady[2].hz, root * 3 / 2);
    EXPECT_DOUBLE_EQ(just->targetHz, root * 7 / 4);
    // Here temperedCents is the equal-tempered ten semitones, not the size of the sounding 7/4,
    // which is about 969 cents.
    EXPECT_DOUBLE_EQ(just->temperedCents, 1000.0);
}
