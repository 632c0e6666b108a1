// The progress window: the marks of every answer over time and the figures per interval, read
// from the answer record.
#pragma once

#include "exercise/HistoryFile.h"
#include "exercise/PracticeDigest.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTabWidget;
class QTableWidget;
class QThread;

namespace ui {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    /// The marks chart shows at most this many answers, the latest.
    static constexpr int kMostMarksShown = 1000;

    /// Starts reading `historyPath` on a thread of its own (HistoryFile::read) and shows what it
    /// read when it is done: the window, and the thread that opened it, never wait for the file.
    /// `writeError`, when not empty, is why this run could not record an answer; it is shown
    /// above everything. The charts and averages show one world at a time: `currentWorld` (the
    /// one chosen in the settings) when the record has answers in it, else the latest answer's;
    /// a list lets the user pick another when the record holds several.
    explicit ProgressWindow(const QString& historyPath, const QString& writeError = QString(),
                            QWidget* parent = nullptr, const exercise::World& currentWorld = {});
    /// Stops the reading, if still going, before the window goes.
    ~ProgressWindow() override;

    /// Whether the record was read and its figures shown (not while it is read again).
    bool isLoaded() const { return m_loaded; }
    /// The figures shown: those of the world shown (the whole record's when it has no answer).
    const exercise::ProgressSummary& summary() const;
    /// The index in the record's worlds (HistoryRead::worlds) of the world shown, if any.
    std::optional<std::size_t> shownWorld() const { return m_shownWorld; }
    /// Shows the figures of another world of the record (what picking it in the list does).
    void showWorld(std::size_t index);
    int unreadable() const { return m_read.unreadable; }
    /// What the practice tab's button "Ouvrir « Entraînement du jour »…" and Ctrl+J do: open that window
    /// (the main window's own, or one of this window's when it is opened alone) and give it, or
    /// nothing when none opened. When the window given goes, the record is read again, with the
    /// answers of its session: the tab shown and the tuning picked are kept. Set before the
    /// record is read, that is right after construction.
    void setOpenPractice(std::function<QWidget*()> open) { m_openPractice = std::move(open); }

signals:
    /// The record was read and its figures are shown.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// Reads the record on a thread of its own, "Lecture…" shown meanwhile; showRead() follows.
    void startReading();
    void showRead();
    void openPractice();
    /// The practice opened has gone: its answers are in the record, which is read again.
    void readAgain();
    /// Adds a part of what the record gives, above the window's button.
    void addContent(QWidget* widget, int stretch = 0);
    void buildCharts();
    void fillWorldPages();
    QString summaryText() const;
    QWidget* sessionsChart();
    QWidget* marksChart();
    QWidget* intervalsChart();
    QTableWidget* intervalsTable();

    QString m_historyPath;
    QString m_writeError;
    QLabel* m_error = nullptr;
    QLabel* m_reading = nullptr;
    QThread* m_reader = nullptr;
    QLabel* m_summary = nullptr;
    QComboBox* m_worldBox = nullptr;
    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    exercise::World m_currentWorld;
    std::optional<std::size_t> m_shownWorld;
    std::function<QWidget*()> m_openPractice;
    QPointer<QWidget> m_practiceWindow; ///< the practice opened, whose end reads the record again
    QMetaObject::Connection m_practiceGone;
    /// What the record gave: the widgets removed when it is read again.
    std::vector<QPointer<QWidget>> m_content;
    int m_keptTab = -1;
    std::optional<exercise::World> m_keptWorld;
    bool m_readAgain = false;
    std::atomic<bool> m_cancel{false};
    exercise::HistoryRead m_read; ///< written by the reading thread until it finishes
    std::unique_ptr<exercise::PracticeDigest> m_practice; ///< likewise: what the practice tab shows
    bool m_loaded = false;
};

} // namespace ui
