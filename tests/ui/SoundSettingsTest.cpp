// The sound settings file and the "Son" dialog.
#include "tests/ui/Harness.h"

#include "ui/SingWindow.h"
#include "ui/SoundSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace ui::testing {
namespace {

class SoundSettingsTest : public WindowTest {
public:
    SoundSettingsTest()
    {
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8());
    }
    ~SoundSettingsTest() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    static QStringList entries(const QComboBox& box)
    {
        QStringList out;
        for (int i = 0; i < box.count(); ++i)
            out << box.itemText(i) + "=" + box.itemData(i).toString();
        return out;
    }

    QTemporaryDir home;
    const SoundChoices choices{
        {{"synth", QString::fromUtf8("Synthétiseur intégré"), true, {}}, {"1", "Synth externe", true, {}}},
        {},
        {{"pulseaudio", "PulseAudio ou PipeWire", false, QString::fromUtf8("Aucun serveur de son ne répond.")},
         {"alsa", "ALSA", true, {}}},
        {}, // no input: the row says so
        {},
    };
};

TEST_F(SoundSettingsTest, StandardSoundfontsComeFromTheSystemAndTheUsersFolders)
{
    const QString mine = QDir(home.path()).filePath("data/sounds/sf2/Mienne.sf2");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mine).absolutePath()));
    QFile file(mine);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QFile other(QDir(home.path()).filePath("data/sounds/sf2/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    const QStringList found = standardSoundfonts();
    EXPECT_TRUE(found.contains(mine));
    EXPECT_FALSE(found.contains(other.fileName()));
    if (QFileInfo::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
        EXPECT_TRUE(found.contains("/usr/share/sounds/sf2/TimGM6mb.sf2"));
    }
}

TEST_F(SoundSettingsTest, DialogShowsEachChoiceWithWhetherItWorksAndTheSavedOnes)
{
    exercise::Preferences saved;
    saved.midiOutput = "1";
    saved.soundfont = "/tmp/ailleurs.sf2";
    saved.audioDriver = "jack";
    saved.allExercises = true;
    ASSERT_TRUE(exercise::savePreferences(saved));
    SoundDialog dialog(choices);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Sonavire — Son")) << "alone, without the main window";
    EXPECT_EQ(entries(*dialog.outputBox()), (QStringList{QString::fromUtf8("Par défaut — fonctionne="),
                                                         QString::fromUtf8("Synthétiseur intégré — fonctionne=synth"),
                                                         QString::fromUtf8("Synth externe — fonctionne=1")}));
    EXPECT_EQ(entries(*dialog.driverBox()),
              (QStringList{QString::fromUtf8("Par défaut — fonctionne="),
                           QString::fromUtf8("PulseAudio ou PipeWire — ne fonctionne pas=pulseaudio"),
                           QString::fromUtf8("ALSA — fonctionne=alsa"), "jack=jack"}))
        << "the saved driver stays visible, though it is not offered now";
    // The saved choice is shown, even one that is not offered now.
    EXPECT_EQ(dialog.chosen(), saved);
    EXPECT_TRUE(dialog.allExercisesBox()->isChecked());
    EXPECT_TRUE(dialog.statusLabel()->text().contains(QString::fromUtf8("« jack » n'est pas là maintenant")))
        << dialog.statusLabel()->text().toStdString();
    EXPECT_TRUE(dialog.noteLabel()->text().contains(QString::fromUtf8("prochain démarrage")));

    // A driver that does not work says why, in the window itself.
    dialog.driverBox()->setCurrentIndex(1);
    EXPECT_TRUE(dialog.statusLabel()->text().contains("Aucun serveur de son"));

    dialog.outputBox()->setCurrentIndex(1);
    dialog.addSoundfont("/opt/sons/Autre.sf2");
    dialog.driverBox()->setCurrentIndex(0);
    dialog.allExercisesBox()->setChecked(false);
    dialog.save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const exercise::Preferences read = exercise::loadPreferences();
    EXPECT_EQ(read.midiOutput, "synth");
    EXPECT_EQ(read.soundfont, "/opt/sons/Autre.sf2");
    EXPECT_EQ(read.audioDriver, "") << "the default driver";
    EXPECT_FALSE(read.allExercises);
}

// Where nothing works, the status says so of each field by its name, never the same line twice.
TEST_F(SoundSettingsTest, EachFieldWithNothingThatWorksIsNamed)
{
    const SoundChoices none{
        {{"synth", QString::fromUtf8("Synthétiseur intégré"), false, QString::fromUtf8("Rien ne joue.")}},
        {{"/x.sf2", "x", false, QString::fromUtf8("Introuvable.")}},
        {{"pulseaudio", "PulseAudio ou PipeWire", false, QString::fromUtf8("Aucun serveur de son ne répond.")}},
        {{"micro", "Micro", true, {}}},
        {},
    };
    SoundDialog dialog(none);
    const QStringList lines = dialog.statusLabel()->text().split(u'\n');
    EXPECT_EQ(lines, (QStringList{QString::fromUtf8("Aucune sortie MIDI de la liste ne fonctionne maintenant."),
                                  QString::fromUtf8("Aucune banque de sons de la liste ne fonctionne maintenant."),
                                  QString::fromUtf8("Aucun pilote audio de la liste ne fonctionne maintenant.")}));
}

TEST_F(SoundSettingsTest, DialogAppliesAtOnceAndStaysOpenSayingWhyWhenTheSoundDoesNotPlay)
{
    std::vector<exercise::Preferences> applied;
    QString answer = QString::fromUtf8("Aucun serveur de son ne répond.");
    QWidget parent;
    SoundDialog dialog(choices, exercise::preferencesPath(), &parent);
    EXPECT_EQ(dialog.windowTitle(), "Son");
    dialog.setApply([&](const exercise::Preferences& preferences) {
        applied.push_back(preferences);
        return answer;
    });
    EXPECT_FALSE(dialog.noteLabel()->text().contains(QString::fromUtf8("prochain démarrage")));
    dialog.show();
    dialog.driverBox()->setCurrentIndex(1);
    dialog.save();
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_EQ(applied[0].audioDriver, "pulseaudio");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.noteLabel()->text().contains(answer));
    EXPECT_EQ(exercise::loadPreferences().audioDriver, "pulseaudio") << "saved all the same";

    answer.clear();
    dialog.driverBox()->setCurrentIndex(2);
    dialog.save();
    EXPECT_EQ(applied.size(), 2U);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The input "Chanter ou jouer" listens to: the sound server's sources, JACK's capture ports when
// the driver is JACK; saved under the key the singing window always read (son/entree).
TEST_F(SoundSettingsTest, TheInputRowOffersTheServersInputsAndIsSavedAndReloaded)
{
    SoundChoices withInputs = choices;
    withInputs.drivers.push_back({"jack", "JACK", true, {}});
    withInputs.inputs = {{"mic", "Micro USB", true, {}}, {"line", QString::fromUtf8("Entrée ligne"), true, {}}};
    withInputs.jackInputs = {{"system:capture_1", "system:capture_1", true, {}}};
    const QString path = exercise::preferencesPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[son]\nentree=line\n");
    }
    {
        SoundDialog dialog(withInputs);
        EXPECT_EQ(entries(*dialog.inputBox()), (QStringList{QString::fromUtf8("Par défaut — fonctionne="),
                                                            QString::fromUtf8("Micro USB — fonctionne=mic"),
                                                            QString::fromUtf8("Entrée ligne — fonctionne=line")}));
        EXPECT_EQ(dialog.inputBox()->currentData().toString(), "line") << "a file saved before reads the same";
        EXPECT_FALSE(dialog.statusLabel()->text().contains(QString::fromUtf8("entrée")))
            << dialog.statusLabel()->text().toStdString();

        // Under JACK its capture ports are offered; the choice made stays shown, as not there.
        dialog.driverBox()->setCurrentIndex(dialog.driverBox()->findData("jack"));
        EXPECT_EQ(entries(*dialog.inputBox()),
                  (QStringList{QString::fromUtf8("Par défaut — fonctionne="),
                               QString::fromUtf8("system:capture_1 — fonctionne=system:capture_1"), "line=line"}));
        EXPECT_TRUE(dialog.statusLabel()->text().contains(QString::fromUtf8("« line » n'est pas là maintenant")))
            << dialog.statusLabel()->text().toStdString();
        dialog.inputBox()->setCurrentIndex(1);
        dialog.save();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    exercise::Preferences read = exercise::loadPreferences();
    EXPECT_EQ(read.audioDriver, "jack");
    EXPECT_EQ(read.audioInput, "system:capture_1");

    // Reloaded: JACK's list, the port selected.
    SoundDialog again(withInputs);
    EXPECT_EQ(again.inputBox()->currentData().toString(), "system:capture_1");
    EXPECT_EQ(again.inputBox()->count(), 2);
    // Back to the desktop's server with the default input.
    again.driverBox()->setCurrentIndex(again.driverBox()->findData(""));
    EXPECT_EQ(again.inputBox()->itemData(1).toString(), "mic");
    again.inputBox()->setCurrentIndex(0);
    again.save();
    read = exercise::loadPreferences();
    EXPECT_EQ(read.audioInput, "");
    EXPECT_EQ(read.audioDriver, "");

    // No input at all: the row says so, in the window itself.
    SoundChoices none = choices;
    SoundDialog empty(none);
    EXPECT_TRUE(empty.statusLabel()->text().contains(QString::fromUtf8("Aucune entrée audio")))
        << empty.statusLabel()->text().toStdString();
}

// Saved in the running program, the input applies to an open singing window at once.
TEST_F(SoundSettingsTest, TheInputSavedAppliesToTheOpenSingingWindow)
{
    open();
    form1->showSing();
    auto* sing = form1->findChild<SingWindow*>();
    ASSERT_NE(sing, nullptr);
    auto* shown = sing->findChild<QLabel*>("Input");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains(QString::fromUtf8("par défaut"))) << shown->text().toStdString();
    exercise::Preferences preferences;
    preferences.audioInput = "alsa_input.usb-micro";
    ASSERT_TRUE(exercise::savePreferences(preferences));
    EXPECT_TRUE(form1->applyPreferences(preferences).isEmpty());
    EXPECT_TRUE(shown->text().contains("alsa_input.usb-micro")) << shown->text().toStdString();
    sing->close();
}

