// Record-file faults benchmark: how long the window's thread is held by the lock of the results
// log and of the answer record, and what reading a large answer record costs.
//
// record_faults lock
//     Holds the results log's and the answer record's locks as a living program would, then
//     saves: prints the whole wait, the longest stretch the window's thread spent away from
//     its events during it (between two redraws), and the time one answer takes to record.
// record_faults read-whole FILE | read-streamed FILE
//     Reads an answer record as the progress window used to (the whole file in memory, every
//     row kept) or as it does now (HistoryFile::read); prints the time and the peak memory of
//     the process. Run each in a process of its own: the peak is the process's.
// record_faults window FILE
//     Opens the progress window on FILE (offscreen): prints how long the window's thread was
//     held before it could go on, and the time until the figures show.
// A large record: progress_bench --rows N --write FILE.
#include "ProcessFigures.h"
#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"
#include "exercise/ResultsLog.h"
#include "ui/ProgressWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int lock()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("Marvendo/Résultats.txt"));
    const QString record = dir.filePath(QStringLiteral("sonavire/history.csv"));
    QDir().mkpath(dir.filePath(QStringLiteral("Marvendo")));
    QDir().mkpath(dir.filePath(QStringLiteral("sonavire")));
    QLockFile logLock(log + QStringLiteral(".lock"));
    QLockFile recordLock(record + QStringLiteral(".lock"));
    if (!logLock.tryLock(0) || !recordLock.tryLock(0))
        return 1;

    QElapsedTimer whole;
    QElapsedTimer sinceDraw;
    qint64 longest = 0;
    whole.start();
    sinceDraw.start();
    const exercise::LockWait wait{exercise::kLockWaitMs, [&](int ms) {
                                      longest = std::max(longest, sinceDraw.elapsed());
                                      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                      sinceDraw.restart();
                                  }};
    const exercise::SaveResult saved = exercise::AppendResultsLine(
        log, [] { return QByteArray("line"); }, wait);
    longest = std::max(longest, sinceDraw.elapsed());
    const qint64 logMs = whole.elapsed();

    exercise::HistoryFile file(record);
    exercise::AnswerRow row;
    row.time = QDateTime::currentDateTime();
    row.kind = 1;
    row.interval = QStringLiteral("Unisson");
    row.referenceHz = row.targetHz = row.answerHz = 220;
    QElapsedTimer append;
    append.start();
    file.append(row);
    const double appendMs = static_cast<double>(append.nsecsElapsed()) / 1e6;
    std::printf(
        "results_log_wait_ms=%lld longest_away_from_events_ms=%lld result=%d record_append_ms=%.2f pending=%zu\n",
        static_cast<long long>(logMs), static_cast<long long>(longest), static_cast<int>(saved), appendMs,
        file.pendingRows());
    recordLock.unlock();
    return 0;
}

int read(const char* how, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype answers = 0;
    if (std::strcmp(how, "read-whole") == 0) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const exercise::HistoryData data = exercise::ParseHistory(file.readAll());
        answers = exercise::Summarize(data.rows).answers;
    } else {
        answers = exercise::HistoryFile::read(path, ui::ProgressWindow::kMostMarksShown).summary.answers;
    }
    std::printf("%s answers=%lld ms=%lld peak_rss_mib=%.1f\n", how, static_cast<long long>(answers),
                static_cast<long long>(timer.elapsed()), bench::peakKiB() / 1024.0);
    return 0;
}

int window(int argc, char** argv, const QString& path)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    ui::ProgressWindow window(path);
    const qint64 held = timer.elapsed();
    window.show();
    while (!window.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("window_thread_held_ms=%lld figures_shown_ms=%lld answers=%lld peak_rss_mib=%.1f\n",
                static_cast<long long>(held), static_cast<long long>(timer.elapsed()),
                static_cast<long long>(window.summary().answers), bench::peakKiB() / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "lock") == 0)
        return lock();
    if (argc >= 3 && (std::strcmp(argv[1], "read-whole") == 0 || std::strcmp(argv[1], "read-streamed") == 0))
        return read(argv[1], QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "window") == 0)
        return window(argc, argv, QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: record_faults lock | read-whole FILE | read-streamed FILE | window FILE\n");
    return 2;
}
