// A bare frameless 640 x 480 window, centred, with nothing in it: what start-up costs Qt alone.
// It is filled with Sonavire's background colour so that the start-up probe sees both windows
// painted by the same test.
#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("BareWindow"));
    window.setFixedSize(640, 480);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(64, 0, 128));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.move(window.screen()->geometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
