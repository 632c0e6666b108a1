// Calibration changes how the embedded synthesizer sounds, never a message: two whole questions logged with and without it.
#include "SynthTestSupport.h"

#include "exercise/Exercise.h"
#include "sound/midi/MidiLogDevice.h"
#include "sound/synth/Calibrator.h"
#include "sound/synth/FluidSynthDevice.h"
#include "tests/support/Sf2Builder.h"
#include "tests/support/SilentView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Played {
    std::string log;
    int calibrationsApplied = 0;
};

// An interval question and an A-440 search, answered and replayed, after choosing an
// instrument, on instant waits and a clock that only they move.
Played playQuestions(const std::string& font, const synthtest::TempDir& dir, bool calibration)
{
    const std::string name = calibration ? "calibrated" : "plain";
    const std::string logPath = (dir.path() / (name + ".log")).string();
    std::int64_t nowMs = 0;
    std::uint32_t timeOfDay = 36000000;
    const auto sleep = [&nowMs](int ms) { nowMs += ms; };

    sound::FluidSynthDevice synth({font, "", (dir.path() / (name + ".wav")).string(), calibration});
    Played run;
    {
        sound::MidiLogDevice log(synth, logPath, [&nowMs] { return nowMs; });
        TMidi midi(log, sleep, nullptr);
        exercise::Env env;
        env.sleep = sleep;
        env.timeOfDayMsUtc = [&timeOfDay] { return timeOfDay += 7919; };
        env.localNow = [] { return QDateTime(QDate(2024, 12, 14), QTime(10, 35, 7)); };
        env.locale = QLocale(QLocale::French, QLocale::France);
        env.resultsLogPath = QString::fromStdString((dir.path() / (name + " results.txt")).string());
        exercise::ExerciseState state;
        testsupport::SilentView view;
        exercise::Exercise ex(state, view, midi, env);

        ex.FormCreate();
        midi.ProgramChange(1, 22);
        midi.ProgramChange(2, 22);
        ex.StartQuestion(5);
        for (int tick = 0; tick < 4; ++tick) {
            ex.Timer1Timer();
            nowMs += 800;
        }
        // The calibration of the chosen instrument lands in the middle of the question.
        if (synth.calibrator() != nullptr) {
            EXPECT_TRUE(synth.calibrator()->waitUntilIdle(60s));
        }
        for (int tick = 0; tick < 4; ++tick) {
            ex.Timer1Timer();
            nowMs += 800;
        }
        ex.Button24Click();
        ex.Button21Click();
        ex.Timer1Timer();
        ex.Button16Click();
        ex.Button17Click();
        ex.Button18Click();
        ex.StartQuestion(exercise::kA440Question);
        for (int tick = 0; tick < 3; ++tick) {
            ex.Timer1Timer();
            nowMs += 800;
        }
        ex.Button16Click();
        if (synth.calibrator() != nullptr)
            run.calibrationsApplied = synth.calibrator()->stats().applied;
        midi.Shutdown();
    }
    std::ifstream in(logPath, std::ios::binary);
    run.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

TEST(QuestionLog, TheMessagesOfWholeQuestionsAreTheSameWithAndWithoutCalibration)
{
    synthtest::TempDir dir;
    sf2::SineFont font;
    font.presets = {{0, 0, "Sine", {{0, 60, 4.1}, {61, 127, -3.3}}}, {0, 21, "Reed", {{0, 70, -6.2}, {71, 127, 2.4}}}};
    const std::string path = (dir.path() / "font.sf2").string();
    ASSERT_TRUE(sf2::writeSineSoundFont(path, font));

    const Played calibrated = playQuestions(path, dir, true);
    const Played plain = playQuestions(path, dir, false);
    EXPECT_GE(calibrated.calibrationsApplied, 2) << "nothing was calibrated: the comparison shows nothing";
    ASSERT_FALSE(plain.log.empty());
    EXPECT_NE(plain.log.find(" C0 15\n"), std::string::npos);
    EXPECT_EQ(calibrated.log, plain.log);
}

} // namespace
