// What the singing window is told to show: the words for an input's failures and the reference's name, the reason
// given for a note not judged, the takes kept, the ratio that brings a take onto its target, the note's picture.
#include "exercise/Intervals.h"
#include "exercise/Sing.h"
#include "exercise/SingDrone.h"
#include "exercise/SingPicture.h"
#include "exercise/SingTakes.h"
#include "exercise/SingTexts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace exercise {
namespace {

using listen::CaptureCause;
using listen::CaptureFailure;
using listen::InputState;

// Builds a failure from the fields most rows need. The step field is not among them, so the test
// that needs it sets it by hand.
CaptureFailure failure(InputState state, CaptureCause cause = CaptureCause::None, std::string source = {},
                       std::string library = {})
{
    CaptureFailure f;
    f.state = state;
    f.cause = cause;
    f.source = std::move(source);
    f.library = std::move(library);
    return f;
}

// Each row gives the opening of the message and a passage found further on, such as the name of
// the source or the cause. Stopped and Running are no failures and must give no text at all.
TEST(SingTexts, EveryFailureIsSaidInFrenchWithWhatTheWindowDoes)
{
    const struct {
        CaptureFailure failure;
        const char* says;
        const char* alsoSays;
    } cases[] = {
        {failure(InputState::Stopped), "", ""},
        {failure(InputState::Running), "", ""},
        {failure(InputState::NoServer, CaptureCause::None, "", "Connection refused"), "Aucun serveur de son ne répond",
         "(Connection refused)"},
        {failure(InputState::NoDevice, CaptureCause::SourceGone, "mic"), "Aucune entrée audio",
         "l'entrée écoutée « mic » a disparu"},
        {failure(InputState::NoDevice, CaptureCause::PortMissing, "nulle:part"), "Aucune entrée audio",
         "le port JACK « nulle:part » n'existe pas"},
        {failure(InputState::NoDevice, CaptureCause::PortGone, "autre:out"), "Aucune entrée audio", "a disparu"},
        {failure(InputState::NoPermission), "L'accès au micro est refusé", ""},
        {failure(InputState::ServerGone, CaptureCause::ServerStopped), "Le serveur de son s'est arrêté",
         "dès son retour"},
        {failure(InputState::Failed, CaptureCause::NoJackServer), "L'entrée audio n'a pas pu démarrer",
         "aucun serveur JACK"},
        {failure(InputState::Suspended), "L'entrée audio ne donne plus de son", "la question attend"},
        {failure(InputState::MonitorOnly, CaptureCause::None, "test.monitor"), "Aucun micro", "haut-parleurs"},
    };
    for (const auto& c : cases) {
        const QString text = CaptureFailureText(c.failure);
        SCOPED_TRACE(text.toStdString());
        // An empty prefix matches any text, so the checks below would pass whatever was said.
        // These rows need their own test for emptiness.
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(text.isEmpty());
            continue;
        }
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.says)));
        // An empty alsoSays is contained in any text, so such rows check the opening only.
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.alsoSays)));
    }
    CaptureFailure step = failure(InputState::Failed);
    step.cause = CaptureCause::LibraryStep;
    step.step = "pa_context_new";
    // The whole sentence is compared, to fix where the step's name goes: in brackets, before the
    // full stop.
    EXPECT_EQ(CaptureFailureText(step), QStringLiteral("L'entrée audio n'a pas pu démarrer (pa_context_new)."));
    // The cause stands inside the sentence it explains, not after the next one.
    EXPECT_EQ(CaptureFailureText(
                  failure(InputState::NoServer, CaptureCause::None, "", "le serveur refuse la connexion")),
              QStringLiteral("Aucun serveur de son ne répond : impossible d'écouter le micro (le serveur refuse la "
                             "connexion). La question attend son retour."));
}

