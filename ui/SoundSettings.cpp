// The program's settings window "Son": the sound settings, each with whether it works now, and
// the musician's preferences; applied at once in a running program.
#include "ui/SoundSettings.h"

#include "listen/Inputs.h"
#include "sound/choice/SoundChoices.h"
#include "sound/report/Words.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

const QString kDefault = QString::fromUtf8("Par défaut");
constexpr int kWorksRole = Qt::UserRole + 1;
constexpr int kReasonRole = Qt::UserRole + 2;

QString shown(const Choice& choice)
{
    return choice.name
           + (choice.works ? QString::fromUtf8(" — fonctionne") : QString::fromUtf8(" — ne fonctionne pas"));
}

void addChoice(QComboBox& box, const Choice& choice)
{
    box.addItem(shown(choice), choice.id);
    const int index = box.count() - 1;
    box.setItemData(index, choice.works, kWorksRole);
    box.setItemData(index, choice.reason, kReasonRole);
    if (!choice.reason.isEmpty())
        box.setItemData(index, choice.reason, Qt::ToolTipRole);
}

/// "Par défaut" works when one of the entries does: the program takes the first that does.
/// `noneWorks` names the field: the status line gathers the reasons of every field.
void fill(QComboBox& box, const std::vector<Choice>& choices, const QString& noneWorks)
{
    const bool anyWorks = std::any_of(choices.begin(), choices.end(), [](const Choice& c) { return c.works; });
    addChoice(box, {QString(), kDefault, anyWorks, anyWorks ? QString() : noneWorks});
    for (const Choice& choice : choices)
        addChoice(box, choice);
}

/// Selects the entry whose data is `value`, adding it when the list lacks it: a saved choice
/// that is not there now (a port unplugged, a soundfont elsewhere) stays visible.
void selectData(QComboBox& box, const QString& value)
{
    int index = box.findData(value);
    if (index < 0) {
        box.addItem(value, value);
        index = box.count() - 1;
    }
    box.setCurrentIndex(index);
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

std::vector<Choice> inputChoices(listen::InputServer server)
{
    std::vector<Choice> choices;
    for (const listen::InputSource& source : listen::listInputs(server))
        choices.push_back(
            {fromStd(source.name), fromStd(source.description.empty() ? source.name : source.description), true, {}});
    return choices;
}

} // namespace

QStringList standardSoundfonts()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList found;
    for (const std::filesystem::path& file :
         sound::soundfontsIn(sound::soundfontFolders(QFile::encodeName(dataHome).toStdString())))
        found << QFile::decodeName(file.c_str());
    return found;
}

SoundChoices soundChoicesNow(std::optional<bool> synthPlays)
{
    SoundChoices choices;
    bool anyDriverWorks = false;
    for (const sound::AudioDriverChoice& driver : sound::audioDriverChoices()) {
        const sound::DriverState state = sound::probeAudioDriver(driver.id);
        anyDriverWorks = anyDriverWorks || state.works;
        choices.drivers.push_back(
            {fromStd(driver.id), fromStd(driver.name), state.works, fromStd(sound::describe(state.why))});
    }
    const bool synthWorks = synthPlays.value_or(anyDriverWorks);
    choices.outputs.push_back({QStringLiteral("synth"), QString::fromUtf8("Synthétiseur intégré (FluidSynth)"),
                               synthWorks,
                               synthWorks ? QString()
                                          : QString::fromUtf8("Aucun pilote audio ne fonctionne, ou la banque de "
                                                              "sons ne se charge pas.")});
    const std::vector<std::string> ports = sound::systemPortNames();
    for (unsigned port = 0; port < ports.size(); ++port) {
        // The kernel's loop-back port sounds nothing: it is no output a musician would choose.
        if (sound::isLoopBackPort(ports[port]))
            continue;
        choices.outputs.push_back({QString::number(port), fromStd(ports[port]), true, {}});
    }
    choices.inputs = inputChoices(listen::InputServer::Pulse);
    choices.jackInputs = inputChoices(listen::InputServer::Jack);
    for (const QString& file : standardSoundfonts()) {
        const bool loads = sound::isSoundfontFile(QFile::encodeName(file).toStdString());
        choices.soundfonts.push_back(
            {file, file, loads,
             loads ? QString() : QString::fromUtf8("Ce fichier n'est pas une banque de sons lisible.")});
    }
    return choices;
}

