// One save of the results log through the exercise, as the quit button makes it: prints the
// save's wall time and the process's peak memory before and after it.
//
//   results_log_save LOG
//
// LOG is the log to append to (made beforehand, for example 50 MB of lines).
#include "ProcessFigures.h"
#include "exercise/Exercise.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "tests/support/SilentView.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: results_log_save LOG\n");
        return 2;
    }
    exercise::Env env = exercise::realEnv();
    env.resultsLogPath = QString::fromLocal8Bit(argv[1]);
    // The recording double of the outputs: the same in this tree and in the one measured before.
    sound::RecordingDevice output;
    TMidi midi(output, env.sleep, nullptr);
    testsupport::SilentView view;
    exercise::ExerciseState state;
    exercise::Exercise exercise(state, view, midi, env);
    exercise.FormCreate();
    state.QuestionCount = 3;
    state.Average = 50.0 / 3.0;

    const long before = bench::peakKiB();
    QElapsedTimer timer;
    timer.start();
    const bool saved = exercise.Sauveresul();
    const qint64 ms = timer.elapsed();
    for (const QString& error : view.errors)
        std::fprintf(stderr, "error box: %s\n", qPrintable(error));
    std::printf("save: %s, %lld ms; peak memory %.1f MiB before the save, %.1f MiB after\n", saved ? "done" : "FAILED",
                static_cast<long long>(ms), before / 1024.0, bench::peakKiB() / 1024.0);
    return saved ? 0 : 1;
}
