// The window "Sonavire — Chanter ou jouer": maps its controls and keys to the singing exercise and the audio input.
#include "ui/SingWindow.h"

#include "ui/Desktop.h"
#include "ui/SoundSettings.h"

#include "ui/Instruments.h"
#include "ui/NotePicture.h"
#include "ui/PartitionWindow.h"
#include "ui/TuningSettings.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Preferences.h"
#include "exercise/SingPicture.h"
#include "exercise/SingTexts.h"
#include "listen/Inputs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

constexpr int kReferenceMs = 1000;
// The reference's release and the room's echo die away before the user's note is listened for.
constexpr double kSettleSeconds = 0.25;
constexpr int kMeterFloorDb = -60;
constexpr qint64 kMeterMs = 100;
// The tracker's readings that name the interval sung against the drone: about 0.3 s of them.
constexpr std::size_t kDroneReadings = 56;

QLabel* addLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, const QString& tip)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    // The window's own keys (Return, Space) must not click whichever button has the focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

QString loadInputName(const QString& path) { return exercise::loadPreferences(path).audioInput; }

bool saveInputName(const QString& name, const QString& path)
{
    exercise::Preferences preferences = exercise::loadPreferences(path);
    preferences.audioInput = name;
    return exercise::savePreferences(preferences, path);
}

