// The program in the desktop: its icon and desktop entry name, windows dragged by their
// background, placement on the screen, the no-device box.
#include "ui/Desktop.h"

#include "sound/choice/SoundChoices.h"
#include "sound/report/Diagnostics.h"
#include "sound/report/Words.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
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

void fitOnScreen(QWidget& window)
{
    // Room for the frame and title bar a window manager adds, not known before the window shows.
    constexpr int kFrameWidth = 16;
    constexpr int kFrameHeight = 48;
    if (const QScreen* screen = window.screen()) {
        const QSize room = screen->availableGeometry().size() - QSize(kFrameWidth, kFrameHeight);
        window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    }
    centreOnScreen(window);
}

namespace {

// Wayland compositors alone place the windows; X11 lets a program move its own.
bool placesItsWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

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
        m_pressed = true;
        m_dragging = false;
        m_pressAt = mouse->globalPosition().toPoint();
        m_grab = m_pressAt - m_window.pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton)) {
            m_pressed = false;
            m_dragging = false;
            return false;
        }
        const QPoint at = mouse->globalPosition().toPoint();
        if (!m_dragging) {
            if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance())
                return true;
            // Where the program places its own windows (X11) it follows the pointer itself, the
            // whole way from the press, so that the point grabbed stays under the pointer: a
            // window manager asked to move it from here on would leave out the way to the drag
            // distance. Where it cannot (Wayland), the compositor moves it from here on.
            QWindow* handle = m_window.windowHandle();
            if (!placesItsWindows() && handle && handle->startSystemMove()) {
                m_pressed = false;
                return true;
            }
            m_dragging = true;
        }
        m_window.move(at - m_grab);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed)
            return false;
        m_pressed = false;
        m_dragging = false;
        return true;
    }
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

QString noSoundText() { return QStringLiteral("Sonavire ne peut faire entendre aucun son"); }

QString noDeviceDetails(const QStringList& causes)
{
    if (causes.isEmpty())
        return {};
    return QString::fromUtf8("Pourquoi il n'y a pas de son, et que faire :\n\n• ")
           + causes.join(QStringLiteral("\n• "));
}

bool showNoDeviceMessage(const QString& text, const QString& headline, const QStringList& causes)
{
    QWidget owner(nullptr, Qt::Window);
    owner.setWindowTitle(QStringLiteral("Sonavire"));
    centreOnScreen(owner);
    owner.winId();  // a native window for the box to be transient for, never mapped
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Sortie MIDI"), text, QMessageBox::Ok, &owner);
    box.setObjectName(QStringLiteral("NoDeviceBox"));
    box.setWindowFlag(Qt::Dialog);
    box.setWindowModality(Qt::ApplicationModal);
    // What is missing, right under the box's own words, and what to do.
    box.setInformativeText(headline);
    QPushButton* openSound = box.addButton(QString::fromUtf8("&Ouvrir « Son »…"), QMessageBox::ActionRole);
    openSound->setObjectName(QStringLiteral("OpenSoundSettings"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    if (!causes.isEmpty())
        box.setDetailedText(noDeviceDetails(causes));
    // The causes also go where every diagnostic goes, for whoever started the program from a terminal.
    for (const QString& cause : causes)
        sound::printDiagnostic({sound::Audience::Log, "", cause.toStdString()});
    box.exec();
    return box.clickedButton() == openSound;
}

bool showNoDeviceMessage(const QString& text, const sound::OutputOptions& asked)
{
    const std::vector<sound::Failure> causes = sound::noSoundCauses(asked);
    QStringList lines;
    for (const sound::Failure& cause : causes)
        lines << QString::fromStdString(sound::describe(cause));
    return showNoDeviceMessage(text, QString::fromStdString(sound::silenceHeadline(causes)), lines);
}

int runAlone(QWidget& window, const std::function<void(QWidget* window)>& windowChanged)
{
    window.show();
    if (windowChanged)
        windowChanged(&window);
    const int status = QApplication::exec();
    if (windowChanged)
        windowChanged(nullptr);
    return status;
}

} // namespace ui
