// The sound settings kept between runs (MIDI output, soundfont, audio driver) and the "Son"
// dialog that chooses them. The exercise settings are never kept.
#pragma once

#include "sound/OutputSelection.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QLabel;

namespace ui {

/// Empty values mean the program's defaults.
struct SoundSettings {
    QString midiOutput;   ///< as --midi-output takes it: "synth", "none", a port number or name
    QString soundfont;    ///< a soundfont file
    QString audioDriver;  ///< a FluidSynth audio driver name
};

/// $XDG_CONFIG_HOME/sonavire/sonavire.conf (by default under ~/.config).
QString soundSettingsPath();
/// The saved settings; all empty when the file is missing or unreadable.
SoundSettings loadSoundSettings(const QString& path = soundSettingsPath());
/// False when the file cannot be written.
bool saveSoundSettings(const SoundSettings& settings, const QString& path = soundSettingsPath());

/// The soundfonts (.sf2, .sf3) in /usr/share/sounds/sf2 and ~/.local/share/sounds/sf2
/// ($XDG_DATA_HOME/sounds/sf2), sorted by path.
QStringList standardSoundfonts();

/// "Son": lists the outputs, the soundfonts and the audio drivers, and saves the choice. The
/// choice applies at the next start, as the dialog says.
class SoundDialog : public QDialog {
    Q_OBJECT
public:
    SoundDialog(const std::vector<sound::OutputEntry>& outputs, const QStringList& soundfonts,
                const std::vector<std::string>& drivers, const QString& path = soundSettingsPath(),
                QWidget* parent = nullptr);

    /// What the fields show now.
    SoundSettings chosen() const;
    QComboBox* outputBox() const { return m_output; }
    QComboBox* soundfontBox() const { return m_soundfont; }
    QComboBox* driverBox() const { return m_driver; }
    QLabel* noteLabel() const { return m_note; }

    /// Saves and closes; on a write failure says so and stays open.
    void save();
    /// Adds a soundfont file to the list and selects it.
    void addSoundfont(const QString& file);

private:
    void chooseSoundfontFile();

    QString m_path;
    QComboBox* m_output;
    QComboBox* m_soundfont;
    QComboBox* m_driver;
    QLabel* m_note;
};

/// The outputs as --list-midi-outputs shows them, without starting a second synthesizer beside
/// the running program's: the embedded synthesizer, then the system ports.
std::vector<sound::OutputEntry> outputsWhileRunning();

} // namespace ui
