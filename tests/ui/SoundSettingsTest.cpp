// The sound settings file and the "Son" dialog.
#include "tests/ui/Harness.h"

#include "ui/SoundSettings.h"

#include <QApplication>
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
    const std::vector<sound::OutputEntry> outputs{{"synth", "synthétiseur intégré"}, {"0", "Midi Through:0"},
                                                  {"1", "Synth externe"}};
};

TEST_F(SoundSettingsTest, SettingsFileLivesUnderXdgConfigHomeAndKeepsTheThreeChoices)
{
    EXPECT_EQ(soundSettingsPath(), QDir(home.path()).filePath("config/sonavire/sonavire.conf"));
    const SoundSettings missing = loadSoundSettings();
    EXPECT_TRUE(missing.midiOutput.isEmpty() && missing.soundfont.isEmpty() && missing.audioDriver.isEmpty());

    ASSERT_TRUE(saveSoundSettings({"1", QString::fromUtf8("/home/é/Banque à sons.sf2"), "alsa"}));
    const SoundSettings read = loadSoundSettings();
    EXPECT_EQ(read.midiOutput, "1");
    EXPECT_EQ(read.soundfont, QString::fromUtf8("/home/é/Banque à sons.sf2"));
    EXPECT_EQ(read.audioDriver, "alsa");

    // A folder that cannot be made: the save says so.
    QFile blocker(QDir(home.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(saveSoundSettings({}, QDir(home.path()).filePath("blocker/sonavire/sonavire.conf")));
}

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

TEST_F(SoundSettingsTest, DialogListsTheChoicesShowsTheSavedOnesAndSavesForTheNextStart)
{
    ASSERT_TRUE(saveSoundSettings({"1", "/tmp/ailleurs.sf2", "jack"}));
    SoundDialog dialog(outputs, {"/usr/share/sounds/sf2/TimGM6mb.sf2"}, {"alsa", "jack", "pulseaudio"});
    EXPECT_EQ(dialog.windowTitle(), "Son");
    EXPECT_EQ(entries(*dialog.outputBox()),
              (QStringList{QString::fromUtf8("Par défaut="), QString::fromUtf8("synthétiseur intégré=synth"),
                           "Midi Through:0=0", "Synth externe=1", "Aucune (silence)=none"}));
    EXPECT_EQ(entries(*dialog.driverBox()),
              (QStringList{QString::fromUtf8("Par défaut="), "alsa=alsa", "jack=jack", "pulseaudio=pulseaudio"}));
    // The saved choice is shown, even a soundfont outside the standard folders.
    EXPECT_EQ(dialog.chosen().midiOutput, "1");
    EXPECT_EQ(dialog.chosen().soundfont, "/tmp/ailleurs.sf2");
    EXPECT_EQ(dialog.chosen().audioDriver, "jack");
    EXPECT_TRUE(dialog.noteLabel()->text().contains(QString::fromUtf8("prochain démarrage")));

    dialog.outputBox()->setCurrentIndex(1);
    dialog.addSoundfont("/opt/sons/Autre.sf2");
    dialog.driverBox()->setCurrentIndex(0);
    dialog.save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const SoundSettings saved = loadSoundSettings();
    EXPECT_EQ(saved.midiOutput, "synth");
    EXPECT_EQ(saved.soundfont, "/opt/sons/Autre.sf2");
    EXPECT_EQ(saved.audioDriver, "") << "the default driver";
}

TEST_F(SoundSettingsTest, DialogThatCannotSaveSaysSoAndStaysOpen)
{
    QFile blocker(QDir(home.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    SoundDialog dialog(outputs, {}, {}, QDir(home.path()).filePath("blocker/sonavire/sonavire.conf"));
    dialog.show();
    dialog.save();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.noteLabel()->text().startsWith(QString::fromUtf8("Les réglages n'ont pas pu être enregistrés")));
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
    EXPECT_FALSE(QFileInfo::exists(soundSettingsPath())) << "cancelling saves nothing";
}

} // namespace
} // namespace ui::testing