SoundDialog::SoundDialog(const SoundChoices& choices, const QString& path, QWidget* parent)
    : QDialog(parent),
      m_path(path),
      m_saved(exercise::loadPreferences(path)),
      m_output(new QComboBox(this)),
      m_soundfont(new QComboBox(this)),
      m_driver(new QComboBox(this)),
      m_input(new QComboBox(this)),
      m_inputs(choices.inputs),
      m_jackInputs(choices.jackInputs),
      m_allExercises(new QCheckBox(QStringLiteral("&Tous les exercices"), this)),
      m_status(new QLabel(this)),
      m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("SoundDialog"));
    setWindowTitle(parent ? QStringLiteral("Son") : QString::fromUtf8("Sonavire — Son"));

    m_output->setObjectName(QStringLiteral("SoundOutput"));
    fill(*m_output, choices.outputs, QString::fromUtf8("Aucune sortie MIDI de la liste ne fonctionne maintenant."));
    m_soundfont->setObjectName(QStringLiteral("SoundSoundfont"));
    fill(*m_soundfont, choices.soundfonts,
         QString::fromUtf8("Aucune banque de sons de la liste ne fonctionne maintenant."));
    m_driver->setObjectName(QStringLiteral("SoundDriver"));
    fill(*m_driver, choices.drivers, QString::fromUtf8("Aucun pilote audio de la liste ne fonctionne maintenant."));

    auto* chooseFile = new QPushButton(QString::fromUtf8("Choisir un fichier…"), this);
    chooseFile->setObjectName(QStringLiteral("SoundChooseFile"));
    // Return saves, wherever the focus is: this button never takes it.
    chooseFile->setAutoDefault(false);
    connect(chooseFile, &QPushButton::clicked, this, &SoundDialog::chooseSoundfontFile);
    auto* soundfontRow = new QHBoxLayout;
    soundfontRow->addWidget(m_soundfont, 1);
    soundfontRow->addWidget(chooseFile);

    selectData(*m_output, m_saved.midiOutput);
    selectData(*m_soundfont, m_saved.soundfont);
    selectData(*m_driver, m_saved.audioDriver);
    m_input->setObjectName(QStringLiteral("SoundInput"));
    m_input->setToolTip(QString::fromUtf8("Le micro ou l'entrée qu'écoute « Chanter ou jouer »."));
    fillInputs();
    selectData(*m_input, m_saved.audioInput);
    m_allExercises->setObjectName(QStringLiteral("AllExercises"));
    m_allExercises->setChecked(m_saved.allExercises);
    m_allExercises->setToolTip(
        QString::fromUtf8("Active les quatorze autres boutons de question et les trois entrées de menu "
                          "« Ambitus 3 octaves », « Notes hors système tempéré » et « Intervalles harmoniques »."));

    auto* sound = new QGroupBox(QStringLiteral("Son"), this);
    auto* form = new QFormLayout(sound);
    // Alt and the underlined letter reach each field from the keyboard.
    form->addRow(QStringLiteral("&Sortie MIDI :"), m_output);
    auto* soundfontLabel = new QLabel(QStringLiteral("&Banque de sons :"), sound);
    soundfontLabel->setBuddy(m_soundfont);
    form->addRow(soundfontLabel, soundfontRow);
    form->addRow(QStringLiteral("&Pilote audio :"), m_driver);
    form->addRow(QString::fromUtf8("&Entrée audio :"), m_input);
    // The labels name their fields for screen readers too.
    m_output->setAccessibleName(QStringLiteral("Sortie MIDI"));
    m_soundfont->setAccessibleName(QStringLiteral("Banque de sons"));
    m_driver->setAccessibleName(QStringLiteral("Pilote audio"));
    m_input->setAccessibleName(QString::fromUtf8("Entrée audio"));
    m_status->setObjectName(QStringLiteral("SoundStatus"));
    m_status->setWordWrap(true);
    form->addRow(m_status);
    // The inputs offered follow the driver: JACK's capture ports under JACK.
    connect(m_driver, &QComboBox::currentIndexChanged, this, &SoundDialog::fillInputs);
    for (QComboBox* box : {m_output, m_soundfont, m_driver, m_input})
        connect(box, &QComboBox::currentIndexChanged, this, &SoundDialog::showStatus);

    auto* exercises = new QGroupBox(QStringLiteral("Exercices"), this);
    auto* exercisesLayout = new QVBoxLayout(exercises);
    exercisesLayout->addWidget(m_allExercises);

    m_note->setObjectName(QStringLiteral("SoundNote"));
    m_note->setWordWrap(true);
    setApply({});

    // Qt's own buttons, in French with Qt's texts ("Enregistrer", "Annuler"), placed and drawn
    // as in every other dialog of the desktop.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("SoundButtons"));
    QPushButton* saveButton = buttons->button(QDialogButtonBox::Save);
    saveButton->setObjectName(QStringLiteral("SoundSave"));
    saveButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &SoundDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sound);
    layout->addWidget(exercises);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    QWidget* const order[] = {m_output, m_soundfont, chooseFile, m_driver, m_input, m_allExercises, saveButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_output->setFocus();
    showStatus();
}

