// The musician's tuning in the windows: the "Sonavire — Accord" window, and what the main and
// progress windows show of it.
#include "tests/ui/Harness.h"

#include "ui/ProgressWindow.h"
#include "ui/SoundSettings.h"
#include "ui/TuningSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <functional>

namespace ui::testing {
namespace {

class TuningSettingsTest : public WindowTest {
public:
    TuningSettingsTest()
    {
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    ~TuningSettingsTest() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        QLocale::setDefault(m_locale);
    }

    QString file(const char* name, const QByteArray& bytes) const
    {
        const QString path = QDir(home.path()).filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    QTemporaryDir home;

private:
    QLocale m_locale;
};

// "Aucun : l'intervalle du tempérament" and the beats' sides are read whole, whatever the style.
TEST_F(TuningSettingsTest, TheTargetBeatsAreShownWhole)
{
    const QString before = QApplication::style()->name();
    for (const char* style : {"Windows", "Fusion"}) {
        SCOPED_TRACE(style);
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
        TuningDialog dialog({}, exercise::preferencesPath());
        dialog.show();
        auto* beats = dialog.findChild<QDoubleSpinBox*>("TuningBeats");
        ASSERT_NE(beats, nullptr);
        const auto* edit = beats->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(edit->text(), beats->specialValueText());
        // A line edit keeps 2 pixels on either side of its text.
        EXPECT_GE(edit->contentsRect().width() - 4, edit->fontMetrics().horizontalAdvance(edit->text()));
        const auto* side = dialog.findChild<QComboBox*>("TuningBeatSide");
        ASSERT_NE(side, nullptr);
        EXPECT_GE(side->width(), side->sizeHint().width());
    }
    QApplication::setStyle(before);
}

TEST_F(TuningSettingsTest, WindowChoosesTheStandardTheTemperamentAndTheStepsAndSavesThem)
{
    const QString path = exercise::preferencesPath();
    TuningDialog dialog({}, path);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Sonavire — Accord"));
    EXPECT_EQ(dialog.temperamentBox()->count(), 9);
    EXPECT_TRUE(dialog.findChild<QLabel*>("TuningNotes")->text().contains(QString::fromUtf8("do 0,0")));

    // A preset sets the standard; the spin box takes tenths.
    dialog.presetBox()->activated(dialog.presetBox()->findData(415));
    EXPECT_DOUBLE_EQ(dialog.a4Box()->value(), 415.0);
    dialog.a4Box()->setValue(415.3);
    dialog.temperamentBox()->setCurrentIndex(dialog.temperamentBox()->findData("mesotonique-1/4"));
    // Meantone's C lies 10.3 cents above the equal C at the same A.
    EXPECT_TRUE(dialog.findChild<QLabel*>("TuningNotes")->text().contains(QString::fromUtf8("do +10,3")))
        << dialog.findChild<QLabel*>("TuningNotes")->text().toStdString();
    dialog.fineStepsBox()->setChecked(true);
    dialog.chordBox()->setCurrentIndex(dialog.chordBox()->findData("majeur"));
    dialog.beatsBox()->setValue(7.5);
    dialog.beatSideBox()->setCurrentIndex(1);
    dialog.save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenTuning().tuning.a4Tenths(), 4153);
    EXPECT_EQ(dialog.chosenTuning().tuning.temperament(), exercise::TemperamentId::QuarterCommaMeantone);
    EXPECT_TRUE(dialog.chosenTuning().fineSteps);
    const TuningSettings saved = exercise::loadTuningPreferences(path);
    EXPECT_EQ(saved.a4Tenths, 4153);
    EXPECT_EQ(saved.temperament, "mesotonique-1/4");
    EXPECT_TRUE(saved.fineSteps);
    EXPECT_EQ(saved.chord, "majeur");
    EXPECT_EQ(saved.beatsTenths, 75);
    EXPECT_TRUE(saved.beatsWide);
    EXPECT_EQ(dialog.chosenTuning().chord, exercise::ChordKind::Major);
}

TEST_F(TuningSettingsTest, AScalaFileIsListedOrRefusedWithItsReason)
{
    TuningDialog dialog({}, exercise::preferencesPath());
    const QString bad = file("mauvaise.scl", "desc\n2\n3/0\n2/1\n");
    EXPECT_FALSE(dialog.addScalaFile(bad));
    EXPECT_EQ(dialog.errorLabel()->text(),
              QString::fromUtf8("Fichier « mauvaise.scl », ligne 3 : le rapport a un terme nul."));
    EXPECT_EQ(dialog.temperamentBox()->count(), 9);

    const QString good = file("douze.scl", "Douze égaux\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n"
                                           "800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    EXPECT_TRUE(dialog.addScalaFile(good));
    EXPECT_TRUE(dialog.errorLabel()->isHidden());
    EXPECT_EQ(dialog.temperamentBox()->currentText(), QString::fromUtf8("Scala : douze.scl (Douze égaux)"));
    EXPECT_EQ(dialog.chosen().temperament, good);

    // A saved Scala file that has gone since: the window opens on equal temperament and says why,
    // in the words the other windows use.
    QFile::remove(good);
    TuningSettings gone;
    gone.temperament = good;
    TuningDialog again(gone, exercise::preferencesPath());
    EXPECT_EQ(again.chosen().temperament, exercise::kEqualTemperamentKey);
    EXPECT_EQ(again.errorLabel()->text(),
              QString::fromUtf8("Impossible de lire le fichier « %1 » : il n'existe pas. Le tempérament égal est "
                                "pris à la place.")
                  .arg(QDir::toNativeSeparators(good)));
}

// A red line speaks of the choice that was refused: the next choice, a valid file or another
// temperament, puts it away; a file refused again brings it back.
TEST_F(TuningSettingsTest, ARefusedFilesErrorGoesWithTheNextChoice)
{
    TuningDialog dialog({}, exercise::preferencesPath());
    dialog.show();
    const QString bad = file("mauvaise.scl", "desc\n2\n3/0\n2/1\n");
    const QString good = file("douze.scl", "Douze égaux\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n"
                                           "800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    struct Step {
        const char* what;
        std::function<void()> act;
        bool errorShown;
    };
    const Step steps[] = {
        {"a bad file", [&] { dialog.addScalaFile(bad); }, true},
        {"a valid file", [&] { dialog.addScalaFile(good); }, false},
        {"the bad file again", [&] { dialog.addScalaFile(bad); }, true},
        {"the valid file, already listed", [&] { dialog.addScalaFile(good); }, false},
        {"the bad file once more", [&] { dialog.addScalaFile(bad); }, true},
        {"a built-in temperament", [&] { dialog.temperamentBox()->setCurrentIndex(3); }, false},
        {"the bad file after it", [&] { dialog.addScalaFile(bad); }, true},
        {"another pitch standard", [&] { dialog.a4Box()->setValue(442); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(dialog.errorLabel()->isVisible(), step.errorShown) << dialog.errorLabel()->text().toStdString();
    }
}

// Opened alone, the window shows what the saved settings held that could not be used, in red,
// on the world the run plays in.
TEST_F(TuningSettingsTest, OpenedAloneItShowsTheSavedValuesItCouldNotUse)
{
    TuningDialog dialog({}, exercise::preferencesPath());
    dialog.showProblems({QString::fromUtf8("Le LA enregistré « 1e9 » n'est pas un diapason.")});
    dialog.show();
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    EXPECT_EQ(dialog.errorLabel()->text(), QString::fromUtf8("Le LA enregistré « 1e9 » n'est pas un diapason."));
    EXPECT_EQ(dialog.a4Box()->value(), 440.0);
    dialog.showProblems({});
    EXPECT_TRUE(dialog.errorLabel()->isVisible()) << "nothing new to say takes nothing away";
}

TEST_F(TuningSettingsTest, MainWindowShowsTheChosenAAndWhatTheAnswerWasJudgedAgainst)
{
    open(true);
    auto* search = control<QPushButton>("Button15");
    EXPECT_EQ(search->text(), "Recherche du LA 440");
    form1->setTuning({exercise::Tuning::builtIn(exercise::TemperamentId::WerckmeisterIII, 4150), true, {}, 0, false});
    EXPECT_EQ(search->text(), "Recherche du LA 415");
    EXPECT_EQ(control<QPushButton>("Button26")->toolTip(), QString::fromUtf8("+10 c (Ctrl+Haut)"));

    auto* verdict = control<QLabel>("TuningVerdict");
    EXPECT_TRUE(verdict->isHidden());
    form1->Button5Click();
    form1->Button16Click();
    EXPECT_TRUE(verdict->isVisible());
    EXPECT_TRUE(verdict->text().startsWith(QString::fromUtf8("Werckmeister III, LA 415 Hz\n")))
        << verdict->text().toStdString();
    EXPECT_TRUE(verdict->geometry().bottom() < 476 && verdict->geometry().left() > 239);

    form1->setTuning({});
    EXPECT_EQ(search->text(), "Recherche du LA 440");
    EXPECT_EQ(control<QPushButton>("Button26")->toolTip(), QString::fromUtf8("+25 Hz (Ctrl+Haut)"));
    form1->Button5Click();
    EXPECT_TRUE(verdict->isHidden());
}

TEST_F(TuningSettingsTest, CtrlTOpensTheWindowFromTheMainWindow)
{
    open();
    form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    QString seen;
    QTimer::singleShot(0, [&seen] {
        if (auto* dialog = qobject_cast<TuningDialog*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            dialog->reject();
        }
    });
    QTest::keyClick(form1.get(), Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QString::fromUtf8("Sonavire — Accord"));
    EXPECT_FALSE(QFileInfo::exists(exercise::preferencesPath())) << "cancelling saves nothing";
}

TEST_F(TuningSettingsTest, ProgressWindowNamesEachWorldOfTheAnswers)
{
    const QByteArray head = "2026-12-16T14:03:27+01:00,5,tierce Majeure,261.6256,329.6276,330.0000,1.95,";
    const QString path
        = file("history.csv", QByteArray(exercise::kHistoryHeader) + "\n" + head + "19.00,1,successives,tempere\n"
                                  + head + "15.00,1,successives,tempere,415.0,werckmeister3\n" + head
                                  + "17.00,1,successives,tempere,415.0,werckmeister3\n");
    ProgressWindow window(path);
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000));
    auto* tuning = window.findChild<QLabel*>("tuning");
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->text(), QString::fromUtf8("Accord : LA 440 Hz, Tempérament égal : 1 réponse, note moyenne 19 ; "
                                                "LA 415 Hz, Werckmeister III : 2 réponses, note moyenne 16"));
}

} // namespace
} // namespace ui::testing
