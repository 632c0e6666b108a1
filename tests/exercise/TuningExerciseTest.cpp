// The exercise in a musician's tuning: the notes and their bends move with the pitch standard
// and the temperament, the A search searches the chosen A, the verdict says what the answer was
// judged against, the record keeps the world, and the fine steps move by cents.
#include "Harness.h"

#include "exercise/AnswerHistory.h"
#include "exercise/TuningWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace exercise;
using namespace exercise::testing;

namespace {

// From this clock reading the generator draws 9 of 12 for the reference (the tenth key from A3,
// F sharp 4), then 8 of 300 for the start offset and 157 of 200 for the A search's start.
constexpr std::uint32_t kReading = 36000000;
constexpr int kDrawnKey = 57 + 9;

double centsOf(double upper, double lower) { return 1200.0 * std::log2(upper / lower); }

class VerdictView : public RecordingView {
public:
    using RecordingView::RecordingView;
    void showTuningVerdict(const QString& text) override
    {
        verdicts.push_back(text);
        atJournalSize.push_back(m_journalSize ? m_journalSize() : 0);
    }
    std::vector<QString> verdicts;
    std::vector<std::size_t> atJournalSize; ///< how many entries the journal held at each verdict
    std::function<std::size_t()> m_journalSize;
};

class CapturingSink : public AnswerSink {
public:
    void append(const AnswerRow& row) override { rows.push_back(row); }
    std::vector<AnswerRow> rows;
};

// The harness's clock, MIDI and journal with a view that keeps the tuning verdicts.
struct InTuning : ::testing::Test {
    Harness h;
    VerdictView view{h.journal};
    Exercise exercise{h.state, view, h.midi, h.env};
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();

    void SetUp() override
    {
        h.env.answers = sink;
        exercise.FormCreate();
        h.journal.clear();
    }

    void start(int kind, const Tuning& tuning)
    {
        exercise.SetTuning(tuning);
        h.script({kReading});
        exercise.StartQuestion(kind);
    }
};

} // namespace

TEST_F(InTuning, ReferenceAndTargetAreTheTemperamentsKeysAndTheirBendsAreSent)
{
    const Tuning world = Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150);
    h.state.Simultaneous = true;
    start(5, world);
    EXPECT_EQ(h.state.BaseFreq, world.keyHz(kDrawnKey));
    EXPECT_EQ(h.state.TargetFreq, world.keyHz(kDrawnKey + 4));
    EXPECT_NEAR(centsOf(h.state.TargetFreq, h.state.BaseFreq), 407.820, 0.001); // F sharp-A sharp
    EXPECT_EQ(h.state.CurrentFreq, h.state.TargetFreq + 8);

    h.journal.clear();
    exercise.Timer1Timer();
    const Lines expected = join({stopFreq(1, h.state.BaseFreq),
                                 stopFreq(2, h.state.SoundingFreq),
                                 {allOff(1)},
                                 {allOff(2)},
                                 startFreq(1, h.state.BaseFreq),
                                 startFreq(2, h.state.CurrentFreq)});
    EXPECT_EQ(h.journal.entries, expected);
    // What the default world sends for the same draw differs: the reference is another pitch.
    EXPECT_NE(startFreq(1, h.state.BaseFreq), startFreq(1, 220.0 * std::pow(2.0, 9 / 12.0)));
    EXPECT_EQ(sound::FrequencyToNote(h.state.BaseFreq).note, 65); // F sharp at 415 sounds near F

    // Three octaves: the draw names a key from C3.
    Harness wide;
    wide.exercise.FormCreate();
    wide.state.Ambitus = 3;
    wide.exercise.SetTuning(Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4400));
    wide.script({kReading});
    wide.exercise.StartQuestion(5);
    EXPECT_EQ(wide.state.BaseFreq, Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4400).keyHz(48 + 19));
}

