// The window "Sonavire — Chanter ou jouer": maps its controls and keys to the singing exercise and the audio input.
#include "ui/SingWindow.h"

#include "ui/Desktop.h"
#include "ui/SoundSettings.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Preferences.h"
#include "listen/Inputs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

constexpr int kPollMs = 10;
constexpr int kSoundWatchMs = 250;
constexpr int kReferenceMs = 1000;
// The reference's release and the room's echo die away before the user's note is listened for.
constexpr double kSettleSeconds = 0.25;
constexpr int kMeterFloorDb = -60;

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
                       std::vector<listen::InputSource> sources, const QString& configPath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_sing(midi, env),
      m_input(std::move(input)),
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
    m_needle = addLabel(this, "Needle");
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
    m_sung->setEnabled(false);
    m_target->setEnabled(false);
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
    auto* closeBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeBox->button(QDialogButtonBox::Close)->setFocusPolicy(Qt::NoFocus);
    closeBox->button(QDialogButtonBox::Close)->setToolTip(QStringLiteral("Fermer (Échap)"));
    connect(closeBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    // Long question titles and messages wrap: the window keeps its width from one question to the next.
    for (QLabel* label : {m_question, m_status, m_verdict})
        label->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(m_status);
    auto* meter = new QHBoxLayout;
    meter->addWidget(m_level, 1);
    meter->addWidget(m_needle);
    layout->addLayout(meter);
    layout->addWidget(m_inputWarning);
    layout->addWidget(m_verdict);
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
    layout->addLayout(buttons);
    layout->addWidget(m_just);
    layout->addWidget(m_octave);
    layout->addWidget(m_live);
    layout->addWidget(m_held);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(m_inputLabel, 1);
    inputRow->addWidget(openSound);
    layout->addLayout(inputRow);
    layout->addWidget(headphones);
    layout->addWidget(closeBox);
    resize(560, 460);

    connect(m_next, &QPushButton::clicked, this, &SingWindow::nextQuestion);
    connect(m_reference, &QPushButton::clicked, this, &SingWindow::replayReference);
    connect(m_sung, &QPushButton::clicked, this, &SingWindow::replaySung);
    connect(m_target, &QPushButton::clicked, this, &SingWindow::replayTarget);
    connect(m_just, &QCheckBox::toggled, this, [this](bool on) { m_sing.settings().justTargets = on; });
    connect(m_octave, &QCheckBox::toggled, this, [this](bool on) { m_sing.settings().octaveCounts = on; });
    connect(m_live, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            m_needle->clear();
    });
    connect(m_held, &QCheckBox::toggled, this, &SingWindow::holdReference);
    m_soundWatch.setInterval(kSoundWatchMs);
    connect(&m_soundWatch, &QTimer::timeout, this, [this] {
        if (!m_sing.soundAudible()) {
            m_soundLost = true;
        } else if (m_soundLost) {
            m_soundWatch.stop();
            m_inputWarning->setText(QStringLiteral("Le serveur de son est de retour : l'écoute reprend avec la "
                                                   "référence (Espace) ou la question suivante (Entrée)."));
        }
    });
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SingWindow::pollInput);
    m_block.resize(8192);
}

SingWindow::~SingWindow()
{
    stopListening();
    if (m_input)
        m_input->stop();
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
    if (m_input)
        m_input->stop();
    m_input = std::move(input);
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
    if (m_listening)
        replayReference();
}

bool SingWindow::ensureInput()
{
    if (!m_input)
        return false;
    // The "Son" dialog may have chosen another input meanwhile (in this program or another).
    const QString remembered = loadInputName(m_configPath);
    if (remembered != m_inputName) {
        m_inputName = remembered;
        m_input->stop();
        showInputName();
    }
    if (m_input->state() == listen::InputState::Running)
        return true;
    if (m_input->start(m_inputName.toStdString())) {
        m_soundWatch.stop();
        m_inputWarning->clear();
        return true;
    }
    showInputFailure();
    return false;
}

void SingWindow::showInputFailure()
{
    m_inputWarning->setText(
        QString::fromStdString(m_input ? m_input->error() : listen::stateText(listen::InputState::NoDevice)));
}

void SingWindow::nextQuestion()
{
    stopListening();
    const exercise::SingQuestion& q = m_sing.nextQuestion();
    const QString interval = exercise::IntervalName(14, q.intervalIndex);
    m_question->setText(QStringLiteral("Chantez ou jouez : %1 au-dessus de la référence (%2)")
                            .arg(interval, q.justTarget ? QStringLiteral("juste") : QStringLiteral("tempéré")));
    m_verdict->clear();
    m_needle->clear();
    m_questions->setText(m_sing.questionsText());
    m_mark->setText(m_sing.markText());
    m_sung->setEnabled(false);
    m_target->setEnabled(false);
    m_reference->setEnabled(true);
    replayReference();
}

