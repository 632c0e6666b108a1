// The main window from the keyboard (Return on buttons, the shortcuts of the tuning and answer
// controls) and through Qt's accessibility interface (names, announcements of the verdict and
// the score lines).
#include "tests/ui/Harness.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace ui::testing {
namespace {

class KeyboardTest : public WindowTest {
public:
    void openActive()
    {
        open();
        form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    }

    /// A key as the window's focused control receives it.
    void press(QKeyCombination key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form1.get();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }

    QAbstractButton* button(const char* name) const { return control<QAbstractButton>(name); }
};

TEST_F(KeyboardTest, ReturnAndEnterClickTheFocusedButtonAsSpaceDoesOutsideAQuestion)
{
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        openActive();
        button("Button1")->setFocus();
        press(QKeyCombination(key));
        EXPECT_TRUE(form1->state().QuestionOpen) << "Unisson started a question";
        EXPECT_TRUE(button("Button16")->isVisible());
        form1->Button16Click();
        // On the quit cross: the program's quit steps run.
        device.sent.clear();
        button("BitBtn5")->setFocus();
        press(QKeyCombination(key));
        EXPECT_FALSE(form1->isVisible());
        EXPECT_EQ(sent(), (std::vector<std::string>{"E0 00 40", "E1 00 40", "B0 7B 00", "B1 7B 00"}));
    }
}

// During a question Return and Enter validate, whatever button a click or Tab left the focus
// on: a click on "−" then Return validates, it does not lower the note again. Space still
// clicks the focused button.
TEST_F(KeyboardTest, DuringAQuestionReturnAndEnterValidateWhateverWasClickedLast)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        for (const char* clicked : {"Button23", "Button26", "BitBtn5", "Button27"}) {
            SCOPED_TRACE(clicked);
            openActive();
            form1->Button1Click();
            QAbstractButton* last = button(clicked);
            last->setFocus(Qt::MouseFocusReason); // where a click leaves the focus
            const double before = form1->state().CurrentFreq;
            press(QKeyCombination(key));
            EXPECT_FALSE(form1->state().QuestionOpen) << "validated";
            EXPECT_EQ(form1->state().CurrentFreq, before);
            EXPECT_TRUE(form1->isVisible()) << "the quit cross was not clicked";
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
        }
    }
    openActive();
    form1->Button1Click();
    button("Button23")->setFocus(Qt::TabFocusReason);
    const double before = form1->state().CurrentFreq;
    press(QKeyCombination(Qt::Key_Space));
    EXPECT_EQ(form1->state().CurrentFreq, before - 1) << "Space clicks the focused button";
    EXPECT_TRUE(form1->state().QuestionOpen);
}

TEST_F(KeyboardTest, AdvicewindowButtonsTakeReturnToo)
{
    openActive();
    form1->Button28Click();
    form2->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form2.get()));
    auto* retour = form2->findChild<QAbstractButton*>("Button1");
    retour->setFocus();
    QTest::keyClick(retour, Qt::Key_Return);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_FALSE(form2->isVisible());
}