// French octaves are one lower than the international ones: A at 440 Hz is la 3, not A4. The
// number changes at do, so 246.94 Hz is si 2 and 261.63 Hz is do 3, and it goes below zero under
// do 0. A pitch takes the name of the nearest note: 452 Hz is about 47 cents above la 3, still
// within half a semitone. Zero hertz has no name.
TEST(SingTexts, NotesAreNamedWithFrenchOctaves)
{
    const struct {
        double hz;
        const char* name;
    } cases[] = {
        {440.0, "la 3"}, {329.63, "mi 3"}, {261.63, "do 3"}, {246.94, "si 2"}, {130.81, "do 2"}, {466.16, "si♭ 3"},
        {880.0, "la 4"}, {55.0, "la 0"},   {32.70, "do 0"},  {30.87, "si -1"}, {452.0, "la 3"},  {0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(NoteName(c.hz), QString::fromUtf8(c.name));
    }
    // Against the usual 440 Hz, 415 Hz is about 101 cents low and would be named a semitone down;
    // with 415 as the reference it is la 3 itself.
    EXPECT_EQ(NoteName(415.0, 415.0), QStringLiteral("la 3")) << "in the musician's pitch standard";
}

// The detector's silence is believed only when the loudest level is under the silence level, here
// −50 dBFS; at −50 or louder the singer is told of noise instead. Other refusals pass through
// unchanged. A result without refusal but with a frequency of 0 has nothing to judge, and is said
// to be unsteady.
TEST(HeardRejection, SilenceOnlyBelowTheSilenceLevel)
{
    const struct {
        const char* what;
        listen::Rejection detector;
        double frequencyHz;
        double loudestDbfs;
        listen::Rejection said;
    } cases[] = {
        {"silence heard as silence", listen::Rejection::Silence, 0, -70.0, listen::Rejection::Silence},
        {"sound over the floor is no silence", listen::Rejection::Silence, 0, -15.0, listen::Rejection::Noise},
        {"just at the level", listen::Rejection::Silence, 0, -50.0, listen::Rejection::Noise},
        {"noise stays noise", listen::Rejection::Noise, 0, -20.0, listen::Rejection::Noise},
        {"unsteady stays", listen::Rejection::Unsteady, 0, -20.0, listen::Rejection::Unsteady},
        {"masked stays", listen::Rejection::Masked, 0, -20.0, listen::Rejection::Masked},
        {"a note read", listen::Rejection::None, 330.0, -20.0, listen::Rejection::None},
        {"a note without a pitch", listen::Rejection::None, 0, -20.0, listen::Rejection::Unsteady},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listen::SteadyPitchResult result;
        result.rejection = c.detector;
        result.frequencyHz = c.frequencyHz;
        EXPECT_EQ(HeardRejection(result, c.loudestDbfs, -50.0), c.said);
    }
}

// The interval index serves as a mark to recognise a take by. It wraps at 13 to stay between 0 and
// 12, unison to octave, so marks repeat every 13 takes.
SungTake takeOf(int index, std::size_t samples)
{
    SungTake t;
    t.take.samples.assign(samples, 0.1F);
    t.question.intervalIndex = index % 13;
    return t;
}

// Fills the store well past its capacity with takes of the longest length, the worst case for
// memory.
TEST(TakeStore, KeepsTheLatestTwentyInBoundedMemory)
{
    TakeStore store;
    // An empty store answers with a null pointer, so callers must test latest() before using it.
    EXPECT_EQ(store.latest(), nullptr);
    const std::size_t longest = static_cast<std::size_t>(listen::kTakeLongestSeconds * 48000.0);
    for (int i = 0; i < 45; ++i) {
        store.add(takeOf(i, longest));
        // The size grows by one with each take up to the capacity, then stays there while the
        // oldest is dropped.
        EXPECT_EQ(store.size(), std::min<std::size_t>(static_cast<std::size_t>(i) + 1, TakeStore::kCapacity));
        EXPECT_EQ(store.latest()->question.intervalIndex, i % 13);
    }
    EXPECT_EQ(store.back(0)->question.intervalIndex, 44 % 13);
    // back() counts from the latest, 0 being the last added. After 45 takes numbered 0 to 44,
    // back(19) is 44 − 19 = 25, whose mark is 25 % 13 = 12.
    EXPECT_EQ(store.back(19)->question.intervalIndex, 25 % 13) << "the oldest kept is the 26th";
    // One step past the oldest kept gives null, not an older take or a wrong one.
    EXPECT_EQ(store.back(20), nullptr);
    EXPECT_EQ(store.samplesHeld(), TakeStore::kCapacity * longest);
    // A capacity of zero still keeps one take, so the one just sung can be found; the second add
    // replaces the first.
    TakeStore one(0);
    one.add(takeOf(1, 10));
    one.add(takeOf(2, 10));
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.latest()->question.intervalIndex, 2);
}

