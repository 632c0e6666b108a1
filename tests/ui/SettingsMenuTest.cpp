// The settings menu and its saves, and the instrument list.
#include "tests/ui/Harness.h"

#include "exercise/Preferences.h"
#include "ui/Controls.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>

namespace ui::testing {
namespace {

class SettingsTest : public WindowTest {
public:
    QMenu* menu() const { return control<QMenu>("PopupMenu1"); }
    QAction* entry(const char* name) const
    {
        auto* action = form1->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    exercise::ExerciseState& state() { return form1->exercise().state(); }
    InstrumentList* instruments() const { return control<InstrumentList>("ComboBox1"); }
};

TEST_F(SettingsTest, MenuHoldsTwelvePlainEntries)
{
    const struct {
        const char* name;
        QString text;
        bool enabled;
    } rows[] = {
        {"Amb2oct", "Ambitus 2 octaves", true},
        {"amb3oct", "Ambitus 3 octaves", false},
        {"Facile4intervalles1", QString(31, '-'), true},
        {"success", "Notes successives", true},
        {"simult", "Notes simultanées", true},
        {"N1", QString(30, '-'), true},
        {"noteshorssystmetempr1", "Notes hors système tempéré", false},
        {"notesdusystmetempr1", "Notes du système tempéré", true},
        {"Intervallesharmoniques1", "Intervalles harmoniques", false},
        {"N2", QString(30, '-'), true},
        {"Barmezro1", "Barème à zéro", true},
        {"Choixdutimbre1", "Choix du timbre", true},
    };
    for (bool allExercises : {false, true}) {
        SCOPED_TRACE(allExercises ? "--all-exercises" : "by default");
        open(allExercises);
        const QList<QAction*> actions = menu()->actions();
        ASSERT_EQ(actions.size(), 14) << "the twelve entries, a separator, the windows' entry";
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(actions[i]->objectName(), rows[i].name);
            EXPECT_EQ(actions[i]->text(), rows[i].text);
            EXPECT_EQ(actions[i]->isEnabled(), rows[i].enabled || allExercises);
            EXPECT_FALSE(actions[i]->isSeparator());
            EXPECT_FALSE(actions[i]->isCheckable());
            EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        }
    }
}

// After the defined entries: a real separator, then one entry whose submenu leads to every other
// window with its key, and "Tous les exercices".
TEST_F(SettingsTest, TheLastEntryLeadsToEveryWindowWithItsKey)
{
    open();
    const QList<QAction*> actions = menu()->actions();
    ASSERT_EQ(actions.size(), 14);
    EXPECT_TRUE(actions[12]->isSeparator());
    QMenu* windows = actions[13]->menu();
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(actions[13]->text(), QStringLiteral("Fenêtres et réglages"));
    const struct {
        const char* name;
        const char* text;
        const char* key;
    } rows[] = {
        {"OpenSing", "Chanter ou jouer…", "Ctrl+M"}, {"OpenPractice", "Entraînement du jour…", "Ctrl+J"},
        {"OpenTuning", "Accord…", "Ctrl+T"},         {"OpenScore", "Partition…", "Ctrl+R"},
        {"OpenProgress", "Progrès…", "Ctrl+P"},      {"OpenSound", "Son…", "Ctrl+S"},
    };
    const QList<QAction*> entries = windows->actions();
    ASSERT_EQ(entries.size(), std::size(rows) + 2);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        QAction* a = entries[static_cast<int>(i)];
        EXPECT_EQ(a->objectName(), rows[i].name);
        EXPECT_EQ(a->text(), QString::fromUtf8(rows[i].text));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(rows[i].key)));
        EXPECT_TRUE(a->isShortcutVisibleInContextMenu()) << "the key is shown in the menu";
        EXPECT_TRUE(form1->actions().contains(a)) << "the key works with the menu closed";
    }
    EXPECT_TRUE(entries[std::size(rows)]->isSeparator());
    QAction* all = entries.last();
    EXPECT_EQ(all->objectName(), "AllExercisesEntry");
    EXPECT_TRUE(all->isCheckable());
    EXPECT_FALSE(all->isChecked());
}