TEST_F(InTuning, ReferencesOutsideTheKeysTakeTheIntervalOfTheNearestKey)
{
    const Tuning meantone = Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4400);
    h.state.TemperedBase = false;
    start(5, meantone);
    EXPECT_EQ(h.state.BaseFreq, 382.0); // the whole-hertz draw is kept
    const int key = meantone.nearestKey(382.0);
    EXPECT_NEAR(centsOf(h.state.TargetFreq, h.state.BaseFreq), centsOf(meantone.keyHz(key + 4), meantone.keyHz(key)),
                1e-9);
}

TEST_F(InTuning, JustIntervalsAt440AreTodaysHarmonicSetting)
{
    Harness harmonic;
    harmonic.exercise.FormCreate();
    harmonic.state.HarmonicIntervals = true;
    harmonic.script({kReading});
    harmonic.exercise.StartQuestion(8);

    start(8, Tuning::builtIn(TemperamentId::Just, 4400));
    EXPECT_EQ(h.state.BaseFreq, harmonic.state.BaseFreq);
    EXPECT_EQ(h.state.TargetFreq, harmonic.state.TargetFreq);
    EXPECT_TRUE(h.state.HarmonicTarget);

    // At another standard the same just fifth stands on the moved reference.
    Harness moved;
    VerdictView movedView{moved.journal};
    Exercise movedExercise{moved.state, movedView, moved.midi, moved.env};
    movedExercise.FormCreate();
    movedExercise.SetTuning(Tuning::builtIn(TemperamentId::Just, 4420));
    moved.script({kReading});
    movedExercise.StartQuestion(8);
    EXPECT_DOUBLE_EQ(moved.state.BaseFreq, 442.0 / 2 * std::pow(2.0, 9 / 12.0));
    EXPECT_DOUBLE_EQ(moved.state.TargetFreq, moved.state.BaseFreq * 1.5);
}

TEST_F(InTuning, TheASearchSearchesTheChosenA)
{
    start(15, Tuning::builtIn(TemperamentId::Equal, 4421));
    EXPECT_DOUBLE_EQ(h.state.TargetFreq, 442.1);
    EXPECT_DOUBLE_EQ(h.state.CurrentFreq, 442.1 + 157 - 100);
    exercise.Button16Click();
    ASSERT_EQ(view.verdicts.size(), 1u);
    EXPECT_EQ(view.verdicts[0], QStringLiteral("Tempérament égal, LA 442,1 Hz"));
    ASSERT_EQ(sink->rows.size(), 1u);
    EXPECT_EQ(sink->rows[0].a4Tenths, 4421);
    EXPECT_EQ(A4SearchCaption(4421, h.env.locale), QStringLiteral("Recherche du LA 442,1"));
    EXPECT_EQ(A4SearchCaption(4400, h.env.locale), QStringLiteral("Recherche du LA 440"));
}

TEST_F(InTuning, TheVerdictSaysWhatTheAnswerWasJudgedAgainst)
{
    const Tuning world = Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150);
    h.state.Simultaneous = true;
    start(5, world);
    // Two cents above the pure third on F sharp, which Werckmeister makes 407.82 c wide.
    h.state.CurrentFreq = h.state.BaseFreq * 1.25 * std::exp2(2.0 / 1200);
    exercise.Button16Click();
    EXPECT_EQ(view.texts[Text::Label9], QStringLiteral("Vous êtes 20 cents trop bas"));
    ASSERT_EQ(view.verdicts.size(), 1u);
    const QStringList lines = view.verdicts[0].split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Werckmeister III, LA 415 Hz"));
    EXPECT_EQ(lines[1], QStringLiteral("à 2 c de la tierce pure, 20 c sous la tierce tempérée"));
    const double base = h.state.BaseFreq;
    const QString beats = BeatText(4, BeatRate(base, h.state.CurrentFreq, {5, 4}),
                                   BeatRate(base, h.state.TargetFreq, {5, 4}), false, h.env.locale);
    EXPECT_EQ(lines[2], beats);
    EXPECT_TRUE(beats.startsWith(QStringLiteral("la tierce bat "))) << beats.toStdString();

    ASSERT_EQ(sink->rows.size(), 1u);
    EXPECT_EQ(sink->rows[0].a4Tenths, 4150);
    EXPECT_EQ(sink->rows[0].temperament, QStringLiteral("werckmeister3"));
    EXPECT_TRUE(HistoryLine(sink->rows[0]).endsWith(",simultanees,tempere,415.0,werckmeister3,ecoute"));

    // The next question hides those lines; in the default world they never show.
    exercise.SetTuning(Tuning());
    h.script({kReading});
    exercise.StartQuestion(5);
    ASSERT_EQ(view.verdicts.size(), 2u);
    EXPECT_TRUE(view.verdicts[1].isEmpty());
    exercise.Button16Click();
    EXPECT_EQ(view.verdicts.size(), 2u);
    EXPECT_EQ(sink->rows.back().temperament, QStringLiteral("egal"));
    EXPECT_EQ(sink->rows.back().a4Tenths, 4400);
}

