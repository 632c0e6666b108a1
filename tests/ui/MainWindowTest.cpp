// The main window: its controls at start, one whole question by clicks, and the quit button.
#include "tests/ui/Harness.h"

#include "sound/midi/FrequencyRendering.h"
#include "ui/Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace ui::testing {
namespace {

// Each value names one expected look, which expectFont turns into a face, pixel size, weight and
// text colour. None marks the controls whose font is left unchecked.
enum class Font { None, Window, Button, YellowLabel, TitleLabel };

// One expected control of the start screen. The name is what control() looks up, and the other
// fields are compared with the live widget after open().
struct ControlRow {
    const char* name;
    QRect geometry;  ///< width -1: an auto-sized label, as wide as its text
    // UTF-8, so it must go through QString::fromUtf8 before a comparison. It is "" for widgets
    // that textOf finds no text in.
    const char* text;
    bool visible;
    bool enabled;
    Font font;
};

// The state after open() without an argument: of the fifteen question buttons, Button1 alone is
// enabled. Hidden controls are listed too, since their place, text, enabled state and font are
// checked before they are ever shown.
const ControlRow kStartState[] = {
    {"Bevel3", {2, 2, 634, 474}, "", true, true, Font::None},
    {"Label11", {9, 116, -1, 13}, "  Sonavire  ", true, true, Font::TitleLabel},
    {"Label2", {17, 148, 127, 19}, "Choisissez l'intervalle ", true, true, Font::YellowLabel},
    {"Label10", {31, 166, 94, 18}, "à accorder", true, true, Font::YellowLabel},
    {"Button14", {214, 12, 199, 25}, "Intervalle au hasard", true, false, Font::Button},
    {"Button13", {213, 40, 200, 25}, "octave juste", true, false, Font::Button},
    {"Button12", {213, 64, 200, 25}, "septième Majeure", true, false, Font::Button},
    {"Button11", {213, 88, 200, 25}, "septième mineure", true, false, Font::Button},
    {"Button10", {213, 112, 200, 25}, "sixte Majeure", true, false, Font::Button},
    {"Button9", {213, 136, 200, 25}, "sixte mineure", true, false, Font::Button},
    {"Button8", {213, 160, 200, 25}, "quinte juste", true, false, Font::Button},
    {"Button7", {213, 184, 200, 25}, "quarte augmentée", true, false, Font::Button},
    {"Button6", {213, 208, 200, 25}, "quarte juste", true, false, Font::Button},
    {"Button5", {213, 232, 200, 25}, "tierce Majeure", true, false, Font::Button},
    {"Button4", {213, 256, 200, 25}, "tierce mineure", true, false, Font::Button},
    {"Button3", {213, 280, 200, 25}, "seconde Majeure", true, false, Font::Button},
    {"Button2", {213, 304, 200, 25}, "seconde mineure", true, false, Font::Button},
    {"Button1", {213, 328, 200, 25}, "Unisson", true, true, Font::Button},
    {"Button15", {213, 357, 200, 25}, "Recherche du LA 440", true, false, Font::Button},
    {"BitBtn6", {174, 233, 38, 23}, "", false, true, Font::None},
    {"Label1", {456, 57, 143, 16}, "Réglez la note aigue", false, true, Font::YellowLabel},
    {"Button26", {511, 138, 40, 25}, "+++", false, true, Font::Button},
    {"Button25", {511, 165, 40, 25}, "++", false, true, Font::Button},
    {"Button24", {511, 192, 40, 25}, "+", false, true, Font::Button},
    {"Button23", {511, 220, 40, 25}, "-", false, true, Font::Button},
    {"Button22", {511, 247, 40, 25}, "--", false, true, Font::Button},
    {"Button21", {511, 274, 40, 25}, "---", false, true, Font::Button},
    {"Button16", {452, 304, 158, 29}, "Validation-Abandon", false, true, Font::Button},
    {"Button17", {452, 333, 158, 25}, "Solution proposée", false, true, Font::Button},
    {"Button18", {452, 358, 158, 25}, "Solution exacte", false, true, Font::Button},
    {"Label9", {441, 408, 184, 20}, "", true, true, Font::YellowLabel},
    {"Bevel2", {68, 397, 171, 69}, "", true, true, Font::None},
    {"Label3", {81, 404, -1, 13}, "Questions: 0", true, true, Font::YellowLabel},
    {"Label7", {81, 421, -1, 13}, "Note:    ", true, true, Font::YellowLabel},
    {"Label8", {81, 438, -1, 13}, "Moyenne   :", true, true, Font::YellowLabel},
    {"Button27", {23, 343, 75, 23}, "Paramètres", true, true, Font::Window},
    {"Button28", {553, 443, 75, 25}, "Conseils", true, true, Font::Window},
    {"BitBtn5", {605, 11, 25, 25}, "", true, true, Font::None},
    {"ComboBox1", {9, 8, 154, 278}, "", false, true, Font::Window},
};

// Labels and buttons share no text() in a common base class, so each type is tried in turn.
QString textOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    // Bevels and the combo box end here. A null QString equals an empty one, which matches the ""
    // in their rows.
    return {};
}

