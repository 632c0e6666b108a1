// The window "Sonavire — Chanter ou jouer": maps its controls and keys to the singing exercise and the audio input.
#pragma once

#include <functional>

#include "exercise/Env.h"
#include "exercise/Sing.h"
#include "exercise/SingDrone.h"
#include "exercise/SingPicture.h"
#include "exercise/SingTakes.h"
#include "listen/AudioInput.h"
#include "listen/Inputs.h"
#include "listen/Listener.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TMidi;

namespace ui {

/// $XDG_CONFIG_HOME/sonavire/sonavire.conf's remembered input (empty: the server's default).
QString loadInputName(const QString& path);
bool saveInputName(const QString& name, const QString& path);

class NotePicture;

class SingWindow : public QWidget {
    Q_OBJECT
public:
    /// sources: the inputs the server offers (to show the chosen one by its description).
    /// configPath: where the input chosen in the "Son" dialog is remembered. The input is read
    /// on the listener's thread (listening: its rhythm and watch).
    SingWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
               std::vector<listen::InputSource> sources, const QString& configPath, QWidget* parent = nullptr,
               const listen::Listener::Settings& listening = {});
    ~SingWindow() override;

    /// Return: the next question (the first too): the reference sounds, then the window listens.
    void nextQuestion();
    /// Space: the reference again, then listening again while the question is open.
    void replayReference();
    void replaySung();
    void replayTarget();
    /// "v" and "j": the reference then the singer's own voice, as sung or brought onto the target.
    void replayVoice(bool onTarget);
    /// The drone "Bourdon": a held reference to sing against, the nearest interval named, no marks.
    void setDrone(bool on);
    bool droneOn() const { return m_droneOn; }

    /// Another input (the "Son" dialog saved another driver or input): the remembered input is
    /// read again, shown, and listened to from now on.
    void setInput(std::unique_ptr<listen::AudioInput> input, std::vector<listen::InputSource> sources);

    /// What "Ouvrir « Son »…" does; without it, the window opens the dialog itself, whose
    /// input it listens to from the next note on.
    void setOpenSoundSettings(std::function<void()> open) { m_openSoundSettings = std::move(open); }
    /// "Partition…" (Ctrl+R): listening and the drone stop, then the score window opens.
    void openScore();
    /// What opens it (the main window's own entry); without it, the window opens it over itself,
    /// listening on `server` (the synthesizer's, as this window does).
    void setOpenScore(std::function<void()> open) { m_openScore = std::move(open); }
    void setScoreInputServer(listen::InputServer server) { m_scoreInputServer = server; }

    /// A question is open and the window listens for its note (or waits for its input).
    bool listening() const { return m_listening; }
    /// The input is lost or failed: the window waits for it, judging nothing.
    bool waitingForInput() const { return m_waitingForInput; }
    exercise::SingExercise& exercise() { return m_sing; }
    const exercise::TakeStore& takes() const { return m_sing.takes(); }
    /// CPU time of the analysis thread so far, in seconds.
    double analysisCpuSeconds() const { return m_listener ? m_listener->cpuSeconds() : 0.0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startListening();
    void stopListening();
    void showInputName();
    void holdReference(bool held);
    void makeListener(std::unique_ptr<listen::AudioInput> input);
    /// On the window's thread: what the listener posted.
    void onHeard(const listen::Heard& heard);
    void onDecided(const listen::Decided& decided);
    void onInputLost(const listen::InputLost& lost);
    void onInputBack();
    void showLive();
    void showMeter();
    void startDrone();
    void showDroneReading();
    exercise::DroneSettings droneSettings() const;

    TMidi& m_midi;
    const exercise::Env& m_env;
    exercise::SingExercise m_sing;
    exercise::Drone m_drone;
    listen::Listener::Settings m_listeningSettings;
    std::unique_ptr<listen::Listener> m_listener;
    std::vector<listen::InputSource> m_sources;
    QString m_configPath;
    QString m_inputName;
    std::uint64_t m_serial = 0; ///< of the listening asked last: older events are stale
    bool m_listening = false;
    bool m_waitingForInput = false;
    exercise::LiveTrace m_liveTrace;
    double m_liveRateHz = 48000.0;
    QElapsedTimer m_meterShown;
    double m_meterDbfs = -120.0;
    bool m_meterDue = false;
    exercise::Tuning m_droneTuning;
    bool m_droneOn = false;

    QLabel* m_question;
    QLabel* m_status;
    QLabel* m_verdict;
    QLabel* m_mark;
    QLabel* m_average;
    QLabel* m_questions;
    NotePicture* m_picture;
    QLabel* m_inputWarning;
    QProgressBar* m_level;
    QPushButton* m_next;
    QPushButton* m_reference;
    QPushButton* m_sung;
    QPushButton* m_target;
    QPushButton* m_voice;
    QPushButton* m_voiceOnTarget;
    QCheckBox* m_just;
    QCheckBox* m_octave;
    QCheckBox* m_live;
    QLabel* m_inputLabel;
    QCheckBox* m_held;
    std::function<void()> m_openSoundSettings;
    std::function<void()> m_openScore;
    QPointer<QWidget> m_scoreWindow;
    listen::InputServer m_scoreInputServer = listen::InputServer::Pulse;
    QCheckBox* m_droneBox;
    QWidget* m_droneControls;
    QComboBox* m_droneTonic;
    QSpinBox* m_droneOctave;
    QCheckBox* m_droneFifth;
    QComboBox* m_droneInstrument;
    QLabel* m_droneInterval;
};

/// Opens the window alone (--sing) on the real input, its questions in `tuning`, and runs the
/// event loop until it closes; `windowChanged` is told the window once shown and nullptr once it
/// is gone. audioDriver: the synthesizer's ("jack": the input is JACK's too).
int runSingWindow(TMidi& midi, const exercise::Env& env, const std::function<void(QWidget* window)>& windowChanged = {},
                  const std::string& audioDriver = {}, const exercise::Tuning& tuning = {});

} // namespace ui