// "Tous les exercices" in the menu is the "Son" dialog's preference: applied at once, saved, and
// shown checked at the next start.
TEST_F(SettingsTest, AllExercisesFromTheMenuAppliesAtOnceAndIsKept)
{
    open();
    QAction* all = entry("AllExercisesEntry");
    all->trigger();
    EXPECT_TRUE(all->isChecked());
    EXPECT_TRUE(control("Button8")->isEnabled());
    EXPECT_TRUE(entry("amb3oct")->isEnabled());
    EXPECT_TRUE(exercise::loadPreferences(exercise::preferencesPath()).allExercises);
    EXPECT_TRUE(control("Button8")->toolTip().isEmpty()) << "an enabled button needs no explanation";
    all->trigger();
    EXPECT_FALSE(control("Button8")->isEnabled());
    EXPECT_FALSE(exercise::loadPreferences(exercise::preferencesPath()).allExercises);
    open(true);
    EXPECT_TRUE(entry("AllExercisesEntry")->isChecked());
    QFile::remove(exercise::preferencesPath());
}

// Every greyed question button and menu entry says how to enable it.
TEST_F(SettingsTest, GreyedControlsSayHowToEnableThem)
{
    open();
    const QString how = control("Button2")->toolTip();
    EXPECT_TRUE(how.contains(QStringLiteral("« Tous les exercices »"))) << how.toStdString();
    for (int i = 2; i <= 15; ++i) {
        const std::string name = "Button" + std::to_string(i);
        EXPECT_EQ(control(name.c_str())->toolTip(), how) << name;
    }
    for (const char* name : {"amb3oct", "noteshorssystmetempr1", "Intervallesharmoniques1"})
        EXPECT_EQ(entry(name)->toolTip(), how) << name;
    EXPECT_TRUE(menu()->toolTipsVisible());
    EXPECT_TRUE(control("Button1")->toolTip().isEmpty());
}

// A right click on the window's background opens the same menu under the pointer.
TEST_F(SettingsTest, RightClickOnTheBackgroundOpensTheMenuAtThePointer)
{
    open();
    form1->move(0, 0);
    const QPoint background(330, 60);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, form1->mapToGlobal(background));
    QApplication::sendEvent(form1.get(), &event);
    ASSERT_TRUE(menu()->isVisible());
    EXPECT_EQ(menu()->pos(), form1->mapToGlobal(background));
    menu()->close();
}

TEST_F(SettingsTest, ParametresOpensTheMenuAboveAndLeftOfItsButton)
{
    open();
    form1->move(100, 40);
    EXPECT_FALSE(menu()->isVisible());
    QTest::mouseClick(control("Button27"), Qt::LeftButton);
    ASSERT_TRUE(menu()->isVisible());
    EXPECT_EQ(menu()->pos(), QPoint(100 + 23 - 16, 40 + 343 - 120));
    menu()->close();
}

TEST_F(SettingsTest, EntriesAreChosenWithEitherMouseButton)
{
    open();
    QTest::mouseClick(control("Button27"), Qt::LeftButton);
    QTest::mouseClick(menu(), Qt::RightButton, {}, menu()->actionGeometry(entry("simult")).center());
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_TRUE(state().Simultaneous);

    QTest::mouseClick(control("Button27"), Qt::LeftButton);
    QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->actionGeometry(entry("success")).center());
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_FALSE(state().Simultaneous);
}

TEST_F(SettingsTest, TheMenuLeavesAnOpenQuestionAndItsTimerAlone)
{
    open();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    QTest::mouseClick(control("Button27"), Qt::LeftButton);
    menu()->close();
    EXPECT_TRUE(state().QuestionOpen);
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
}

struct EntryCase {
    const char* name;
    bool saves;
    std::function<void(exercise::ExerciseState&)> before;
    std::function<void(SettingsTest&, const exercise::ExerciseState&)> after;
};