// The ratio undoes the deviation: 12 cents sharp gives 2^(−12/1200), about 0.993. With the octave
// free, a voice an octave low is brought to 220 Hz and not moved up to 440; when the octave
// counts, the ratio also takes in the factor 2. A gap under half a hertz gives exactly 1, so the
// take is left untouched.
TEST(CorrectionRatio, TakesTheDeviationAwayAndKeepsTheOctaveSung)
{
    const struct {
        const char* what;
        double targetHz;
        double sungHz;
        bool octaveCounts;
        double ratio; ///< sung × ratio lands here, relative to the target (octaves kept when free)
        double landsOnHz;
    } cases[] = {
        {"12 cents sharp", 330.0, 330.0 * std::exp2(12.0 / 1200.0), false, std::exp2(-12.0 / 1200.0), 330.0},
        {"30 cents flat", 440.0, 440.0 * std::exp2(-30.0 / 1200.0), false, std::exp2(30.0 / 1200.0), 440.0},
        {"an octave low, 8 cents sharp, octave free", 440.0, 220.0 * std::exp2(8.0 / 1200.0), false,
         std::exp2(-8.0 / 1200.0), 220.0},
        {"an octave low, the octave counting", 440.0, 220.0 * std::exp2(8.0 / 1200.0), true,
         2.0 * std::exp2(-8.0 / 1200.0), 440.0},
        {"within half a hertz: left as it is", 440.0, 440.3, false, 1.0, 440.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SungVerdict v = JudgeSung(c.targetHz, c.sungHz, c.octaveCounts);
        EXPECT_NEAR(CorrectionRatio(v), c.ratio, 1e-9);
        // Checks the ratio by its effect as well: the sung frequency times the ratio must land on
        // the expected one in hertz.
        EXPECT_NEAR(c.sungHz * CorrectionRatio(v), c.landsOnHz, 1e-6);
    }
}

// One take is drawn several times, with its question, trace or verdict changed in between, so the
// order of the steps below matters.
TEST(NotePicture, ShowsTheNoteAroundItsTargetWithTheOtherTuningAndThePartRead)
{
    SungTake t;
    // At 1000 samples a second a sample number is also a time in milliseconds: the part read, 500
    // to 1500, runs from 0.5 to 1.5 s of the 2 s take.
    t.take.sampleRateHz = 1000.0;
    t.take.samples.assign(2000, 0.0F);
    t.take.readBegin = 500;
    t.take.readEnd = 1500;
    t.question.intervalIndex = 4; // a major third above 220 Hz
    t.question.referenceHz = 220.0;
    t.question.targetHz = 220.0 * semitones(4);
    // Sung an octave low and 6 cents sharp. The octave is free in the verdict below, so only the 6
    // cents count.
    const double sung = t.question.targetHz / 2.0 * std::exp2(6.0 / 1200.0);
    // Trace points are {sample, frequency}, 0 meaning no pitch. The point at 700 doubles the
    // frequency, as when a tracker slips an octave; the last is 30 cents above the sung pitch, so
    // 36 above the target.
    t.take.trace = {{100, 0.0}, {600, sung}, {700, sung * 2.0}, {1000, sung * std::exp2(30.0 / 1200.0)}};
    t.verdict = JudgeSung(t.question.targetHz, sung, false);
    const NotePictureModel m = PictureOfTake(t);
    EXPECT_EQ(m.verdict, QStringLiteral("Vous êtes 6 cents trop haut"));
    EXPECT_NEAR(m.seconds, 2.0, 1e-9);
    EXPECT_NEAR(*m.readFrom, 0.5, 1e-9);
    EXPECT_NEAR(*m.readTo, 1.5, 1e-9);
    EXPECT_NEAR(*m.judgedCents, 6.0, 1e-6);
    EXPECT_EQ(m.target.label, QStringLiteral("tempérée"));
    ASSERT_TRUE(m.other);
    EXPECT_EQ(m.other->label, QStringLiteral("pure"));
    // Cents in the picture are measured from the target, so the pure third stands at 386.314 − 400
    // = −13.686 when the tempered one is the target.
    EXPECT_NEAR(m.other->cents, 1200.0 * std::log2(1.25) - 400.0, 1e-9) << "the pure third, 13.7 c under";
    ASSERT_EQ(m.points.size(), 4u);
    EXPECT_FALSE(m.points[0].cents) << "no pitch: a gap";
    EXPECT_NEAR(*m.points[1].cents, 6.0, 1e-6) << "sung an octave low, drawn at the target";
    EXPECT_NEAR(*m.points[2].cents, 6.0, 1e-6) << "a tracker's octave slip folded";
    EXPECT_NEAR(*m.points[3].cents, 36.0, 1e-6);
    EXPECT_NEAR(m.halfSpanCents, 36.0 + 8.0, 1e-6) << "the furthest reading of the part read, and a margin";

    // Just targets: the other line is the tempered one; unison and octave have none.
    t.question.justTarget = true;
    const NotePictureModel just = PictureOfTake(t);
    EXPECT_EQ(just.target.label, QStringLiteral("pure"));
    // With the roles swapped the sign turns round: the tempered third is 13.686 cents above the
    // pure target.
    EXPECT_NEAR(just.other->cents, 400.0 - 1200.0 * std::log2(1.25), 1e-9);
    t.question.intervalIndex = 12;
    // A pure octave is 2/1 and so is a tempered one: a second line would lie on the first.
    EXPECT_FALSE(PictureOfTake(t).other);

    // A wild reading never makes the scale wider than ±100 c; a tight note keeps ±25 c.
    t.take.trace = {{600, t.question.targetHz * std::exp2(300.0 / 1200.0)}};
    // 300 cents and the margin would ask for 308; the scale stops at 100, so one stray point
    // cannot flatten the rest of the curve.
    EXPECT_EQ(PictureOfTake(t).halfSpanCents, 100.0);
    t.take.trace = {{600, t.question.targetHz}};
    t.verdict = JudgeSung(t.question.targetHz, t.question.targetHz, false);
    // A reading right on the target would leave only the margin of 8 cents; the floor of 25 keeps
    // tiny wavers from filling the picture.
    EXPECT_EQ(PictureOfTake(t).halfSpanCents, 25.0);
}

TEST(NotePicture, LiveShowsTheLastSecondsOfReadings)
{
    SingQuestion q;
    q.intervalIndex = 7;
    q.referenceHz = 220.0;
    q.targetHz = 220.0 * semitones(7);
    std::vector<listen::TracePoint> trace;
    // One reading a second, from 0 to 9 s, each a cent higher than the last, so a point's height
    // tells which reading it is.
    for (std::size_t n = 0; n < 10; ++n)
        trace.push_back({n * 1000, q.targetHz * std::exp2(static_cast<double>(n) / 1200.0)});
    const NotePictureModel m = LivePicture(trace, 1000.0, q, false, 4.0);
    EXPECT_TRUE(m.verdict.isEmpty());
    EXPECT_FALSE(m.readFrom);
    // The last reading is at 9 s, so a window of 4 s starts at 5 s. Both ends are kept: 5, 6, 7, 8
    // and 9 make five points, and times are counted afresh from the start of the window.
    ASSERT_EQ(m.points.size(), 5u) << "the readings of the last four seconds";
    EXPECT_NEAR(m.points.front().seconds, 0.0, 1e-9);
    EXPECT_NEAR(*m.points.back().cents, 9.0, 1e-6);
    // The live scale is 50 cents here, though readings this close would give a finished take the
    // narrower 25.
    EXPECT_EQ(m.halfSpanCents, 50.0);
    EXPECT_TRUE(LivePicture({}, 1000.0, q, false).points.empty());
}

} // namespace
} // namespace exercise

