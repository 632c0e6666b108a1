// The "Sonavire — Accord" window that chooses the musician's tuning.
#include "ui/TuningSettings.h"

#include "ui/Desktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const char* const kNoteNames[] = {"do", "do♯", "ré", "mi♭", "mi", "fa", "fa♯", "sol", "sol♯", "la", "si♭", "si"};

} // namespace

TuningDialog::TuningDialog(const TuningSettings& current, const QString& path, QWidget* parent)
    : QDialog(parent),
      m_path(path),
      m_a4(new QDoubleSpinBox(this)),
      m_presets(new QComboBox(this)),
      m_temperament(new QComboBox(this)),
      m_fineSteps(new QCheckBox(QString::fromUtf8("Pas fins : 10, 2 et 0,5 cents au lieu de 25, 5 et 1 Hz"), this)),
      m_chord(new QComboBox(this)),
      m_beats(new QDoubleSpinBox(this)),
      m_beatSide(new QComboBox(this)),
      m_notes(new QLabel(this)),
      m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("TuningDialog"));
    setWindowTitle(QString::fromUtf8("Sonavire — Accord"));

    m_a4->setObjectName(QStringLiteral("TuningA4"));
    m_a4->setRange(exercise::kLowestA4Tenths / 10.0, exercise::kHighestA4Tenths / 10.0);
    m_a4->setDecimals(1);
    m_a4->setSingleStep(0.1);
    m_a4->setSuffix(QStringLiteral(" Hz"));
    m_a4->setValue(current.a4Tenths / 10.0);
    m_a4->setAccessibleName(QStringLiteral("Diapason : fréquence du LA"));
    m_presets->setObjectName(QStringLiteral("TuningA4Preset"));
    m_presets->setAccessibleName(QStringLiteral("Diapasons usuels"));
    m_presets->addItem(QString::fromUtf8("Diapasons usuels…"), 0);
    for (const int hz : exercise::kA4PresetsHz)
        m_presets->addItem(QStringLiteral("%1 Hz").arg(hz), hz);
    connect(m_presets, &QComboBox::activated, this, [this](int index) {
        const int hz = m_presets->itemData(index).toInt();
        if (hz > 0)
            m_a4->setValue(hz);
        m_presets->setCurrentIndex(0);
    });
    auto* a4Row = new QHBoxLayout;
    a4Row->addWidget(m_a4, 1);
    a4Row->addWidget(m_presets);

    m_temperament->setObjectName(QStringLiteral("TuningTemperament"));
    m_temperament->setAccessibleName(QStringLiteral("Tempérament"));
    for (const exercise::BuiltInTemperament& t : exercise::BuiltInTemperaments())
        m_temperament->addItem(QString::fromUtf8(t.label), QString::fromUtf8(t.key));
    auto* chooseFile = new QPushButton(QString::fromUtf8("Fichier Scala…"), this);
    chooseFile->setObjectName(QStringLiteral("TuningChooseScala"));
    connect(chooseFile, &QPushButton::clicked, this, &TuningDialog::chooseScalaFile);
    auto* temperamentRow = new QHBoxLayout;
    temperamentRow->addWidget(m_temperament, 1);
    temperamentRow->addWidget(chooseFile);

    m_fineSteps->setObjectName(QStringLiteral("TuningFineSteps"));
    m_fineSteps->setChecked(current.fineSteps);
    m_chord->setObjectName(QStringLiteral("TuningChord"));
    m_chord->setAccessibleName(QStringLiteral("Accord tenu"));
    m_chord->addItem(QStringLiteral("Aucun : l'intervalle seul"), QString());
    for (const auto kind :
         {exercise::ChordKind::Major, exercise::ChordKind::Minor, exercise::ChordKind::DominantSeventh}) {
        const QString name = exercise::ChordName(kind);
        m_chord->addItem(name.left(1).toUpper() + name.mid(1), QString::fromLatin1(exercise::ChordKey(kind)));
    }
    m_chord->setCurrentIndex(std::max(0, m_chord->findData(current.chord)));
    m_beats->setObjectName(QStringLiteral("TuningBeats"));
    m_beats->setAccessibleName(QStringLiteral("Battements visés par seconde"));
    m_beats->setRange(0.0, exercise::kMostBeatsTenths / 10.0);
    m_beats->setDecimals(1);
    m_beats->setSingleStep(0.1);
    m_beats->setSpecialValueText(QStringLiteral("Aucun : l'intervalle du tempérament"));
    m_beats->setSuffix(QStringLiteral(" par seconde"));
    // Qt sizes a spin box for its numbers with a space to spare, but for its special text with
    // none: some styles (Windows) then cut its last letter.
    m_beats->setMinimumWidth(m_beats->sizeHint().width() + m_beats->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    m_beats->setValue(current.beatsTenths / 10.0);
    m_beats->setToolTip(
        QString::fromUtf8("L'exercice de l'accordeur : l'intervalle se règle au nombre de battements de "
                          "ses harmoniques communes"));
    m_beatSide->setObjectName(QStringLiteral("TuningBeatSide"));
    m_beatSide->setAccessibleName(QStringLiteral("Sens des battements"));
    m_beatSide->addItem(QString::fromUtf8("plus étroit que pur"), false);
    m_beatSide->addItem(QStringLiteral("plus large que pur"), true);
    m_beatSide->setCurrentIndex(current.beatsWide ? 1 : 0);
    m_chord->setToolTip(QString::fromUtf8("La tierce, la quinte ou la septième se règle au sein de l'accord, ses "
                                          "autres notes tenues"));
    m_notes->setObjectName(QStringLiteral("TuningNotes"));
    m_notes->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("TuningError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_error->hide();

    if (const exercise::BuiltInTemperament* t = exercise::FindTemperament(current.temperament)) {
        m_temperament->setCurrentIndex(m_temperament->findData(QString::fromUtf8(t->key)));
    } else if (!addScalaFile(current.temperament)) {
        m_temperament->setCurrentIndex(0);
        showError(exercise::EqualTemperamentInstead(m_error->text()));
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Diapason (LA) :"), a4Row);
    form->addRow(QString::fromUtf8("Tempérament :"), temperamentRow);
    form->addRow(QStringLiteral("Accord tenu :"), m_chord);
    auto* beatsRow = new QHBoxLayout;
    beatsRow->addWidget(m_beats, 1);
    beatsRow->addWidget(m_beatSide);
    form->addRow(QStringLiteral("Battements visés :"), beatsRow);
    form->addRow(QString(), m_fineSteps);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TuningDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_notes);
    layout->addWidget(m_error);
    layout->addWidget(buttons);

    connect(m_a4, &QDoubleSpinBox::valueChanged, this, &TuningDialog::showNotes);
    connect(m_temperament, &QComboBox::currentIndexChanged, this, &TuningDialog::showNotes);
    // A red line is about what was chosen before: another choice puts it away.
    for (QComboBox* box : {m_temperament, m_chord, m_beatSide})
        connect(box, &QComboBox::currentIndexChanged, m_error, &QLabel::hide);
    connect(m_a4, &QDoubleSpinBox::valueChanged, m_error, &QLabel::hide);
    connect(m_beats, &QDoubleSpinBox::valueChanged, m_error, &QLabel::hide);
    connect(m_fineSteps, &QCheckBox::toggled, m_error, &QLabel::hide);
    showNotes();
}

TuningSettings TuningDialog::chosen() const
{
    TuningSettings settings;
    settings.a4Tenths = static_cast<int>(std::lround(m_a4->value() * 10));
    settings.temperament = m_temperament->currentData().toString();
    settings.fineSteps = m_fineSteps->isChecked();
    settings.chord = m_chord->currentData().toString();
    settings.beatsTenths = static_cast<int>(std::lround(m_beats->value() * 10));
    settings.beatsWide = m_beatSide->currentData().toBool();
    return settings;
}

bool TuningDialog::addScalaFile(const QString& file)
{
    const auto tuning = exercise::Tuning::loadScala(file, chosen().a4Tenths);
    if (!tuning.value) {
        showError(tuning.error);
        return false;
    }
    const QString path = tuning.value->scalaPath();
    int index = m_temperament->findData(path);
    if (index < 0) {
        m_temperament->addItem(tuning.value->label(), path);
        index = m_temperament->count() - 1;
    }
    m_temperament->setCurrentIndex(index);
    m_error->hide();
    return true;
}

void TuningDialog::showProblems(const QStringList& problems)
{
    if (!problems.isEmpty())
        showError(problems.join(u'\n'));
}

void TuningDialog::showError(const QString& text)
{
    m_error->setText(text);
    m_error->show();
}

void TuningDialog::chooseScalaFile()
{
    const QString file = QFileDialog::getOpenFileName(this, QString::fromUtf8("Choisir une gamme Scala"), QString(),
                                                      QString::fromUtf8("Gammes Scala (*.scl)"));
    if (!file.isEmpty())
        addScalaFile(file);
}

void TuningDialog::showNotes()
{
    const auto choice = exercise::MakeTuningChoice(chosen());
    if (!choice.value) {
        m_notes->clear();
        return;
    }
    // Each note of the octave from middle C, as its distance from the equal-tempered note at the
    // same A: what a tuner sets.
    const exercise::Tuning& tuning = choice.value->tuning;
    QStringList notes;
    const QLocale locale;
    for (int key = 60; key < 72; ++key) {
        const double equal = tuning.a4Hz() * std::exp2((key - exercise::kA4Key) / 12.0);
        const double cents = 1200.0 * std::log2(tuning.keyHz(key) / equal);
        notes << QString::fromUtf8(kNoteNames[key - 60]) + u' ' + (cents >= 0.05 ? QStringLiteral("+") : QString())
                     + locale.toString(cents, 'f', 1);
    }
    m_notes->setText(QString::fromUtf8("Écarts au tempérament égal, en cents : ") + notes.join(QStringLiteral(" · ")));
}

void TuningDialog::save()
{
    const TuningSettings settings = chosen();
    const auto choice = exercise::MakeTuningChoice(settings);
    if (!choice.value) {
        showError(choice.error);
        return;
    }
    if (!exercise::saveTuningPreferences(settings, m_path)) {
        showError(QStringLiteral("Impossible d'enregistrer les réglages dans %1.")
                      .arg(QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath())));
        return;
    }
    m_choice = *choice.value;
    accept();
}

int runTuningSettings(const TuningChoice& current, const QStringList& problems, const QString& path,
                      const std::function<void(QWidget* window)>& windowChanged)
{
    TuningDialog dialog(exercise::PreferencesOf(current), path);
    dialog.showProblems(problems);
    centreOnScreen(dialog);
    if (windowChanged)
        windowChanged(&dialog);
    dialog.exec();
    if (windowChanged)
        windowChanged(nullptr);
    return 0;
}

} // namespace ui
