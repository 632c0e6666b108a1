// The program in the desktop: icon and desktop entry name, dragging the frameless windows by
// their background, placement on the screen, the no-device box's owner.
#include "tests/ui/Harness.h"

#include "sound/choice/OutputSelection.h"
#include "ui/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace ui::testing {
namespace {

class DesktopTest : public WindowTest {};

TEST_F(DesktopTest, EveryWindowCarriesTheApplicationIconAndTheDesktopEntryName)
{
    setApplicationIdentity();
    open();
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.sonavire.sonavire");
    const QIcon icon = form1->windowIcon();
    ASSERT_FALSE(icon.isNull()) << "the icon is in the program's resources";
    for (int size : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    EXPECT_EQ(form2->windowIcon().cacheKey(), icon.cacheKey());
    // The program's own icon: the window's violet around a yellow fork.
    const QImage picture = icon.pixmap(64, 64).toImage();
    EXPECT_EQ(picture.pixelColor(32, 4), QColor(0x40, 0x00, 0x80));
    EXPECT_EQ(picture.pixelColor(24, 20), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(form1->windowTitle(), "Sonavire");
    EXPECT_EQ(form2->windowTitle(), QString::fromUtf8("Sonavire — Conseils"));
}

// Dragging from a point with no control, a label or a frame moves the window; from a button it
// clicks the button and leaves the window where it is.
TEST_F(DesktopTest, FramelessWindowsMoveWhenDraggedByTheirBackground)
{
    open();
    form2->show();
    const struct {
        const char* what;
        QWidget* window;
        QPoint from;
        bool moves;
    } cases[] = {
        {"main window, bare background", form1.get(), {330, 440}, true},
        {"main window, the title label", form1.get(), {20, 120}, true},
        {"main window, a score line", form1.get(), {90, 409}, true},
        {"main window, the settings button", form1.get(), {40, 350}, false},
        {"advice window, the advice picture", form2.get(), {300, 100}, true},
        {"advice window, the Retour button", form2.get(), {60, 445}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.window->move(100, 80);
        c.window->show();
        const QPoint before = c.window->pos();
        QWidget* target = c.window->childAt(c.from) ? c.window->childAt(c.from) : c.window;
        const QPoint at = target->mapFrom(c.window, c.from);
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        // QTest places the pointer relative to the widget where it is now: one move, then the
        // release where the pointer then is on the moved window.
        QTest::mouseMove(target, at + QPoint(30, 20));
        QTest::mouseRelease(target, Qt::LeftButton, {}, c.moves ? at : at + QPoint(30, 20));
        EXPECT_EQ(c.window->pos(), c.moves ? before + QPoint(30, 20) : before);
        form2->hide();
        form1->show();
        if (c.window == form2.get())
            form2->show();
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    }
}

// A click on the background, however short, never moves the window, nor does a pointer that
// moves with no button held afterwards; a press that moves less than the platform's drag
// distance is still a click.
TEST_F(DesktopTest, AClickOnTheBackgroundNeverMovesTheWindow)
{
    open();
    const QPoint background(330, 440);
    ASSERT_EQ(form1->childAt(background), nullptr);
    const int nearly = QApplication::startDragDistance() / 2;
    form1->move(100, 80);
    const QPoint before = form1->pos();

    QTest::mousePress(form1.get(), Qt::LeftButton, {}, background);
    QTest::mouseRelease(form1.get(), Qt::LeftButton, {}, background, 20);
    QMouseEvent after(QEvent::MouseMove, QPointF(background + QPoint(40, 30)),
                      QPointF(form1->mapToGlobal(background + QPoint(40, 30))), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(form1.get(), &after);
    EXPECT_EQ(form1->pos(), before) << "glued to the pointer after a click";

    QTest::mousePress(form1.get(), Qt::LeftButton, {}, background);
    QMouseEvent small(QEvent::MouseMove, QPointF(background + QPoint(nearly, 0)),
                      QPointF(form1->mapToGlobal(background + QPoint(nearly, 0))), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(form1.get(), &small);
    QTest::mouseRelease(form1.get(), Qt::LeftButton, {}, background + QPoint(nearly, 0));
    EXPECT_EQ(form1->pos(), before) << "a shaky click moved the window";
}

TEST_F(DesktopTest, WindowsAreCentredOnTheAvailableAreaAndNeverPartlyOffIt)
{
    open();
    const QRect area = form1->screen()->availableGeometry();
    centreOnScreen(*form1);
    EXPECT_EQ(form1->geometry().center(), area.center()) << "640 x 480 on " << area.width() << " x " << area.height();

    QWidget large(nullptr, Qt::Window | Qt::FramelessWindowHint);
    large.resize(area.width() + 300, area.height() + 200);
    centreOnScreen(large);
    EXPECT_EQ(large.pos(), area.topLeft()) << "too large: its top-left corner stays on the screen";
}

TEST_F(DesktopTest, NoDeviceBoxBelongsToAWindowOfTheProgram)
{
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->text(), QString::fromUtf8("Aucun instrument MIDI n'a été trouvé"));
        EXPECT_TRUE(box->windowFlags() & Qt::Dialog);
        ASSERT_NE(box->parentWidget(), nullptr) << "a box without an owner gets a task-bar entry of its own";
        EXPECT_FALSE(box->parentWidget()->isVisible());
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_NE(box->windowHandle()->transientParent(), nullptr);
        box->accept();
    });
    EXPECT_FALSE(showNoDeviceMessage(QString::fromUtf8("Aucun instrument MIDI n'a été trouvé")));
    EXPECT_TRUE(seen);
}

// The box keeps its text, tells each cause in its details and offers the "Son" dialog.
TEST_F(DesktopTest, NoDeviceBoxExplainsTheCausesAndOffersTheSoundDialog)
{
    const QStringList causes{QString::fromUtf8(
                                 "La banque de sons « /x.sf2 » est introuvable : choisissez-en une autre."),
                             QString::fromUtf8("Aucun serveur de son ne répond : démarrez-le.")};
    for (bool openSound : {true, false}) {
        SCOPED_TRACE(openSound);
        QString details;
        QString under;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            details = box->detailedText();
            under = box->informativeText();
            auto* button = box->findChild<QAbstractButton*>("OpenSoundSettings");
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromUtf8("&Ouvrir « Son »…"));
            if (openSound)
                button->click();
            else
                box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(showNoDeviceMessage(QString::fromUtf8("Aucun instrument MIDI n'a été trouvé"), causes[1], causes),
                  openSound);
        EXPECT_EQ(under, causes[1]) << "what is missing, right under the box's own words";
        EXPECT_EQ(details, noDeviceDetails(causes));
        EXPECT_TRUE(details.contains(causes[0]) && details.contains(causes[1]));
    }
}

// Built for the output asked for: the defined text stays, the real cause is right under it.
TEST_F(DesktopTest, NoDeviceBoxForAnOutputNamesWhatIsMissingUnderItsText)
{
    QString text;
    QString under;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        under = box->informativeText();
        box->accept();
    });
    showNoDeviceMessage(QString::fromUtf8("Aucun instrument MIDI n'a été trouvé"), sound::OutputOptions{"none", {}});
    EXPECT_EQ(text, QString::fromUtf8("Aucun instrument MIDI n'a été trouvé"));
    EXPECT_EQ(under, QString::fromUtf8("Aucune sortie n'est demandée (« none ») : choisissez une sortie dans la boîte "
                                       "« Son »."));
}

} // namespace
} // namespace ui::testing
