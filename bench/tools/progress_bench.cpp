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
// With --write the record goes to FILE and nothing is timed (for screenshots). With --open FILE
// the window is opened on FILE (a record made by practice_bench --write-large, say) and the line
// "open shown_ms=... reading_shown=... loaded_ms=... longest_tick_gap_ms=..." tells how long the
// window took to be shown and painted (and whether that paint said it was reading), to read the
// record, and the longest the window's thread went without its 10 ms timer meanwhile; run it
// under /usr/bin/time -v for its peak memory.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "MadeUpRecord.h"
#include "ProcessFigures.h"
#include "exercise/AnswerHistory.h"
#include "ui/ProgressWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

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
    const char* openPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            writeTo = argv[++i];
        else if (!std::strcmp(argv[i], "--open") && i + 1 < argc)
            openPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: progress_bench [--rows N] [--runs K] [--write FILE | --open FILE]\n");
            return 2;
        }
    }

    if (openPath) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QElapsedTimer timer;
        timer.start();
        ui::ProgressWindow window(QString::fromLocal8Bit(openPath));
        window.show();
        const QPixmap first = window.grab();
        const double shownMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // What that first paint showed: the reading said, the record not yet read.
        const auto* reading = window.findChild<QLabel*>(QStringLiteral("reading"));
        const bool readingShown = !window.isLoaded() && reading != nullptr
                                  && reading->text() == QStringLiteral("Lecture de l'historique des réponses…");
        bench::TickGaps ticks(timer);
        while (!window.isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double loadedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const QPixmap painted = window.grab();
        std::printf("open shown_ms=%.1f reading_shown=%d loaded_ms=%.1f painted_ms=%.1f longest_tick_gap_ms=%lld "
                    "answers=%lld\n",
                    first.isNull() ? -1.0 : shownMs, readingShown ? 1 : 0, loadedMs,
                    static_cast<double>(timer.nsecsElapsed()) / 1e6, ticks.longestMs(),
                    static_cast<long long>(window.summary().answers));
        return painted.isNull() ? 1 : 0;
    }

    const QByteArray record = bench::madeUpRecord(rows, {220.0, 12, true});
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
