// "Entraînement du jour": the daily practice session's window, which plays each planned question
// through the tuning exercise and tells after each answer whether it was within the item's
// threshold.
#pragma once

#include "exercise/Env.h"
#include "exercise/Exercise.h"
#include "exercise/ExerciseState.h"
#include "exercise/ExerciseView.h"
#include "exercise/HistoryFile.h"
#include "exercise/PracticeDigest.h"
#include "exercise/PracticeSession.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QThread;
class QTimer;
class TMidi;

namespace ui {

class PracticeWindow : public QWidget, public exercise::ExerciseView {
    Q_OBJECT
public:
    /// Reads the daily goal in `settingsPath`, and starts reading the answer record at
    /// env.historyPath on a thread of its own (HistoryFile::read), saying so meanwhile; once it
    /// is read, plans the session for env.localNow()'s day. `program` is the instrument both
    /// channels play; `tuning` the pitch standard and temperament the questions are played and
    /// planned in.
    PracticeWindow(TMidi& midi, const exercise::Env& env, const QString& settingsPath, std::int32_t program = 1,
                   QWidget* parent = nullptr, const exercise::Tuning& tuning = {});
    /// Stops the reading, if still going, before the window goes.
    ~PracticeWindow() override;

    /// Whether the record was read and the session planned.
    bool isLoaded() const { return m_loaded; }
    /// The session; empty until isLoaded().
    const exercise::PracticeSession& session() const { return *m_session; }
    exercise::Exercise& exercise() { return m_exercise; }
    const exercise::ExerciseState& state() const { return m_state; }

    /// "Commencer" / "Question suivante" (Return when no question is open).
    void next();
    /// "Valider" (Return, Ctrl+Return while a question is open).
    void validate();

    using QWidget::setVisible;
    using QObject::startTimer;
    void setText(exercise::Text label, const QString& text) override;
    void setVisible(exercise::Control control, bool visible) override;
    void setArrowTop(int) override { }
    void startTimer() override;
    void stopTimer() override;
    void pumpEvents() override;
    void showError(const QString& text) override;

signals:
    /// The record was read and the session is planned.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* addLabel(const char* name);
    QPushButton* addButton(const char* name, const QString& text);
    void showRead();
    void showQuestion();
    void showDaily();
    void abandon();
    void dropQuestion();
    void afterQuestion();

    exercise::Env m_env;
    QString m_settingsPath;
    QDateTime m_now; ///< when the window opened: the session's day
    exercise::PracticeGoal m_goal;
    QThread* m_reader = nullptr;
    std::atomic<bool> m_cancel{false};
    exercise::HistoryRead m_read; ///< written by the reading thread until it finishes
    std::unique_ptr<exercise::PracticeDigest> m_digest; ///< likewise
    bool m_loaded = false;
    std::unique_ptr<exercise::DailyTally> m_dailyTally; ///< the record's days and this session's answers
    std::unique_ptr<exercise::PracticeSession> m_session;
    std::shared_ptr<exercise::PracticeSink> m_sink;
    exercise::ExerciseState m_state;
    exercise::Exercise m_exercise;

    QLabel* m_error = nullptr;
    QLabel* m_planText = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_item = nullptr;
    QLabel* m_threshold = nullptr;
    QLabel* m_instruction = nullptr;
    QLabel* m_verdict = nullptr;
    QLabel* m_outcome = nullptr;
    QLabel* m_mark = nullptr;
    QLabel* m_daily = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_validate = nullptr;
    QPushButton* m_proposed = nullptr;
    QPushButton* m_exact = nullptr;
    std::array<QPushButton*, 6> m_adjust{};
    QTimer* m_timer = nullptr;
};

/// Opens "Entraînement du jour" alone in `tuning` and runs the event loop until it closes.
/// `windowChanged` is told the window once shown and nullptr once it is gone.
int runPracticeWindow(TMidi& midi, const exercise::Env& env, const exercise::Tuning& tuning = {},
                      const std::function<void(QWidget* window)>& windowChanged = {});

} // namespace ui