TEST_F(SoundSettingsTest, DialogThatCannotSaveSaysSoAndStaysOpen)
{
    QFile blocker(QDir(home.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    SoundDialog dialog(choices, QDir(home.path()).filePath("blocker/sonavire/sonavire.conf"));
    bool applied = false;
    dialog.setApply([&](const exercise::Preferences&) {
        applied = true;
        return QString();
    });
    dialog.show();
    dialog.save();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(applied);
    EXPECT_TRUE(dialog.noteLabel()->text().startsWith(QString::fromUtf8("Les réglages n'ont pas pu être enregistrés")));
}

TEST_F(SoundSettingsTest, EscapeClosesTheDialog)
{
    SoundDialog dialog(choices);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(QFileInfo::exists(exercise::preferencesPath()));
}

// "Tous les exercices" turned on in the running program enables the fourteen buttons and the
// three entries at once, and turned off disables them again.
TEST_F(SoundSettingsTest, AllExercisesAppliesAtOnceInTheMainWindow)
{
    open();
    exercise::Preferences preferences;
    preferences.allExercises = true;
    EXPECT_TRUE(form1->applyPreferences(preferences).isEmpty()) << "no output to change here";
    for (int i = 1; i <= 15; ++i)
        EXPECT_TRUE(control<QWidget>(("Button" + std::to_string(i)).c_str())->isEnabled()) << i;
    for (const char* entry : {"amb3oct", "noteshorssystmetempr1", "Intervallesharmoniques1"})
        EXPECT_TRUE(form1->findChild<QAction*>(entry)->isEnabled()) << entry;
    form1->Button8Click();
    EXPECT_TRUE(form1->state().QuestionOpen) << "the fifth can be practised";

    preferences.allExercises = false;
    form1->applyPreferences(preferences);
    EXPECT_FALSE(control<QWidget>("Button8")->isEnabled());
    EXPECT_TRUE(control<QWidget>("Button1")->isEnabled());
    EXPECT_FALSE(form1->findChild<QAction*>("amb3oct")->isEnabled());
    EXPECT_TRUE(form1->state().QuestionOpen) << "the open question goes on";
}

TEST_F(SoundSettingsTest, CtrlSOpensTheDialogFromTheMainWindow)
{
    open();
    form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    QString seen;
    QTimer::singleShot(0, [&seen] {
        if (auto* dialog = qobject_cast<SoundDialog*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            dialog->reject();
        }
    });
    QTest::keyClick(form1.get(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();  // the check runs here when no dialog opened
    EXPECT_EQ(seen, "Son");
    EXPECT_FALSE(QFileInfo::exists(exercise::preferencesPath())) << "cancelling saves nothing";
}

} // namespace
} // namespace ui::testing
