// The program in the desktop: its icon and desktop entry name, windows dragged by their
// background, placement on the screen, the no-device box.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QIcon;
class QWidget;

namespace sound {
struct OutputOptions;
}

namespace ui {

/// The name of the desktop entry, org.sonavire.sonavire.desktop, without its extension.
inline constexpr const char* kDesktopFileName = "org.sonavire.sonavire";

/// The application icon, from the program's resources, in every size it ships.
QIcon applicationIcon();

/// Gives every window of the program the application icon and ties it to its desktop entry.
/// Call once the QApplication exists, before any window.
void setApplicationIdentity();

/// Centres a window on its screen's available area (without panels and task bars); a window
/// larger than that area keeps its top-left corner inside it.
void centreOnScreen(QWidget& window);

/// Makes a resizable window no larger than its screen's available area (its frame allowed for,
/// never under its minimum size), then centres it.
void fitOnScreen(QWidget& window);

/// Shows `window`, the only window of this run, and runs the event loop until it ends;
/// `windowChanged` is told the window once shown and nullptr once the loop has ended.
int runAlone(QWidget& window, const std::function<void(QWidget* window)>& windowChanged);

/// Lets the user move a frameless window by dragging its background with the left button:
/// clicks that no control takes reach the window. A move starts only once the pointer has gone
/// past the platform's drag distance with the button still held; the window then follows the
/// whole movement from the press, or, where a program cannot place its windows (Wayland), asks
/// the compositor to move it. A click never moves the window: a window system that takes over
/// the move at the press would miss a short click's release and glue the window to the pointer.
class WindowDrag : public QObject {
public:
    explicit WindowDrag(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    bool m_pressed = false; ///< the left button went down on the background and is held
    bool m_dragging = false; ///< the window follows the pointer itself
    QPoint m_pressAt; ///< where the press was, on the screen
    QPoint m_grab; ///< where the pointer holds the window, from its top-left corner
};

/// Clicks the window's focused push button, if a shown and enabled one has the focus. For
/// Return and Enter, which a push button outside a dialog leaves to its window.
bool clickFocusedButton(QWidget& window);

/// The message shown when no MIDI output exists. It comes before any window, so it hangs from
/// an owner window of the program that is never shown: it has no task-bar entry of its own.
/// `headline`, what is missing and what to do, stands right under `text`; `causes`, each in the
/// user's words, go behind the box's "details" button. The box offers to open the "Son" dialog:
/// returns true when the user asked for it.
bool showNoDeviceMessage(const QString& text, const QString& headline = {}, const QStringList& causes = {});

/// The same box for the output `asked` for: its causes are looked for (sound::diagnoseSilence).
bool showNoDeviceMessage(const QString& text, const sound::OutputOptions& asked);

/// The no-device box's text in a run that is not the listening exercise ("Chanter ou jouer",
/// "Entraînement du jour"), where a MIDI instrument is nothing the user thinks of.
QString noSoundText();

/// The details of the no-device box: each cause on its own line.
QString noDeviceDetails(const QStringList& causes);

} // namespace ui