// The A search plays seconds of random notes before its question opens: the previous answer's
// tuning line is gone before the first of them.
TEST_F(InTuning, TheTuningLineGoesBeforeTheASearchsRandomNotes)
{
    view.m_journalSize = [this] { return h.journal.entries.size(); };
    start(8, Tuning::builtIn(TemperamentId::Vallotti, 4300));
    exercise.Button16Click();
    ASSERT_EQ(view.verdicts.size(), 1u);
    h.journal.clear();
    h.script({kReading});
    exercise.StartQuestion(15);
    ASSERT_EQ(view.verdicts.size(), 2u);
    EXPECT_TRUE(view.verdicts[1].isEmpty());
    const auto& entries = h.journal.entries;
    const auto firstNote
        = std::find_if(entries.begin(), entries.end(), [](const std::string& e) { return e.rfind("on 1 ", 0) == 0; });
    ASSERT_NE(firstNote, entries.end());
    EXPECT_LE(view.atJournalSize[1], static_cast<std::size_t>(firstNote - entries.begin()));
}

TEST_F(InTuning, AChangeOfTuningDuringAQuestionAppliesToTheNextOne)
{
    start(8, Tuning::builtIn(TemperamentId::Vallotti, 4300));
    exercise.SetTuning(Tuning::builtIn(TemperamentId::Young, 4660));
    exercise.Button16Click();
    ASSERT_EQ(sink->rows.size(), 1u);
    EXPECT_EQ(sink->rows[0].temperament, QStringLiteral("vallotti"));
    EXPECT_EQ(sink->rows[0].a4Tenths, 4300);
    ASSERT_EQ(view.verdicts.size(), 1u);
    EXPECT_TRUE(view.verdicts[0].startsWith(QStringLiteral("Vallotti, LA 430 Hz\n")));
}

TEST_F(InTuning, FineStepsMoveByCentsWithinTheSameLimits)
{
    struct Case {
        void (Exercise::*click)();
        double cents;
    };
    const Case cases[] = {
        {&Exercise::Button21Click, -10}, {&Exercise::Button22Click, -2}, {&Exercise::Button23Click, -0.5},
        {&Exercise::Button24Click, 0.5}, {&Exercise::Button25Click, 2},  {&Exercise::Button26Click, 10},
    };
    exercise.SetFineSteps(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        h.state.CurrentFreq = 110.0;
        (exercise.*c.click)();
        EXPECT_NEAR(centsOf(h.state.CurrentFreq, 110.0), c.cents, 1e-9);
    }
    // A step that would cross 100 or 1200 Hz is refused whole.
    h.state.CurrentFreq = 100.5;
    exercise.Button21Click();
    EXPECT_EQ(h.state.CurrentFreq, 100.5);
    h.state.CurrentFreq = 1199.0;
    exercise.Button26Click();
    EXPECT_EQ(h.state.CurrentFreq, 1199.0);
    exercise.Button24Click();
    EXPECT_NEAR(centsOf(h.state.CurrentFreq, 1199.0), 0.5, 1e-9);

    // Within half a cent of the target is right on it; 0.6 c is a deviation.
    start(1, Tuning());
    h.state.CurrentFreq = MovedByCents(h.state.TargetFreq, 0.4);
    exercise.Button16Click();
    EXPECT_EQ(view.texts[Text::Label9], QStringLiteral("Vous êtes juste sur la note"));
    h.script({kReading});
    exercise.StartQuestion(1);
    h.state.CurrentFreq = MovedByCents(h.state.TargetFreq, -0.6);
    exercise.Button16Click();
    EXPECT_EQ(view.texts[Text::Label9], QStringLiteral("Vous êtes 1 cents trop bas"));

    // Off again: whole hertz as before.
    exercise.SetFineSteps(false);
    h.state.CurrentFreq = 110.0;
    exercise.Button23Click();
    EXPECT_EQ(h.state.CurrentFreq, 109.0);
}

