// Diagnostics to stderr, and to a box over the main window from whatever thread they come.
#include "app/DiagnosticsRouter.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace app {

QWidget* DiagnosticsRouter::warningBox(QWidget* window, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonavire"), text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

DiagnosticsRouter::DiagnosticsRouter(ShowBox showBox) : m_showBox(std::move(showBox)) { }

void DiagnosticsRouter::report(const sound::Diagnostic& diagnostic)
{
    sound::printDiagnostic(diagnostic);
    if (diagnostic.audience != sound::Audience::User)
        return;
    const std::lock_guard lock(m_mutex);
    if (m_window)
        post(diagnostic);
    else
        m_waiting.push_back(diagnostic);
}

void DiagnosticsRouter::setWindow(QWidget* window)
{
    const std::lock_guard lock(m_mutex);
    m_window = window;
    if (!m_window)
        return;
    for (const sound::Diagnostic& diagnostic : m_waiting)
        post(diagnostic);
    m_waiting.clear();
}

sound::Diagnostics DiagnosticsRouter::sink()
{
    return [this](const sound::Diagnostic& diagnostic) { report(diagnostic); };
}

// Under m_mutex, with a window: the copy of the guarded pointer is taken while setWindow cannot
// change it, and the box is shown only if the window is still there when the loop gets to it.
void DiagnosticsRouter::post(const sound::Diagnostic& diagnostic)
{
    QString text = QString::fromStdString(sound::diagnosticText(diagnostic));
    if (!diagnostic.source.empty())
        text = QString::fromStdString(diagnostic.source) + QStringLiteral(" : ") + text;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window = m_window, text, showBox = m_showBox, boxes = m_topicBoxes, topic = diagnostic.topic] {
            if (!window)
                return;
            if (topic.empty()) {
                showBox(window, text);
                return;
            }
            QPointer<QWidget>& previous = (*boxes)[topic];
            if (previous)
                previous->close();
            previous = showBox(window, text);
        },
        Qt::QueuedConnection);
}

} // namespace app