SingWindow::SingWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
                       std::vector<listen::InputSource> sources, const QString& configPath, QWidget* parent,
                       const listen::Listener::Settings& listening)
    : QWidget(parent, Qt::Window),
      m_midi(midi),
      m_env(env),
      m_sing(midi, env),
      m_drone(midi),
      m_listeningSettings(listening),
      m_sources(std::move(sources)),
      m_configPath(configPath),
      m_inputName(loadInputName(configPath))
{
    setObjectName(QStringLiteral("SingWindow"));
    setWindowTitle(QStringLiteral("Sonavire — Chanter ou jouer"));
    setAttribute(Qt::WA_QuitOnClose, false);

    m_question = addLabel(this, "Question", QStringLiteral("Appuyez sur Entrée pour la première question."));
    QFont big = m_question->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    m_question->setFont(big);
    m_status = addLabel(this, "Status");
    m_verdict = addLabel(this, "Verdict");
    m_verdict->setFont(big);
    m_mark = addLabel(this, "Mark", m_sing.markText());
    m_average = addLabel(this, "Average", m_sing.averageText());
    m_questions = addLabel(this, "Questions", m_sing.questionsText());
    m_picture = new NotePicture(this);
    m_inputWarning = addLabel(this, "InputWarning");
    m_inputWarning->setWordWrap(true);
    auto* headphones = addLabel(this, "Headphones",
                                QStringLiteral("Un casque aide : le micro n'entend alors que vous, "
                                               "pas la note de référence."));
    headphones->setWordWrap(true);

    m_level = new QProgressBar(this);
    m_level->setObjectName(QStringLiteral("Level"));
    m_level->setRange(kMeterFloorDb, 0);
    m_level->setValue(kMeterFloorDb);
    m_level->setFormat(QStringLiteral("Niveau"));
    m_level->setAccessibleName(QStringLiteral("Niveau du micro"));

    m_next = addButton(this, "Next", QStringLiteral("Question suivante"), QStringLiteral("Entrée"));
    m_reference = addButton(this, "Reference", QStringLiteral("Réécouter la référence"), QStringLiteral("Espace"));
    m_sung = addButton(this, "ReplaySung", QStringLiteral("Votre note"),
                       QStringLiteral("La référence puis la note que vous avez donnée"));
    m_target = addButton(this, "ReplayTarget", QStringLiteral("Note exacte"),
                         QStringLiteral("La référence puis la note juste"));
    m_voice = addButton(this, "ReplayVoice", QStringLiteral("Votre voix"),
                        QStringLiteral("V : la référence puis votre voix, telle que vous l'avez chantée"));
    m_voiceOnTarget = addButton(this, "ReplayVoiceOnTarget", QStringLiteral("Votre voix, juste"),
                                QStringLiteral("J : la référence puis votre voix amenée sur la note juste, "
                                               "avec son vibrato et son timbre"));
    m_sung->setEnabled(false);
    m_target->setEnabled(false);
    m_voice->setEnabled(false);
    m_voiceOnTarget->setEnabled(false);
    m_reference->setEnabled(false);

    m_just = new QCheckBox(QStringLiteral("Intervalles justes (sinon tempérés)"), this);
    m_just->setObjectName(QStringLiteral("JustTargets"));
    m_octave = new QCheckBox(QStringLiteral("L'octave compte"), this);
    m_octave->setObjectName(QStringLiteral("OctaveCounts"));
    m_live = new QCheckBox(QStringLiteral("Aiguille pendant le chant"), this);
    m_live->setObjectName(QStringLiteral("LiveNeedle"));
    m_held = new QCheckBox(QStringLiteral("Référence tenue pendant que vous chantez"), this);
    m_held->setObjectName(QStringLiteral("ReferenceHeld"));
    m_held->setToolTip(QStringLiteral("Notes simultanées : la référence sonne jusqu'au verdict. "
                                      "Unisson, octave et douzième au-dessus d'elle s'y confondent : "
                                      "chantez-les sous la référence."));
    m_held->setChecked(exercise::loadPreferences(configPath).singReferenceHeld);
    m_sing.settings().referenceHeld = m_held->isChecked();
    for (QCheckBox* box : {m_just, m_octave, m_live, m_held})
        box->setFocusPolicy(Qt::NoFocus);

    // The input is chosen in the "Son" dialog; the window says which one it listens to and opens
    // the dialog itself, alone as over the main window.
    m_inputLabel = addLabel(this, "Input");
    m_inputLabel->setWordWrap(true);
    showInputName();
    auto* openSound = new QPushButton(QStringLiteral("Ouvrir « Son »…"), this);
    openSound->setObjectName(QStringLiteral("OpenSound"));
    openSound->setToolTip(QStringLiteral("Choisir le micro ou l'entrée écoutée"));
    openSound->setFocusPolicy(Qt::NoFocus);
    connect(openSound, &QPushButton::clicked, this, [this] {
        if (m_openSoundSettings) {
            m_openSoundSettings();
            return;
        }
        SoundDialog dialog(soundChoicesNow(), m_configPath, this);
        dialog.exec();
    });
    auto* openScoreButton = new QPushButton(QStringLiteral("Partition…"), this);
    openScoreButton->setObjectName(QStringLiteral("OpenScore"));
    openScoreButton->setToolTip(QStringLiteral("Chanter une partie d'une partition (Ctrl+R)"));
    openScoreButton->setFocusPolicy(Qt::NoFocus);
    connect(openScoreButton, &QPushButton::clicked, this, &SingWindow::openScore);
    auto* scoreKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(scoreKey, &QShortcut::activated, this, &SingWindow::openScore);
    auto* closeBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeBox->button(QDialogButtonBox::Close)->setFocusPolicy(Qt::NoFocus);
    closeBox->button(QDialogButtonBox::Close)->setToolTip(QStringLiteral("Fermer (Échap)"));
    connect(closeBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    // Long question titles and messages wrap: the window keeps its width from one question to the next.
    for (QLabel* label : {m_question, m_status, m_verdict})
        label->setWordWrap(true);

    // The drone: a held reference to sing against, without questions or marks.
    m_droneBox = new QCheckBox(QStringLiteral("Bourdon : une référence tenue pour chanter ou jouer contre elle"), this);
    m_droneBox->setObjectName(QStringLiteral("Drone"));
    m_droneBox->setFocusPolicy(Qt::NoFocus);
    m_droneControls = new QWidget(this);
    m_droneControls->setObjectName(QStringLiteral("DroneControls"));
    auto* droneRow = new QHBoxLayout(m_droneControls);
    droneRow->setContentsMargins(0, 0, 0, 0);
    m_droneTonic = new QComboBox(m_droneControls);
    m_droneTonic->setObjectName(QStringLiteral("DroneTonic"));
    m_droneTonic->setAccessibleName(QStringLiteral("Tonique du bourdon"));
    for (const char* name : {"do", "do♯", "ré", "mi♭", "mi", "fa", "fa♯", "sol", "sol♯", "la", "si♭", "si"})
        m_droneTonic->addItem(QString::fromUtf8(name));
    m_droneOctave = new QSpinBox(m_droneControls);
    m_droneOctave->setObjectName(QStringLiteral("DroneOctave"));
    m_droneOctave->setAccessibleName(QStringLiteral("Octave du bourdon"));
    m_droneOctave->setRange(1, 4);
    m_droneFifth = new QCheckBox(QStringLiteral("et la quinte"), m_droneControls);
    m_droneFifth->setObjectName(QStringLiteral("DroneFifth"));
    m_droneInstrument = new QComboBox(m_droneControls);
    m_droneInstrument->setObjectName(QStringLiteral("DroneInstrument"));
    m_droneInstrument->setAccessibleName(QStringLiteral("Instrument du bourdon"));
    for (const char* name : kInstrumentNames)
        m_droneInstrument->addItem(QString::fromUtf8(name));
    const exercise::DroneSettings defaults;
    m_droneTonic->setCurrentIndex(defaults.degree);
    m_droneOctave->setValue(defaults.octave);
    m_droneInstrument->setCurrentIndex(defaults.program - 1);
    droneRow->addWidget(m_droneTonic);
    droneRow->addWidget(m_droneOctave);
    droneRow->addWidget(m_droneFifth);
    droneRow->addWidget(m_droneInstrument, 1);
    m_droneControls->hide();
    m_droneInterval = addLabel(this, "DroneInterval");
    m_droneInterval->setFont(big);
    m_droneInterval->setWordWrap(true);
    m_droneInterval->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(m_status);
    layout->addWidget(m_level);
    layout->addWidget(m_inputWarning);
    layout->addWidget(m_verdict);
    layout->addWidget(m_droneInterval);
    layout->addWidget(m_picture, 1);
    auto* scores = new QHBoxLayout;
    scores->addWidget(m_questions);
    scores->addWidget(m_mark);
    scores->addWidget(m_average);
    layout->addLayout(scores);
    auto* buttons = new QGridLayout;
    buttons->addWidget(m_next, 0, 0);
    buttons->addWidget(m_reference, 0, 1);
    buttons->addWidget(m_sung, 1, 0);
    buttons->addWidget(m_target, 1, 1);
    buttons->addWidget(m_voice, 2, 0);
    buttons->addWidget(m_voiceOnTarget, 2, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_just);
    layout->addWidget(m_octave);
    layout->addWidget(m_live);
    layout->addWidget(m_held);
    layout->addWidget(m_droneBox);
    layout->addWidget(m_droneControls);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(m_inputLabel, 1);
    inputRow->addWidget(openSound);
    inputRow->addWidget(openScoreButton);
    layout->addLayout(inputRow);
    layout->addWidget(headphones);
    layout->addWidget(closeBox);
    resize(560, 600);

    connect(m_next, &QPushButton::clicked, this, &SingWindow::nextQuestion);
    connect(m_reference, &QPushButton::clicked, this, &SingWindow::replayReference);
    connect(m_sung, &QPushButton::clicked, this, &SingWindow::replaySung);
    connect(m_target, &QPushButton::clicked, this, &SingWindow::replayTarget);
    connect(m_voice, &QPushButton::clicked, this, [this] { replayVoice(false); });
    connect(m_voiceOnTarget, &QPushButton::clicked, this, [this] { replayVoice(true); });
    connect(m_just, &QCheckBox::toggled, this, [this](bool on) { m_sing.settings().justTargets = on; });
    connect(m_octave, &QCheckBox::toggled, this, [this](bool on) { m_sing.settings().octaveCounts = on; });
    connect(m_live, &QCheckBox::toggled, this, [this](bool on) {
        // Off: the picture of the last note judged, or none while singing.
        if (!on && m_listening)
            m_picture->clearModel();
        if (on && m_listening)
            showLive();
    });
    connect(m_held, &QCheckBox::toggled, this, &SingWindow::holdReference);
    connect(m_droneBox, &QCheckBox::toggled, this, &SingWindow::setDrone);
    // A change of the drone's settings sounds at once.
    const auto restart = [this] {
        if (m_droneOn)
            startDrone();
    };
    connect(m_droneTonic, &QComboBox::currentIndexChanged, this, restart);
    connect(m_droneOctave, &QSpinBox::valueChanged, this, restart);
    connect(m_droneFifth, &QCheckBox::toggled, this, restart);
    connect(m_droneInstrument, &QComboBox::currentIndexChanged, this, restart);
    makeListener(std::move(input));
}

SingWindow::~SingWindow()
{
    stopListening();
    // The thread is joined here, while the window it posts to still exists; what it posted
    // and was not delivered is dropped with the window.
    m_listener.reset();
}

void SingWindow::makeListener(std::unique_ptr<listen::AudioInput> input)
{
    m_listener.reset();
    if (!input)
        return;
    // The analysis thread hands each event to the window's thread and returns at once.
    m_listener = std::make_unique<listen::Listener>(
        std::move(input),
        [this](listen::ListenerEvent event) {
            QMetaObject::invokeMethod(
                this,
                [this, event = std::move(event)] {
                    std::visit(
                        [this](const auto& e) {
                            if (e.serial != m_serial || !m_listening)
                                return;
                            using T = std::decay_t<decltype(e)>;
                            if constexpr (std::is_same_v<T, listen::Heard>)
                                onHeard(e);
                            else if constexpr (std::is_same_v<T, listen::Decided>)
                                onDecided(e);
                            else if constexpr (std::is_same_v<T, listen::InputLost>)
                                onInputLost(e);
                            else
                                onInputBack();
                        },
                        event);
                },
                Qt::QueuedConnection);
        },
        m_listeningSettings);
}

void SingWindow::showInputName()
{
    QString shown = m_inputName;
    for (const listen::InputSource& source : m_sources) {
        if (QString::fromStdString(source.name) == m_inputName && !source.description.empty())
            shown = QString::fromStdString(source.description);
    }
    if (shown.isEmpty())
        shown = QStringLiteral("par défaut");
    m_inputLabel->setText(QStringLiteral("Entrée : %1. Elle se choisit dans « Son ».").arg(shown));
}

void SingWindow::setInput(std::unique_ptr<listen::AudioInput> input, std::vector<listen::InputSource> sources)
{
    const bool wasListening = m_listening;
    stopListening();
    makeListener(std::move(input));
    m_waitingForInput = false;
    m_inputWarning->clear();
    m_sources = std::move(sources);
    m_inputName = loadInputName(m_configPath);
    showInputName();
    if (wasListening)
        startListening();
}

void SingWindow::holdReference(bool held)
{
    m_sing.settings().referenceHeld = held;
    exercise::Preferences preferences = exercise::loadPreferences(m_configPath);
    preferences.singReferenceHeld = held;
    if (!exercise::savePreferences(preferences, m_configPath))
        m_inputWarning->setText(QStringLiteral("Le choix de la référence tenue n'a pas pu être enregistré dans %1.")
                                    .arg(QDir::toNativeSeparators(m_configPath)));
    // At once: the reference is played again the way chosen, and listened through.
    if (m_listening && !m_droneOn)
        replayReference();
}

void SingWindow::nextQuestion()
{
    if (m_droneOn)
        m_droneBox->setChecked(false);
    stopListening();
    const exercise::SingQuestion& q = m_sing.nextQuestion();
    const QString interval = exercise::IntervalName(14, q.intervalIndex);
    m_question->setText(
        QStringLiteral("Chantez ou jouez : %1 au-dessus de la référence (%2) — %3")
            .arg(interval, q.justTarget ? QStringLiteral("juste") : QStringLiteral("tempéré"), m_sing.referenceText()));
    m_verdict->clear();
    m_picture->clearModel();
    // What was said of the last note (its saturation) is not this one's.
    if (!m_waitingForInput)
        m_inputWarning->clear();
    m_questions->setText(m_sing.questionsText());
    m_mark->setText(m_sing.markText());
    m_sung->setEnabled(false);
    m_target->setEnabled(false);
    m_voice->setEnabled(false);
    m_voiceOnTarget->setEnabled(false);
    m_reference->setEnabled(true);
    replayReference();
}

void SingWindow::replayReference()
{
    // The drone holds its own reference.
    if (m_droneOn || m_sing.question().referenceHz <= 0)
        return;
    stopListening();
    m_status->setText(QStringLiteral("Écoutez la note de référence…"));
    m_status->repaint();
    m_sing.playReference(kReferenceMs);
    if (m_sing.referenceSilent()) {
        m_sing.stopReference();
        m_status->setText(QString::fromUtf8(exercise::SingExercise::kSilentReferenceText));
    } else if (m_sing.questionOpen())
        startListening();
    else
        m_status->clear();
}

void SingWindow::replaySung()
{
    stopListening();
    m_sing.replaySung();
}

void SingWindow::replayTarget()
{
    stopListening();
    m_sing.replayTarget();
}

void SingWindow::replayVoice(bool onTarget)
{
    if (!m_voice->isEnabled())
        return;
    stopListening();
    m_status->setText(onTarget ? QStringLiteral("Votre voix, amenée sur la note juste…")
                               : QStringLiteral("Votre voix, telle que vous l'avez chantée…"));
    m_status->repaint();
    switch (m_sing.replayVoice(onTarget)) {
    case exercise::VoiceReplay::Played: m_status->setText(QStringLiteral("Note entendue.")); break;
    case exercise::VoiceReplay::NoTake: m_status->clear(); break;
    case exercise::VoiceReplay::NoOutput: m_status->setText(QString::fromUtf8(exercise::kNoVoiceOutputText)); break;
    }
}

void SingWindow::openScore()
{
    // The score sounds on the questions' channels and listens to the same input.
    if (m_droneOn)
        m_droneBox->setChecked(false);
    stopListening();
    if (m_openScore) {
        m_openScore();
        return;
    }
    if (!m_scoreWindow) {
        m_scoreWindow
            = showPartitionWindow(m_midi, m_env, listen::makeInput(m_scoreInputServer), m_sing.tuning(), this);
        fitOnScreen(*m_scoreWindow);
    }
    m_scoreWindow->show();
    m_scoreWindow->raise();
    m_scoreWindow->activateWindow();
}

void SingWindow::startListening()
{
    if (!m_listener) {
        m_sing.stopReference();
        listen::CaptureFailure none;
        none.state = listen::InputState::NoDevice;
        m_inputWarning->setText(exercise::CaptureFailureText(none));
        m_status->setText(QStringLiteral("Pas d'écoute possible."));
        return;
    }
    // The "Son" dialog may have chosen another input meanwhile (in this program or another).
    const QString remembered = loadInputName(m_configPath);
    if (remembered != m_inputName) {
        m_inputName = remembered;
        showInputName();
    }
    listen::ListenRequest request;
    request.source = m_inputName.toStdString();
    request.options = m_sing.listeningOptions(48000.0);
    // A reference held is heard from the start, for the detector to settle on it.
    request.settleSeconds = request.options.referenceHz > 0 ? 0.0 : kSettleSeconds;
    request.serial = ++m_serial;
    m_liveTrace.clear();
    if (m_live->isChecked())
        showLive();
    m_status->setText(m_waitingForInput ? QStringLiteral("En attente de l'entrée audio…")
                                        : QStringLiteral("À vous : chantez ou jouez la note."));
    m_listening = true;
    m_listener->listen(request);
}

void SingWindow::stopListening()
{
    if (m_listening && m_listener)
        m_listener->pause();
    m_listening = false;
    m_sing.stopReference();
    m_level->setValue(kMeterFloorDb);
    m_meterDbfs = -120.0;
}

void SingWindow::showLive()
{
    m_picture->setModel(
        exercise::LivePicture(m_liveTrace.points(), m_liveRateHz, m_sing.question(), m_sing.settings().octaveCounts));
}

void SingWindow::onHeard(const listen::Heard& heard)
{
    m_liveRateHz = heard.sampleRateHz;
    // The meter moves ten times a second, the loudest since: an eye reads no faster, and each
    // move repaints it.
    m_meterDbfs = std::max(m_meterDbfs, heard.level.rmsDbfs);
    if (!m_meterShown.isValid() || m_meterShown.elapsed() >= kMeterMs) {
        showMeter();
    } else if (!m_meterDue) {
        // What came meanwhile is shown when its turn comes, even if nothing follows it.
        m_meterDue = true;
        QTimer::singleShot(kMeterMs - m_meterShown.elapsed(), this, [this] {
            m_meterDue = false;
            if (m_listening)
                showMeter();
        });
    }
    if (heard.level.clipped)
        m_inputWarning->setText(QStringLiteral("Entrée saturée : baissez le niveau du micro ou éloignez-vous."));
    if (m_droneOn) {
        m_liveTrace.add(heard.trace, heard.sampleRateHz);
        showDroneReading();
        return;
    }
    if (m_live->isChecked()) {
        m_liveTrace.add(heard.trace, heard.sampleRateHz);
        showLive();
    }
}

void SingWindow::showMeter()
{
    if (m_meterDbfs > -120.0)
        m_level->setValue(std::clamp(static_cast<int>(std::lround(m_meterDbfs)), kMeterFloorDb, 0));
    m_meterDbfs = -120.0;
    m_meterShown.start();
}

void SingWindow::onDecided(const listen::Decided& decided)
{
    // Against the drone nothing is judged: the trace goes on.
    if (m_droneOn) {
        m_listener->goOn();
        return;
    }
    const listen::SteadyPitchResult& result = decided.result;
    const exercise::SingAnswer answer = m_sing.answer(result, decided.loudestDbfs, decided.take);
    if (answer.silentReference) {
        // Judged against a reference that could not sound, a note would be judged against nothing.
        stopListening();
        m_status->setText(answer.text);
        return;
    }
    if (!answer.judged) {
        // No verdict: the reason, and the window goes on listening for a note.
        const listen::Rejection why
            = exercise::HeardRejection(result, decided.loudestDbfs, m_sing.listeningOptions(48000.0).silenceDbfs);
        listen::SteadyPitchResult told = result;
        told.rejection = why;
        m_status->setText(answer.text + exercise::RejectionHint(told));
        m_listener->goOn();
        return;
    }
    stopListening();
    if (const exercise::SungTake* take = m_sing.takes().latest())
        m_picture->setModel(exercise::PictureOfTake(*take));
    m_verdict->setText(answer.text);
    m_status->setText(result.clipped ? QStringLiteral("Note entendue (entrée saturée).")
                                     : QStringLiteral("Note entendue."));
    // Saturation is said of the note that clipped, and only of it.
    if (!result.clipped && m_inputWarning->text().startsWith(QStringLiteral("Entrée saturée")))
        m_inputWarning->clear();
    m_mark->setText(m_sing.markText());
    m_average->setText(m_sing.averageText());
    m_sung->setEnabled(true);
    m_target->setEnabled(true);
    const bool voiced = m_sing.takes().latest() != nullptr;
    m_voice->setEnabled(voiced);
    m_voiceOnTarget->setEnabled(voiced);
}

void SingWindow::onInputLost(const listen::InputLost& lost)
{
    m_waitingForInput = true;
    m_inputWarning->setText(exercise::CaptureFailureText(lost.failure));
    m_status->setText(QStringLiteral("En attente de l'entrée audio…"));
    m_level->setValue(kMeterFloorDb);
    m_liveTrace.clear();
}

void SingWindow::onInputBack()
{
    m_waitingForInput = false;
    m_inputWarning->clear();
    m_status->setText(QStringLiteral("À vous : chantez ou jouez la note."));
}

exercise::DroneSettings SingWindow::droneSettings() const
{
    exercise::DroneSettings d;
    d.degree = m_droneTonic->currentIndex();
    d.octave = m_droneOctave->value();
    d.withFifth = m_droneFifth->isChecked();
    d.program = m_droneInstrument->currentIndex() + 1;
    return d;
}

void SingWindow::setDrone(bool on)
{
    if (on == m_droneOn)
        return;
    stopListening();
    m_droneOn = on;
    m_droneControls->setVisible(on);
    m_droneInterval->setVisible(on);
    m_droneInterval->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{m_verdict, m_mark, m_average, m_questions})
        w->setVisible(!on);
    m_picture->clearModel();
    if (on) {
        m_sung->setEnabled(false);
        m_target->setEnabled(false);
        m_voice->setEnabled(false);
        m_voiceOnTarget->setEnabled(false);
        m_reference->setEnabled(false);
        startDrone();
        return;
    }
    m_drone.stop();
    m_question->setText(QStringLiteral("Appuyez sur Entrée pour la question suivante."));
    m_status->clear();
}

