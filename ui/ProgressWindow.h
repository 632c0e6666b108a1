// The progress window: the marks of every answer over time and the figures per interval, read
// from the answer record.
#pragma once

#include "exercise/HistoryFile.h"

#include <QString>
#include <QWidget>

#include <atomic>

class QLabel;
class QTableWidget;
class QThread;

namespace ui {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    /// The marks chart shows at most this many answers, the latest.
    static constexpr int kMostMarksShown = 1000;
    /// The practice tab derives its figures from the latest rows, this many at most (about 30 MB).
    static constexpr std::size_t kMostRowsForPractice = 200'000;

    /// Starts reading `historyPath` on a thread of its own (HistoryFile::read) and shows what it
    /// read when it is done: the window, and the thread that opened it, never wait for the file.
    /// `writeError`, when not empty, is why this run could not record an answer; it is shown
    /// above everything.
    explicit ProgressWindow(const QString& historyPath, const QString& writeError = QString(),
                            QWidget* parent = nullptr);
    /// Stops the reading, if still going, before the window goes.
    ~ProgressWindow() override;

    /// Whether the record was read and its figures shown.
    bool isLoaded() const { return m_loaded; }
    const exercise::ProgressSummary& summary() const { return m_read.summary; }
    int unreadable() const { return m_read.unreadable; }

signals:
    /// The record was read and its figures are shown.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showRead();
    void buildCharts();
    QWidget* sessionsChart();
    QWidget* marksChart();
    QWidget* intervalsChart();
    QTableWidget* intervalsTable();

    QString m_writeError;
    QLabel* m_error = nullptr;
    QLabel* m_reading = nullptr;
    QThread* m_reader = nullptr;
    std::atomic<bool> m_cancel{false};
    exercise::HistoryRead m_read; ///< written by the reading thread until it finishes
    bool m_loaded = false;
};

} // namespace ui
