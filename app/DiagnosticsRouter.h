// Where the program's diagnostics go: every one to stderr, those the user must know also to a
// message box over the main window.
#pragma once

#include "sound/report/Diagnostics.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>
#include <vector>

namespace app {

/// Lives from before the application object exists to after the last window is gone. report()
/// may be called from any thread: a user diagnostic's box is queued to the event loop, over the
/// main window; those that come while there is no main window wait for the next one.
class DiagnosticsRouter {
public:
    /// Shows one box with `text` over `window`, on the event loop's thread.
    using ShowBox = std::function<void(QWidget* window, const QString& text)>;

    /// A warning box that does not block the event loop.
    static void warningBox(QWidget* window, const QString& text);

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
};

} // namespace app
