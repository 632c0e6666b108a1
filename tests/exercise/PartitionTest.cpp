// A phrase sung from a score heard note by note: the pieces a wide vibrato sung legato is cut into
// joined again by the part's own notes, and judged at the centre of the whole.
#include "exercise/Partition.h"
#include "exercise/Phrase.h"

#include "tests/support/SungPhrase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace exercise;

namespace {

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

} // namespace

TEST(HearPhrase, AWideVibratoSungLegatoIsOneNoteANoteJudgedAtItsCentre)
{
    // Phrases of the score bench's own kind (a step of up to a fifth, each note up to 30 c off its
    // key) that its segmentation cut into pieces: two or four notes too many each.
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<double> offCents; ///< each note sung this far off its key
        int noteMs;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {"long notes",
         {61, 56, 49, 52, 59, 65, 69, 67, 69, 62},
         {24.5, 11.2, -15.9, 15.4, 27.0, -17.8, 8.5, -12.3, 6.3, -2.9},
         655,
         2245136708},
        {"middling notes",
         {53, 57, 59, 53, 46, 45, 47, 48, 54, 51},
         {-26.0, -17.2, -17.4, -20.3, -14.4, -21.4, 8.4, 20.4, -14.2, 13.7},
         618,
         1984929937},
        {"long notes, leaps",
         {58, 62, 59, 52, 50, 54, 47, 52, 59, 61},
         {-29.8, -20.8, 1.6, 12.5, 24.5, -2.0, 25.8, 3.1, -19.7, 14.6},
         747,
         3313975271},
        {"short notes, low",
         {51, 45, 47, 45, 47, 49, 50, 46, 45, 47},
         {-28.8, 25.0, -14.1, 5.1, 4.4, 27.4, 12.0, 2.0, 11.7, 2.4},
         450,
         513207677},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NoteTarget> targets;
        material::PhraseShape shape;
        shape.legato = true;
        shape.vibratoCents = 100;
        shape.vibratoHz = 5.0;
        shape.seed = c.seed;
        shape.noteMs = c.noteMs;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            NoteTarget t;
            t.note = {c.keys[i], static_cast<double>(i), 1};
            t.targetHz = 440.0 * std::exp2((c.keys[i] - 69) / 12.0);
            targets.push_back(t);
            shape.hz.push_back(t.targetHz * std::exp2(c.offCents[i] / 1200.0));
        }
        const material::Phrase phrase = material::makePhrase(shape);
        const std::vector<HeardNote> heard = HearPhrase(phrase.samples, 48000.0, targets, true);
        const PhraseVerdict v = JudgePhrase(targets, heard, true);
        EXPECT_EQ(v.missed, 0);
        EXPECT_EQ(v.extra, 0);
        EXPECT_EQ(heard.size(), targets.size());
        // Each note at its centre over the whole cycles it holds (two to four of them: about ten
        // cents); a piece alone reads where the swing cut it, 40 c off and more.
        for (const NoteVerdict& n : v.notes) {
            if (n.heard) {
                EXPECT_NEAR(cents(heard[*n.heard].hz, shape.hz[n.target]), 0.0, 15.0) << "note " << n.target;
            }
        }
    }
}
