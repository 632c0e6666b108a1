// A sung phrase cut into its notes: detached or legato, steady or with vibrato, each note found once and read to the
// cent.
#include "listen/PhraseNotes.h"

#include "tests/support/SungPhrase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Signed distance: positive when hz is above the reference, 100 for a semitone, 1200 for an
// octave. Both values must be above zero for the logarithm to be finite.
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Equal temperament from key 69 at 440 Hz: key 57 gives 440 * 2^(-12/12) = 220 Hz. Dividing by
// 12.0 rather than 12 keeps the fractions of an octave.
std::vector<double> keys(std::initializer_list<int> midi)
{
    std::vector<double> hz;
    for (const int k : midi)
        hz.push_back(440.0 * std::exp2((k - 69) / 12.0));
    return hz;
}

} // namespace

TEST(PhraseNotes, EachNoteFoundOnceAndReadToTheCent)
{
    struct Case {
        const char* what;
        material::PhraseShape shape;
        double toleranceCents;
    };
    const auto shape = [](std::vector<double> hz, bool legato, double vibrato, int noteMs = 450) {
        material::PhraseShape s;
        s.hz = std::move(hz);
        s.legato = legato;
        s.vibratoCents = vibrato;
        s.noteMs = noteMs;
        return s;
    };
    // Works on its own copy, so the legato, vibrato and length set by shape() are kept.
    const auto consonant = [](material::PhraseShape s) {
        s.consonantDb = 18;
        return s;
    };
    // Tolerances widen with the vibrato and for the 200 ms notes. Where a pitch repeats, as in 57,
    // 57, 57, no pitch change marks the border, so merged notes show up as a wrong count.
    const Case cases[] = {
        {"detached scale", shape(keys({60, 62, 64, 65, 67}), false, 0), 0.5},
        {"legato scale", shape(keys({60, 62, 64, 65, 67}), true, 0), 0.5},
        {"legato semitones", shape(keys({64, 65, 66, 65, 64}), true, 0), 0.5},
        {"the same note three times", shape(keys({57, 57, 57}), false, 0), 0.5},
        {"legato arpeggio with a 50-cent vibrato", shape(keys({55, 59, 62, 67, 62}), true, 50, 700), 3.0},
        {"detached with a 100-cent vibrato", shape(keys({48, 52, 55}), false, 100, 900), 5.0},
        {"short notes", shape(keys({72, 74, 76, 77}), false, 0, 200), 1.0},
        {"the same note again, legato after a consonant", consonant(shape(keys({60, 60, 62, 62, 60}), true, 0)), 0.5},
        {"with a vibrato", consonant(shape(keys({57, 57, 57}), true, 40, 600)), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const material::Phrase phrase = material::makePhrase(c.shape);
        const auto notes = listen::FindPhraseNotes(phrase.samples);
        // Must stop the test here: the loop below uses the index of a found note to reach into the
        // sung ones.
        ASSERT_EQ(notes.size(), c.shape.hz.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(cents(notes[i].hz, c.shape.hz[i]), 0.0, c.toleranceCents) << "note " << i;
            // Found where it was sung: its middle inside the note.
            const std::size_t middle = (notes[i].startSample + notes[i].endSample) / 2;
            // The middle may fall up to 2400 samples before the held part, but not after its end.
            EXPECT_GE(middle, phrase.held[i].first - 2400) << "note " << i;
            EXPECT_LE(middle, phrase.held[i].second) << "note " << i;
        }
    }
}

TEST(PhraseNotes, SilenceAndNoiseHoldNoNote)
{
    material::PhraseShape none;
    none.snrDb = -10; // noise alone, louder than a note would be
    EXPECT_TRUE(listen::FindPhraseNotes(material::makePhrase(none).samples).empty());
    // Exact zeros are a case of their own, with no energy at all, unlike the loud noise above.
    EXPECT_TRUE(listen::FindPhraseNotes(std::vector<float>(48000, 0.0F)).empty());
}
