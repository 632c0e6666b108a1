// Chord questions played by the exercise on a calibrated synthesizer: every note of the chord sounds the pitch asked.
#include "SynthTestSupport.h"

#include "exercise/Exercise.h"
#include "sound/synth/Calibrator.h"
#include "tests/support/Sf2Builder.h"
#include "tests/support/SilentView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace std::chrono_literals;
using synthtest::kRateHz;

// The bound the calibration reaches for a note on channels 1 and 2 (see CalibrationTest).
constexpr double kNoteBoundCents = 0.15;

// A soundfont a few cents out, by key range, as real samples are.
const std::vector<sf2::KeyZone> kMistunedZones = {
    {0, 52, 4.6}, {53, 59, -5.3}, {60, 64, 3.1}, {65, 71, -7.2}, {72, 127, 6.4},
};

// The live engine as the program's device: a message that may change a preset tells the
// calibrator, as the embedded synthesizer's device does.
class CalibratedDevice : public sound::MidiDevice {
public:
    CalibratedDevice(sound::SynthEngine& engine, sound::Calibrator& calibrator)
        : m_engine(engine),
          m_calibrator(calibrator)
    {
    }
    int count() override { return 1; }
    sound::OpenStatus open() override { return {}; }
    sound::SendResult send(std::uint32_t word) override
    {
        const sound::SendResult result = m_engine.send(word);
        const sound::ShortMessage message = sound::decode(word);
        if (message.kind() == sound::kProgramChange || message.kind() == sound::kSystemReset)
            m_calibrator.presetsMayHaveChanged();
        return result;
    }
    int close() override { return 0; }

private:
    sound::SynthEngine& m_engine;
    sound::Calibrator& m_calibrator;
};

struct Heard {
    double worstReference = 0;
    double worstHeld = 0;
    double worstAsked = 0;
    int held = 0;
};

double errorCents(const std::vector<float>& tone, double hz)
{
    const sound::PitchReading reading = sound::measurePitch(tone, kRateHz, hz);
    return reading.valid ? std::fabs(sound::centsBetween(reading.frequencyHz, hz)) : 1e9;
}

// Questions of one chord, the upper note left on its target: the first tick sounds the
// reference with the chord's other notes, the second the note asked.
Heard playChordQuestions(const std::string& font, const synthtest::TempDir& dir, const exercise::Tuning& tuning,
                         exercise::ChordKind chord, int kind, bool calibrated)
{
    sound::SynthEngine engine;
    EXPECT_TRUE(engine.loadSoundfont(font)) << engine.error();
    sound::Calibrator::Options options;
    options.soundfont = font;
    options.settings.engine = engine.options();
    sound::Calibrator calibrator(engine, options);
    if (calibrated) {
        calibrator.start();
        EXPECT_TRUE(calibrator.waitUntilIdle(60s));
    }
    CalibratedDevice device(engine, calibrator);
    TMidi midi(
        device, [](int) {}, [](const std::string&) {});
    exercise::Env env = testsupport::offlineEnv(QString::fromStdString((dir.path() / "results.txt").string()));
    exercise::ExerciseState state;
    testsupport::SilentView view;
    exercise::Exercise ex(state, view, midi, env);
    ex.FormCreate();
    ex.SetTuning(tuning);
    ex.SetChord(chord);

    Heard heard;
    for (int q = 0; q < 6; ++q) {
        state.TimerPhase = false;
        ex.StartQuestion(kind);
        state.CurrentFreq = state.TargetFreq;
        ex.Timer1Timer();
        engine.renderMono(kRateHz / 10);
        const std::vector<float> held = engine.renderMono(kRateHz / 2);
        heard.worstReference = std::max(heard.worstReference, errorCents(held, state.BaseFreq));
        for (const double hz : state.ChordHz) {
            if (hz > 0) {
                heard.worstHeld = std::max(heard.worstHeld, errorCents(held, hz));
                ++heard.held;
            }
        }
        ex.Timer1Timer();
        engine.renderMono(kRateHz / 10);
        heard.worstAsked = std::max(heard.worstAsked, errorCents(engine.renderMono(kRateHz / 2), state.TargetFreq));
        ex.Button16Click();
        engine.renderMono(kRateHz / 2);
    }
    return heard;
}

TEST(ChordPitch, EveryNoteOfAChordQuestionSoundsAsExactlyAsTheReference)
{
    synthtest::TempDir dir;
    sf2::SineFont sine;
    sine.presets[0].zones = kMistunedZones;
    const std::string font = (dir.path() / "mistuned.sf2").string();
    ASSERT_TRUE(sf2::writeSineSoundFont(font, sine));

    using exercise::TemperamentId;
    using exercise::Tuning;
    struct Case {
        const char* what;
        Tuning tuning;
        exercise::ChordKind chord;
        int kind;
        int heldPerQuestion;
    };
    const Case cases[] = {
        {"415 Werckmeister III, the third of a major chord", Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150),
         exercise::ChordKind::Major, 5, 1},
        {"415 quarter-comma meantone, the seventh of a dominant seventh",
         Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4150), exercise::ChordKind::DominantSeventh, 11, 2},
        {"440 just, the fifth of a minor chord", Tuning::builtIn(TemperamentId::Just, 4400), exercise::ChordKind::Minor,
         8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Heard calibrated = playChordQuestions(font, dir, c.tuning, c.chord, c.kind, true);
        EXPECT_EQ(calibrated.held, 6 * c.heldPerQuestion) << "the questions held no chord";
        EXPECT_LE(calibrated.worstReference, kNoteBoundCents);
        EXPECT_LE(calibrated.worstAsked, kNoteBoundCents);
        EXPECT_LE(calibrated.worstHeld, kNoteBoundCents) << "a held note sounds less exactly than the reference";
        // What the calibration corrects: the soundfont's few cents, on the held notes too.
        const Heard plain = playChordQuestions(font, dir, c.tuning, c.chord, c.kind, false);
        EXPECT_GT(plain.worstHeld, 2.0);
    }
}

} // namespace
