// The settings menu, the instrument choice, the quit steps and the advice demonstrations, as
// calls on the exercise: what each changes, what each sends, and what a failed save prevents.
#include "Harness.h"

#include "exercise/Advice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace exercise;
using namespace exercise::testing;

namespace {

// Each test gets its own fixture: a fresh folder, a fresh harness and an exercise that has been
// through FormCreate.
struct Settings : ::testing::Test {
    QTemporaryDir dir;
    Harness h;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The path is set before FormCreate, so whatever the exercise does with its log stays in
        // the temporary folder.
        h.env.resultsLogPath = dir.filePath(QStringLiteral("Marvendo/Résultats.txt"));
        h.exercise.FormCreate();
        // Entries left by FormCreate are dropped, so the journal afterwards holds only what the
        // test's own calls cause.
        h.journal.clear();
    }

    /// A regular file where the log's folder should be: every save fails.
    void breakTheLog()
    {
        // The folder exists only if an earlier save made it. removeRecursively also returns true
        // for a missing folder, so this can be called before or after a save.
        ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Marvendo"))).removeRecursively());
        QFile blocker(dir.filePath(QStringLiteral("Marvendo")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // The file's presence stands for "a save took place", which holds only if no earlier save left
    // one behind.
    bool logExists() const { return QFile::exists(h.env.resultsLogPath); }
};

// One menu entry: choose makes the call, and expected makes the same change by hand on a copy of
// the state, so the two can be compared.
struct SettingCase {
    const char* name;
    std::function<void(Exercise&)> choose;
    // True when the choice writes a counted score to the log first. These are also the choices
    // that a failed save can prevent.
    bool saves;
    std::function<void(ExerciseState&)> expected;
};

// Both choices of the tempered base also switch the harmonic intervals off, while choosing
// harmonic intervals leaves the tempered base as it was.
const SettingCase kSettingCases[] = {
    {"Ambitus 2 octaves", [](Exercise& e) { e.SetAmbitus(2); }, true, [](ExerciseState& s) { s.Ambitus = 2; }},
    {"Ambitus 3 octaves", [](Exercise& e) { e.SetAmbitus(3); }, true, [](ExerciseState& s) { s.Ambitus = 3; }},
    {"Notes successives", [](Exercise& e) { e.SetSimultaneous(false); }, true,
     [](ExerciseState& s) { s.Simultaneous = false; }},
    {"Notes simultanées", [](Exercise& e) { e.SetSimultaneous(true); }, true,
     [](ExerciseState& s) { s.Simultaneous = true; }},
    {"Notes hors système tempéré", [](Exercise& e) { e.SetTemperedBase(false); }, false,
     [](ExerciseState& s) { s.TemperedBase = false; s.HarmonicIntervals = false; }},
    {"Notes du système tempéré", [](Exercise& e) { e.SetTemperedBase(true); }, false,
     [](ExerciseState& s) { s.TemperedBase = true; s.HarmonicIntervals = false; }},
    {"Intervalles harmoniques", [](Exercise& e) { e.SetHarmonicIntervals(); }, false,
     [](ExerciseState& s) { s.HarmonicIntervals = true; }},
};

// Only these five fields are compared; a change to another field of the state goes unnoticed here.
// The question count is among them because choosing a setting, even one that saves, must not reset
// the score.
void expectSameSettings(const ExerciseState& actual, const ExerciseState& expected, const char* name)
{
    EXPECT_EQ(actual.Ambitus, expected.Ambitus) << name;
    EXPECT_EQ(actual.Simultaneous, expected.Simultaneous) << name;
    EXPECT_EQ(actual.TemperedBase, expected.TemperedBase) << name;
    EXPECT_EQ(actual.HarmonicIntervals, expected.HarmonicIntervals) << name;
    EXPECT_EQ(actual.QuestionCount, expected.QuestionCount) << name;
}

} // namespace

TEST_F(Settings, EachEntryChangesItsSettingAndSavesOnlyWhereItMust)
{
    for (const SettingCase& c : kSettingCases) {
        // From the opposite of every setting, with one counted question.
        h.state.Ambitus = 1;
        h.state.Simultaneous = !h.state.Simultaneous;
        h.state.TemperedBase = !h.state.TemperedBase;
        h.state.HarmonicIntervals = !h.state.HarmonicIntervals;
        // The save needs something counted: with no question counted, no log is written even where
        // the setting saves.
        h.state.QuestionCount = 1;
        // The log of the previous case has to go, or its presence would pass for a save by this
        // one.
        QFile::remove(h.env.resultsLogPath);
        // The copy is taken before the call, so it is not touched by what the exercise does to its
        // own state.
        ExerciseState expected = h.state;
        c.expected(expected);

        c.choose(h.exercise);
        expectSameSettings(h.state, expected, c.name);
        EXPECT_EQ(logExists(), c.saves) << c.name;
        // Changing a setting sends nothing to the MIDI device.
        EXPECT_TRUE(h.device.sent.empty()) << c.name;
    }
}

TEST_F(Settings, AFailedSaveLeavesTheSettingAsItWas)
{
    breakTheLog();
    for (const SettingCase& c : kSettingCases) {
        // The other choices never touch the log, so they would go through and differ from the
        // state before.
        if (!c.saves)
            continue;
        // An ambitus of 1 is neither of the values on offer, so both 2 and 3 would show as a
        // change if the failed save let them through.
        h.state.Ambitus = 1;
        h.state.QuestionCount = 1;
        // Error boxes pile up in the view; clearing them lets each case count its own single box.
        h.view.errors.clear();
        const ExerciseState before = h.state;
        c.choose(h.exercise);
        expectSameSettings(h.state, before, c.name);
        EXPECT_EQ(h.view.errors.size(), 1U) << c.name;
    }
}

TEST_F(Settings, ThreeOctavesSaysSoInTheTuningLabel)
{
    h.exercise.SetAmbitus(3);
    EXPECT_EQ(h.view.texts[Text::Label1], QStringLiteral("Travail sur 3 octaves"));
    h.view.texts.clear();
    h.exercise.SetAmbitus(2);
    // The label's entry must be absent altogether: two octaves leave the label alone rather than
    // writing an empty text.
    EXPECT_FALSE(h.view.texts.contains(Text::Label1));
}

TEST_F(Settings, ResetScoreSavesThenStartsAFreshScore)
{
    h.state.QuestionCount = 3;
    h.state.Average = 12;
    h.exercise.ResetScore();
    EXPECT_TRUE(logExists());
    EXPECT_EQ(h.state.QuestionCount, 0);
    EXPECT_EQ(h.state.Average, kNoAverage);

    // The first reset has already created the log and its folder, so they are removed before the
    // blocking file takes their place.
    breakTheLog();
    h.state.QuestionCount = 2;
    h.exercise.ResetScore();
    // The count is cleared only after a good save; otherwise the two questions would be lost
    // without ever having been written.
    EXPECT_EQ(h.state.QuestionCount, 2);
}

TEST_F(Settings, InstrumentGoesToBothChannelsAsItsOneBasedProgram)
{
    // The index counts from 0 and goes out unchanged as the data byte. The tries below cover both
    // ends of the 7-bit range, 0 and 127.
    EXPECT_TRUE(h.exercise.ChooseInstrument(19));  // "Orgue d'église": program 20, sent as 19
    EXPECT_TRUE(h.exercise.ChooseInstrument(0));
    EXPECT_TRUE(h.exercise.ChooseInstrument(127));
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const auto& sent : h.device.sent)
        bytes.push_back(sound::unpack(sent.word));
    // C0 and C1 are the MIDI program change on channels 1 and 2. Each choice sends two messages of
    // two bytes, channel 1 first.
    EXPECT_EQ(bytes, (std::vector<std::vector<std::uint8_t>>{
                         {0xC0, 19}, {0xC1, 19}, {0xC0, 0}, {0xC1, 0}, {0xC0, 127}, {0xC1, 127}}));

    h.device.sent.clear();
    EXPECT_FALSE(h.exercise.ChooseInstrument(-1));  // a typed text that names no entry
    EXPECT_TRUE(h.device.sent.empty());
}

TEST_F(Settings, QuitSavesCentresBothBendsAndSilencesBothChannels)
{
    h.state.QuestionCount = 1;
    EXPECT_TRUE(h.exercise.Quit());
    EXPECT_TRUE(logExists());
    // The order counts: bends first, then silence. Error boxes are also entered in the journal, so
    // an exact match shows that none appeared.
    EXPECT_EQ(h.journal.entries, join({centreBends(), {allOff(1), allOff(2)}}));
}

TEST_F(Settings, QuitWithNothingCountedWritesNoLog)
{
    EXPECT_TRUE(h.exercise.Quit());
    EXPECT_FALSE(logExists());
    // The quit steps do not depend on the save: with nothing to write they are sent all the same.
    EXPECT_EQ(h.journal.entries, join({centreBends(), {allOff(1), allOff(2)}}));
}

TEST_F(Settings, QuitAfterAFailedSaveSendsNothingAndKeepsTheProgramRunning)
{
    breakTheLog();
    h.state.QuestionCount = 1;
    EXPECT_FALSE(h.exercise.Quit());
    EXPECT_EQ(h.view.errors.size(), 1U);
    // The device is checked and not the journal, because the journal also holds the error box. The
    // save comes before the quit steps, so a refusal leaves the bends and channels untouched.
    EXPECT_TRUE(h.device.sent.empty());
}

TEST(AdviceDemonstrations, UpperNotesAreTheRatiosOrTheGivenTemperedValues)
{
    // Exact comparisons: a tempered value recomputed from 2^(n/12) would send another bend.
    EXPECT_EQ(upperHz(Demonstration::JustFifth), 600.0);
    // The lower note is 400 Hz throughout: the just values are 400 × 3/2, 5/4 and 7/4, and the
    // tempered ones are rounded to two decimals.
    EXPECT_EQ(upperHz(Demonstration::TemperedFifth), 599.32);
    EXPECT_EQ(upperHz(Demonstration::TemperedMajorThird), 503.96);
    EXPECT_EQ(upperHz(Demonstration::JustMajorThird), 500.0);
    EXPECT_EQ(upperHz(Demonstration::TemperedSeventh), 712.72);
    EXPECT_EQ(upperHz(Demonstration::HarmonicSeventh), 700.0);
    // 400 × 2^(7/12) is about 599.323 Hz. Even this difference of a few thousandths of a hertz
    // changes the bend, so the constant must not be replaced by the formula.
    EXPECT_NE(sound::FrequencyToNote(upperHz(Demonstration::TemperedFifth)).bend,
              sound::FrequencyToNote(400.0 * std::pow(2.0, 7.0 / 12.0)).bend);
}

TEST(AdviceDemonstrations, BothNotesSoundForTwoSecondsOnTheirChannels)
{
    Harness h;
    demonstrate(h.midi, h.env, Demonstration::TemperedMajorThird);
    // Both notes start before the one wait and stop after it, so they sound together.
    EXPECT_EQ(h.journal.entries, join({startFreq(1, 400.0), startFreq(2, 503.96), {sleepMs(2000)},
                                       stopFreq(1, 400.0), stopFreq(2, 503.96)}));
}

// With a question left open, the listening loop's sounding notes end first, with the very
// messages of its next tick; the demonstration's own messages stay exactly as they are.
TEST(AdviceDemonstrations, TheOpenQuestionsLoopIsEndedFirstAndTheDemonstrationIsUnchanged)
{
    struct Case {
        const char* what;
        bool simultaneous;
        bool referencePhase; ///< successive: the last tick started the reference note
        std::int32_t intervalIndex;
        Lines loopEnd;
    };
    // Successive notes end only the channel that is sounding: BaseFreq on channel 1 or
    // SoundingFreq on channel 2. Simultaneous notes end both. The A-440 search has no reference
    // note to stop, yet it still silences both channels.
    const Case cases[] = {
        {"successive, upper note sounding", false, false, 7, join({stopFreq(2, 331.0), {allOff(2)}})},
        {"successive, reference note sounding", false, true, 7, join({stopFreq(1, 220.0), {allOff(1)}})},
        {"simultaneous", true, false, 7, join({stopFreq(1, 220.0), stopFreq(2, 331.0), {allOff(1), allOff(2)}})},
        {"A-440 search", false, false, kA440Search, join({stopFreq(2, 331.0), {allOff(1), allOff(2)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.state.QuestionOpen = true;
        h.state.IntervalIndex = c.intervalIndex;
        h.state.Simultaneous = c.simultaneous;
        h.state.BaseFreq = 220.0;
        h.state.CurrentFreq = 333.0; // moved since the last tick: the sounding note is what ends
        h.state.SoundingFreq = 331.0;
        h.state.TimerPhase = c.referencePhase;
        const ExerciseState before = h.state;
        // The exercise is passed in so that demonstrate can end the loop's notes; the previous
        // test leaves it out.
        demonstrate(h.midi, h.env, Demonstration::TemperedMajorThird, &h.exercise);
        EXPECT_EQ(h.journal.entries, join({c.loopEnd,
                                           startFreq(1, 400.0),
                                           startFreq(2, 503.96),
                                           {sleepMs(2000)},
                                           stopFreq(1, 400.0),
                                           stopFreq(2, 503.96)}));
        // Ending the notes must not change the phase or the stored frequency, since the loop's
        // next tick starts from them.
        EXPECT_EQ(h.state.TimerPhase, before.TimerPhase) << "the loop goes on where it was";
        EXPECT_EQ(h.state.SoundingFreq, before.SoundingFreq);
    }
}

TEST(AdviceDemonstrations, WithNoQuestionOpenNothingComesBeforeTheDemonstration)
{
    Harness h;
    // FormCreate leaves no question open, so passing the exercise here must add no message, not
    // even an all-notes-off.
    h.exercise.FormCreate();
    h.journal.clear();
    demonstrate(h.midi, h.env, Demonstration::JustFifth, &h.exercise);
    EXPECT_EQ(h.journal.entries,
              join(
                  {startFreq(1, 400.0), startFreq(2, 600.0), {sleepMs(2000)}, stopFreq(1, 400.0), stopFreq(2, 600.0)}));
}
