// The musician's tuning kept between runs (pitch standard, temperament, fine steps) and the
// "Sonavire — Accord" window that chooses them.
#pragma once

#include "exercise/Tuning.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace ui {

/// As the configuration file keeps it; the defaults are the exercise as it always was.
struct TuningSettings {
    int a4Tenths = exercise::kDefaultA4Tenths;
    QString temperament = QStringLiteral("egal"); ///< a built-in name or the path of a .scl file
    bool fineSteps = false;
    QString chord; ///< empty: none; "majeur", "mineur" or "septieme"
    int beatsTenths = 0; ///< the tuner's exercise: beats a second in tenths, 0: off
    bool beatsWide = false;
};

/// The world a run starts in, built from the settings.
struct TuningChoice {
    exercise::Tuning tuning;
    bool fineSteps = false;
    std::optional<exercise::ChordKind> chord;
    double beatsPerSecond = 0;
    bool beatsWide = false;
};

/// The [accord] group of the sound settings' file (exercise::preferencesPath()). Values that do not read
/// keep their defaults.
TuningSettings loadTuningSettings(const QString& path);
/// False when the file cannot be written. The file's other groups are kept.
bool saveTuningSettings(const TuningSettings& settings, const QString& path);
/// The settings as a world; a French sentence when the temperament cannot be used.
exercise::ScalaRead<TuningChoice> tuningChoice(const TuningSettings& settings);

/// "Sonavire — Accord": the pitch standard with its presets, the temperament or a Scala file,
/// the fine steps. OK saves the choice; the window's owner applies it with chosenTuning().
class TuningDialog : public QDialog {
    Q_OBJECT
public:
    TuningDialog(const TuningSettings& current, const QString& path, QWidget* parent = nullptr);

    TuningSettings chosen() const;
    /// The chosen world, read when OK was pressed.
    const TuningChoice& chosenTuning() const { return m_choice; }

    QDoubleSpinBox* a4Box() const { return m_a4; }
    QComboBox* presetBox() const { return m_presets; }
    QComboBox* temperamentBox() const { return m_temperament; }
    QCheckBox* fineStepsBox() const { return m_fineSteps; }
    QComboBox* chordBox() const { return m_chord; }
    QDoubleSpinBox* beatsBox() const { return m_beats; }
    QComboBox* beatSideBox() const { return m_beatSide; }
    QLabel* errorLabel() const { return m_error; }

    /// Adds a Scala file to the list and selects it, or shows why it cannot be used.
    bool addScalaFile(const QString& file);
    /// Checks the choice, saves it and closes; on a bad file or a write failure says so and
    /// stays open.
    void save();

private:
    void chooseScalaFile();
    void showNotes();

    QString m_path;
    QDoubleSpinBox* m_a4;
    QComboBox* m_presets;
    QComboBox* m_temperament;
    QCheckBox* m_fineSteps;
    QComboBox* m_chord;
    QDoubleSpinBox* m_beats;
    QComboBox* m_beatSide;
    QLabel* m_notes;
    QLabel* m_error;
    TuningChoice m_choice;
};

/// Opens the window alone (--tuning-settings) and saves what it chooses.
int runTuningSettings(const QString& path);

} // namespace ui
