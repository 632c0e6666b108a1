// The steady-pitch detector on notes made here: accuracy, vibrato, noise, leaks, octaves, rejections.
#include "listen/SteadyPitch.h"

#include "tests/support/SungMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using material::NoteShape;

listen::SteadyPitchResult detect(const std::vector<float>& samples, std::size_t block = 480,
                                 listen::SteadyPitchOptions options = {})
{
    options.sampleRateHz = material::kRateHz;
    listen::SteadyPitchDetector detector(options);
    for (std::size_t at = 0; at < samples.size() && !detector.done(); at += block) {
        const std::size_t count = std::min(block, samples.size() - at);
        detector.feed(std::span<const float>(samples.data() + at, count));
    }
    // The program keeps feeding silence after the note until the detector decides.
    const std::vector<float> quiet(block, 0.0F);
    while (!detector.feed(quiet)) {
    }
    return detector.result();
}

double centsOff(double hz, double expectedHz) { return 1200.0 * std::log2(hz / expectedHz); }

struct AccuracyCase {
    const char* what;
    NoteShape shape;
    double toleranceCents;
};

TEST(SteadyPitch, ReadsTheNoteWithinItsTolerance)
{
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const AccuracyCase cases[] = {
        {"pure C2", {.hz = 65.41}, 0.3},
        {"pure A3", {.hz = 220.0}, 0.3},
        {"pure 1400 Hz", {.hz = 1400.0}, 0.3},
        {"harmonic D3", {.hz = 146.83, .harmonics = 8}, 0.3},
        {"harmonic vibrato 5 Hz", {.hz = 110.0, .harmonics = 8, .vibratoCents = 30.0, .vibratoHz = 5.0}, 2.0},
        {"harmonic vibrato 6 Hz", {.hz = 392.0, .harmonics = 8, .vibratoCents = 30.0, .vibratoHz = 6.0}, 2.0},
        {"harmonic vibrato high", {.hz = 880.0, .harmonics = 6, .vibratoCents = 30.0, .vibratoHz = 5.5}, 2.0},
        {"room noise 20 dB", {.hz = 261.63, .harmonics = 8, .snrDb = 20.0}, 1.0},
        {"room noise and vibrato", {.hz = 196.0, .harmonics = 8, .vibratoCents = 30.0, .snrDb = 20.0}, 2.0},
        {"reference a fifth below at -20 dB", {.hz = 330.0, .harmonics = 8, .referenceHz = 220.0}, 1.0},
        {"reference a third below at -20 dB", {.hz = 275.0, .harmonics = 8, .referenceHz = 220.0}, 1.0},
        {"clipped", {.hz = 440.0, .harmonics = 4, .clipGain = 6.0}, 1.0},
        {"missing fundamental", {.hz = 98.0, .harmonics = 8, .missingFundamental = true}, 1.0},
        {"no noise", {.hz = 523.25, .harmonics = 3, .snrDb = kNone}, 0.3},
    };
    for (const AccuracyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const material::Note note = material::makeNote(c.shape);
        const listen::SteadyPitchResult r = detect(note.samples);
        ASSERT_EQ(r.rejection, listen::Rejection::None);
        EXPECT_NEAR(centsOff(r.frequencyHz, c.shape.hz), 0.0, c.toleranceCents)
            << "tracker " << centsOff(r.trackerHz, c.shape.hz) << " c, spread " << r.spreadCents;
        EXPECT_EQ(r.clipped, c.shape.clipGain > 1.0);
    }
}

TEST(SteadyPitch, AveragesAVibratoOverWholeCycles)
{
    const material::Note note
        = material::makeNote({.hz = 220.0, .harmonics = 6, .vibratoCents = 30.0, .vibratoHz = 5.0});
    const listen::SteadyPitchResult r = detect(note.samples);
    ASSERT_EQ(r.rejection, listen::Rejection::None);
    EXPECT_GE(r.vibratoCycles, 3);
    EXPECT_GT(r.spreadCents, 40.0);
    // Whole cycles of 200 ms: the part read spans a whole number of them.
    const double cycles = static_cast<double>(r.steadyEnd - r.steadyStart) / (material::kRateHz / 5.0);
    EXPECT_NEAR(cycles, std::round(cycles), 0.1) << r.vibratoCycles << " cycles";
}