void SingWindow::replayReference()
{
    if (m_sing.question().referenceHz <= 0)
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

void SingWindow::startListening()
{
    if (!ensureInput()) {
        m_sing.stopReference();
        m_status->setText(QStringLiteral("Pas d'écoute possible."));
        return;
    }
    m_input->discard();
    const listen::SteadyPitchOptions options = m_sing.listeningOptions(m_input->sampleRateHz());
    // A reference held is heard from the start, for the detector to settle on it.
    if (!m_detector || m_detector->options().sampleRateHz != options.sampleRateHz || options.referenceHz > 0
        || m_detector->options().referenceHz > 0)
        m_detector = std::make_unique<listen::SteadyPitchDetector>(options);
    m_detector->reset();
    m_settleFrames = options.referenceHz > 0 ? 0 : static_cast<std::size_t>(kSettleSeconds * options.sampleRateHz);
    m_status->setText(QStringLiteral("À vous : chantez ou jouez la note."));
    m_listening = true;
    m_poll.start();
}

void SingWindow::stopListening()
{
    m_poll.stop();
    m_listening = false;
    m_sing.stopReference();
    m_level->setValue(kMeterFloorDb);
}

void SingWindow::pollInput()
{
    if (!m_listening || !m_input || !m_detector)
        return;
    if (m_input->state() != listen::InputState::Running) {
        stopListening();
        showInputFailure();
        m_status->setText(QStringLiteral("Écoute interrompue."));
        if (m_input->state() == listen::InputState::ServerGone) {
            m_soundLost = !m_sing.soundAudible();
            m_soundWatch.start();
        }
        return;
    }
    bool decided = false;
    bool clipped = false;
    double loudest = -120.0;
    for (;;) {
        std::size_t count = m_input->read(m_block);
        if (count == 0)
            break;
        std::span<const float> part(m_block.data(), count);
        if (m_settleFrames > 0) {
            const std::size_t dropped = std::min(m_settleFrames, count);
            m_settleFrames -= dropped;
            part = part.subspan(dropped);
        }
        if (part.empty())
            continue;
        decided = m_detector->feed(part);
        const listen::Level level = m_detector->level();
        loudest = std::max(loudest, level.rmsDbfs);
        clipped = clipped || level.clipped;
        if (decided)
            break;
    }
    if (loudest > -120.0)
        m_level->setValue(std::clamp(static_cast<int>(std::lround(loudest)), kMeterFloorDb, 0));
    if (clipped)
        m_inputWarning->setText(QStringLiteral("Entrée saturée : baissez le niveau du micro ou éloignez-vous."));
    if (m_live->isChecked()) {
        if (const auto hz = m_detector->livePitchHz()) {
            const exercise::SungVerdict v
                = exercise::JudgeSung(m_sing.question().targetHz, *hz, m_sing.settings().octaveCounts);
            m_needle->setText(QStringLiteral("%1%2 c")
                                  .arg(v.deviationCents >= 0 ? "+" : "−")
                                  .arg(std::lround(std::fabs(v.deviationCents))));
        }
    }
    if (!decided)
        return;

    const listen::SteadyPitchResult result = m_detector->result();
    const exercise::SingAnswer answer = m_sing.answer(result);
    if (answer.silentReference) {
        stopListening();
        m_status->setText(answer.text);
        return;
    }
    if (!answer.judged) {
        // No verdict: the reason, and the window goes on listening for a note.
        m_status->setText(answer.text + exercise::RejectionHint(result));
        m_detector->reset();
        return;
    }
    stopListening();
    m_verdict->setText(answer.text);
    m_status->setText(result.clipped ? QStringLiteral("Note entendue (entrée saturée).")
                                     : QStringLiteral("Note entendue."));
    m_mark->setText(m_sing.markText());
    m_average->setText(m_sing.averageText());
    m_sung->setEnabled(true);
    m_target->setEnabled(true);
}

void SingWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: nextQuestion(); return;
    case Qt::Key_Space: replayReference(); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void SingWindow::closeEvent(QCloseEvent* event)
{
    stopListening();
    if (m_input)
        m_input->stop();
    QWidget::closeEvent(event);
}

int runSingWindow(TMidi& midi, const exercise::Env& env, const std::function<void(QWidget* window)>& windowChanged,
                  const std::string& audioDriver, const exercise::Tuning& tuning)
{
    const listen::InputServer server = listen::inputServerFor(audioDriver);
    SingWindow window(midi, env, listen::makeInput(server), listen::listInputs(server), exercise::preferencesPath());
    window.exercise().setTuning(tuning);
    window.setAttribute(Qt::WA_QuitOnClose, true);
    fitOnScreen(window);
    return runAlone(window, windowChanged);
}

} // namespace ui