namespace exercise {
namespace {

// The constructor's 5.0 is the number of seconds kept. Points are added in batches with the sample
// rate, and their sample numbers are put on one growing time line.
TEST(LiveTrace, TriesFollowOneAnotherOnOneTimeLineAndOnlyTheLastSecondsAreKept)
{
    LiveTrace trace(5.0);
    constexpr double rate = 100.0; // readings a second, to count easily
    trace.add({{0, 1.0}, {50, 2.0}, {100, 3.0}}, rate);
    trace.add({{150, 4.0}}, rate);
    // A new try counts from 0 again: it goes on after the last reading.
    trace.add({{0, 5.0}, {40, 6.0}}, rate);
    // The first try ended at sample 150, so the second is shifted to start just after it: 0
    // becomes 151 and 40 becomes 191. At 100 a second the whole spans under two seconds, so
    // nothing has been dropped yet.
    const std::vector<listen::TracePoint> expected
        = {{0, 1.0}, {50, 2.0}, {100, 3.0}, {150, 4.0}, {151, 5.0}, {191, 6.0}};
    EXPECT_EQ(trace.points(), expected);

    // An hour against a drone keeps five seconds.
    for (std::size_t t = 0; t < 360'000; t += 10)
        trace.add({{t, 1.0}}, rate);
    // Five seconds are 500 samples; with a reading every 10 samples that is 51 points, both ends
    // included.
    EXPECT_LE(trace.points().size(), 51u);
    EXPECT_EQ(trace.points().back().sample - trace.points().front().sample, 500u);
    trace.clear();
    trace.add({{10, 7.0}}, rate);
    // Clearing also forgets the shift: the reading at sample 10 stays at 10 and is not placed
    // after the hour before it.
    EXPECT_EQ(trace.points(), (std::vector<listen::TracePoint>{{10, 7.0}}));
}

// The sung pitch is first brought within one octave above the tonic, then named by the nearest
// interval with its distance to the pure and the tempered size. The third at 1591.3 cents folds to
// 391.3: 5 over the pure 386.3 and 9 under the tempered 400. A pitch at 1195 is named an octave
// (12) and not a unison, while one exactly an octave below the tonic folds to 0 and is a unison.
TEST(Drone, TheNearestIntervalIsNamedWithItsDistanceToPureAndTempered)
{
    const Tuning equal;
    const double tonic = 220.0;
    const struct {
        const char* what;
        double centsAbove;
        int semitones;
        const char* text;
    } cases[] = {
        {"a pure fifth", 701.955, 7, "quinte juste : sur la quinte pure, 2 c au-dessus de la quinte tempérée"},
        {"a tempered fifth", 700.0, 7, "quinte juste : sur la quinte tempérée, 2 c sous la quinte pure"},
        {"a third 5 c over pure, an octave up", 1200.0 + 391.3, 4,
         "tierce Majeure : à 5 c de la tierce pure, 9 c sous la tierce tempérée"},
        {"the tonic an octave below", -1200.0, 0, "Unisson : sur l'unisson pur"},
        {"just under the octave", 1195.0, 12, "octave juste : à 5 c de l'octave pure"},
        {"a quarter tone over the tonic", 49.0, 0, "Unisson : à 49 c de l'unisson pur"},
        {"a natural seventh, sung two octaves down", -2400.0 + 968.826, 10, "septième"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NearestInterval n = NearestToTonic(tonic, tonic * std::exp2(c.centsAbove / 1200.0), equal);
        EXPECT_EQ(n.semitones, c.semitones);
        // Only the start of the text is compared, so a row may stop after the part that matters to
        // it, as the seventh does.
        EXPECT_TRUE(n.text.startsWith(QString::fromUtf8(c.text))) << n.text.toStdString();
        EXPECT_GE(n.cents, 0.0);
        // 1200 itself is excluded: a whole octave has to fold back to 0.
        EXPECT_LT(n.cents, 1200.0);
    }
    // In another temperament the tempered size is the temperament's own on this tonic.
    const Tuning meantone = Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4400);
    const NearestInterval third = NearestToTonic(261.63, 261.63 * 1.25, meantone);
    EXPECT_EQ(third.semitones, 4);
    // The sung pitch is 5/4 above C. In this temperament the tempered third has the same size,
    // where equal temperament would give 400.
    EXPECT_NEAR(third.temperedCents, 386.314, 0.01) << "meantone's pure third on C";
}

// The degree counts semitones from do and the octave is the French one, so the MIDI key is 12 ×
// (octave + 2) + degree: degree 9 in octave 2 gives 48 + 9 = 57, the A at 220 Hz.
TEST(Drone, TheTonicIsTheKeyChosenInTheMusiciansTuning)
{
    const struct {
        DroneSettings settings;
        int key;
        double hz;
    } cases[] = {
        {{.degree = 9, .octave = 2}, 57, 220.0},
        {{.degree = 4, .octave = 3}, 64, 329.628},
        {{.degree = 0, .octave = 1}, 36, 65.406},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(DroneKey(c.settings), c.key);
        EXPECT_NEAR(DroneTonicHz(c.settings, Tuning()), c.hz, 0.001);
    }
    // The drone follows the musician's pitch standard: with A at 415 Hz, the A an octave lower is
    // 207.5 Hz instead of 220.
    EXPECT_NEAR(DroneTonicHz({.degree = 9, .octave = 2}, Tuning().withA4(4150)), 207.5, 1e-9);
}

} // namespace
} // namespace exercise