TEST(SteadyPitch, SkipsTheAttackAndStopsAtTheNotesEnd)
{
    const material::Note note = material::makeNote({.hz = 330.0, .harmonics = 6, .steadyMs = 800});
    const listen::SteadyPitchResult r = detect(note.samples, 256);
    ASSERT_EQ(r.rejection, listen::Rejection::None);
    const auto attackEnd = static_cast<std::size_t>(material::kRateHz * (0.150 + 0.060));
    EXPECT_GE(r.steadyStart, attackEnd);
    EXPECT_LE(r.steadyEnd, note.steadyEnd);
    // Decided soon after the note stops: well within 150 ms.
    EXPECT_LT(r.decidedAt, note.steadyEnd + static_cast<std::size_t>(material::kRateHz * 0.1));
}

TEST(SteadyPitch, LongNotesAreReadWithoutWaitingForTheirEnd)
{
    const material::Note note = material::makeNote({.hz = 440.0, .harmonics = 4, .steadyMs = 6000});
    const listen::SteadyPitchResult r = detect(note.samples);
    ASSERT_EQ(r.rejection, listen::Rejection::None);
    EXPECT_LT(r.decidedAt, static_cast<std::size_t>(material::kRateHz * 2.6));
    EXPECT_NEAR(centsOff(r.frequencyHz, 440.0), 0.0, 0.3);
}

// A player or a capture that came late leaves a few milliseconds of digital silence inside the
// note, and the note goes on after it out of phase with before: read across it, the pitch was
// up to 12 cents off. Every break is tried at every 50 ms of the note.
TEST(SteadyPitch, ABreakInTheInputDoesNotMoveTheReading)
{
    const struct {
        const char* what;
        NoteShape shape;
        double toleranceCents;
    } notes[] = {
        {"tone in room noise", {.hz = 311.13, .snrDb = 20.0}, 0.3},
        {"voice-like, vibrato, room noise", {.hz = 228.1, .harmonics = 8, .vibratoCents = 30.0, .snrDb = 20.0}, 1.0},
    };
    for (const auto& n : notes) {
        const material::Note note = material::makeNote(n.shape);
        for (const int breakMs : {3, 10, 40}) {
            for (int atMs = 250; atMs <= 1250; atMs += 50) {
                SCOPED_TRACE(testing::Message() << n.what << ", " << breakMs << " ms at " << atMs << " ms");
                const auto at = static_cast<std::ptrdiff_t>(material::kRateHz * atMs / 1000);
                std::vector<float> broken(note.samples.begin(), note.samples.begin() + at);
                broken.resize(broken.size() + static_cast<std::size_t>(material::kRateHz * breakMs / 1000), 0.0F);
                broken.insert(broken.end(), note.samples.begin() + at, note.samples.end());
                const listen::SteadyPitchResult r = detect(broken);
                ASSERT_EQ(r.rejection, listen::Rejection::None);
                EXPECT_NEAR(centsOff(r.frequencyHz, n.shape.hz), 0.0, n.toleranceCents);
            }
        }
    }
}

TEST(SteadyPitch, TheResultDoesNotDependOnTheBlockSize)
{
    const material::Note note = material::makeNote({.hz = 185.0, .harmonics = 8, .vibratoCents = 30.0, .snrDb = 20.0});
    const listen::SteadyPitchResult reference = detect(note.samples, 480);
    for (const std::size_t block : {1u, 100u, 256u, 4096u}) {
        SCOPED_TRACE(block);
        const listen::SteadyPitchResult r = detect(note.samples, block);
        EXPECT_EQ(r.frequencyHz, reference.frequencyHz);
        EXPECT_EQ(r.steadyStart, reference.steadyStart);
        EXPECT_EQ(r.steadyEnd, reference.steadyEnd);
    }
}

