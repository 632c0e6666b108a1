// The advice window: its controls, the switch with the main window, the demonstrations and the pictures.
#include "tests/ui/Harness.h"

#include "sound/midi/FrequencyRendering.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Pictures.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontInfo>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace ui::testing {
namespace {

/// Writes down, in order, every show and hide of the windows it watches.
class ShowHideJournal : public QObject {
public:
    // One list for all watched windows, so the order between two windows can be checked as well as
    // the order within one.
    QStringList entries;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            entries << watched->objectName() + " show";
        else if (event->type() == QEvent::Hide)
            entries << watched->objectName() + " hide";
        // False lets the event go on to the window. Returning true would swallow it, and the
        // window would miss its own show or hide handling.
        return false;
    }
};

// Finds controls in form2 by object name, where control() of the base searches form1. Both windows
// own a Button1, so the wrong lookup clicks a different button.
class AdviceTest : public WindowTest {
public:
    // Needs open() first, since form2 is null before it. An unknown name records a failure without
    // ending the test and returns null, so a caller that goes on using the widget must check it.
    QWidget* advice(const char* name) const
    {
        auto* found = form2->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(AdviceTest, AdviceWindowIsBuiltHiddenWithEveryControlInPlace)
{
    open();
    EXPECT_FALSE(form2->isVisible());
    EXPECT_EQ(form2->size(), QSize(640, 480));
    EXPECT_EQ(form2->windowTitle(), QString::fromUtf8("Sonavire — Conseils"));
    EXPECT_TRUE(form2->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form2->palette().color(QPalette::Window), QColor(0x40, 0x00, 0x80));

    const QString ratios = "  Les intervalles harmoniques correspondent ici aux valeurs "
                           "1, 17/16, 9/8, 6/5, 5/4, 4/3, 11/8, 3/2, 13/8, 5/3, 7/4, 15/8, 2  ";
    // The two spaces at each end belong to the text and count in the label's width, so a trimmed
    // literal must stop the test here.
    ASSERT_EQ(ratios.size(), 126);
    const struct {
        const char* name;
        QRect geometry;  ///< width -1: as wide as its text
        QString text;
    } rows[] = {
        {"Image1", {36, 21, 579, 266}, ""},
        {"Bevel1", {4, 4, 631, 470}, ""},
        {"Label1", {30, 397, -1, 13}, ratios},
        {"Button1", {44, 435, 75, 25}, "Retour"},
        {"Button2", {35, 324, 184, 25}, "Quinte juste harmonique 3/2"},
        {"Button3", {35, 354, 184, 25}, "Quinte juste tempérée"},
        {"Button4", {230, 354, 184, 25}, "Tierce Majeure tempérée"},
        {"Button5", {230, 324, 184, 25}, "Tierce juste harmonique 5/4"},
        {"Button6", {426, 354, 184, 25}, "Septième mineure tempérée"},
        {"Button7", {427, 324, 184, 25}, "Septième harmonique 7/4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* widget = advice(row.name);
        ASSERT_NE(widget, nullptr);
        QRect expected = row.geometry;
        // Measured with the widget's own font, because the text's width depends on the font
        // metrics and can't be a fixed number.
        if (expected.width() < 0)
            expected.setWidth(widget->fontMetrics().horizontalAdvance(row.text));
        EXPECT_EQ(widget->geometry(), expected);
        // form2 is still hidden, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the control would appear once form2 is shown.
        EXPECT_TRUE(widget->isVisibleTo(form2.get()));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), row.text);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), row.text);
            EXPECT_TRUE(button->isEnabled());
        }
        // Image1 and Bevel1 have no text in the table, so their fonts don't matter.
        if (!row.text.isEmpty()) {
            // QFontInfo reports the font really in use, not the one requested, so a silent
            // substitution fails here.
            EXPECT_EQ(QFontInfo(widget->font()).family(), "Liberation Sans");
            EXPECT_EQ(widget->font().pixelSize(), 11);
            EXPECT_FALSE(widget->font().bold());
        }
    }
    auto* label1 = static_cast<QLabel*>(advice("Label1"));
    EXPECT_EQ(label1->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0x00));
    EXPECT_TRUE(label1->autoFillBackground());
    EXPECT_EQ(static_cast<Bevel*>(advice("Bevel1"))->style(), Bevel::Style::Sunken);

    QStringList tabOrder;
    QWidget* widget = advice("Button1");
    // Walks the circular focus chain from Button1, skipping widgets that Tab doesn't reach, and
    // notes seven stops. The inner loop ends because the chain comes back to a button that takes
    // Tab.
    for (int i = 0; i < 7; ++i, widget = widget->nextInFocusChain()) {
        while (!(widget->focusPolicy() & Qt::TabFocus))
            widget = widget->nextInFocusChain();
        tabOrder << widget->objectName();
    }
    EXPECT_EQ(tabOrder, (QStringList{"Button1", "Button2", "Button3", "Button4", "Button5", "Button6", "Button7"}));
}