// Checks three things in different places: the resolved face through QFontInfo, the requested size
// and weight through the widget's font, and the colour through its palette.
void expectFont(QWidget* widget, Font font)
{
    struct Expected {
        QString family;
        int pixelSize;
        bool bold;
        QColor colour;
    };
    // Read from the running application instead of being written as a constant, so the expected
    // button colour follows the palette of the desktop the test runs on.
    const QColor systemText = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    Expected expected;
    switch (font) {
    // Must leave here: expected is still unset, and the comparisons below would be made against
    // it.
    case Font::None: return;
    case Font::Window: expected = {"Comic Neue", 11, false, systemText}; break;
    case Font::Button: expected = {"Comic Neue", 12, true, systemText}; break;
    case Font::YellowLabel: expected = {"Liberation Sans", 11, true, QColor(0xFF, 0xFF, 0x00)}; break;
    case Font::TitleLabel: expected = {"Liberation Sans", 11, true, QColor(0xFF, 0xFF, 0xFF)}; break;
    }
    // QFontInfo reports the face Qt really matched. The family of widget->font() is just the one
    // asked for, and would look right even when another face is substituted.
    const QFontInfo info(widget->font());
    EXPECT_EQ(info.family(), expected.family) << "the face must be installed, not a fallback";
    EXPECT_EQ(widget->font().pixelSize(), expected.pixelSize);
    EXPECT_EQ(widget->font().bold(), expected.bold);
    // Qt draws label text with WindowText and button text with ButtonText, so the role depends on
    // the type. A widget that is neither, such as the combo box, gets no colour check.
    const auto role = qobject_cast<QLabel*>(widget) ? QPalette::WindowText : QPalette::ButtonText;
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)) {
        EXPECT_EQ(widget->palette().color(QPalette::Active, role), expected.colour);
    }
}

