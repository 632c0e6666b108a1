// Where the program's diagnostics go: every one to stderr, those the user must know also to a
// message box over the main window.
#pragma once

#include "sound/report/Diagnostics.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

/// Lives from before the application object exists to after the last window is gone. report()
/// may be called from any thread: a user diagnostic's box is queued to the event loop, over the
/// main window; those that come while there is no main window wait for the next one. A box of a
/// topic (a lost sound server) is closed when the next diagnostic of that topic (its return)
/// comes: what the user reads is never stale.
class DiagnosticsRouter {
public:
    /// Shows one box with `text` over `window`, on the event loop's thread; the box, deleted
    /// when closed (nullptr: nothing to close later).
    using ShowBox = std::function<QWidget*(QWidget* window, const QString& text)>;

    /// A warning box that does not block the event loop.
    static QWidget* warningBox(QWidget* window, const QString& text);

    explicit DiagnosticsRouter(ShowBox showBox = warningBox);

    void report(const sound::Diagnostic& diagnostic);
    /// The main window once it is shown, nullptr once the event loop has ended. Called on the
    /// event loop's thread.
    void setWindow(QWidget* window);
    /// report() as a sink for the parts of the program; valid while this object lives.
    sound::Diagnostics sink();

private:
    void post(const sound::Diagnostic& diagnostic);

    const ShowBox m_showBox;
    std::mutex m_mutex;
    QPointer<QWidget> m_window;
    std::vector<sound::Diagnostic> m_waiting;
    /// The box shown last for each topic; the event loop's thread's own.
    std::shared_ptr<std::map<std::string, QPointer<QWidget>>> m_topicBoxes
        = std::make_shared<std::map<std::string, QPointer<QWidget>>>();
};

} // namespace app
