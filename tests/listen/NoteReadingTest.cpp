// The reading of the part found steady: the octave by the partials, then the pitch as each motion asks.
#include "listen/NoteReading.h"

#include "tests/support/SungMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using material::NoteShape;

double centsOff(double hz, double expectedHz) { return 1200.0 * std::log2(hz / expectedHz); }

TEST(NoteReading, EachMotionIsReadAsItAsks)
{
    const double rate = material::kRateHz;
    const struct {
        const char* what;
        NoteShape shape;
        listen::Motion motion;
        double trackerOffCents; ///< how far off the tracker's reading is handed over
        double spreadCents;
        bool againstHeldMean;
    } cases[] = {
        {"steady, the tracker 3 c off",
         {.hz = 220.0, .harmonics = 8, .leadMs = 0, .attackMs = 0},
         listen::Motion::Steady,
         3.0,
         2.0,
         false},
        {"steady, the tracker an octave down",
         {.hz = 440.0, .harmonics = 6, .leadMs = 0, .attackMs = 0},
         listen::Motion::Steady,
         -1200.0,
         2.0,
         false},
        {"steady, the tracker two octaves down",
         {.hz = 740.0, .harmonics = 4, .leadMs = 0, .attackMs = 0},
         listen::Motion::Steady,
         -2400.0,
         2.0,
         false},
        {"+-100 c vibrato over whole cycles",
         {.hz = 330.0, .harmonics = 8, .vibratoCents = 100.0, .vibratoHz = 5.0, .leadMs = 0, .attackMs = 0},
         listen::Motion::Vibrato,
         5.0,
         200.0,
         false},
        {"a wander over the held part",
         {.hz = 196.0, .harmonics = 8, .wanderCents = 10.0, .wanderHz = 1.5, .leadMs = 0, .attackMs = 0, .seed = 4},
         listen::Motion::Wandering,
         4.0,
         20.0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const material::Note note = material::makeNote(c.shape);
        // A vibrato's whole cycles at 5 Hz from 0.1 s to 0.9 s; a wander's whole held part.
        const std::size_t begin = c.againstHeldMean ? note.heldStart : static_cast<std::size_t>(0.1 * rate);
        const std::size_t end = c.againstHeldMean ? note.steadyEnd : static_cast<std::size_t>(0.9 * rate);
        const listen::NoteReading r
            = listen::readNote(note.samples, begin, end, static_cast<double>(begin), static_cast<double>(end),
                               c.shape.hz * std::exp2(c.trackerOffCents / 1200.0), c.spreadCents, c.motion, {});
        // The octave chosen, the tracker's cents kept.
        EXPECT_NEAR(centsOff(r.octaveHz, c.shape.hz),
                    c.trackerOffCents - 1200.0 * std::round(c.trackerOffCents / 1200.0), 1e-6);
        // The wander is read inside its held part by half a window each side: a tenth of its swing
        // at most.
        EXPECT_NEAR(centsOff(r.hz, c.againstHeldMean ? note.heldMeanHz : c.shape.hz), 0.0,
                    c.againstHeldMean ? 0.3 : 0.1);
        EXPECT_EQ(r.wholeHeldPart, c.motion == listen::Motion::Wandering);
    }
}

TEST(NoteReading, AReferencesOctaveBelowTheNoteIsNotTheNote)
{
    // The note an octave above a reference held, its even partials notched with the reference's:
    // the tracker finds the reference; the note's own partial at twice it is the stronger.
    const material::Note note = material::makeNote({.hz = 440.0, .harmonics = 1, .leadMs = 0, .attackMs = 0});
    listen::NoteReadingOptions options;
    options.referenceHz = 220.0;
    const listen::NoteReading r
        = listen::readNote(note.samples, 4800, 43200, 4800.0, 43200.0, 220.0, 2.0, listen::Motion::Steady, options);
    EXPECT_NEAR(centsOff(r.hz, 440.0), 0.0, 0.1);
}

} // namespace
