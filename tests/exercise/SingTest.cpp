// The singing exercise's logic: verdicts with and without octaves, marks, reasons, questions, replays, the record.
#include "exercise/Sing.h"
#include "exercise/AnswerHistory.h"
#include "exercise/Intervals.h"

#include "Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace exercise {
namespace {

using testing::Harness;

double cents(double base, double c) { return base * std::exp2(c / 1200.0); }

TEST(SungVerdict, JudgedByPitchClassUnlessTheOctaveCounts)
{
    const struct {
        const char* what;
        double targetHz;
        double sungHz;
        bool octaveCounts;
        const char* text;
        double mark;
        double deviationCents;
        int octaves;
    } cases[] = {
        {"exact", 330.0, 330.0, false, "Vous êtes juste sur la note", 20.0, 0.0, 0},
        {"under half a hertz", 330.0, 330.4, false, "Vous êtes juste sur la note", 20.0, 0.0, 0},
        {"12 cents sharp", 330.0, cents(330.0, 12.0), false, "Vous êtes 12 cents trop haut", 17.0, 12.0, 0},
        {"7 cents flat", 330.0, cents(330.0, -7.0), false, "Vous êtes 7 cents trop bas", 18.25, -7.0, 0},
        {"an octave below, 5 cents sharp", 330.0, cents(165.0, 5.0), false, "Vous êtes 5 cents trop haut", 18.75, 5.0,
         -1},
        {"an octave below, 0.3 Hz off at the target's pitch", 440.0, 220.15, false, "Vous êtes juste sur la note", 20.0,
         0.0, -1},
        {"two octaves below, exact", 440.0, 110.0, false, "Vous êtes juste sur la note", 20.0, 0.0, -2},
        {"an octave above, 20 cents flat", 200.0, cents(400.0, -20.0), false, "Vous êtes 20 cents trop bas", 15.0,
         -20.0, 1},
        {"the nearest octave of a tritone off", 200.0, cents(200.0, 700.0), false, "Vous êtes 500 cents trop bas", 0.0,
         -500.0, 1},
        {"octave counts: an octave below", 330.0, 165.0, true, "Vous êtes 1200 cents trop bas", 0.0, -1200.0, -1},
        {"octave counts: 3 cents sharp", 330.0, cents(330.0, 3.0), true, "Vous êtes 3 cents trop haut", 19.25, 3.0, 0},
        {"half a cent rounds to even", 1000.0, cents(1000.0, 2.5), false, "Vous êtes 2 cents trop haut", 19.5, 2.5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SungVerdict v = JudgeSung(c.targetHz, c.sungHz, c.octaveCounts);
        EXPECT_EQ(v.text, QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(v.mark, c.mark);
        EXPECT_NEAR(v.deviationCents, c.deviationCents, 1e-6);
        EXPECT_EQ(v.octaves, c.octaves);
    }
}

TEST(SungVerdict, EveryReasonHasAFrenchWord)
{
    EXPECT_EQ(RejectionText(listen::Rejection::Silence), QStringLiteral("Silence"));
    EXPECT_EQ(RejectionText(listen::Rejection::Noise), QStringLiteral("Bruit"));
    EXPECT_EQ(RejectionText(listen::Rejection::Unsteady), QStringLiteral("Note instable"));
    EXPECT_EQ(RejectionText(listen::Rejection::Masked), QStringLiteral("Indiscernable"));
    EXPECT_EQ(RejectionText(listen::Rejection::TooLow), QStringLiteral("Note trop grave"));
    EXPECT_EQ(RejectionText(listen::Rejection::TooHigh), QStringLiteral("Note trop aiguë"));
}

TEST(SungVerdict, EveryReasonSaysWhatToDo)
{
    const struct {
        listen::Rejection rejection;
        double heardHz;
        const char* hint;
    } cases[] = {
        {listen::Rejection::Silence, 0, " : rien n'est entendu, vérifiez le micro et son niveau."},
        {listen::Rejection::Noise, 0, " : aucune note dans ce qui est entendu."},
        {listen::Rejection::Unsteady, 0, " : tenez la note plus longtemps."},
        {listen::Rejection::None, 0, " : tenez la note plus longtemps."},
        {listen::Rejection::Masked, 0,
         " : votre note se confond avec la référence tenue ; chantez-la sous la référence, ou décochez « Référence "
         "tenue »."},
        {listen::Rejection::TooLow, 49.6, " : 50 Hz entendus, sous 55 Hz, la note la plus grave que l'écoute juge."},
        {listen::Rejection::TooHigh, 2349.3,
         " : 2349 Hz entendus, au-dessus de 2000 Hz, la note la plus aiguë que l'écoute juge."},
    };
    for (const auto& c : cases) {
        listen::SteadyPitchResult r;
        r.rejection = c.rejection;
        r.heardHz = c.heardHz;
        EXPECT_EQ(RejectionHint(r), QString::fromUtf8(c.hint));
    }
}

class CapturingSink : public AnswerSink {
public:
    void append(const AnswerRow& row) override { lines.push_back(HistoryLine(row).toStdString()); }
    std::vector<std::string> lines;
};

listen::SteadyPitchResult heard(double hz)
{
    listen::SteadyPitchResult r;
    r.rejection = listen::Rejection::None;
    r.frequencyHz = hz;
    return r;
}

TEST(SingExercise, ThirteenIntervalsInARandomOrderOnTheMainExercisesReferences)
{
    Harness h;
    SingExercise sing(h.midi, h.env);
    for (const bool just : {false, true}) {
        SCOPED_TRACE(just);
        sing.settings().justTargets = just;
        std::set<int> seen;
        for (int i = 0; i < 13; ++i) {
            const SingQuestion& q = sing.nextQuestion();
            seen.insert(q.intervalIndex);
            // Register 2, tempered references: one of the twelve notes from A 220.
            const double steps = 12.0 * std::log2(q.referenceHz / 220.0);
            EXPECT_NEAR(steps, std::round(steps), 1e-9);
            EXPECT_GE(steps, -1e-9);
            EXPECT_LT(steps, 12.0);
            const double ratio = just ? HarmonicRatio(q.intervalIndex).value() : semitones(q.intervalIndex);
            EXPECT_DOUBLE_EQ(q.targetHz, q.referenceHz * ratio);
        }
        EXPECT_EQ(seen.size(), 13u) << "each interval once a round";
    }
    EXPECT_EQ(sing.questionsText(), QStringLiteral("Questions: 26"));
}

// The run's tuning reaches the singing exercise as it does the main one: references on its keys,
// targets the intervals it makes there, and the record names the world.
TEST(SingExercise, QuestionsAreDrawnInTheRunsTuning)
{
    struct Case {
        const char* what;
        Tuning tuning;
        bool justTargets;
    };
    const Case cases[] = {
        {"Werckmeister III at 415", Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150), false},
        {"meantone at 442", Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4420), false},
        {"just intervals asked, equal at 430", Tuning::builtIn(TemperamentId::Equal, 4300), true},
        {"the just world at 415", Tuning::builtIn(TemperamentId::Just, 4150), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        auto sink = std::make_shared<CapturingSink>();
        h.env.answers = sink;
        SingExercise sing(h.midi, h.env);
        sing.setTuning(c.tuning);
        sing.settings().justTargets = c.justTargets;
        for (int i = 0; i < 13; ++i) {
            const SingQuestion& q = sing.nextQuestion();
            int key = 57;
            while (key < 69 && c.tuning.keyHz(key) != q.referenceHz)
                ++key;
            ASSERT_LT(key, 69) << "a reference on no key of the tuning from A3: " << q.referenceHz;
            const bool just = c.justTargets || c.tuning.justAboveReference();
            EXPECT_EQ(q.justTarget, just);
            const double expected
                = just ? q.referenceHz * HarmonicRatio(q.intervalIndex).value() : c.tuning.keyHz(key + q.intervalIndex);
            EXPECT_DOUBLE_EQ(q.targetHz, expected);
        }
        sing.answer(heard(sing.question().targetHz));
        ASSERT_EQ(sink->lines.size(), 1u);
        EXPECT_TRUE(
            QString::fromStdString(sink->lines[0])
                .endsWith(A4FileText(c.tuning.a4Tenths()) + u',' + c.tuning.recordName() + QStringLiteral(",chant")))
            << sink->lines[0];
    }
}

TEST(SingExercise, AVerdictIsScoredAndRecordedARejectionLeavesTheQuestionOpen)
{
    Harness h;
    auto sink = std::make_shared<CapturingSink>();
    h.env.answers = sink;
    h.env.localNow = [] { return QDateTime(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600); };
    SingExercise sing(h.midi, h.env);
    sing.settings().program = 53;
    const SingQuestion q = sing.nextQuestion();
    EXPECT_EQ(sing.markText(), QStringLiteral("Note:    "));
    EXPECT_EQ(sing.averageText(), QStringLiteral("Moyenne   :"));

    listen::SteadyPitchResult silence;
    silence.rejection = listen::Rejection::Silence;
    const SingAnswer none = sing.answer(silence);
    EXPECT_FALSE(none.judged);
    EXPECT_EQ(none.text, QStringLiteral("Silence"));
    EXPECT_TRUE(sing.questionOpen());
    EXPECT_TRUE(sink->lines.empty());

    // Sung an octave below and 8 cents flat: judged by its pitch class.
    const SingAnswer a = sing.answer(heard(cents(q.targetHz / 2.0, -8.0)));
    EXPECT_TRUE(a.judged);
    EXPECT_EQ(a.text, QStringLiteral("Vous êtes 8 cents trop bas"));
    EXPECT_FALSE(sing.questionOpen());
    EXPECT_EQ(sing.markText(), QStringLiteral("Note: 18"));
    ASSERT_EQ(sink->lines.size(), 1u);
    const QByteArray row = QByteArray::fromStdString(sink->lines[0]);
    EXPECT_TRUE(row.startsWith("2026-12-16T14:03:27+01:00,14,")) << row.toStdString();
    EXPECT_TRUE(row.endsWith(",-8.00,18.00,53,successives,tempere,440.0,egal,chant")) << row.toStdString();
    const HistoryData back = ParseHistory(row);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].exercise, AnswerExercise::Singing);
    EXPECT_EQ(back.rows[0].interval, IntervalName(kRandomQuestion, q.intervalIndex));