// Each shortcut acts as a click on its control, and only while the control is shown.
TEST_F(KeyboardTest, ShortcutsOfTheTuningAndAnswerControls)
{
    const struct {
        QKeyCombination key;
        double hz;
    } steps[] = {
        {Qt::CTRL | Qt::Key_Up, 25}, {Qt::SHIFT | Qt::Key_Up, 5}, {QKeyCombination(Qt::Key_Up), 1},
        {QKeyCombination(Qt::Key_Down), -1}, {Qt::SHIFT | Qt::Key_Down, -5}, {Qt::CTRL | Qt::Key_Down, -25},
    };
    openActive();
    // No question open: the tuning and answer keys do nothing.
    for (QKeyCombination key : {QKeyCombination(Qt::Key_Up), Qt::CTRL | Qt::Key_Return, QKeyCombination(Qt::Key_P),
                                QKeyCombination(Qt::Key_E), QKeyCombination(Qt::Key_Return)}) {
        press(key);
        QTest::qWait(150);
    }
    EXPECT_EQ(form1->state().CurrentFreq, 0);
    EXPECT_TRUE(device.sent.empty()) << "a replay key played before any answer";

    form1->Button1Click();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.hz);
        const double before = form1->state().CurrentFreq;
        press(step.key);
        QTRY_COMPARE_WITH_TIMEOUT(form1->state().CurrentFreq, before + step.hz, 1000);
    }
    // Return with the focus on no button validates.
    form1->setFocus();
    press(QKeyCombination(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(button("Button17")->isVisible(), 1000);
    EXPECT_FALSE(form1->state().QuestionOpen);
    const double answer = form1->state().CurrentFreq;
    press(QKeyCombination(Qt::Key_Up));
    QTest::qWait(150);
    EXPECT_EQ(form1->state().CurrentFreq, answer) << "the hidden +1 Hz button reacted";

    for (Qt::Key replay : {Qt::Key_P, Qt::Key_E}) {
        device.sent.clear();
        press(QKeyCombination(replay));
        QTRY_VERIFY_WITH_TIMEOUT(!device.sent.empty(), 1000);
    }

    // Ctrl+Return validates whatever has the focus.
    form1->Button1Click();
    button("Button1")->setFocus();
    press(Qt::CTRL | Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!form1->state().QuestionOpen, 1000);
}

// A burst of presses with no pause between them, and a held key's repeats: each one is one step,
// in whole hertz and in fine steps.
TEST_F(KeyboardTest, EveryPressOfAStepKeyIsOneStepHeldKeysRepeating)
{
    const struct {
        const char* what;
        bool fineSteps;
        bool repeats; ///< the presses are a held key's repeats
        QKeyCombination key;
        double hz; ///< one step, in whole-hertz steps
        double cents; ///< one step, in fine steps
    } cases[] = {
        {"Down pressed 20 times", false, false, QKeyCombination(Qt::Key_Down), -1, 0},
        {"Down held", false, true, QKeyCombination(Qt::Key_Down), -1, 0},
        {"Shift+Up held", false, true, Qt::SHIFT | Qt::Key_Up, 5, 0},
        {"Down in fine steps", true, false, QKeyCombination(Qt::Key_Down), 0, -0.5},
        {"Ctrl+Up held in fine steps", true, true, Qt::CTRL | Qt::Key_Up, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openActive();
        form1->exercise().SetFineSteps(c.fineSteps);
        form1->Button1Click();
        // Away from the limits of 100 and 1200 Hz, which would refuse steps.
        form1->exercise().state().CurrentFreq = 600;
        form1->setFocus();
        for (int i = 0; i < 20; ++i)
            QTest::simulateEvent(form1.get(), true, c.key.key(), c.key.keyboardModifiers(), QString(),
                                 c.repeats && i > 0);
        const double now = form1->state().CurrentFreq;
        if (c.fineSteps)
            EXPECT_NEAR(1200 * std::log2(now / 600), 20 * c.cents, 1e-6);
        else
            EXPECT_EQ(now, 600 + 20 * c.hz);
        form1->Button16Click();
    }
}

TEST_F(KeyboardTest, TooltipsNameTheShortcuts)
{
    open();
    const struct {
        const char* name;
        const char* tip;
    } tips[] = {
        {"Button26", "+25 Hz (Ctrl+Haut)"}, {"Button25", "+5 Hz (Maj+Haut)"}, {"Button24", "+1 Hz (Haut)"},
        {"Button23", "−1 Hz (Bas)"},        {"Button22", "−5 Hz (Maj+Bas)"},  {"Button21", "−25 Hz (Ctrl+Bas)"},
        {"Button17", "Rejouer votre réponse (P)"},
        {"Button18", "Rejouer la réponse exacte (E)"},
    };
    for (const auto& t : tips)
        EXPECT_EQ(button(t.name)->toolTip(), QString::fromUtf8(t.tip)) << t.name;
    EXPECT_EQ(button("Button16")->toolTip(),
              QString::fromUtf8("Valider la réponse ou abandonner la question (Entrée ou Ctrl+Entrée, quel que soit "
                                "le bouton cliqué)"));
}

using AccessTest = KeyboardTest;

TEST_F(AccessTest, EveryControlHasAFrenchName)
{
    open(true);
    form1->Choixdutimbre1Click();
    form1->Button1Click();
    const struct {
        const char* name;
        const char* spoken;
    } names[] = {
        {"BitBtn5", "Quitter"},
        {"BitBtn6", "Flèche de l'intervalle choisi"},
        {"Button26", "+25 Hz"},
        {"Button25", "+5 Hz"},
        {"Button24", "+1 Hz"},
        {"Button23", "−1 Hz"},
        {"Button22", "−5 Hz"},
        {"Button21", "−25 Hz"},
        {"Button16", "Validation-Abandon"},
        {"Button1", "Unisson"},
        {"Button27", "Paramètres"},
        {"ComboBox1Field", "Instrument"},
        {"ComboBox1List", "Liste des instruments"},
    };
    for (const auto& n : names) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control(n.name));
        ASSERT_NE(access, nullptr) << n.name;
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(n.spoken)) << n.name;
    }
    QAccessibleInterface* arrow = QAccessible::queryAccessibleInterface(control("BitBtn6"));
    EXPECT_EQ(arrow->text(QAccessible::Description), "Unisson") << "the arrow tells where it points";

    // Every shown control that takes the focus has a name of letters, not "+++" or nothing.
    for (QWidget* widget : form1->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        EXPECT_TRUE(name.contains(QRegularExpression("\\w"))) << widget->objectName().toStdString() << ": " << name.toStdString();
    }
}

// The labels are what screen readers read and announce (QLabel tells them of each new text;
// the end-to-end test through at-spi hears it): their accessible names follow their texts.
TEST_F(AccessTest, VerdictAndScoreLinesReadTheirTexts)
{
    open();
    form1->Button1Click();
    form1->Button16Click();
    for (const char* name : {"Label9", "Label3", "Label7", "Label8"}) {
        auto* label = control<QLabel>(name);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), label->text()) << name;
    }
    EXPECT_TRUE(control<QLabel>("Label9")->text().startsWith("Vous "));
}

} // namespace
} // namespace ui::testing
