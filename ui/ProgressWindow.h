// The progress window: the marks of every answer over time and the figures per interval, read
// from the answer record.
#pragma once

#include "exercise/AnswerHistory.h"

#include <QString>
#include <QWidget>

class QTableWidget;

namespace ui {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    /// The marks chart shows at most this many answers, the latest.
    static constexpr int kMostMarksShown = 1000;

    /// Reads `historyPath` at once. `writeError`, when not empty, is why this run could not
    /// record an answer; it is shown above everything.
    explicit ProgressWindow(const QString& historyPath, const QString& writeError = QString(),
                            QWidget* parent = nullptr);

    const exercise::ProgressSummary& summary() const { return m_summary; }
    int unreadable() const { return m_unreadable; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildCharts(const std::vector<exercise::AnswerRow>& rows);
    QWidget* sessionsChart();
    QWidget* marksChart(const std::vector<exercise::AnswerRow>& rows);
    QWidget* intervalsChart();
    QTableWidget* intervalsTable();

    exercise::ProgressSummary m_summary;
    int m_unreadable = 0;
};

} // namespace ui
