// The program in the desktop: its icon and desktop entry name, windows dragged by their
// background, placement on the screen, the no-device box.
#include "ui/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ui {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/sonavire-%1.png").arg(size), QSize(size, size));
    return icon;
}

void setApplicationIdentity()
{
    QApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
}

void centreOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    const int x = area.x() + std::max(0, (area.width() - size.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - size.height()) / 2);
    window.move(x, y);
}

WindowDrag::WindowDrag(QWidget& window) : QObject(&window), m_window(window)
{
    m_window.installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        QWindow* handle = m_window.windowHandle();
        if (handle && handle->startSystemMove())
            return true;
        m_dragging = true;
        m_grab = mouse->globalPosition().toPoint() - m_window.pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragging || !(mouse->buttons() & Qt::LeftButton))
            return false;
        m_window.move(mouse->globalPosition().toPoint() - m_grab);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            return false;
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

bool clickFocusedButton(QWidget& window)
{
    auto* button = qobject_cast<QAbstractButton*>(window.focusWidget());
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void showNoDeviceMessage(const QString& text, const QString& details)
{
    QWidget owner(nullptr, Qt::Window);
    owner.setWindowTitle(QStringLiteral("Sonavire"));
    centreOnScreen(owner);
    owner.winId();  // a native window for the box to be transient for, never mapped
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Sortie MIDI"), text, QMessageBox::Ok, &owner);
    box.setWindowFlag(Qt::Dialog);
    box.setWindowModality(Qt::ApplicationModal);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

} // namespace ui