    // A second result for the same question counts nothing.
    EXPECT_FALSE(sing.answer(heard(q.targetHz)).judged);
    EXPECT_EQ(sink->lines.size(), 1u);

    sing.nextQuestion();
    sing.answer(heard(sing.question().targetHz));
    EXPECT_EQ(sing.averageText(), QStringLiteral("Moyenne  : 19"));
}

TEST(SingExercise, ReplaysTheReferenceWithTheSungNoteAndWithTheTarget)
{
    Harness h;
    SingExercise sing(h.midi, h.env);
    const SingQuestion q = sing.nextQuestion();
    h.journal.clear();
    sing.replaySung();
    EXPECT_TRUE(h.journal.entries.empty()) << "nothing sung yet";
    const double sung = cents(q.targetHz * 2.0, 15.0);
    sing.answer(heard(sung));

    h.journal.clear();
    sing.replaySung();
    // The sung note brought to the target's octave: the interval judged is the one heard.
    EXPECT_EQ(h.journal.entries, testing::join({testing::playFreq(q.referenceHz, 800),
                                                testing::playFreq(cents(q.targetHz, 15.0), 800),
                                                {testing::bend(1, sound::kBendCentre)}}));
    h.journal.clear();
    sing.replayTarget();
    EXPECT_EQ(h.journal.entries, testing::join({testing::playFreq(q.referenceHz, 800),
                                                testing::playFreq(q.targetHz, 800),
                                                {testing::bend(1, sound::kBendCentre)}}));

    h.journal.clear();
    sing.playReference(1000);
    // The instrument on both channels (program 1: data byte 0), then the reference alone.
    EXPECT_EQ(h.journal.entries, testing::join({{"word 192", "word 193"},
                                                testing::playFreq(q.referenceHz, 1000),
                                                {testing::allOff(1), testing::bend(1, sound::kBendCentre)}}));
}

