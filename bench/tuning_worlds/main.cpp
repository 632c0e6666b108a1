// Benchmark: in every tuning a musician can choose, the questions are played as the program
// plays them (the exercise's own question start and listening loop, through TMidi, into the
// program's SynthEngine rendering offline) and each sounded note is read with the pitch meter
// against the frequency the tuning asks for.
//
// tuning_worlds [--soundfont FILE] [--program N] [--questions N] [--calibrated]
// Without --soundfont a sine soundfont is built, so that what is measured is the engine's and
// the messages' arithmetic alone; with one, each note also carries that soundfont's own
// mistuning, unless --calibrated runs the program's calibrator on the engine (measured once,
// then read from a cache of the run's own) as the embedded synthesizer does.
#include "exercise/Exercise.h"
#include "sound/midi/Umidi.h"
#include "sound/synth/Calibrator.h"
#include "sound/synth/PitchMeter.h"
#include "sound/synth/SynthEngine.h"
#include "tests/support/Sf2Builder.h"
#include "tests/support/SilentView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRateHz = 48000;
constexpr int kAttackFrames = kRateHz * 3 / 20; // 150 ms before measuring
constexpr int kMeasureFrames = kRateHz / 2; // 500 ms measured

// The engine as the program's MIDI output; a message that may change a channel's preset tells
// the calibrator, when there is one, as the embedded synthesizer's device does.
class EngineDevice : public sound::MidiDevice {
public:
    EngineDevice(sound::SynthEngine& engine, sound::Calibrator* calibrator) : m_engine(engine), m_calibrator(calibrator)
    {
    }
    int count() override { return 1; }
    sound::OpenStatus open() override { return {}; }
    sound::SendResult send(std::uint32_t word) override
    {
        const sound::SendResult result = m_engine.send(word);
        const sound::ShortMessage message = sound::decode(word);
        if (m_calibrator != nullptr
            && (message.kind() == sound::kProgramChange || message.kind() == sound::kSystemReset)) {
            m_calibrator->presetsMayHaveChanged();
            m_calibrator->waitUntilIdle(std::chrono::minutes(2));
        }
        return result;
    }
    int close() override { return 0; }

private:
    sound::SynthEngine& m_engine;
    sound::Calibrator* m_calibrator;
};

struct World {
    const char* name;
    exercise::Tuning tuning;
    std::optional<exercise::ChordKind> chord;
    int kind; // the question: 5 a major third, 8 a fifth
};

struct Figures {
    int notes = 0;
    int lost = 0;
    double worst = 0;
    double sum = 0;
    double worstHeld = 0; // the chord's held notes, channels 3 and 4
};

void read(const std::vector<float>& tone, double hz, Figures& figures, bool held)
{
    const sound::PitchReading r = sound::measurePitch(tone, kRateHz, hz);
    if (!r.valid) {
        ++figures.lost;
        return;
    }
    const double error = std::fabs(sound::centsBetween(r.frequencyHz, hz));
    ++figures.notes;
    figures.sum += error;
    figures.worst = std::max(figures.worst, error);
    if (held)
        figures.worstHeld = std::max(figures.worstHeld, error);
}

} // namespace

int main(int argc, char** argv)
{
    std::string font;
    int program = 1;
    int questions = 12;
    bool calibrated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--soundfont" && i + 1 < argc)
            font = argv[++i];
        else if (arg == "--program" && i + 1 < argc)
            program = std::atoi(argv[++i]);
        else if (arg == "--questions" && i + 1 < argc)
            questions = std::atoi(argv[++i]);
        else if (arg == "--calibrated")
            calibrated = true;
        else {
            std::fprintf(stderr,
                         "usage: tuning_worlds [--soundfont FILE] [--program N] [--questions N] [--calibrated]\n");
            return 2;
        }
    }
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("tuning_worlds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    if (font.empty()) {
        font = (dir / "sine.sf2").string();
        if (!sf2::writeSineSoundFont(font)) {
            std::fprintf(stderr, "cannot write %s\n", font.c_str());
            return 1;
        }
    }

    using exercise::TemperamentId;
    using exercise::Tuning;
    std::vector<World> worlds = {
        {"440 egal (default)", Tuning(), std::nullopt, 5},
        {"442 egal", Tuning::builtIn(TemperamentId::Equal, 4420), std::nullopt, 5},
        {"466 egal", Tuning::builtIn(TemperamentId::Equal, 4660), std::nullopt, 8},
    };
    for (const exercise::BuiltInTemperament& t : exercise::BuiltInTemperaments()) {
        if (t.id != TemperamentId::Equal)
            worlds.push_back({t.key, Tuning::builtIn(t.id, 4150), std::nullopt, 5});
    }
    worlds.push_back({"415 werckmeister3, major chord", Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150),
                      exercise::ChordKind::Major, 5});
    worlds.push_back({"415 mesotonique-1/4, dominant 7th", Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4150),
                      exercise::ChordKind::DominantSeventh, 11});

    std::printf("%-36s %5s %5s %10s %10s %10s\n", "tuning (A4 415 unless named)", "notes", "lost", "mean |c|",
                "worst |c|", "held |c|");
    for (const World& world : worlds) {
        sound::SynthEngine engine;
        if (!engine.ok() || !engine.loadSoundfont(font)) {
            std::fprintf(stderr, "cannot start the engine with %s: %s\n", font.c_str(), engine.error().c_str());
            return 1;
        }
        std::unique_ptr<sound::Calibrator> calibrator;
        if (calibrated) {
            sound::Calibrator::Options options;
            options.soundfont = font;
            options.cacheFolder = dir / "calibration";
            options.settings.engine = engine.options();
            calibrator = std::make_unique<sound::Calibrator>(engine, options);
            calibrator->start();
            calibrator->waitUntilIdle(std::chrono::minutes(2));
        }
        EngineDevice device(engine, calibrator.get());
        TMidi midi(
            device, [](int) {}, [](const std::string&) {});
        exercise::Env env = testsupport::offlineEnv(QString::fromStdString((dir / "results.txt").string()));
        exercise::ExerciseState state;
        testsupport::SilentView view;
        exercise::Exercise ex(state, view, midi, env);
        ex.FormCreate();
        ex.ChooseInstrument(program - 1);
        ex.SetTuning(world.tuning);
        ex.SetChord(world.chord);

        Figures figures;
        for (int q = 0; q < questions; ++q) {
            state.TimerPhase = false;
            ex.StartQuestion(world.kind);
            state.CurrentFreq = state.TargetFreq;
            // First tick: the reference (with the chord's held notes); second: the note asked.
            ex.Timer1Timer();
            engine.renderMono(kAttackFrames);
            const std::vector<float> chord = engine.renderMono(kMeasureFrames);
            read(chord, state.BaseFreq, figures, false);
            for (const double held : state.ChordHz) {
                if (held > 0)
                    read(chord, held, figures, true);
            }
            ex.Timer1Timer();
            engine.renderMono(kAttackFrames);
            read(engine.renderMono(kMeasureFrames), state.TargetFreq, figures, false);
            ex.Button16Click();
            engine.renderMono(kRateHz / 2); // the releases die away
        }
        std::printf("%-36s %5d %5d %10.3f %10.3f %10s\n", world.name, figures.notes, figures.lost,
                    figures.notes > 0 ? figures.sum / figures.notes : 0.0, figures.worst,
                    world.chord ? std::to_string(figures.worstHeld).substr(0, 5).c_str() : "-");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