namespace {

std::string programChange(int channel, int program)
{
    return "word " + std::to_string(0xC0 + channel - 1 + ((program - 1) << 8));
}

} // namespace

// A third inside a major chord: the root on channel 1, the fifth held on channel 3, the third
// tuned on channel 2; every note the temperament's own, each with its own bend.
TEST_F(InTuning, AChordQuestionHoldsItsOtherNotesOnTheirOwnChannels)
{
    const Tuning world = Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150);
    exercise.SetChord(ChordKind::Major);
    h.state.Simultaneous = true;
    h.state.Program = 20;
    start(5, world);
    EXPECT_EQ(h.state.BaseFreq, world.keyHz(kDrawnKey));
    EXPECT_EQ(h.state.TargetFreq, world.keyHz(kDrawnKey + 4));
    EXPECT_EQ(h.state.ChordHz[0], world.keyHz(kDrawnKey + 7));
    EXPECT_EQ(h.state.ChordHz[1], 0.0);
    // The held note's channel plays the exercise's instrument.
    EXPECT_NE(std::find(h.journal.entries.begin(), h.journal.entries.end(), programChange(3, 20)),
              h.journal.entries.end());

    h.journal.clear();
    exercise.Timer1Timer();
    exercise.Timer1Timer();
    const double fifth = h.state.ChordHz[0];
    const Lines tick = join({stopFreq(1, h.state.BaseFreq),
                             stopFreq(2, h.state.SoundingFreq),
                             {allOff(1)},
                             {allOff(2)},
                             stopFreq(3, fifth),
                             {allOff(3)},
                             startFreq(1, h.state.BaseFreq),
                             startFreq(3, fifth),
                             startFreq(2, h.state.CurrentFreq)});
    EXPECT_EQ(h.journal.entries, join({tick, tick}));

    // Validation silences the held note too, and the verdict names the chord.
    h.state.CurrentFreq = h.state.BaseFreq * 1.25;
    h.journal.clear();
    exercise.Button16Click();
    EXPECT_EQ(Lines(h.journal.entries.begin() + 1, h.journal.entries.begin() + 6),
              join({{allOff(1)}, {allOff(2)}, stopFreq(3, fifth), {allOff(3)}}));
    ASSERT_EQ(view.verdicts.size(), 1u);
    EXPECT_TRUE(view.verdicts[0].startsWith(QStringLiteral("Werckmeister III, LA 415 Hz, accord majeur\n"
                                                           "sur la tierce pure, 22 c sous la tierce tempérée")))
        << view.verdicts[0].toStdString();

    // "Solution exacte" replays the whole chord.
    h.journal.clear();
    exercise.Button18Click();
    EXPECT_EQ(h.journal.entries, join({startFreq(1, h.state.BaseFreq),
                                       startFreq(3, fifth),
                                       startFreq(2, h.state.TargetFreq),
                                       {sleepMs(1000)},
                                       stopFreq(1, h.state.BaseFreq),
                                       stopFreq(2, h.state.TargetFreq),
                                       {allOff(1)},
                                       {allOff(2)},
                                       stopFreq(3, fifth),
                                       {allOff(3)},
                                       centreBends()}));
}