void SingWindow::startDrone()
{
    stopListening();
    // The run's pitch standard and temperament, as the questions'.
    const exercise::Tuning tuning = m_sing.tuning();
    m_drone.start(droneSettings(), tuning);
    m_question->setText(QStringLiteral("Bourdon — référence : %1 (%2)")
                            .arg(exercise::NoteName(m_drone.tonicHz(), tuning.a4Hz()),
                                 exercise::WorldText(tuning.a4Tenths(), tuning.recordName(), QLocale::system())));
    m_status->setText(QStringLiteral("Chantez ou jouez contre le bourdon, aussi longtemps que vous voulez."));
    m_droneTuning = tuning;
    if (!m_listener)
        return;
    listen::ListenRequest request;
    request.source = loadInputName(m_configPath).toStdString();
    // The drone reaching the microphone is notched out, as a reference held is; with its fifth
    // (partials on every half of the tonic's) headphones are needed.
    if (!droneSettings().withFifth)
        request.options.referenceHz = m_drone.tonicHz();
    request.serial = ++m_serial;
    m_liveTrace.clear();
    m_listening = true;
    m_listener->listen(request);
}

void SingWindow::showDroneReading()
{
    // The readings of the last moments name the interval (their median: the tracker's single
    // readings scatter by a cent or two); the trace is drawn around that interval.
    std::vector<double> recent;
    const std::vector<listen::TracePoint>& trace = m_liveTrace.points();
    for (auto p = trace.rbegin(); p != trace.rend() && recent.size() < kDroneReadings; ++p) {
        if (p->hz > 0)
            recent.push_back(p->hz);
    }
    exercise::SingQuestion around;
    around.referenceHz = m_drone.tonicHz();
    around.targetHz = m_drone.tonicHz();
    if (!recent.empty()) {
        std::nth_element(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(recent.size() / 2), recent.end());
        const double heardHz = recent[recent.size() / 2];
        const exercise::NearestInterval n = exercise::NearestToTonic(m_drone.tonicHz(), heardHz, m_droneTuning);
        m_droneInterval->setText(n.text);
        around.intervalIndex = n.semitones;
        around.targetHz = m_drone.tonicHz() * std::exp2(n.temperedCents / 1200.0);
    }
    m_picture->setModel(exercise::LivePicture(trace, m_liveRateHz, around, false));
}

void SingWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: nextQuestion(); return;
    case Qt::Key_Space: replayReference(); return;
    case Qt::Key_V: replayVoice(false); return;
    case Qt::Key_J: replayVoice(true); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void SingWindow::closeEvent(QCloseEvent* event)
{
    if (m_droneOn)
        m_droneBox->setChecked(false);
    stopListening();
    if (m_listener)
        m_listener->close();
    QWidget::closeEvent(event);
}

int runSingWindow(TMidi& midi, const exercise::Env& env, const std::function<void(QWidget* window)>& windowChanged,
                  const std::string& audioDriver, const exercise::Tuning& tuning)
{
    const listen::InputServer server = listen::inputServerFor(audioDriver);
    SingWindow window(midi, env, listen::makeInput(server), listen::listInputs(server), exercise::preferencesPath());
    window.exercise().setTuning(tuning);
    window.setScoreInputServer(server);
    window.setAttribute(Qt::WA_QuitOnClose, true);
    fitOnScreen(window);
    return runAlone(window, windowChanged);
}

} // namespace ui