TEST_F(SettingsTest, EachEntryDoesItsJobAndSavesFirstWhereItMust)
{
    using State = exercise::ExerciseState;
    auto unchangedSettings = [](SettingsTest&, const State& s) {
        EXPECT_EQ(s.Ambitus, 2);
        EXPECT_FALSE(s.Simultaneous);
        EXPECT_TRUE(s.TemperedBase);
        EXPECT_FALSE(s.HarmonicIntervals);
        EXPECT_EQ(s.QuestionCount, 1);
    };
    const EntryCase cases[] = {
        {"Amb2oct", true, [](State& s) { s.Ambitus = 3; }, [](SettingsTest&, const State& s) { EXPECT_EQ(s.Ambitus, 2); }},
        {"amb3oct", true, {},
         [](SettingsTest& t, const State& s) {
             EXPECT_EQ(s.Ambitus, 3);
             EXPECT_EQ(t.control<QLabel>("Label1")->text(), "Travail sur 3 octaves");
         }},
        {"Facile4intervalles1", false, {}, unchangedSettings},
        {"success", true, [](State& s) { s.Simultaneous = true; },
         [](SettingsTest&, const State& s) { EXPECT_FALSE(s.Simultaneous); }},
        {"simult", true, {}, [](SettingsTest&, const State& s) { EXPECT_TRUE(s.Simultaneous); }},
        {"N1", false, {}, unchangedSettings},
        {"noteshorssystmetempr1", false, [](State& s) { s.HarmonicIntervals = true; },
         [](SettingsTest&, const State& s) {
             EXPECT_FALSE(s.TemperedBase);
             EXPECT_FALSE(s.HarmonicIntervals);
         }},
        {"notesdusystmetempr1", false,
         [](State& s) {
             s.TemperedBase = false;
             s.HarmonicIntervals = true;
         },
         [](SettingsTest&, const State& s) {
             EXPECT_TRUE(s.TemperedBase);
             EXPECT_FALSE(s.HarmonicIntervals);
         }},
        {"Intervallesharmoniques1", false, {},
         [](SettingsTest&, const State& s) {
             EXPECT_TRUE(s.HarmonicIntervals);
             EXPECT_TRUE(s.TemperedBase);
         }},
        {"N2", false, {}, unchangedSettings},
        {"Barmezro1", true, {},
         [](SettingsTest& t, const State& s) {
             EXPECT_EQ(s.QuestionCount, 0);
             EXPECT_TRUE(s.QuestionOpen) << "the reset leaves the open question running";
             EXPECT_EQ(t.control<QLabel>("Label3")->text(), "Questions: 0");
         }},
        {"Choixdutimbre1", false, {},
         [](SettingsTest& t, const State&) { EXPECT_TRUE(t.control("ComboBox1")->isVisible()); }},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(env.resultsLogPath);
        open(true);
        QTest::mouseClick(control("Button1"), Qt::LeftButton);
        if (c.before)
            c.before(state());
        device.sent.clear();

        entry(c.name)->trigger();

        const QStringList lines = logLines();
        if (c.saves) {
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines[1].endsWith(" Sonavire , Questions: 1, Pas de notation")) << lines[1].toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
        EXPECT_TRUE(sent().empty());
        c.after(*this, state());
    }
}

TEST_F(SettingsTest, NothingIsSavedBeforeTheFirstQuestionAndSavingResetsNothing)
{
    open();
    entry("simult")->trigger();
    EXPECT_TRUE(state().Simultaneous);
    EXPECT_TRUE(logLines().isEmpty());

    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    entry("simult")->trigger();
    entry("success")->trigger();
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(", Questions: 1, Pas de notation"));
    EXPECT_TRUE(lines[2].endsWith(", Questions: 1, Pas de notation"));
    EXPECT_EQ(state().QuestionCount, 1);
}

TEST_F(SettingsTest, AFailedSaveAbandonsTheEntry)
{
    open();
    QTest::mouseClick(control("Button1"), Qt::LeftButton);
    breakResultsLog();

    entry("simult")->trigger();
    EXPECT_FALSE(state().Simultaneous);
    entry("Barmezro1")->trigger();
    EXPECT_EQ(state().QuestionCount, 1);
    EXPECT_EQ(control<QLabel>("Label3")->text(), "Questions: 1");
    ASSERT_EQ(form1->errors.size(), 2);
    EXPECT_TRUE(form1->errors[0].startsWith("Ne peut créer le fichier "));
}

