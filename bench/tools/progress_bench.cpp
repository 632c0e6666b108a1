// Progress window benchmark: how long reading, summarizing and showing a large answer record take.
//
// progress_bench [--rows N] [--runs K] [--write FILE]
//
// Writes a made-up record of N rows (default 100000: sessions of 20 to 60 answers some hours
// apart, every kind, both modes and tunings, marks improving over time) into a temporary file,
// then times, K times (default 5), each step of opening the progress window on it: the file
// read, ParseHistory, Summarize, the window built (which reads and summarizes again) and its
// first full paint (QWidget::grab). Prints the medians on one line:
// "rows=... bytes=... read_ms=... parse_ms=... summarize_ms=... parse_summarize_cpu_ms=... build_ms=...
// paint_ms=... open_ms=... open_cpu_ms=...": wall-clock times, and the CPU time of the thread for
// parse + summarize and for the whole opening (build + first paint), which a busy machine inflates less.
// With --write the record goes to FILE and nothing is timed (for screenshots).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "exercise/AnswerHistory.h"
#include "ui/ProgressWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::array<double, 13> kRatios = {1.0,     17.0 / 16, 9.0 / 8, 6.0 / 5, 5.0 / 4,  4.0 / 3, 11.0 / 8,
                                            3.0 / 2, 13.0 / 8,  5.0 / 3, 7.0 / 4, 15.0 / 8, 2.0};

QByteArray madeUpRecord(int rows)
{
    std::mt19937 random(20261216);
    auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    QByteArray out = QByteArray(exercise::kHistoryHeader) + '\n';
    out.reserve(static_cast<qsizetype>(rows) * 110);
    QDateTime when(QDate(2024, 1, 8), QTime(18, 0, 0), Qt::OffsetFromUTC, 3600);
    int leftInSession = uniform(20, 60);
    bool simultaneous = false;
    bool harmonic = false;
    int program = 1;
    for (int i = 0; i < rows; ++i) {
        if (leftInSession-- == 0) {
            leftInSession = uniform(20, 60);
            when = when.addSecs(uniform(4 * 3600, 48 * 3600));
            simultaneous = uniform(0, 3) == 0;
            harmonic = uniform(0, 4) == 0;
            program = uniform(0, 5) == 0 ? uniform(1, 128) : 1;
        } else {
            when = when.addSecs(uniform(15, 90));
        }
        exercise::AnswerRow row;
        row.time = when;
        row.kind = uniform(1, 15);
        const int interval = row.kind == 14 ? uniform(1, 12) : row.kind - 1;
        row.interval = exercise::IntervalName(row.kind, interval);
        row.simultaneous = simultaneous;
        row.program = program;
        row.referenceHz = 220.0 * std::pow(2.0, uniform(0, 11) / 12.0);
        row.harmonic = harmonic && row.kind != 15;
        if (row.kind == 15)
            row.targetHz = 440;
        else if (row.harmonic)
            row.targetHz = row.referenceHz * kRatios[static_cast<std::size_t>(interval)];
        else
            row.targetHz = row.referenceHz * std::pow(2.0, interval / 12.0);
        if (row.kind == 15)
            row.referenceHz = 0;
        // Each interval its own tendency; the spread narrows as the answers go on.
        const double bias = (interval - 6) * 0.8;
        const double spread = 3 + 25.0 * (1.0 - static_cast<double>(i) / rows);
        const double wanted = bias + std::normal_distribution<double>(0, spread)(random);
        row.answerHz = row.targetHz + std::round(row.targetHz * (std::pow(2.0, wanted / 1200) - 1));
        if (std::fabs(row.answerHz - row.targetHz) < 0.5) {
            row.deviationCents = 0;
        } else {
            row.deviationCents = 1200 * std::log2(row.answerHz / row.targetHz);
        }
        row.mark = std::max(0.0, 20 - 0.25 * std::nearbyint(std::fabs(row.deviationCents)));
        out += exercise::HistoryLine(row) + '\n';
    }
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall-clock and CPU milliseconds since the last call.
struct Lap {
    QElapsedTimer wall;
    double cpuFrom = 0;
    void restart()
    {
        wall.restart();
        cpuFrom = threadCpuMs();
    }
    double ms(double& cpu)
    {
        const double out = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        const double now = threadCpuMs();
        cpu = now - cpuFrom;
        wall.restart();
        cpuFrom = now;
        return out;
    }
};

} // namespace

int main(int argc, char** argv)
{
    int rows = 100000;
    int runs = 5;
    const char* writeTo = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            writeTo = argv[++i];
        else {
            std::fprintf(stderr, "usage: progress_bench [--rows N] [--runs K] [--write FILE]\n");
            return 2;
        }
    }

    const QByteArray record = madeUpRecord(rows);
    if (writeTo) {
        QFile file(QString::fromLocal8Bit(writeTo));
        if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size()) {
            std::fprintf(stderr, "cannot write %s\n", writeTo);
            return 1;
        }
        return 0;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size())
            return 1;
    }

    std::vector<double> read, parse, summarize, build, paint, open, parseCpu, openCpu;
    double cpu = 0;
    for (int run = 0; run < runs; ++run) {
        Lap timer;
        timer.wall.start();
        timer.restart();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        read.push_back(timer.ms(cpu));
        const exercise::HistoryData data = exercise::ParseHistory(bytes);
        parse.push_back(timer.ms(cpu));
        double both = cpu;
        const exercise::ProgressSummary summary = exercise::Summarize(data.rows);
        summarize.push_back(timer.ms(cpu));
        parseCpu.push_back(both + cpu);
        if (static_cast<int>(data.rows.size()) != rows || data.unreadable != 0
            || summary.points.size() != data.rows.size()) {
            std::fprintf(stderr, "read back %zu rows, %d unreadable\n", data.rows.size(), data.unreadable);
            return 1;
        }

        timer.restart();
        auto window = std::make_unique<ui::ProgressWindow>(path);
        // The record is read on a thread of its own: the figures show once it is done.
        while (!window->isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        build.push_back(timer.ms(cpu));
        both = cpu;
        window->show();
        const QPixmap first = window->grab();
        paint.push_back(timer.ms(cpu));
        open.push_back(build.back() + paint.back());
        openCpu.push_back(both + cpu);
        if (first.isNull())
            return 1;
    }
    std::printf("rows=%d bytes=%lld read_ms=%.1f parse_ms=%.1f summarize_ms=%.1f parse_summarize_cpu_ms=%.1f "
                "build_ms=%.1f paint_ms=%.1f open_ms=%.1f open_cpu_ms=%.1f\n",
                rows, static_cast<long long>(record.size()), median(read), median(parse), median(summarize),
                median(parseCpu), median(build), median(paint), median(open), median(openCpu));
    return 0;
}