void SoundDialog::setApply(Apply apply)
{
    m_apply = std::move(apply);
    m_note->setText(m_apply ? QString::fromUtf8("Les réglages s'appliquent dès qu'ils sont enregistrés ; la question "
                                                "en cours continue.")
                            : QString::fromUtf8("Les réglages s'appliqueront au prochain démarrage de Sonavire. "
                                                "Les options de la ligne de commande passent avant eux."));
}

exercise::Preferences SoundDialog::chosen() const
{
    exercise::Preferences preferences = m_saved;
    preferences.midiOutput = m_output->currentData().toString();
    preferences.soundfont = m_soundfont->currentData().toString();
    preferences.audioDriver = m_driver->currentData().toString();
    preferences.audioInput = m_input->currentData().toString();
    preferences.allExercises = m_allExercises->isChecked();
    return preferences;
}

void SoundDialog::showStatus()
{
    QStringList reasons;
    for (const QComboBox* box : {m_output, m_soundfont, m_driver, m_input}) {
        const QVariant works = box->currentData(kWorksRole);
        if (works.isValid() && !works.toBool())
            reasons << box->currentData(kReasonRole).toString();
        else if (!works.isValid() && !box->currentData().toString().isEmpty())
            reasons << QString::fromUtf8("« %1 » n'est pas là maintenant.").arg(box->currentData().toString());
    }
    m_status->setText(reasons.join(QLatin1Char('\n')));
}

void SoundDialog::fillInputs()
{
    const bool jack
        = listen::inputServerFor(m_driver->currentData().toString().toStdString()) == listen::InputServer::Jack;
    if (m_input->count() > 0 && jack == m_inputsFromJack)
        return;
    m_inputsFromJack = jack;
    // The choice made stays shown, as a saved one that is not there now does.
    const QString kept = m_input->count() > 0 ? m_input->currentData().toString() : QString();
    const QSignalBlocker quiet(m_input);
    m_input->clear();
    fill(*m_input, jack ? m_jackInputs : m_inputs,
         jack ? QString::fromUtf8("Le serveur JACK n'a aucun port de capture, ou ne tourne pas.")
              : QString::fromUtf8("Aucune entrée audio : branchez un micro, ou démarrez le serveur de son."));
    selectData(*m_input, kept);
}

void SoundDialog::save()
{
    const exercise::Preferences preferences = chosen();
    if (!exercise::savePreferences(preferences, m_path)) {
        m_note->setText(QString::fromUtf8("Les réglages n'ont pas pu être enregistrés dans ") + m_path + ".");
        return;
    }
    m_saved = preferences;
    if (m_apply) {
        const QString problem = m_apply(preferences);
        if (!problem.isEmpty()) {
            m_note->setText(QString::fromUtf8("Réglages enregistrés, mais le son ne joue pas :\n") + problem);
            return;
        }
    }
    accept();
}

void SoundDialog::addSoundfont(const QString& file) { selectData(*m_soundfont, file); }

void SoundDialog::chooseSoundfontFile()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Banque de sons"), QString(),
                                                      QStringLiteral("Banques de sons (*.sf2 *.sf3)"));
    if (!file.isEmpty())
        addSoundfont(file);
}

} // namespace ui
