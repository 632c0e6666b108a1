// The watch for a note hidden whole in a reference held: the level the notches take rising over the reference's own.
#include "listen/MaskedNote.h"

#include <gtest/gtest.h>

namespace {

constexpr double kSilenceDbfs = -50.0;

// The reference alone for a second's worth of hops, then `hops` of what follows.
std::size_t maskedRunAfter(double atPartialsDbfs, double leftDbfs, bool listening, int hops)
{
    listen::MaskWatch watch(188);
    for (int i = 0; i < 188; ++i)
        EXPECT_FALSE(watch.hop(-30.0, -70.0, true, kSilenceDbfs));
    for (int i = 0; i < hops; ++i)
        watch.hop(atPartialsDbfs, leftDbfs, listening, kSilenceDbfs);
    return watch.run();
}

TEST(MaskedNote, ANoteWhosePartialsAllLieInTheNotchesIsSeen)
{
    const struct {
        const char* what;
        double atPartialsDbfs;
        double leftDbfs;
        bool listening;
        std::size_t run;
    } cases[] = {
        {"an octave above, as loud as the reference: +3 dB at its partials, nothing left", -27.0, -60.0, true, 75},
        {"half as loud: the rise just counts", -28.5, -60.0, true, 75},
        {"a third: its own partials are left", -27.0, -30.0, true, 0},
        {"the reference alone, a little louder (under the rise)", -29.0, -70.0, true, 0},
        {"while a note is being read, nothing is watched", -27.0, -60.0, false, 0},
        {"under the silence level, nothing", -55.0, -90.0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(maskedRunAfter(c.atPartialsDbfs, c.leftDbfs, c.listening, 75), c.run);
    }
}

TEST(MaskedNote, AHiddenNoteDoesNotBecomeTheReferencesLevel)
{
    // Ten seconds of a hidden note: the baseline stays what the reference gave alone.
    EXPECT_EQ(maskedRunAfter(-27.0, -60.0, true, 1880), 1880u);
    listen::MaskWatch watch(10);
    for (int i = 0; i < 10; ++i)
        watch.hop(-30.0, -70.0, true, kSilenceDbfs);
    EXPECT_TRUE(watch.hop(-27.0, -60.0, true, kSilenceDbfs));
    watch.restartRun();
    EXPECT_EQ(watch.run(), 0u);
    // Nothing heard before: no baseline, no verdict.
    listen::MaskWatch fresh(10);
    EXPECT_FALSE(fresh.hop(-27.0, -60.0, true, kSilenceDbfs));
}

} // namespace