TEST(SteadyPitch, OctavesAreNotMistaken)
{
    // Low voices, weak fundamentals, a reference an octave below leaking in, from C2 to 1400 Hz.
    const struct {
        const char* what;
        NoteShape shape;
    } cases[] = {
        {"C2 bright", {.hz = 65.41, .harmonics = 12}},
        {"E2 no fundamental", {.hz = 82.41, .harmonics = 12, .missingFundamental = true}},
        {"A2 reference an octave below", {.hz = 110.0, .harmonics = 8, .referenceHz = 55.0}},
        {"A3 reference an octave above", {.hz = 220.0, .harmonics = 8, .referenceHz = 440.0}},
        {"E5 vibrato", {.hz = 659.26, .harmonics = 4, .vibratoCents = 30.0}},
        {"1400 Hz bright", {.hz = 1400.0, .harmonics = 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const listen::SteadyPitchResult r = detect(material::makeNote(c.shape).samples);
        ASSERT_EQ(r.rejection, listen::Rejection::None);
        EXPECT_NEAR(centsOff(r.frequencyHz, c.shape.hz), 0.0, 50.0);
    }
}

// The reference held while the user sings (simultaneous mode): the detector is told its pitch and
// notches out its partials. It leaks in at -20 dB (a microphone near a loudspeaker) or as loud as
// the note itself.
listen::SteadyPitchOptions toldReference(double referenceHz)
{
    listen::SteadyPitchOptions options;
    options.referenceHz = referenceHz;
    options.giveUpMs = 4000;
    return options;
}

NoteShape withReference(NoteShape shape, double referenceHz, double referenceDb)
{
    shape.referenceHz = referenceHz;
    shape.referenceDb = referenceDb;
    // The reference sounds before the user starts, as the window plays it.
    shape.leadMs = 500;
    return shape;
}

TEST(SteadyPitch, ANoteIsReadThroughTheReferenceSoundingWithIt)
{
    const double ref = 220.0;
    const struct {
        const char* what;
        NoteShape shape;
    } cases[] = {
        {"minor second, tempered", {.hz = ref * std::exp2(1.0 / 12.0), .harmonics = 8}},
        {"major third, just (partial 4 on the reference's 5)", {.hz = ref * 5.0 / 4.0, .harmonics = 8}},
        {"fourth, tempered (partial 3 two cents from the reference's 4)",
         {.hz = ref * std::exp2(5.0 / 12.0), .harmonics = 8}},
        {"fifth, just (every even partial on the reference's)", {.hz = ref * 1.5, .harmonics = 8}},
        {"fifth, tempered", {.hz = ref * std::exp2(7.0 / 12.0), .harmonics = 8}},
        {"fifth sung an octave below", {.hz = ref * 0.75, .harmonics = 8}},
        {"fifth with vibrato and room noise",
         {.hz = ref * std::exp2(7.0 / 12.0), .harmonics = 8, .vibratoCents = 30.0, .snrDb = 20.0}},
        {"major sixth, just", {.hz = ref * 5.0 / 3.0, .harmonics = 8}},
        {"minor seventh, tempered", {.hz = ref * std::exp2(10.0 / 12.0), .harmonics = 8}},
        {"octave sung an octave below the reference (odd partials free)", {.hz = ref / 2.0, .harmonics = 8}},
        {"octave 30 cents sharp", {.hz = 2.0 * ref * std::exp2(30.0 / 1200.0), .harmonics = 8}},
    };
    for (const double referenceDb : {-20.0, 0.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", reference at " + std::to_string(referenceDb) + " dB");
            const material::Note note = material::makeNote(withReference(c.shape, ref, referenceDb));
            const listen::SteadyPitchResult r = detect(note.samples, 480, toldReference(ref));
            ASSERT_EQ(r.rejection, listen::Rejection::None);
            EXPECT_NEAR(centsOff(r.frequencyHz, c.shape.hz), 0.0, c.shape.vibratoCents > 0 ? 2.0 : 1.0)
                << "tracker " << centsOff(r.trackerHz, c.shape.hz) << " c";
        }
    }
}

TEST(SteadyPitch, ANoteHiddenWholeInTheReferenceIsSaidMaskedNeverMisread)
{
    // Unison, octave, twelfth (just and tempered, 2 cents narrow) above the reference: each of
    // their partials is on one of the reference's. Nothing is left to read: "masked", never a
    // reading.
    const double ref = 261.63;
    for (const double referenceDb : {-20.0, 0.0}) {
        for (const double ratio : {1.0, 2.0, 3.0, std::exp2(19.0 / 12.0), 4.0}) {
            SCOPED_TRACE("ratio " + std::to_string(ratio) + ", reference at " + std::to_string(referenceDb) + " dB");
            const material::Note note
                = material::makeNote(withReference({.hz = ref * ratio, .harmonics = 8}, ref, referenceDb));
            const listen::SteadyPitchResult r = detect(note.samples, 480, toldReference(ref));
            EXPECT_EQ(r.rejection, listen::Rejection::Masked) << r.frequencyHz << " Hz";
            EXPECT_EQ(r.frequencyHz, 0.0);
            // Said soon: at the latest as the note ends.
            EXPECT_LT(r.decidedAt, note.steadyEnd + static_cast<std::size_t>(0.15 * material::kRateHz));
        }
    }
    // A twelfth 27 cents sharp with a vibrato: its partials swing through the notches and the
    // tracker loses them; never found steady, it is still said masked, not noise.
    {
        const NoteShape twelfth{.hz = 3.0 * 205.1 * std::exp2(27.5 / 1200.0),
                                .harmonics = 8,
                                .vibratoCents = 30.0,
                                .snrDb = 20.0};
        const listen::SteadyPitchResult r
            = detect(material::makeNote(withReference(twelfth, 205.1, 0.0)).samples, 480, toldReference(205.1));
        EXPECT_TRUE(r.rejection == listen::Rejection::Masked
                    || (r.rejection == listen::Rejection::None && std::fabs(centsOff(r.frequencyHz, twelfth.hz)) < 2.0))
            << static_cast<int>(r.rejection) << ", " << r.frequencyHz << " Hz";
    }
    // Across the octave, cent by cent: either masked, or read right; from 20 cents off, read.
    for (const double referenceDb : {-20.0, 0.0}) {
        for (int cents = -24; cents <= 24; ++cents) {
            SCOPED_TRACE(std::to_string(cents) + " c off the octave, reference at " + std::to_string(referenceDb));
            const double hz = 2.0 * ref * std::exp2(cents / 1200.0);
            const listen::SteadyPitchResult r
                = detect(material::makeNote(withReference({.hz = hz, .harmonics = 8}, ref, referenceDb)).samples, 480,
                         toldReference(ref));
            if (r.rejection == listen::Rejection::Masked && std::abs(cents) < 20)
                continue;
            ASSERT_EQ(r.rejection, listen::Rejection::None);
            EXPECT_NEAR(centsOff(r.frequencyHz, hz), 0.0, 1.0);
        }
    }
}

TEST(SteadyPitch, TheReferenceAloneIsSilenceAndTheMeterStillHearsIt)
{
    const double ref = 329.63;
    // The reference alone, as loud as a sung note would be; nobody sings.
    listen::SteadyPitchOptions options = toldReference(ref);
    options.giveUpMs = 3000;
    listen::SteadyPitchDetector detector(options);
    std::vector<float> reference(48000 * 4);
    for (std::size_t n = 0; n < reference.size(); ++n)
        reference[n] = static_cast<float>(0.2 * std::sin(2.0 * 3.141592653589793 * ref * n / 48000.0)
                                          + 0.1 * std::sin(2.0 * 3.141592653589793 * 2.0 * ref * n / 48000.0));
    for (std::size_t at = 0; at < reference.size() && !detector.done(); at += 480)
        detector.feed(std::span<const float>(reference.data() + at, 480));
    ASSERT_TRUE(detector.done());
    EXPECT_EQ(detector.result().rejection, listen::Rejection::Silence);
    EXPECT_GT(detector.level().rmsDbfs, -20.0) << "the meter shows the input as it is";
}

TEST(SteadyPitch, RejectsWhatIsNoNoteWithItsReason)
{
    listen::SteadyPitchOptions quick;
    quick.giveUpMs = 3000;
    std::vector<float> siren;
    {
        // A pitch that never holds: two semitones up and down, one and a half times a second.
        NoteShape shape{.hz = 300.0, .harmonics = 4, .vibratoCents = 200.0, .vibratoHz = 1.5, .steadyMs = 3000};
        siren = material::makeNote(shape).samples;
    }
    const struct {
        const char* what;
        std::vector<float> samples;
        listen::Rejection expected;
    } cases[] = {
        {"digital silence", std::vector<float>(48000 * 4, 0.0F), listen::Rejection::Silence},
        {"a quiet room", material::makeNoise(-65.0, 4000), listen::Rejection::Silence},
        {"noise", material::makeNoise(-20.0, 4000), listen::Rejection::Noise},
        {"a siren", siren, listen::Rejection::Unsteady},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const listen::SteadyPitchResult r = detect(c.samples, 480, quick);
        EXPECT_EQ(r.rejection, c.expected);
        EXPECT_EQ(r.frequencyHz, 0.0);
    }
}

TEST(SteadyPitch, ANoiseBurstBeforeTheNoteIsNotTheNote)
{
    std::vector<float> input = material::makeNoise(-20.0, 120, 7);
    input.resize(48000 / 2, 0.0F);
    const material::Note note = material::makeNote({.hz = 247.0, .harmonics = 6});
    material::mixInto(input, note.samples, input.size(), 1.0);
    const listen::SteadyPitchResult r = detect(input);
    ASSERT_EQ(r.rejection, listen::Rejection::None);
    EXPECT_NEAR(centsOff(r.frequencyHz, 247.0), 0.0, 0.3);
}

TEST(SteadyPitch, TheLevelOfTheLastBlockForTheMeter)
{
    std::vector<float> loud(4800, 1.0F);
    listen::SteadyPitchDetector detector;
    detector.feed(loud);
    EXPECT_TRUE(detector.level().clipped);
    EXPECT_NEAR(detector.level().rmsDbfs, 0.0, 1e-6);
    detector.feed(std::vector<float>(480, 0.0F));
    EXPECT_EQ(detector.level().rmsDbfs, -120.0);
}

} // namespace

