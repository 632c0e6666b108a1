// Daily practice benchmark: how long building "Entraînement du jour" and the progress window's
// practice tab take on a large answer record, and how closely the staircase's estimate follows a
// simulated learner.
//
// practice_bench [--rows N] [--runs K] [--learners L]
//
// Timing: a made-up record of N rows (default 100000: sessions of 20 to 60 answers some hours
// apart, every kind, both modes and tunings, references over three octaves so that all three
// registers occur, errors narrowing over time), timed K times (default 5): ParseHistory, the
// items' states (PracticeRecord), the plan (PlanSession), the three together ("session"), the
// coaching and daily figures, and the practice tab built (it derives everything again) and
// painted (QWidget::grab). Medians, wall clock; the session's CPU time as well.
//
// Learner: L simulated learners (default 1000). Each one's errors are normal around the target
// with a spread whose 79.4 % point, the level a 3-down/1-up staircase settles at, is the true
// threshold; it shrinks linearly from 6 c to 3 c over the first 100 answers. Prints the estimate's
// distance from the true threshold after 30, 45, 60 and 100 answers (median, 90th percentile,
// share within 1 c), the mean distance over answers 30 to 100, and one learner's trace.
//
// Prints "key=value" pairs on lines starting with "timing" and "learner".
//
// A record too large to hold, for the practice window itself:
//   practice_bench --write-large FILE [--mb N]   a made-up record of about N MB (default 1024),
//                                                 written a megabyte at a time, never kept whole
//   practice_bench --open FILE [--questions K]   opens "Entraînement du jour" on FILE (offscreen,
//                                                 a recording MIDI double) and prints, on a line
//                                                 starting with "window": the time to the window
//                                                 painted (and whether that paint said it was
//                                                 reading), to the record read and the session
//                                                 planned, the longest gap between the window's
//                                                 10 ms timer ticks meanwhile, and the longest and
//                                                 median time of K questions (default 20) asked and
//                                                 answered (each answer appended to FILE).
// Run the second under /usr/bin/time -v for its peak memory.
#include "MadeUpRecord.h"
#include "ProcessFigures.h"
#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"
#include "exercise/Practice.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "ui/PracticeProgress.h"
#include "ui/PracticeWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double msSince(QElapsedTimer& timer)
{
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

double trueThreshold(int answer) // 1-based
{
    return 6.0 - 3.0 * std::min(1.0, (answer - 1) / 99.0);
}

void learners(int count)
{
    constexpr double kPointOverSigma = 1.2646;
    const int checkpoints[] = {30, 45, 60, 100};
    std::vector<std::vector<double>> errors(std::size(checkpoints));
    std::vector<double> meanTracking;
    for (int l = 0; l < count; ++l) {
        std::mt19937 random(static_cast<unsigned>(l + 1));
        exercise::Staircase staircase;
        double tracking = 0;
        for (int answer = 1; answer <= 100; ++answer) {
            std::normal_distribution<double> error(0, trueThreshold(answer) / kPointOverSigma);
            staircase.answer(error(random));
            const double distance = std::fabs(staircase.estimateCents() - trueThreshold(answer + 1));
            if (answer >= 30)
                tracking += distance;
            for (std::size_t c = 0; c < std::size(checkpoints); ++c) {
                if (answer == checkpoints[c])
                    errors[c].push_back(distance);
            }
            if (l == 0 && answer % 10 == 0)
                std::printf("learner trace answer=%d true_c=%.2f threshold_c=%.2f estimate_c=%.2f\n", answer,
                            trueThreshold(answer + 1), staircase.thresholdCents(), staircase.estimateCents());
        }
        meanTracking.push_back(tracking / 71);
    }
    for (std::size_t c = 0; c < std::size(checkpoints); ++c) {
        const auto within = std::count_if(errors[c].begin(), errors[c].end(), [](double e) { return e <= 1; });
        std::printf("learner after=%d median_c=%.2f p90_c=%.2f within_1c_pct=%.1f\n", checkpoints[c], median(errors[c]),
                    quantile(errors[c], 0.9), 100.0 * static_cast<double>(within) / static_cast<double>(count));
    }
    const auto within = std::count_if(meanTracking.begin(), meanTracking.end(), [](double e) { return e <= 1; });
    std::printf("learner tracking_30_to_100 median_c=%.2f p90_c=%.2f within_1c_pct=%.1f learners=%d\n",
                median(meanTracking), quantile(meanTracking, 0.9),
                100.0 * static_cast<double>(within) / static_cast<double>(count), count);
}

// About `mb` megabytes of answers ending some months before now: sessions a few minutes apart,
// answers seconds apart, so that years hold them.
int writeLarge(const char* path, long long mb)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    bench::MadeUpRecordShape shape{130.81, 24, false};
    shape.answerGapSeconds[0] = 2;
    shape.answerGapSeconds[1] = 6;
    shape.sessionGapSeconds[0] = 5 * 60;
    shape.sessionGapSeconds[1] = 15 * 60;
    shape.firstDay = QDate(2020, 6, 1);
    const long long bytes = mb * 1024 * 1024;
    long long written = 0;
    QDateTime last;
    bench::madeUpRecord(
        bytes / 108, shape,
        [&](const QByteArray& piece) {
            if (file.write(piece) != piece.size())
                return false;
            written += piece.size();
            return written < bytes;
        },
        &last);
    std::printf("written bytes=%lld last_row=%s\n", written, qPrintable(last.toString(Qt::ISODate)));
    return written >= bytes ? 0 : 1;
}