TEST(SingExercise, AReferenceHeldSoundsUntilTheVerdictAndTheAnswerIsASimultaneousOne)
{
    Harness h;
    auto sink = std::make_shared<CapturingSink>();
    h.env.answers = sink;
    SingExercise sing(h.midi, h.env);
    // By default the reference is silent while listening: nothing to notch out.
    sing.nextQuestion();
    sing.playReference(1000);
    EXPECT_FALSE(sing.referenceSounding());
    EXPECT_EQ(sing.listeningOptions(48000.0).referenceHz, 0.0);

    sing.settings().referenceHeld = true;
    const SingQuestion q = sing.nextQuestion();
    h.journal.clear();
    sing.playReference(1000);
    EXPECT_EQ(h.journal.entries,
              testing::join({{"word 192", "word 193"}, testing::startFreq(1, q.referenceHz), {testing::sleepMs(1000)}}))
        << "the reference starts, a second passes, and it goes on";
    EXPECT_TRUE(sing.referenceSounding());
    const listen::SteadyPitchOptions options = sing.listeningOptions(44100.0);
    EXPECT_EQ(options.sampleRateHz, 44100.0);
    EXPECT_EQ(options.referenceHz, q.referenceHz);

    // A note the reference hides: a word, the question open, the reference still sounding.
    listen::SteadyPitchResult masked;
    masked.rejection = listen::Rejection::Masked;
    h.journal.clear();
    const SingAnswer none = sing.answer(masked);
    EXPECT_FALSE(none.judged);
    EXPECT_EQ(none.text, QStringLiteral("Indiscernable"));
    EXPECT_TRUE(sing.referenceSounding());
    EXPECT_TRUE(h.journal.entries.empty());

    // The verdict silences it; the row says the notes sounded together.
    const SingAnswer a = sing.answer(heard(cents(q.targetHz, 6.0)));
    EXPECT_TRUE(a.judged);
    EXPECT_EQ(h.journal.entries, testing::join({testing::stopFreq(1, q.referenceHz),
                                                {testing::allOff(1), testing::bend(1, sound::kBendCentre)}}));
    EXPECT_FALSE(sing.referenceSounding());
    EXPECT_EQ(sing.listeningOptions(48000.0).referenceHz, 0.0);
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[0]).endsWith(",1,simultanees,tempere,440.0,egal,chant"))
        << sink->lines[0];
    const HistoryData back = ParseHistory(QByteArray::fromStdString(sink->lines[0]));
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_TRUE(back.rows[0].simultaneous);
    EXPECT_EQ(back.rows[0].exercise, AnswerExercise::Singing);

    // A replay, or the next question, silences a reference held before anything else.
    sing.playReference(1000);
    h.journal.clear();
    sing.replayTarget();
    ASSERT_GE(h.journal.entries.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(h.journal.entries.begin(), h.journal.entries.begin() + 4),
              testing::join(
                  {testing::stopFreq(1, q.referenceHz), {testing::allOff(1), testing::bend(1, sound::kBendCentre)}}));
    sing.playReference(1000);
    h.journal.clear();
    sing.nextQuestion();
    EXPECT_EQ(h.journal.entries, testing::join({testing::stopFreq(1, q.referenceHz),
                                                {testing::allOff(1), testing::bend(1, sound::kBendCentre)}}));
}

} // namespace
} // namespace exercise
