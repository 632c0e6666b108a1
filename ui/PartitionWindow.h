// The window "Sonavire — Partition": a score's parts, the choices, the part drawn as a piano roll with the sung pitch
// traced on it; it maps its controls and keys to the partition exercise and the audio input.
#pragma once

#include "exercise/Env.h"
#include "exercise/Partition.h"
#include "listen/AudioInput.h"
#include "listen/Inputs.h"
#include "listen/PhraseNotes.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TMidi;

namespace ui {

/// The part's notes against time, the other parts faint behind them, the sung pitch traced over
/// them, and after a take each note's verdict.
class PianoRoll : public QWidget {
    Q_OBJECT
public:
    explicit PianoRoll(QWidget* parent = nullptr);

    struct Trace {
        double beats = 0; ///< where on the score
        double key = 0; ///< the pitch as a fractional MIDI key
    };
    void setNotes(std::vector<exercise::NoteTarget> sung, std::vector<exercise::ScoreNote> others);
    void setTrace(std::vector<Trace> trace);
    void setVerdict(std::optional<exercise::PhraseVerdict> verdict);
    /// The note under a point of the widget, or none.
    std::optional<std::size_t> noteAt(QPointF point) const;

signals:
    void noteClicked(std::size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF noteRect(const exercise::ScoreNote& note) const;
    double xOf(double beats) const;
    double yOf(double key) const;

    std::vector<exercise::NoteTarget> m_sung;
    std::vector<exercise::ScoreNote> m_others;
    std::vector<Trace> m_trace;
    std::optional<exercise::PhraseVerdict> m_verdict;
    double m_firstBeat = 0;
    double m_lastBeat = 4;
    int m_lowKey = 48;
    int m_highKey = 72;
};

class PartitionWindow : public QWidget {
    Q_OBJECT
public:
    /// `tuning`: the pitch standard and temperament of "Accord"; `phrasesDir`: where the phrases
    /// installed with the program lie.
    PartitionWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
                    const exercise::Tuning& tuning, const QString& phrasesDir, QWidget* parent = nullptr);
    ~PartitionWindow() override;

    /// Opens a score file; false with the French reason shown when it cannot be read.
    bool openFile(const QString& path);
    /// Return: starts a take (the first note or the count-in, then listening); during a take,
    /// ends it and judges it.
    void startOrFinish();
    /// One turn of the take (the timer's): reads the input, plays the accompaniment's events
    /// that are due, traces the pitch, ends the take when it is over.
    void pollInput();
    /// A take already recorded (tests, benchmarks), judged as one sung here.
    void judge(std::span<const float> take, double sampleRateHz);
    /// "v": the last take replayed as it was sung (a cappella after the first note).
    void replayVoice();

    bool taking() const { return m_taking; }
    exercise::PartitionExercise& exercise() { return m_exercise; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showScore();
    void showTempo();
    void refreshTargets();
    void finishTake();
    void stopSound();
    void setChoicesEnabled(bool enabled);
    void showNote(std::size_t index);
    double beatsAt(double seconds) const;

    exercise::PartitionExercise m_exercise;
    std::unique_ptr<listen::AudioInput> m_input;
    QString m_phrasesDir;
    QTimer m_poll;
    QElapsedTimer m_clock;
    bool m_taking = false;
    std::vector<float> m_take;
    std::vector<float> m_block;
    std::unique_ptr<listen::PitchFollower> m_follower;
    std::vector<exercise::AccompanimentEvent> m_events;
    std::size_t m_nextEvent = 0;
    /// Samples of the take before the part starts: the count-in, or a cappella the first note's release.
    std::size_t m_takeOffset = 0;
    double m_lastSoundSeconds = 0;
    double m_firstSoundSeconds = -1;
    double m_originBeats = 0; ///< where the part's first note lies on the score
    std::vector<PianoRoll::Trace> m_trace; ///< one point a hop of the take

    QComboBox* m_phrases;
    QPushButton* m_openButton;
    QLabel* m_title;
    QListWidget* m_parts;
    QComboBox* m_mode;
    QRadioButton* m_cappella;
    QRadioButton* m_accompanied;
    QSpinBox* m_tempo;
    QSpinBox* m_octave;
    PianoRoll* m_roll;
    QLabel* m_target;
    QLabel* m_status;
    QLabel* m_summary;
    QPushButton* m_sing;
    QPushButton* m_voice;
};

/// Opens the window over `parent` (the main window's "Partition…" and the singing window's):
/// deleted when closed. `input` from listen::makeInput for the server the sound plays through.
PartitionWindow* showPartitionWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
                                     const exercise::Tuning& tuning, QWidget* parent, const QString& file = {});

/// The folder of the phrases installed with the program.
QString installedPhrasesDir();

/// Opens the window alone (--score FILE) and runs the event loop until it closes.
int runPartitionWindow(TMidi& midi, const exercise::Env& env, const QString& file, const exercise::Tuning& tuning,
                       const std::function<void(QWidget* window)>& windowChanged = {},
                       const std::string& audioDriver = {});

} // namespace ui
