// The windows' part of the program's life: create both windows, run the event loop.
#include "ui/App.h"

#include "exercise/Preferences.h"
#include "ui/Desktop.h"
#include "ui/PracticeWindow.h"
#include "ui/ProgressWindow.h"
#include "ui/TuningSettings.h"
#include "ui/Unit1c.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QPointer>

namespace ui {

int runApplication(TMidi& midi, const exercise::Env& env, bool allExercises, sound::OutputSwitch* output,
                   bool openSoundSettings, const std::function<void(QWidget* mainWindow)>& mainWindowChanged,
                   const TuningChoice& tuning)
{
    TForm1 form1(midi, env, allExercises);
    form1.setOutput(output);
    form1.FormCreate();
    form1.setTuning(tuning);
    centreOnScreen(form1);
    form1.show();

    TForm2 form2(midi, env);
    centreOnScreen(form2);
    form1.setAdviceWindow(&form2);
    form2.setMainWindow(&form1);
    form2.setListeningLoop(&form1.exercise());

    // The program ends when the main window closes, whatever other window is open then.
    QObject::connect(&form1, &TForm1::closed, qApp, [] { QCoreApplication::exit(0); });
#ifndef QT_NO_SESSIONMANAGER
    // At a logout the line is saved at once; whatever ends the program afterwards does not
    // write it a second time.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form1, [&form1] { form1.commitSession(); });
#endif
    if (mainWindowChanged)
        mainWindowChanged(&form1);
    if (openSoundSettings)
        QMetaObject::invokeMethod(&form1, &TForm1::openSoundSettings, Qt::QueuedConnection);
    const int status = QApplication::exec();
    if (mainWindowChanged)
        mainWindowChanged(nullptr);
    return status;
}

int runProgressWindow(const QString& historyPath, const exercise::World& world,
                      const std::function<void(QWidget* window)>& windowChanged, const AlonePractice& practice)
{
    ProgressWindow window(historyPath, QString(), nullptr, world);
    // One practice window at a time, over this one: the program still ends when this one closes.
    QPointer<PracticeWindow> practiceWindow;
    window.setOpenPractice([&window, &practice, &practiceWindow] {
        if (!practiceWindow) {
            TMidi* midi = practice.midi ? practice.midi() : nullptr;
            if (midi == nullptr)
                return static_cast<QWidget*>(nullptr);
            practiceWindow
                = new PracticeWindow(*midi, practice.env, exercise::preferencesPath(), 1, &window, practice.tuning);
            practiceWindow->setAttribute(Qt::WA_DeleteOnClose);
            fitOnScreen(*practiceWindow);
        }
        practiceWindow->show();
        practiceWindow->raise();
        practiceWindow->activateWindow();
        return static_cast<QWidget*>(practiceWindow.data());
    });
    fitOnScreen(window);
    const int status = runAlone(window, windowChanged);
    // A question left open is dropped, as the practice window's own close does, while Midi is there.
    if (practiceWindow)
        practiceWindow->close();
    return status;
}

} // namespace ui