TEST_F(InTuning, ChordsHoldTheNotesTheIntervalAskedBelongsTo)
{
    struct Case {
        const char* what;
        ChordKind chord;
        int kind; // the question button: semitones + 1
        std::vector<int> heldSemitones;
    };
    const Case cases[] = {
        {"fifth of a major chord", ChordKind::Major, 8, {4}},
        {"third of a minor chord", ChordKind::Minor, 4, {7}},
        {"seventh of a dominant seventh", ChordKind::DominantSeventh, 11, {4, 7}},
        {"fifth of a dominant seventh", ChordKind::DominantSeventh, 8, {4, 10}},
        {"a sixth is no note of a major chord", ChordKind::Major, 10, {}},
        {"the A search holds no chord", ChordKind::Major, 15, {}},
    };
    const Tuning meantone = Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness run;
        Exercise ex(run.state, run.view, run.midi, run.env);
        ex.FormCreate();
        ex.SetTuning(meantone);
        ex.SetChord(c.chord);
        run.script({kReading});
        ex.StartQuestion(c.kind);
        for (std::size_t i = 0; i < 2; ++i) {
            const double expected = i < c.heldSemitones.size() ? meantone.keyHz(kDrawnKey + c.heldSemitones[i]) : 0;
            EXPECT_EQ(run.state.ChordHz[i], expected) << i;
        }
    }

    // In the just world the chord is pure above its root: the natural seventh.
    exercise.SetChord(ChordKind::DominantSeventh);
    start(11, Tuning::builtIn(TemperamentId::Just, 4400));
    EXPECT_DOUBLE_EQ(h.state.TargetFreq, h.state.BaseFreq * 7 / 4);
    EXPECT_DOUBLE_EQ(h.state.ChordHz[0], h.state.BaseFreq * 5 / 4);
    EXPECT_DOUBLE_EQ(h.state.ChordHz[1], h.state.BaseFreq * 3 / 2);
}

// The tuner's exercise: a fifth set by its beats, narrower or wider than pure.
TEST_F(InTuning, TheTunersExerciseAsksForABeatRate)
{
    exercise.SetBeats(0.6, false);
    start(8, Tuning());
    const double base = h.state.BaseFreq;
    EXPECT_DOUBLE_EQ(h.state.TargetFreq, (3 * base - 0.6) / 2);
    EXPECT_FALSE(h.state.HarmonicTarget);
    h.state.CurrentFreq = h.state.TargetFreq;
    exercise.Button16Click();
    ASSERT_EQ(view.verdicts.size(), 1u);
    EXPECT_TRUE(view.verdicts[0].endsWith(QStringLiteral("\nla quinte bat 0,6 fois par seconde ; il fallait 0,6 fois, "
                                                         "étroite")))
        << view.verdicts[0].toStdString();

    // A wide major third beating 8 times; an answer left pure does not beat.
    exercise.SetBeats(8, true);
    h.script({kReading});
    exercise.StartQuestion(5);
    EXPECT_NEAR(BeatRate(h.state.BaseFreq, h.state.TargetFreq, {5, 4}), 8.0, 1e-9);
    EXPECT_GT(h.state.TargetFreq, h.state.BaseFreq * 1.25);
    h.state.CurrentFreq = h.state.BaseFreq * 1.25;
    exercise.Button16Click();
    EXPECT_TRUE(view.verdicts.back().endsWith(QStringLiteral("\nla tierce ne bat pas ; il fallait 8,0 fois, large")))
        << view.verdicts.back().toStdString();

    // Off again: the interval as before, and no tuning line in the default world.
    exercise.SetBeats(0, false);
    h.script({kReading});
    exercise.StartQuestion(8);
    EXPECT_DOUBLE_EQ(h.state.TargetFreq, h.state.BaseFreq * std::pow(2.0, 7 / 12.0));
    const std::size_t shown = view.verdicts.size();
    exercise.Button16Click();
    EXPECT_EQ(view.verdicts.size(), shown);
}
