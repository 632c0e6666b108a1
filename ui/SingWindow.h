// The window "Sonavire — Chanter ou jouer": maps its controls and keys to the singing exercise and the audio input.
#pragma once

#include <functional>

#include "exercise/Env.h"
#include "exercise/Sing.h"
#include "listen/AudioInput.h"
#include "listen/SteadyPitch.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TMidi;

namespace ui {

/// $XDG_CONFIG_HOME/sonavire/sonavire.conf's remembered input (empty: the server's default).
QString loadInputName(const QString& path);
bool saveInputName(const QString& name, const QString& path);

class SingWindow : public QWidget {
    Q_OBJECT
public:
    /// sources: the inputs the server offers (to show the chosen one by its description).
    /// configPath: where the input chosen in the "Son" dialog is remembered.
    SingWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
               std::vector<listen::InputSource> sources, const QString& configPath, QWidget* parent = nullptr);
    ~SingWindow() override;

    /// Return: the next question (the first too): the reference sounds, then the window listens.
    void nextQuestion();
    /// Space: the reference again, then listening again while the question is open.
    void replayReference();
    void replaySung();
    void replayTarget();
    /// One turn of the listening loop (the timer's): reads the input, feeds the detector, shows
    /// the level, and the verdict once a steady note was heard.
    void pollInput();

    /// Another input (the "Son" dialog saved another driver or input): the remembered input is
    /// read again, shown, and listened to from now on.
    void setInput(std::unique_ptr<listen::AudioInput> input, std::vector<listen::InputSource> sources);

    /// What "Ouvrir « Son »…" does; without it, the window opens the dialog itself, whose
    /// input it listens to from the next note on.
    void setOpenSoundSettings(std::function<void()> open) { m_openSoundSettings = std::move(open); }

    bool listening() const { return m_listening; }
    exercise::SingExercise& exercise() { return m_sing; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startListening();
    void stopListening();
    bool ensureInput();
    void showInputFailure();
    void showInputName();
    void holdReference(bool held);

    exercise::SingExercise m_sing;
    std::unique_ptr<listen::AudioInput> m_input;
    std::vector<listen::InputSource> m_sources;
    QString m_configPath;
    QString m_inputName;
    std::unique_ptr<listen::SteadyPitchDetector> m_detector;
    QTimer m_poll;
    /// While the input's server is gone: its words give way once the sound is heard again.
    QTimer m_soundWatch;
    bool m_soundLost = false;
    bool m_listening = false;
    std::size_t m_settleFrames = 0;
    std::vector<float> m_block;

    QLabel* m_question;
    QLabel* m_status;
    QLabel* m_verdict;
    QLabel* m_mark;
    QLabel* m_average;
    QLabel* m_questions;
    QLabel* m_needle;
    QLabel* m_inputWarning;
    QProgressBar* m_level;
    QPushButton* m_next;
    QPushButton* m_reference;
    QPushButton* m_sung;
    QPushButton* m_target;
    QCheckBox* m_just;
    QCheckBox* m_octave;
    QCheckBox* m_live;
    QLabel* m_inputLabel;
    QCheckBox* m_held;
    std::function<void()> m_openSoundSettings;
};

/// Opens the window alone (--sing) on the real input, its questions in `tuning`, and runs the
/// event loop until it closes; `windowChanged` is told the window once shown and nullptr once it
/// is gone. audioDriver: the synthesizer's ("jack": the input is JACK's too).
int runSingWindow(TMidi& midi, const exercise::Env& env, const std::function<void(QWidget* window)>& windowChanged = {},
                  const std::string& audioDriver = {}, const exercise::Tuning& tuning = {});

} // namespace ui