TEST_F(AdviceTest, ConseilsAndRetourSwitchWindowsShowingBeforeHiding)
{
    open();
    centreOnScreen(*form1);
    centreOnScreen(*form2);
    EXPECT_EQ(form2->pos(), form1->pos());

    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    // A copy, taken with a question open, to compare with the state after the round trip.
    const exercise::ExerciseState before = form1->state();

    // Installed only after open(), so the main window's first show isn't in the journal.
    ShowHideJournal journal;
    form1->installEventFilter(&journal);
    form2->installEventFilter(&journal);

    QTest::mouseClick(control("Button28"), Qt::LeftButton);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_FALSE(form1->isVisible());
    QTest::mouseClick(advice("Button1"), Qt::LeftButton);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_FALSE(form2->isVisible());
    // The new window appears before the old one goes, so one of the two is visible throughout the
    // switch in both directions.
    EXPECT_EQ(journal.entries, (QStringList{"Form2 show", "Form1 hide", "Form1 show", "Form2 hide"}));

    // The question goes on behind the advice window.
    EXPECT_TRUE(form1->state().QuestionOpen);
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    EXPECT_EQ(form1->state().QuestionCount, before.QuestionCount);
    EXPECT_EQ(form1->state().CurrentFreq, before.CurrentFreq);
    EXPECT_EQ(form1->state().BaseFreq, before.BaseFreq);
}

TEST_F(AdviceTest, WindowSystemCloseOfTheAdviceWindowActsLikeRetour)
{
    open();
    QTest::mouseClick(control("Button28"), Qt::LeftButton);
    ASSERT_TRUE(form2->isVisible());
    form2->close();
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(form1->isVisible());
    // Without this attribute, closing the advice window doesn't count towards Qt's quitting when
    // the last window closes.
    EXPECT_TRUE(form2->testAttribute(Qt::WA_QuitOnClose) == false);
}

TEST_F(AdviceTest, EscapeActsLikeRetour)
{
    open();
    form1->Button28Click();
    form2->activateWindow();
    // Qt matches a window's shortcuts only while that window is active, so the key must wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form2.get()));
    QTest::keyClick(form2.get(), Qt::Key_Escape);
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(form1->isVisible());
}

