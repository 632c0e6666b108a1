// TForm2: the advice window, its picture and the six just and tempered interval demonstrations.
#pragma once

#include "exercise/Env.h"

#include <QWidget>

#include <array>

class QPushButton;
class TMidi;

namespace exercise {
class Exercise;
enum class Demonstration;
} // namespace exercise

namespace ui {

class Bevel;
class Label;
class Picture;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2(TMidi& midi, const exercise::Env& env, QWidget* parent = nullptr);

    /// The window that "Retour" brings back.
    void setMainWindow(QWidget* mainWindow) { m_mainWindow = mainWindow; }
    /// The exercise whose listening loop a demonstration silences first.
    void setListeningLoop(exercise::Exercise* exercise) { m_listeningLoop = exercise; }

    void Button1Click();  ///< "Retour"
    void Button2Click();  ///< just fifth 3/2
    void Button3Click();  ///< tempered fifth
    void Button4Click();  ///< tempered major third
    void Button5Click();  ///< just third 5/4
    void Button6Click();  ///< tempered minor seventh
    void Button7Click();  ///< harmonic seventh 7/4

protected:
    /// A close request from the window system acts like "Retour", so one window stays visible.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void play(exercise::Demonstration demonstration);

    TMidi& m_midi;
    const exercise::Env& m_env;
    QWidget* m_mainWindow = nullptr;
    exercise::Exercise* m_listeningLoop = nullptr;
    Picture* m_image1 = nullptr;
    Bevel* m_bevel1 = nullptr;
    Label* m_label1 = nullptr;
    std::array<QPushButton*, 7> m_buttons{};  ///< Button1 .. Button7
};

} // namespace ui
