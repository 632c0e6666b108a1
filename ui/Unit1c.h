// TForm1: the main window, its settings menu and instrument list, wired to the tuning exercise.
#pragma once

#include "exercise/Env.h"
#include "exercise/Exercise.h"
#include "exercise/ExerciseState.h"
#include "exercise/ExerciseView.h"
#include "ui/TuningSettings.h"

#include <QPointer>
#include <QWidget>

#include <array>

namespace exercise {
struct Preferences;
}
namespace listen {
enum class InputServer;
}
namespace sound {
class OutputSwitch;
}

class QAction;
class QMenu;
class QPushButton;
class QTimer;
class TMidi;

namespace ui {

class Bevel;
class GlyphButton;
class InstrumentList;
class Label;
class PracticeWindow;

class TForm1 : public QWidget, public exercise::ExerciseView {
    Q_OBJECT
public:
    /// Builds every control in its start state. With `allExercises` the fourteen question buttons
    /// and the three menu entries that are otherwise disabled are enabled.
    TForm1(TMidi& midi, const exercise::Env& env, bool allExercises, QWidget* parent = nullptr);
    ~TForm1() override;

    /// Enables (or disables again) the fourteen question buttons and the three menu entries that
    /// the program creates disabled. A question that is open goes on.
    void setAllExercises(bool allExercises);

    /// The output the "Son" dialog replaces when its sound settings change; without one the
    /// dialog's sound settings apply at the next start.
    void setOutput(sound::OutputSwitch* output) { m_output = output; }

    /// Applies the settings of the "Son" dialog at once. Returns what went wrong with the
    /// sound, in the user's words, or an empty text.
    QString applyPreferences(const exercise::Preferences& preferences);

    /// The window shown by "Conseils" in place of this one.
    void setAdviceWindow(QWidget* adviceWindow) { m_adviceWindow = adviceWindow; }

    exercise::Exercise& exercise() { return m_exercise; }
    const exercise::ExerciseState& state() const { return m_state; }

    // The exercise view. QWidget's own setVisible and QObject's startTimer stay reachable.
    using QWidget::setVisible;
    using QObject::startTimer;
    void setText(exercise::Text label, const QString& text) override;
    void setVisible(exercise::Control control, bool visible) override;
    void setArrowTop(int top) override;
    void startTimer() override;
    void stopTimer() override;
    void pumpEvents() override;
    void drawWhileWaiting() override;
    void showError(const QString& text) override;
    void showTuningVerdict(const QString& text) override;

    /// The musician's tuning: the exercise's world and steps, the A search's caption and the
    /// adjustment buttons' tooltips.
    void setTuning(const TuningChoice& tuning);

    void FormCreate();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();

    void Timer1Timer();
    void Button21Click();
    void Button22Click();
    void Button23Click();
    void Button24Click();
    void Button25Click();
    void Button26Click();

    void Button16Click();
    void Button17Click();
    void Button18Click();

    void Button27Click();
    void Amb2octClick();
    void amb3octClick();
    void successClick();
    void simultClick();
    void noteshorssystmetempr1Click();
    void notesdusystmetempr1Click();
    void Intervallesharmoniques1Click();
    void Barmezro1Click();
    void Choixdutimbre1Click();
    void ComboBox1Change();

    void Button28Click();
    void BitBtn5Click();
    /// The desktop session ends (logout): the results line is saved at once, without any box.
    void commitSession();

    /// Ctrl+P: opens the progress window afresh on the answer record.
    void showProgress();

    /// The "Son" dialog (Ctrl+S): the sound settings and "Tous les exercices", applied at once.
    void openSoundSettings();
    /// "Sonavire — Accord" (Ctrl+T): applied at once, kept for the next runs.
    void openTuningSettings();

    /// Ctrl+M (micro): the window "Chanter ou jouer", the same one while it stays open.
    void showSing();
    /// "Partition…": a part of a score to sing, over this window.
    void showScore();
    /// Ctrl+J: "Entraînement du jour" over this window, refused while a question is open.
    void showPractice();
    /// What showPractice() does, giving the window opened (none while a question is open).
    PracticeWindow* openPractice();
    /// The settings menu's "Tous les exercices": saved and applied at once.
    void chooseAllExercises(bool allExercises);

signals:
    /// The window has closed, by the quit button or by the window system: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPushButton* addButton(const char* name, const QString& text, const QRect& geometry);
    Label* addLabel(const char* name, const QString& text, const QRect& geometry, bool autoSized,
                    const QFont& font, const QColor& colour);
    QAction* addEntry(const char* name, const QString& text, bool enabled);
    void buildMenu(bool allExercises);
    void connectHandlers();
    /// The server "Chanter ou jouer" listens through: the output's (JACK under JACK).
    listen::InputServer singInputServer() const;
    void setTabOrder();
    void addShortcuts();
    /// The greyed question buttons and menu entries say how to enable them.
    void showHowToEnable(bool allExercises);

    const exercise::Env& m_env;
    TMidi& m_midi;
    exercise::ExerciseState m_state;
    exercise::Exercise m_exercise;
    QWidget* m_adviceWindow = nullptr;
    QPointer<QWidget> m_progressWindow;
    sound::OutputSwitch* m_output = nullptr;
    std::array<QAction*, 3> m_optionalEntries{}; ///< amb3oct, noteshorssystmetempr1, Intervallesharmoniques1
    QPointer<QWidget> m_singWindow;
    QPointer<QWidget> m_scoreWindow;

    Bevel* m_bevel3 = nullptr;
    Bevel* m_bevel2 = nullptr;
    Label* m_label11 = nullptr;
    Label* m_label2 = nullptr;
    Label* m_label10 = nullptr;
    Label* m_label1 = nullptr;
    Label* m_label9 = nullptr;
    Label* m_label3 = nullptr;
    Label* m_label7 = nullptr;
    Label* m_label8 = nullptr;
    Label* m_tuningVerdict = nullptr;
    std::array<QPushButton*, 15> m_questionButtons{};
    QPushButton* m_button16 = nullptr;
    QPushButton* m_button17 = nullptr;
    QPushButton* m_button18 = nullptr;
    std::array<QPushButton*, 6> m_adjustButtons{};  ///< Button21 .. Button26
    QPushButton* m_button27 = nullptr;
    QPushButton* m_button28 = nullptr;
    GlyphButton* m_bitBtn5 = nullptr;
    GlyphButton* m_bitBtn6 = nullptr;
    InstrumentList* m_comboBox1 = nullptr;
    QMenu* m_popupMenu1 = nullptr;
    QMenu* m_windowsMenu = nullptr; ///< the settings menu's last entry: every other window
    QAction* m_allExercisesEntry = nullptr;
    QTimer* m_timer1 = nullptr;
};

} // namespace ui