TEST_F(AdviceTest, JustFifthDemonstrationSendsBothNotesForTwoSeconds)
{
    open();
    QTest::mouseClick(control("Button28"), Qt::LeftButton);
    // The device stamps messages with nowMs and the fake sleep advances it: notes start at 1000,
    // and after the 2000 ms sleep they stop at 3000, with no real waiting.
    nowMs = 1000;
    QTest::mouseClick(advice("Button2"), Qt::LeftButton);

    // The whole traffic since open(), so showing the advice window must send nothing. Each bend
    // goes before its note, which then starts at the right pitch. Bend 9627 is 1435 above the
    // centre 8192; over a range of two semitones that is about 35 cents, which lifts note 67, near
    // 392 Hz, to 400 Hz.
    const std::vector<std::string> expected = {
        "E0 1B 4B", "90 43 5F",  // 400 Hz: note 67, bend 9627 on channel 1
        "E1 6B 4B", "91 4A 5F",  // 600 Hz: note 74, bend 9707 on channel 2
        "E0 1B 4B", "80 43 5F",
        "E1 6B 4B", "81 4A 5F",
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(sleeps, std::vector<int>{2000});
    ASSERT_EQ(device.sent.size(), 8u);
    // Index 3 is the last message of the start, index 4 the first of the stop.
    EXPECT_EQ(device.sent[3].timeMs, 1000);
    EXPECT_EQ(device.sent[4].timeMs, 3000);
}

TEST_F(AdviceTest, EachDemonstrationSoundsItsUpperNote)
{
    open();
    // Tempered intervals are whole semitones above note 67 (+7, +4, +10), so their bend stays
    // within one unit of the lower note's 9627. Just ones need their own: 5/4 over 400 Hz is 500
    // Hz, about 21 cents above note 71, hence 9066.
    const struct {
        const char* button;
        int note;
        int bend;
    } rows[] = {
        {"Button2", 74, 9707}, {"Button3", 74, 9626}, {"Button5", 71, 9066},
        {"Button4", 71, 9626}, {"Button7", 77, 8349}, {"Button6", 77, 9627},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // Indices 2, 3, 6 and 7 below count from this click, so earlier rows must be forgotten.
        device.sent.clear();
        // click() triggers the button directly, which works although the advice window stays
        // hidden in this test.
        static_cast<QAbstractButton*>(advice(row.button))->click();
        ASSERT_EQ(device.sent.size(), 8u);
        // The status byte is lowest in the word, then the bend's low and high seven bits: 9707
        // gives 107 and 75, sent as "E1 6B 4B".
        const std::string bend = hex(0xE1u | static_cast<std::uint32_t>(row.bend % 128) << 8 |
                                     static_cast<std::uint32_t>(row.bend / 128) << 16);
        EXPECT_EQ(sent()[2], bend);
        EXPECT_EQ(sent()[3], hex(0x91u | static_cast<std::uint32_t>(row.note) << 8 | 0x5Fu << 16));
        EXPECT_EQ(sent()[6], bend);
        EXPECT_EQ(sent()[7], hex(0x81u | static_cast<std::uint32_t>(row.note) << 8 | 0x5Fu << 16));
    }
}

TEST(AdvicePicture, IsBlackTextOnWhiteInsideItsMargins)
{
    const QImage picture = advicePicture();
    ASSERT_EQ(picture.size(), QSize(584, 272));
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
    int black = 0;
    // Starts as a null rectangle, which a union ignores, so it grows from the first black pixel to
    // the bounding box of all the ink.
    QRect inked;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // A mono image may hold any two colours in its table, so the format alone doesn't
            // prove black and white. ASSERT stops at the first wrong pixel instead of reporting
            // thousands.
            ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
            if (pixel == qRgb(0, 0, 0)) {
                ++black;
                inked |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_GT(black, 5000) << "a heading and six paragraphs";
    EXPECT_TRUE(kAdviceTextArea.contains(inked)) << inked.x() << "," << inked.y() << " " << inked.width() << "x"
                                                 << inked.height();
    // The text fills most of its area, so the clipping to 579 x 266 only ever removes margin.
    EXPECT_GT(inked.bottom(), 200);
}

TEST_F(AdviceTest, Image1ShowsThePictureFromItsTopLeftCorner)
{
    open();
    auto* image1 = static_cast<Picture*>(advice("Image1"));
    // grab() paints the widget even though its window is hidden. The size check also relies on a
    // device pixel ratio of 1.
    const QImage shown = image1->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(579, 266));
    const QImage& picture = image1->image();
    // A few named points, the far corner included, tell where a shift or scaling shows.
    for (const QPoint p : {QPoint(0, 0), QPoint(300, 30), QPoint(100, 100), QPoint(578, 265), QPoint(40, 150)})
        EXPECT_EQ(shown.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
    // Counts mismatches over all 154,014 pixels, to give one failure with a total rather than one
    // per pixel.
    int differences = 0;
    for (int y = 0; y < 266; ++y)
        for (int x = 0; x < 579; ++x)
            differences += shown.pixel(x, y) != picture.pixel(x, y);
    EXPECT_EQ(differences, 0);
}

TEST(DrawnGlyphs, HaveTheirSizeAndColours)
{
    const auto colours = [](const QImage& image) {
        QSet<QRgb> found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                found.insert(image.pixel(x, y));
        return found;
    };
    const QImage cross = crossPicture();
    EXPECT_EQ(cross.size(), QSize(18, 18));
    const QSet<QRgb> crossColours = colours(cross);
    // Only requires these colours to be present; others may occur. The last one is full
    // transparency.
    for (QRgb c : {qRgb(0xFF, 0, 0), qRgb(0x80, 0, 0), qRgb(0x80, 0x80, 0x80), qRgba(0, 0, 0, 0)})
        EXPECT_TRUE(crossColours.contains(c)) << std::hex << c;
    EXPECT_EQ(qAlpha(cross.pixel(9, 1)), 0) << "between the arms the button face shows";

    const QImage arrow = arrowPicture();
    EXPECT_EQ(arrow.size(), QSize(40, 30));
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(qAlpha(arrow.pixel(x, 0)), 0);
        EXPECT_EQ(qAlpha(arrow.pixel(x, 29)), 0);
    }
    EXPECT_EQ(arrow.pixel(2, 2), qRgb(0xC0, 0xFF, 0xFF));
    EXPECT_EQ(arrow.pixel(15, 15), qRgb(0xA0, 0x60, 0x40));
    const QSet<QRgb> arrowColours = colours(arrow);
    EXPECT_TRUE(arrowColours.contains(qRgb(0x80, 0, 0)));
    // The arrow's tip and its whole height stay within the rows the 23-pixel button shows.
    for (int x = 1; x < 39; ++x) {
        // Only the ground colour is allowed in these rows, which leaves rows 3 to 25, exactly 23,
        // for the arrow.
        for (int y : {1, 2, 26, 27, 28})
            EXPECT_EQ(arrow.pixel(x, y), qRgb(0xC0, 0xFF, 0xFF)) << x << "," << y;
    }
}

} // namespace
} // namespace ui::testing