namespace {

// Trained voices swing by up to +-100 cents at 4 to 8 Hz: the note is read at the vibrato's centre
// over whole cycles, with its rate.
TEST(SteadyPitch, AWideVibratoIsReadAtItsCentre)
{
    const struct {
        const char* what;
        NoteShape shape;
    } cases[] = {
        {"+-50 c at 5 Hz, low", {.hz = 98.0, .harmonics = 8, .vibratoCents = 50.0, .vibratoHz = 5.0}},
        {"+-60 c at 6 Hz", {.hz = 261.63, .harmonics = 8, .vibratoCents = 60.0, .vibratoHz = 6.0}},
        {"+-80 c at 4 Hz", {.hz = 349.23, .harmonics = 6, .vibratoCents = 80.0, .vibratoHz = 4.0}},
        {"+-100 c at 5.5 Hz", {.hz = 440.0, .harmonics = 6, .vibratoCents = 100.0, .vibratoHz = 5.5}},
        {"+-100 c at 8 Hz, high", {.hz = 783.99, .harmonics = 4, .vibratoCents = 100.0, .vibratoHz = 8.0}},
        {"+-100 c at 4 Hz, room noise",
         {.hz = 196.0, .harmonics = 8, .vibratoCents = 100.0, .vibratoHz = 4.0, .snrDb = 20.0}},
        {"+-100 c at 6 Hz, 1.9 kHz", {.hz = 1900.0, .harmonics = 3, .vibratoCents = 100.0, .vibratoHz = 6.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const listen::SteadyPitchResult r = detect(material::makeNote(c.shape).samples);
        ASSERT_EQ(r.rejection, listen::Rejection::None);
        EXPECT_NEAR(centsOff(r.frequencyHz, c.shape.hz), 0.0, 2.0)
            << "tracker " << centsOff(r.trackerHz, c.shape.hz) << " c, spread " << r.spreadCents;
        EXPECT_GE(r.vibratoCycles, 2);
        EXPECT_NEAR(r.vibratoHz, c.shape.vibratoHz, 0.3);
        EXPECT_FALSE(r.wholeHeldPart);
    }
}

// A pitch that wanders slowly (+-6 to +-10 cents at 1.5 to 3 Hz) is read over the whole held
// part, every instant counting the same: its mean there, not that of a steadier stretch.
TEST(SteadyPitch, AWanderingNoteIsReadOverItsWholeHeldPart)
{
    const struct {
        const char* what;
        NoteShape shape;
    } cases[] = {
        {"+-10 c at 1.5 Hz", {.hz = 220.0, .harmonics = 8, .wanderCents = 10.0, .wanderHz = 1.5, .seed = 3}},
        {"+-8 c at 2 Hz", {.hz = 146.83, .harmonics = 8, .wanderCents = 8.0, .wanderHz = 2.0, .seed = 5}},
        {"+-6 c at 3 Hz, noise",
         {.hz = 523.25, .harmonics = 6, .wanderCents = 6.0, .wanderHz = 3.0, .snrDb = 20.0, .seed = 8}},
        {"+-10 c at 2.5 Hz, high", {.hz = 987.77, .harmonics = 4, .wanderCents = 10.0, .wanderHz = 2.5, .seed = 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const material::Note note = material::makeNote(c.shape);
        const listen::SteadyPitchResult r = detect(note.samples);
        ASSERT_EQ(r.rejection, listen::Rejection::None);
        EXPECT_NEAR(centsOff(r.frequencyHz, note.heldMeanHz), 0.0, 1.0)
            << "the held part's mean is " << centsOff(note.heldMeanHz, c.shape.hz) << " c off the centre; read "
            << r.steadyStart << "-" << r.steadyEnd << " of " << note.heldStart << "-" << note.steadyEnd;
        EXPECT_TRUE(r.wholeHeldPart);
    }
}

// From 55 Hz to 2 kHz a note is judged; a steady tone outside is said too low or too high, with
// the pitch heard, never noise.
TEST(SteadyPitch, ATonePastTheRangeIsSaidOutOfRange)
{
    const struct {
        const char* what;
        NoteShape shape;
        listen::Rejection expected;
    } cases[] = {
        {"55 Hz, pure", {.hz = 55.0}, listen::Rejection::None},
        {"55 Hz, harmonic", {.hz = 55.0, .harmonics = 8}, listen::Rejection::None},
        {"2 kHz, pure", {.hz = 2000.0}, listen::Rejection::None},
        {"2 kHz, harmonic", {.hz = 2000.0, .harmonics = 4}, listen::Rejection::None},
        {"50 Hz, pure", {.hz = 50.0}, listen::Rejection::TooLow},
        {"50 Hz, harmonic", {.hz = 50.0, .harmonics = 8}, listen::Rejection::TooLow},
        // Under the tracker's reach (two periods in its window: 47 Hz): found when it gives up.
        {"40 Hz, pure", {.hz = 40.0}, listen::Rejection::TooLow},
        {"32 Hz, harmonic", {.hz = 32.0, .harmonics = 8}, listen::Rejection::TooLow},
        {"2.3 kHz, pure", {.hz = 2300.0}, listen::Rejection::TooHigh},
        {"3 kHz, harmonic", {.hz = 3000.0, .harmonics = 3}, listen::Rejection::TooHigh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const listen::SteadyPitchResult r = detect(material::makeNote(c.shape).samples);
        ASSERT_EQ(r.rejection, c.expected) << r.frequencyHz << " Hz read, " << r.heardHz << " Hz heard";
        if (c.expected == listen::Rejection::None) {
            EXPECT_NEAR(centsOff(r.frequencyHz, c.shape.hz), 0.0, 0.3);
        } else {
            EXPECT_EQ(r.frequencyHz, 0.0);
            EXPECT_NEAR(centsOff(r.heardHz, c.shape.hz), 0.0, 5.0);
        }
    }
}

// Voices as they reach a microphone in a room: jitter, shimmer, breath, reverb. High voices with a
// wide vibrato in a reverberant room were read two octaves down; the partials now choose.
TEST(SteadyPitch, RoughVoicesInAReverberantRoomKeepTheirOctave)
{
    const struct {
        const char* what;
        NoteShape shape;
        double toleranceCents;
    } cases[] = {
        {"soprano 698 Hz, +-80 c, reverb 1.8 s at -3 dB",
         {.hz = 698.46,
          .harmonics = 5,
          .vibratoCents = 80.0,
          .vibratoHz = 5.5,
          .jitterPercent = 0.5,
          .shimmerPercent = 4.0,
          .breathDb = -25.0,
          .reverbSeconds = 1.8,
          .reverbDb = -3.0},
         2.0},
        {"soprano 637 Hz, +-100 c, reverb 2 s at -6 dB",
         {.hz = 637.0,
          .harmonics = 4,
          .vibratoCents = 100.0,
          .vibratoHz = 6.5,
          .jitterPercent = 0.5,
          .shimmerPercent = 4.0,
          .breathDb = -25.0,
          .reverbSeconds = 2.0,
          .reverbDb = -6.0,
          .seed = 3},
         2.0},
        // The echoes as loud as the voice: no one pitch to a cent, but the octave holds.
        {"soprano 784 Hz, +-100 c, reverb 2.5 s as loud as the voice",
         {.hz = 783.99,
          .harmonics = 4,
          .vibratoCents = 100.0,
          .vibratoHz = 6.0,
          .jitterPercent = 0.5,
          .shimmerPercent = 4.0,
          .breathDb = -25.0,
          .reverbSeconds = 2.5,
          .reverbDb = 0.0},
         100.0},
        {"tenor 330 Hz, +-50 c, reverb 1.2 s",
         {.hz = 329.63,
          .harmonics = 10,
          .vibratoCents = 50.0,
          .vibratoHz = 5.0,
          .jitterPercent = 1.0,
          .shimmerPercent = 6.0,
          .breathDb = -20.0,
          .reverbSeconds = 1.2,
          .reverbDb = -6.0},
         3.0},
        {"bass 98 Hz, breathy, jitter",
         {.hz = 98.0,
          .harmonics = 12,
          .jitterPercent = 1.0,
          .shimmerPercent = 6.0,
          .breathDb = -15.0,
          .reverbSeconds = 0.8,
          .reverbDb = -10.0},
         2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const material::Note note = material::makeNote(c.shape);
        const listen::SteadyPitchResult r = detect(note.samples);
        ASSERT_EQ(r.rejection, listen::Rejection::None);
        EXPECT_NEAR(centsOff(r.frequencyHz, note.centreHz), 0.0, c.toleranceCents)
            << "tracker " << centsOff(r.trackerHz, note.centreHz) << " c, spread " << r.spreadCents;
    }
}

// The picture of the note: the tracker's readings over time, in the note's octave, the part read
// among them.
TEST(SteadyPitch, TheResultCarriesTheTraceOfTheNote)
{
    const material::Note note
        = material::makeNote({.hz = 392.0, .harmonics = 6, .vibratoCents = 40.0, .vibratoHz = 5.0});
    const listen::SteadyPitchResult r = detect(note.samples);
    ASSERT_EQ(r.rejection, listen::Rejection::None);
    ASSERT_FALSE(r.trace.empty());
    int inPart = 0;
    for (const listen::TracePoint& p : r.trace) {
        if (p.sample < r.steadyStart || p.sample >= r.steadyEnd)
            continue;
        ++inPart;
        ASSERT_GT(p.hz, 0.0) << "at " << p.sample;
        EXPECT_NEAR(centsOff(p.hz, 392.0), 0.0, 50.0) << "at " << p.sample;
    }
    EXPECT_GT(inPart, 100);
    EXPECT_LE(r.trace.back().sample, r.decidedAt);
    // While the note is sung, the detector's own trace grows hop by hop, for a live picture.
    listen::SteadyPitchOptions options;
    options.sampleRateHz = material::kRateHz;
    listen::SteadyPitchDetector live(options);
    live.feed(std::span<const float>(note.samples.data(), 48000));
    const std::size_t hops = live.trace().size();
    EXPECT_EQ(hops, 48000u / 256u);
    EXPECT_GT(live.trace().back().hz, 0.0);
    live.feed(std::span<const float>(note.samples.data() + 48000, 2560));
    EXPECT_EQ(live.trace().size(), hops + 10);
    live.reset();
    EXPECT_TRUE(live.trace().empty());
    for (std::size_t i = 1; i < r.trace.size(); ++i)
        ASSERT_LE(r.trace[i - 1].sample, r.trace[i].sample);
}

} // namespace

// Until a note is found the tracker leaves hops unread (every other one, but beside a pitch); what
// it decides, where it reads the note and the note's picture are those of reading every hop.
TEST(SteadyPitch, HopsLeftUnreadWhileNoNoteIsHeldChangeNothing)
{
    listen::SteadyPitchOptions quick;
    quick.giveUpMs = 3000;
    std::vector<float> noiseThenNote = material::makeNoise(-30.0, 1500, 3);
    material::mixInto(noiseThenNote,
                      material::makeNote({.hz = 311.0, .harmonics = 6, .snrDb = 20.0, .leadMs = 0}).samples,
                      noiseThenNote.size() - 4800, 1.0);
    // A hiss, then a note as loud in its place, its first period anywhere in a hop: the level does
    // not rise, the pitch starts where the hiss stops.
    const auto hissThenNote = [](std::size_t later) {
        std::vector<float> samples = material::makeNoise(-20.0, 500, 5);
        samples.resize(samples.size() + later, 0.0F);
        const std::vector<float> note
            = material::makeNote({.hz = 240.0, .harmonics = 4, .peak = 0.12, .leadMs = 0, .attackMs = 0}).samples;
        samples.insert(samples.end(), note.begin(), note.end());
        return samples;
    };
    const struct {
        const char* what;
        std::vector<float> samples;
        listen::SteadyPitchOptions options;
    } cases[] = {
        {"room noise, then a note", noiseThenNote, {}},
        {"a hiss turning into a note as loud", hissThenNote(0), quick},
        {"the same, a hop later", hissThenNote(256), quick},
        {"a wide vibrato in noise",
         material::makeNote({.hz = 180.0, .harmonics = 8, .vibratoCents = 90.0, .snrDb = 15.0}).samples,
         {}},
        {"a rough voice in a room",
         material::makeNote({.hz = 660.0,
                             .harmonics = 6,
                             .vibratoCents = 60.0,
                             .jitterPercent = 1.0,
                             .shimmerPercent = 8.0,
                             .breathDb = -25.0,
                             .reverbSeconds = 1.2,
                             .snrDb = 25.0})
             .samples,
         {}},
        {"a note as loud as the noise",
         material::makeNote({.hz = 240.0, .harmonics = 4, .snrDb = 0.0, .leadMs = 800, .steadyMs = 1500}).samples,
         quick},
        {"a siren",
         material::makeNote({.hz = 300.0, .harmonics = 4, .vibratoCents = 200.0, .vibratoHz = 1.5, .steadyMs = 3000})
             .samples,
         quick},
        {"noise", material::makeNoise(-30.0, 3500), quick},
        {"the reference held, then a note",
         material::makeNote({.hz = 330.0, .harmonics = 8, .snrDb = 30.0, .referenceHz = 220.0, .leadMs = 700}).samples,
         {.referenceHz = 220.0}},
        {"the reference held alone, noise about it",
         material::makeNote({.hz = 220.0, .harmonics = 1, .snrDb = 3.0, .referenceHz = 220.0, .referenceDb = 0.0})
             .samples,
         {.giveUpMs = 3000, .referenceHz = 220.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listen::SteadyPitchOptions everyHop = c.options;
        everyHop.readEveryHop = true;
        listen::SteadyPitchResult sparse = detect(c.samples, 480, c.options);
        listen::SteadyPitchResult dense = detect(c.samples, 480, everyHop);
        EXPECT_EQ(sparse.rejection, dense.rejection);
        EXPECT_EQ(sparse.frequencyHz, dense.frequencyHz);
        EXPECT_EQ(sparse.steadyStart, dense.steadyStart);
        // The trace may lack the readings of hops left unread: without a verdict, and before the
        // note's picture.
        const auto lead = static_cast<std::size_t>(listen::kTraceLeadSeconds * material::kRateHz);
        const std::size_t shown = dense.rejection != listen::Rejection::None ? dense.decidedAt
                                  : dense.steadyStart > lead                 ? dense.steadyStart - lead
                                                                             : 0;
        for (listen::SteadyPitchResult* r : {&sparse, &dense})
            std::erase_if(r->trace, [&](const listen::TracePoint& p) { return p.sample < shown; });
        EXPECT_TRUE(sparse == dense);
    }
}
