// The "Sonavire — Accord" window: the musician's tuning (pitch standard, temperament, fine
// steps, chord, beats), kept between runs in the settings file.
#pragma once

#include "exercise/TuningChoice.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace ui {

/// The settings as the window edits them, and the world it gives (exercise/TuningChoice.h).
using TuningSettings = exercise::TuningPreferences;
using TuningChoice = exercise::TuningChoice;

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
    /// What the saved settings held that could not be used, shown in red until the next choice.
    void showProblems(const QStringList& problems);
    /// Checks the choice, saves it and closes; on a bad file or a write failure says so and
    /// stays open.
    void save();

private:
    void chooseScalaFile();
    void showNotes();
    void showError(const QString& text);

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

/// Opens the window alone (--tuning-settings) on the run's world, with what the saved settings
/// held that could not be used, and saves what it chooses at `path`. `windowChanged` is told the
/// window while it is open and nullptr once it is gone.
int runTuningSettings(const TuningChoice& current, const QStringList& problems, const QString& path,
                      const std::function<void(QWidget* window)>& windowChanged = {});

} // namespace ui