int openWindow(int argc, char** argv, const char* path, int questions)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    exercise::Env env = exercise::realEnv();
    env.historyPath = QString::fromLocal8Bit(path);
    env.answers = std::make_shared<exercise::HistoryFile>(env.historyPath);
    sound::RecordingDevice output;
    TMidi midi(output, env.sleep, nullptr);
    QElapsedTimer timer;
    timer.start();
    ui::PracticeWindow window(midi, env, QStringLiteral("/nonexistent/sonavire.conf"));
    window.resize(640, 480);
    window.show();
    const QPixmap first = window.grab();
    const double shownMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // What that first paint showed: the reading said, the record not yet read.
    const bool readingShown = !window.isLoaded()
                              && window.findChild<QLabel*>(QStringLiteral("plan"))->text()
                                     == QStringLiteral("Lecture de l'historique des réponses…");
    // The window's own thread while the record is read: how long it goes without a tick.
    bench::TickGaps ticks(timer);
    while (!window.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticks.stop();
    const double loadedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::vector<double> asked;
    for (int q = 0; q < questions && !window.session().finished(); ++q) {
        QElapsedTimer one;
        one.start();
        window.next();
        exercise::ExerciseState& state = window.exercise().state();
        state.CurrentFreq = state.TargetFreq + 1;
        window.validate();
        QCoreApplication::processEvents();
        asked.push_back(static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    if (first.isNull() || asked.empty())
        return 1;
    std::printf("window shown_ms=%.1f reading_shown=%d loaded_ms=%.1f longest_tick_gap_ms=%lld items=%zu "
                "questions=%zu question_max_ms=%.2f question_median_ms=%.2f\n",
                shownMs, readingShown ? 1 : 0, loadedMs, ticks.longestMs(), window.session().record().items().size(),
                asked.size(), *std::max_element(asked.begin(), asked.end()), median(asked));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* writeTo = nullptr;
    const char* openPath = nullptr;
    long long mb = 1024;
    int questionCount = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--write-large"))
            writeTo = argv[i + 1];
        else if (!std::strcmp(argv[i], "--open"))
            openPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--mb"))
            mb = std::max(1LL, std::atoll(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--questions"))
            questionCount = std::max(1, std::atoi(argv[i + 1]));
    }
    if (writeTo)
        return writeLarge(writeTo, mb);
    if (openPath)
        return openWindow(argc, argv, openPath, questionCount);

    int rows = 100000;
    int runs = 5;
    int learnerCount = 1000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--learners") && i + 1 < argc)
            learnerCount = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: practice_bench [--rows N] [--runs K] [--learners L]\n");
            return 2;
        }
    }

    learners(learnerCount);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDateTime last;
    const QByteArray record = bench::madeUpRecord(rows, {130.81, 24, false}, &last);
    const QDateTime now = last.addDays(1);
    std::vector<double> parse, items, itemsCpu, plan, session, sessionCpu, coach, build, paint, views, viewsCpu;
    std::size_t itemCount = 0;
    std::size_t questions = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuFrom = threadCpuMs();
        const exercise::HistoryData data = exercise::ParseHistory(record);
        parse.push_back(msSince(timer));
        const double itemsFrom = threadCpuMs();
        const exercise::PracticeRecord practice(data.rows);
        items.push_back(msSince(timer));
        itemsCpu.push_back(threadCpuMs() - itemsFrom);
        const exercise::PracticePlan planned
            = exercise::PlanSession(practice, exercise::SecondsPerAnswer(data.rows), now.date());
        plan.push_back(msSince(timer));
        session.push_back(parse.back() + items.back() + plan.back());
        sessionCpu.push_back(threadCpuMs() - cpuFrom);
        if (static_cast<int>(data.rows.size()) != rows || planned.questions.empty())
            return 1;
        itemCount = practice.items().size();
        questions = planned.questions.size();

        timer.restart();
        const exercise::Coaching coaching = exercise::Coach(practice, data.rows, now, planned);
        const exercise::DailyFigures daily = exercise::Daily(data.rows, now.date(), {});
        coach.push_back(msSince(timer));
        (void)coaching;
        (void)daily;

        timer.restart();
        const double viewsFrom = threadCpuMs();
        auto view
            = std::make_unique<ui::PracticeProgressView>(exercise::DigestOf(data.rows, now), exercise::PracticeGoal{});
        view->resize(1040, 600);
        build.push_back(msSince(timer));
        view->show();
        const QPixmap first = view->grab();
        paint.push_back(msSince(timer));
        views.push_back(build.back() + paint.back());
        viewsCpu.push_back(threadCpuMs() - viewsFrom);
        if (first.isNull())
            return 1;
    }
    std::printf("timing rows=%d items=%zu questions=%zu parse_ms=%.1f items_ms=%.1f items_cpu_ms=%.1f "
                "plan_ms=%.1f session_ms=%.1f session_cpu_ms=%.1f coach_daily_ms=%.1f view_build_ms=%.1f "
                "view_paint_ms=%.1f views_ms=%.1f views_cpu_ms=%.1f\n",
                rows, itemCount, questions, median(parse), median(items), median(itemsCpu), median(plan),
                median(session), median(sessionCpu), median(coach), median(build), median(paint), median(views),
                median(viewsCpu));
    return 0;
}
