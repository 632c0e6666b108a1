// The sound settings kept between runs (MIDI output, soundfont, audio driver) and the "Son"
// dialog that chooses them. The exercise settings are never kept.
#include "ui/SoundSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ui {

namespace {

const char* const kMidiOutput = "son/sortie_midi";
const char* const kSoundfont = "son/banque_de_sons";
const char* const kAudioDriver = "son/pilote_audio";

const QString kDefault = QString::fromUtf8("Par défaut");

/// Selects the entry whose data is `value`, adding it when the list lacks it.
void selectData(QComboBox& box, const QString& value, const QString& label)
{
    int index = box.findData(value);
    if (index < 0) {
        box.addItem(label, value);
        index = box.count() - 1;
    }
    box.setCurrentIndex(index);
}

} // namespace

QString soundSettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("sonavire/sonavire.conf"));
}

SoundSettings loadSoundSettings(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return {};
    return {file.value(kMidiOutput).toString(), file.value(kSoundfont).toString(),
            file.value(kAudioDriver).toString()};
}

bool saveSoundSettings(const SoundSettings& settings, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    file.setValue(kMidiOutput, settings.midiOutput);
    file.setValue(kSoundfont, settings.soundfont);
    file.setValue(kAudioDriver, settings.audioDriver);
    file.sync();
    return file.status() == QSettings::NoError;
}

QStringList standardSoundfonts()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList found;
    for (const QString& folder : {QStringLiteral("/usr/share/sounds/sf2"), dataHome + QStringLiteral("/sounds/sf2")}) {
        const QFileInfoList files = QDir(folder).entryInfoList({"*.sf2", "*.sf3", "*.SF2", "*.SF3"}, QDir::Files);
        for (const QFileInfo& file : files)
            found << file.absoluteFilePath();
    }
    found.sort();
    found.removeDuplicates();
    return found;
}

std::vector<sound::OutputEntry> outputsWhileRunning()
{
    std::vector<sound::OutputEntry> outputs{{"synth", "synthétiseur intégré (FluidSynth)"}};
    const std::vector<std::string> names = sound::systemBackends().portNames();
    for (unsigned port = 0; port < names.size(); ++port)
        outputs.push_back({std::to_string(port), names[port]});
    return outputs;
}

SoundDialog::SoundDialog(const std::vector<sound::OutputEntry>& outputs, const QStringList& soundfonts,
                         const std::vector<std::string>& drivers, const QString& path, QWidget* parent)
    : QDialog(parent),
      m_path(path),
      m_output(new QComboBox(this)),
      m_soundfont(new QComboBox(this)),
      m_driver(new QComboBox(this)),
      m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("SoundDialog"));
    setWindowTitle(QStringLiteral("Son"));

    m_output->setObjectName(QStringLiteral("SoundOutput"));
    m_output->addItem(kDefault, QString());
    for (const sound::OutputEntry& output : outputs)
        m_output->addItem(QString::fromStdString(output.name), QString::fromStdString(output.id));
    m_output->addItem(QStringLiteral("Aucune (silence)"), QStringLiteral("none"));

    m_soundfont->setObjectName(QStringLiteral("SoundSoundfont"));
    m_soundfont->addItem(kDefault, QString());
    for (const QString& file : soundfonts)
        m_soundfont->addItem(file, file);
    auto* chooseFile = new QPushButton(QString::fromUtf8("Choisir un fichier…"), this);
    chooseFile->setObjectName(QStringLiteral("SoundChooseFile"));
    connect(chooseFile, &QPushButton::clicked, this, &SoundDialog::chooseSoundfontFile);
    auto* soundfontRow = new QHBoxLayout;
    soundfontRow->addWidget(m_soundfont, 1);
    soundfontRow->addWidget(chooseFile);

    m_driver->setObjectName(QStringLiteral("SoundDriver"));
    m_driver->addItem(kDefault, QString());
    for (const std::string& driver : drivers)
        m_driver->addItem(QString::fromStdString(driver), QString::fromStdString(driver));

    const SoundSettings saved = loadSoundSettings(m_path);
    selectData(*m_output, saved.midiOutput, saved.midiOutput);
    selectData(*m_soundfont, saved.soundfont, saved.soundfont);
    selectData(*m_driver, saved.audioDriver, saved.audioDriver);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Sortie MIDI :"), m_output);
    form->addRow(QStringLiteral("Banque de sons :"), soundfontRow);
    form->addRow(QStringLiteral("Pilote audio :"), m_driver);
    // The labels name their fields for screen readers too.
    m_output->setAccessibleName(QStringLiteral("Sortie MIDI"));
    m_soundfont->setAccessibleName(QStringLiteral("Banque de sons"));
    m_driver->setAccessibleName(QStringLiteral("Pilote audio"));

    m_note->setObjectName(QStringLiteral("SoundNote"));
    m_note->setWordWrap(true);
    m_note->setText(QString::fromUtf8("Les réglages s'appliqueront au prochain démarrage de Sonavire. "
                                      "Les options de la ligne de commande passent avant eux."));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* saveButton = buttons->addButton(QStringLiteral("Enregistrer"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("SoundSave"));
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &SoundDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
}

SoundSettings SoundDialog::chosen() const
{
    return {m_output->currentData().toString(), m_soundfont->currentData().toString(),
            m_driver->currentData().toString()};
}

void SoundDialog::save()
{
    if (!saveSoundSettings(chosen(), m_path)) {
        m_note->setText(QString::fromUtf8("Les réglages n'ont pas pu être enregistrés dans ") + m_path + ".");
        return;
    }
    accept();
}

void SoundDialog::addSoundfont(const QString& file)
{
    selectData(*m_soundfont, file, file);
}

void SoundDialog::chooseSoundfontFile()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Banque de sons"), QString(),
                                                      QStringLiteral("Banques de sons (*.sf2 *.sf3)"));
    if (!file.isEmpty())
        addSoundfont(file);
}

} // namespace ui