TEST_F(SettingsTest, DisabledEntriesCannotBeChosen)
{
    open();
    entry("amb3oct")->trigger();
    entry("noteshorssystmetempr1")->trigger();
    entry("Intervallesharmoniques1")->trigger();
    EXPECT_EQ(state().Ambitus, 2);
    EXPECT_TRUE(state().TemperedBase);
    EXPECT_FALSE(state().HarmonicIntervals);
}

void clickEntry(QListWidget* list, int row)
{
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

TEST_F(SettingsTest, InstrumentListOpensOverTheLeftOfTheWindowWithEveryInstrument)
{
    open();
    entry("Choixdutimbre1")->trigger();
    InstrumentList* combo = instruments();
    ASSERT_TRUE(combo->isVisible());
    EXPECT_EQ(combo->geometry(), QRect(9, 8, 154, 278));
    EXPECT_EQ(combo->field()->geometry().top(), 0);
    EXPECT_EQ(combo->list()->geometry().top(), combo->field()->geometry().bottom() + 1);
    EXPECT_EQ(combo->list()->geometry().bottom(), 277);
    EXPECT_EQ(form1->childAt(20, 120)->parentWidget()->parentWidget(), combo) << "the list covers the title";

    QListWidget* list = combo->list();
    ASSERT_EQ(list->count(), 128);
    EXPECT_EQ(list->item(0)->text(), "  1 Piano");
    EXPECT_EQ(list->item(1)->text(), "  2 Piano ");
    EXPECT_EQ(list->item(40)->text(), " 41 Violon");
    EXPECT_EQ(list->item(127)->text(), "128 Coup de feu");
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 15);
    EXPECT_EQ(list->visualItemRect(list->item(1)).top() - list->visualItemRect(list->item(0)).top(), 15);
    EXPECT_EQ(combo->font().family(), "Comic Neue");

    // Showing it again while it is open leaves it open.
    entry("Choixdutimbre1")->trigger();
    EXPECT_TRUE(combo->isVisible());
    EXPECT_TRUE(sent().empty());
}

TEST_F(SettingsTest, PickingAnInstrumentSetsBothChannelsAndClosesTheList)
{
    open();
    QListWidget* list = instruments()->list();
    const struct {
        const char* what;
        int row;
        std::vector<std::string> messages;
        const char* field;
    } picks[] = {
        {"first entry", 0, {"C0 00", "C1 00"}, "  1 Piano"},
        {"last entry", 127, {"C0 7F", "C1 7F"}, "128 Coup de feu"},
        {"the entry already selected", 127, {"C0 7F", "C1 7F"}, "128 Coup de feu"},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.what);
        entry("Choixdutimbre1")->trigger();
        device.sent.clear();
        clickEntry(list, pick.row);
        EXPECT_EQ(sent(), pick.messages);
        EXPECT_FALSE(instruments()->isVisible());
        EXPECT_EQ(instruments()->field()->text(), pick.field);
        EXPECT_EQ(list->currentRow(), pick.row);
    }

    // Shown again, the list shows the current instrument.
    entry("Choixdutimbre1")->trigger();
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(list->item(127))));
}

TEST_F(SettingsTest, TypedTextSendsOnlyWhenItNamesAnEntry)
{
    open();
    entry("Choixdutimbre1")->trigger();
    QLineEdit* field = instruments()->field();
    QTest::keyClicks(field, " 41 Vio");
    EXPECT_TRUE(sent().empty()) << "no entry is named, so there is no program to send";
    EXPECT_TRUE(instruments()->isVisible());
    EXPECT_EQ(instruments()->currentIndex(), -1);

    QTest::keyClicks(field, "lon");
    EXPECT_EQ(sent(), (std::vector<std::string>{"C0 28", "C1 28"}));
    EXPECT_FALSE(instruments()->isVisible());
}

} // namespace
} // namespace ui::testing
