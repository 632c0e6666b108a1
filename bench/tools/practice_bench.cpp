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
#include "MadeUpRecord.h"
#include "exercise/AnswerHistory.h"
#include "exercise/Practice.h"
#include "ui/PracticeProgress.h"

#include <QApplication>
#include <QElapsedTimer>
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

} // namespace

int main(int argc, char** argv)
{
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
        const exercise::PracticePlan planned = exercise::PlanSession(practice, exercise::SecondsPerAnswer(data.rows), now.date());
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
        auto view = std::make_unique<ui::PracticeProgressView>(exercise::DigestOf(data.rows, now), exercise::PracticeGoal{});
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