// Compares the whole table with the window as open() leaves it, then looks at what the rows can't
// hold: label backgrounds, bevel styles and the timer's settings.
TEST_F(WindowTest, EveryControlStartsAtItsPlaceWithItsTextStateAndFont)
{
    open();
    EXPECT_EQ(form1->size(), QSize(640, 480));
    EXPECT_EQ(form1->windowTitle(), "Sonavire");
    EXPECT_TRUE(form1->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form1->palette().color(QPalette::Window), QColor(0x40, 0x00, 0x80));

    for (const ControlRow& row : kStartState) {
        SCOPED_TRACE(row.name);
        QWidget* widget = control(row.name);
        // An ASSERT, because the lines after it dereference the pointer.
        ASSERT_NE(widget, nullptr);
        QRect expected = row.geometry;
        // A width of -1 is replaced by the advance of the row's text in the widget's own font, so
        // the table holds no pixel widths that depend on font metrics. Label3, for example, must
        // be as wide as "Questions: 0".
        if (expected.width() < 0) {
            expected.setWidth(widget->fontMetrics().horizontalAdvance(QString::fromUtf8(row.text)));
            // Without this, a font measuring every character as zero would let an invisible,
            // zero-width label match.
            EXPECT_GT(expected.width(), 0);
        }
        EXPECT_EQ(widget->geometry(), expected);
        EXPECT_EQ(textOf(widget), QString::fromUtf8(row.text));
        EXPECT_EQ(widget->isVisible(), row.visible);
        EXPECT_EQ(widget->isEnabled(), row.enabled);
        expectFont(widget, row.font);
    }

    // Opaque labels fill their rectangle; the others show the window through.
    const struct {
        const char* name;
        bool opaque;
        // Left as an invalid colour for the labels that aren't opaque, where it is not read.
        QColor background;
    } fills[] = {
        {"Label11", true, QColor(0xFF, 0, 0)}, {"Label10", true, QColor(0x40, 0, 0x80)},
        {"Label3", true, QColor(0x40, 0, 0x80)}, {"Label7", true, QColor(0x40, 0, 0x80)},
        {"Label8", true, QColor(0x40, 0, 0x80)}, {"Label2", false, {}}, {"Label1", false, {}}, {"Label9", false, {}},
    };
    for (const auto& fill : fills) {
        SCOPED_TRACE(fill.name);
        QWidget* label = control(fill.name);
        // With autoFillBackground on, Qt paints the widget's rectangle in its palette's Window
        // colour, which is why the next check reads that role.
        EXPECT_EQ(label->autoFillBackground(), fill.opaque);
        if (fill.opaque) {
            EXPECT_EQ(label->palette().color(QPalette::Window), fill.background);
        }
    }

    auto* bevel3 = control<Bevel>("Bevel3");
    auto* bevel2 = control<Bevel>("Bevel2");
    EXPECT_EQ(bevel3->style(), Bevel::Style::Sunken);
    EXPECT_EQ(bevel2->style(), Bevel::Style::Raised);

    // The timer is idle until a question starts, but its period is already set to 800 ms here.
    auto* timer = control<QTimer>("Timer1");
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 800);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(sent().empty()) << "nothing sounds before the first question";
}

// Starting a question changes the count at once, while the mark and the mean keep their start
// texts because nothing has been validated.
TEST_F(WindowTest, ScoreLinesFollowTheScoreAndKeepTheirTopLeftCorner)
{
    open();
    auto* label3 = control<QLabel>("Label3");
    // Taken while the label still reads "Questions: 0", to compare with its width after the text
    // changes.
    const int startWidth = label3->width();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    EXPECT_EQ(label3->text(), "Questions: 1");
    EXPECT_EQ(label3->geometry().topLeft(), QPoint(81, 404));
    EXPECT_EQ(label3->width(), label3->fontMetrics().horizontalAdvance("Questions: 1"));
    // In whole pixels this means at least the starting width.
    EXPECT_GT(label3->width(), startWidth - 1);
    EXPECT_EQ(control<QLabel>("Label7")->text(), "Note:    ");
    EXPECT_EQ(control<QLabel>("Label8")->text(), "Moyenne   :");
}

// open(true) lifts the restriction seen in kStartState, where Button2 to Button15 start disabled.
TEST_F(WindowTest, AllExercisesEnablesEveryQuestionButton)
{
    open(true);
    for (int i = 1; i <= 15; ++i) {
        const std::string name = "Button" + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_TRUE(control(name.c_str())->isEnabled());
    }
}

// A refused click must leave no trace: no open question, no count, and the arrow BitBtn6 still
// hidden.
TEST_F(WindowTest, DisabledQuestionButtonsIgnoreClicks)
{
    open();
    QTest::mouseClick(control("Button8"), Qt::LeftButton);
    QTest::mouseClick(control("Button15"), Qt::LeftButton);
    EXPECT_FALSE(form1->state().QuestionOpen);
    EXPECT_EQ(form1->state().QuestionCount, 0);
    EXPECT_FALSE(control("BitBtn6")->isVisible());
}

