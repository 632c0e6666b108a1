// The program's settings window "Son": the sound (MIDI output, soundfont, audio driver, and the
// input "Chanter ou jouer" listens to), each with whether it works now, and the musician's
// preferences ("Tous les exercices"). Kept in the settings file of exercise/Preferences.h;
// applied at once in a running program.
#pragma once

#include "exercise/Preferences.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace ui {

/// One entry a setting can take.
struct Choice {
    QString id; ///< what the settings file keeps
    QString name; ///< what the list shows
    bool works = true;
    QString reason; ///< why it does not work now, in the user's words
};

/// What the window offers.
struct SoundChoices {
    std::vector<Choice> outputs; ///< the embedded synthesizer, then the system ports
    std::vector<Choice> soundfonts; ///< files
    std::vector<Choice> drivers; ///< the audio drivers that can work here
    std::vector<Choice> inputs; ///< the desktop sound server's inputs (sources), for "Chanter ou jouer"
    std::vector<Choice> jackInputs; ///< a running JACK server's capture ports, offered when the driver is JACK
};

/// Looks at this machine now: the audio drivers (each asked whether it works), the soundfonts
/// of the usual folders, the system's MIDI ports, the sound servers' inputs. `synthPlays` tells whether the running
/// program's synthesizer plays (no second one is started beside it); without a running
/// program, nullopt, and the synthesizer counts as working when a driver does.
SoundChoices soundChoicesNow(std::optional<bool> synthPlays = std::nullopt);

/// The soundfonts (.sf2, .sf3) in /usr/share/sounds/sf2 and $XDG_DATA_HOME/sounds/sf2
/// (by default ~/.local/share/sounds/sf2), sorted by path.
QStringList standardSoundfonts();

class SoundDialog : public QDialog {
    Q_OBJECT
public:
    /// Applies the chosen settings to the running program; returns what went wrong, in the
    /// user's words, or an empty text.
    using Apply = std::function<QString(const exercise::Preferences&)>;

    /// Shows the settings saved at `path`. With a parent it is the main window's "Son" dialog;
    /// without, the window of --sound-settings, titled "Sonavire — Son".
    SoundDialog(const SoundChoices& choices, const QString& path = exercise::preferencesPath(),
                QWidget* parent = nullptr);

    /// Without it, the settings apply at the next start, as the window then says.
    void setApply(Apply apply);

    /// What the fields show now; the settings the window does not show stay as saved.
    exercise::Preferences chosen() const;
    QComboBox* outputBox() const { return m_output; }
    QComboBox* soundfontBox() const { return m_soundfont; }
    QComboBox* driverBox() const { return m_driver; }
    /// The input of "Chanter ou jouer": the desktop sound server's sources, or JACK's capture
    /// ports when the driver chosen is JACK.
    QComboBox* inputBox() const { return m_input; }
    QCheckBox* allExercisesBox() const { return m_allExercises; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* noteLabel() const { return m_note; }

    /// Saves and applies. Closes when both went well; otherwise says why and stays open.
    void save();
    /// Adds a soundfont file to the list and selects it.
    void addSoundfont(const QString& file);

private:
    void chooseSoundfontFile();
    void showStatus();
    void fillInputs();

    QString m_path;
    exercise::Preferences m_saved;
    Apply m_apply;
    QComboBox* m_output;
    QComboBox* m_soundfont;
    QComboBox* m_driver;
    QComboBox* m_input;
    std::vector<Choice> m_inputs;
    std::vector<Choice> m_jackInputs;
    bool m_inputsFromJack = false;
    QCheckBox* m_allExercises;
    QLabel* m_status;
    QLabel* m_note;
};

} // namespace ui