// Walks Qt's focus chain instead of sending Tab keys. Controls that are hidden or disabled are
// skipped by the walk, so open(true) and the show() calls first make every expected one eligible.
TEST_F(WindowTest, TabKeyVisitsTheControlsInTheDesignedOrder)
{
    open(true);
    control("ComboBox1")->show();
    for (const char* name : {"Button16", "Button17", "Button18", "Button21", "Button22", "Button23", "Button24",
                             "Button25", "Button26", "BitBtn6"})
        control(name)->show();

    const QStringList expected = {
        "Button1",  "Button2",  "Button3",  "Button4",  "Button5",  "Button6",  "Button7",
        "Button8",  "Button9",  "Button10", "Button11", "Button12", "Button13", "BitBtn5",
        "Button14", "Button15", "Button16", "Button17", "Button18", "Button21", "Button22",
        "Button23", "Button24", "Button25", "Button26", "Button27", "ComboBox1", "BitBtn6",
        "Button28"};
    QStringList visited;
    QWidget* widget = control("Button1");
    // The focus chain is a ring with no end. The walk stops once it has as many names as expected,
    // and the limit of 200 steps ends it when too few widgets qualify.
    for (int steps = 0; steps < 200 && visited.size() < expected.size(); ++steps) {
        // The same conditions Qt applies when Tab looks for its next stop.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            // The combo box is made of child widgets and one of them takes the focus, so it is
            // recorded under its parent's name. The null test is for the window itself, which is
            // in the chain and has no parent.
            const QString name = widget->parentWidget() && widget->parentWidget()->objectName() == "ComboBox1"
                                     ? QStringLiteral("ComboBox1")
                                     : widget->objectName();
            visited << name;
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(visited, expected);
}

// Brings the upper note onto the target with the fewest clicks, as a user would.
void tuneOntoTarget(TForm1& form)
{
    // Rounded, since a plain cast would turn a difference of 36.9999 into 36 and leave the note 1
    // Hz high. If the note is already at or below the target, no button is clicked.
    int excess = static_cast<int>(std::lround(form.state().CurrentFreq - form.state().TargetFreq));
    const struct {
        const char* name;
        int step;
    } lowering[] = {{"Button21", 25}, {"Button22", 5}, {"Button23", 1}};
    // The largest step goes first. An excess of 37 takes one click of 25, two of 5 and two of 1.
    for (const auto& button : lowering) {
        // The excess is counted down here and not read back from the form, so this relies on each
        // click moving the note by exactly its step in whole hertz.
        for (; excess >= button.step; excess -= button.step)
            QTest::mouseClick(form.findChild<QWidget*>(button.name), Qt::LeftButton);
    }
}

// Follows one question from the opening click through two ticks, the tuning and the validation to
// both replays, checking the MIDI messages at each stage.
TEST_F(WindowTest, AWholeUnisonQuestionByClicks)
{
    open();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    // A reference to the form's live state, so every later check through it sees the current
    // values.
    const exercise::ExerciseState& state = form1->state();
    ASSERT_TRUE(state.QuestionOpen);
    // The timer really runs, but the test calls Timer1Timer itself and so never waits 800 ms for a
    // tick.
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    EXPECT_TRUE(sent().empty()) << "the first sound waits for the first tick";
    for (const char* name : {"Button16", "Button21", "Button22", "Button23", "Button24", "Button25", "Button26",
                             "Label1", "BitBtn6"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(control(name)->isVisible());
    }
    // Label9 is visible at start and must disappear while a question is open. The two replay
    // buttons stay hidden until there is an answer.
    for (const char* name : {"Button17", "Button18", "Label9"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(control(name)->isVisible());
    }
    // The arrow keeps its x and size but moves from y 233 to 328, the top of Button1, to point at
    // the chosen interval.
    EXPECT_EQ(control("BitBtn6")->geometry(), QRect(174, 328, 38, 23));
    EXPECT_EQ(state.TargetFreq, state.BaseFreq);

    // A second click on the question button changes nothing while the question is open.
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    EXPECT_EQ(state.QuestionCount, 1);

    // The MIDI note number and the two pitch-bend bytes that together give the frequency. Every
    // expected message for the reference note is built from it.
    const sound::NoteBend base = sound::FrequencyToNote(state.BaseFreq);
    const double startUpper = state.CurrentFreq;

    // First tick: the silent upper note is stopped, the reference note starts on channel 1.
    form1->Timer1Timer();
    std::vector<std::string> messages = sent();
    ASSERT_EQ(messages.size(), 5u);
    // Just the status bytes are compared: a bend, then a note-off, on channel 2. The third
    // message, controller 7B, is MIDI's all notes off for that channel.
    EXPECT_EQ(messages[0].substr(0, 2), "E1");
    EXPECT_EQ(messages[1].substr(0, 2), "81");
    EXPECT_EQ(messages[2], "B1 7B 00");
    // A message is packed with its status in the low byte and its data bytes above. For note 69 at
    // velocity 95, 0x90 | 0x45 << 8 | 0x5F << 16 reads "90 45 5F". The bend goes before the
    // note-on so that the note starts in tune.
    EXPECT_EQ(messages[3], hex(0xE0u | base.lsb << 8 | base.msb << 16));
    EXPECT_EQ(messages[4], hex(0x90u | static_cast<std::uint32_t>(base.note) << 8 | 95u << 16));

    // The adjustment buttons move the upper note only; nothing sounds until the next tick.
    device.sent.clear();
    QTest::mouseClick(control("Button26"), Qt::LeftButton);
    QTest::mouseClick(control("Button24"), Qt::LeftButton);
    QTest::mouseClick(control("Button22"), Qt::LeftButton);
    // The three clicks add up to +21 Hz.
    EXPECT_DOUBLE_EQ(state.CurrentFreq, startUpper + 25 + 1 - 5);
    EXPECT_TRUE(sent().empty());

    // Second tick: the reference note stops and the upper note sounds at its new pitch.
    form1->Timer1Timer();
    // Computed after the clicks, because the tick must use the tuned frequency and not the one the
    // question began with.
    const sound::NoteBend upper = sound::FrequencyToNote(state.CurrentFreq);
    messages = sent();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], hex(0xE0u | base.lsb << 8 | base.msb << 16));
    EXPECT_EQ(messages[1], hex(0x80u | static_cast<std::uint32_t>(base.note) << 8 | 95u << 16));
    EXPECT_EQ(messages[2], "B0 7B 00");
    EXPECT_EQ(messages[3], hex(0xE1u | upper.lsb << 8 | upper.msb << 16));
    EXPECT_EQ(messages[4], hex(0x91u | static_cast<std::uint32_t>(upper.note) << 8 | 95u << 16));

    tuneOntoTarget(*form1);
    // The clicks move by whole hertz, so this also requires the starting distance to the target to
    // be very nearly whole.
    EXPECT_NEAR(state.CurrentFreq, state.TargetFreq, 0.25);

    device.sent.clear();
    QTest::mouseClick(control("Button16"), Qt::LeftButton);
    EXPECT_FALSE(state.QuestionOpen);
    EXPECT_FALSE(control<QTimer>("Timer1")->isActive());
    messages = sent();
    // An ASSERT, since the two messages indexed below must exist. Both channels are silenced
    // before the success motif begins.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "B0 7B 00");
    EXPECT_EQ(messages[1], "B1 7B 00");
    EXPECT_GT(messages.size(), 2u) << "an exact answer plays the success motif";
    EXPECT_EQ(control<QLabel>("Label9")->text(), "Vous êtes juste sur la note");
    // An exact answer scores 20, and after a single question the mean is the same 20.
    EXPECT_EQ(control<QLabel>("Label7")->text(), "Note: 20");
    EXPECT_EQ(control<QLabel>("Label8")->text(), "Moyenne  :20");
    for (const char* name : {"Button17", "Button18", "Label9", "BitBtn6"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(control(name)->isVisible());
    }
    for (const char* name : {"Button16", "Button21", "Button26", "Label1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(control(name)->isVisible());
    }

    // Both replays sound the reference, then the upper note, 800 ms each, on channel 1.
    const sound::NoteBend target = sound::FrequencyToNote(state.TargetFreq);
    // One expected list serves both buttons because the answer was tuned onto the target: the
    // proposed and the exact solution give the same notes and bends.
    for (const char* name : {"Button17", "Button18"}) {
        SCOPED_TRACE(name);
        device.sent.clear();
        sleeps.clear();
        QTest::mouseClick(control(name), Qt::LeftButton);
        // The note-offs here carry velocity 0, unlike the 95 sent by the ticks. The last two
        // messages put the bend of both channels back to its centre, 0x40 << 7 = 8192, although
        // the replay used channel 1 alone.
        const std::vector<std::string> expected = {
            hex(0xE0u | base.lsb << 8 | base.msb << 16),
            hex(0x90u | static_cast<std::uint32_t>(base.note) << 8 | 95u << 16),
            hex(0x80u | static_cast<std::uint32_t>(base.note) << 8),
            hex(0xE0u | target.lsb << 8 | target.msb << 16),
            hex(0x90u | static_cast<std::uint32_t>(target.note) << 8 | 95u << 16),
            hex(0x80u | static_cast<std::uint32_t>(target.note) << 8),
            "E0 00 40",
            "E1 00 40",
        };
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(sleeps, (std::vector<int>{800, 800}));
    }
    // Replaying an answer doesn't count as another question.
    EXPECT_EQ(state.QuestionCount, 1);
}

// One situation at quitting time, run once through the quit button and once through a close of the
// window system.
struct QuitCase {
    const char* what;
    // Clicking Button1 is enough: a question counts as soon as it opens, validated or not.
    bool questionCounted;
    bool saveFails;
    int logLines;        ///< lines in the results log afterwards; 0: no file
    // The outcome for the quit button. A close by the window system goes through in every case.
    bool closes;
};

// The quit button and a close request of the window system (Alt+F4, the task bar, a
// termination signal) take the same steps; when the save fails, the button keeps the program
// running so that it can be tried again, while the window system's close shows the box and ends.
TEST_F(WindowTest, QuitButtonAndWindowSystemCloseSaveWhenCountedCentreSilenceAndClose)
{
    // Two log lines are the heading and one result. The failing case expects none, as the file
    // can't be written.
    const QuitCase cases[] = {
        {"before any question", false, false, 0, true},
        {"with a question open", true, false, 2, true},
        {"when the save fails", true, true, 0, false},
    };
    for (const bool byButton : {true, false}) {
        for (const QuitCase& c : cases) {
            SCOPED_TRACE(std::string(byButton ? "quit button, " : "window system, ") + c.what);
            open();
            if (c.questionCounted)
                QTest::mouseClick(control("Button1"), Qt::LeftButton);
            if (c.saveFails)
                breakResultsLog();
            // Drops whatever the opening of the question sent, so the lists below hold the
            // messages of the quit alone.
            device.sent.clear();
            // Must be connected before the quit, or the signal would be missed.
            QSignalSpy closed(form1.get(), &TForm1::closed);

            // Differs from c.closes in one run: a failed save on a window system close, where
            // false becomes true.
            const bool closes = c.closes || !byButton;
            if (byButton)
                QTest::mouseClick(control("BitBtn5"), Qt::LeftButton);
            else
                EXPECT_EQ(form1->close(), closes);

            // A closed window is hidden and has emitted closed() once. A refused quit leaves it
            // shown, with no signal.
            EXPECT_EQ(form1->isVisible(), !closes);
            EXPECT_EQ(closed.count(), closes ? 1 : 0);
            if (c.saveFails) {
                ASSERT_EQ(form1->errors.size(), 1);
                EXPECT_TRUE(form1->errors[0].startsWith("Ne peut créer le fichier ")) << form1->errors[0].toStdString();
                if (byButton)
                    EXPECT_TRUE(sent().empty()) << "a failed save abandons the quit";
                else
                    EXPECT_EQ(sent(), (std::vector<std::string>{"E0 00 40", "E1 00 40", "B0 7B 00", "B1 7B 00"}));
            } else {
                EXPECT_TRUE(form1->errors.isEmpty());
                // Both bends are centred first, then all notes are stopped on channels 1 and 2.
                EXPECT_EQ(sent(), (std::vector<std::string>{"E0 00 40", "E1 00 40", "B0 7B 00", "B1 7B 00"}));
            }
            const QStringList lines = logLines();
            ASSERT_EQ(lines.size(), c.logLines);
            // The result line is checked from its end, leaving its beginning open. The question
            // was never validated, hence "Pas de notation" in place of a mark.
            if (c.logLines == 2) {
                EXPECT_EQ(lines[0], "Résultat des tests");
                EXPECT_TRUE(lines[1].endsWith(" Sonavire , Questions: 1, Pas de notation")) << lines[1].toStdString();
            }
            // Each run needs an empty start: a leftover log would add to the next line count, and
            // a path left broken would make the next save fail.
            QFile::remove(env.resultsLogPath);
            env.resultsLogPath = QDir(logDir.path()).filePath(QStringLiteral("Marvendo/Résultats.txt"));
        }
    }
}

TEST_F(WindowTest, QuitAfterAFailedQuitSavesOnce)
{
    open();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    // Kept before breakResultsLog, which makes the current path unusable.
    const QString goodPath = env.resultsLogPath;
    breakResultsLog();
    QTest::mouseClick(control("BitBtn5"), Qt::LeftButton);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_EQ(form1->errors.size(), 1);

    // Room again: the user's own quit saves the one line and ends.
    env.resultsLogPath = goodPath;
    // Created after the refused quit, so it counts the second attempt alone.
    QSignalSpy closed(form1.get(), &TForm1::closed);
    QTest::mouseClick(control("BitBtn5"), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    // The heading and one result: the failed attempt left nothing behind and the score was not
    // written twice.
    EXPECT_EQ(logLines().size(), 2);
}

// commitSession and close share the knowledge of what has been saved. A successful commit makes
// the close skip its save, while a failed one leaves the save to be done.
TEST_F(WindowTest, SessionEndSavesWithoutABoxAndTheCloseAfterItDoesNotSaveAgain)
{
    // Nothing counted: nothing written.
    open();
    form1->commitSession();
    EXPECT_TRUE(logLines().isEmpty());

    // A counted question: the line at once, and the close that follows writes no second one.
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    form1->commitSession();
    EXPECT_EQ(logLines().size(), 2);
    device.sent.clear();
    EXPECT_TRUE(form1->close());
    // Still two lines, though the close runs its other steps and sends the four quit messages
    // below.
    EXPECT_EQ(logLines().size(), 2);
    EXPECT_EQ(sent(), (std::vector<std::string>{"E0 00 40", "E1 00 40", "B0 7B 00", "B1 7B 00"}));
    EXPECT_TRUE(form1->errors.isEmpty());

    // A save that fails at the session's end shows no box; the close after it tries again, with
    // the box, and ends.
    QFile::remove(env.resultsLogPath);
    // A new session, so the question counted and saved above has no part in what follows.
    open();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    breakResultsLog();
    form1->commitSession();
    EXPECT_TRUE(form1->errors.isEmpty());
    EXPECT_TRUE(form1->close());
    // One error in all: the commit reported nothing, and the close tried the save again and showed
    // its failure.
    EXPECT_EQ(form1->errors.size(), 1);
}

// A commit covers the score as it stood at that moment. Validating afterwards changes the result,
// so the close has something new to save.
TEST_F(WindowTest, SessionEndThenMoreQuestionsSavesAgainAtTheClose)
{
    open();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    form1->commitSession();
    QTest::mouseClick(control("Button16"), Qt::LeftButton);  // validated: now there is a mark
    EXPECT_TRUE(form1->close());
    // The heading, the line written by the commit and the line written by the close.
    EXPECT_EQ(logLines().size(), 3);
}

} // namespace
} // namespace ui::testing
