// "Entraînement du jour": the practice session's window over the tuning exercise.
#include "ui/PracticeWindow.h"

#include "exercise/HistoryFile.h"
#include "exercise/Practice.h"
#include "exercise/Preferences.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/SoundSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

constexpr int kTimerIntervalMs = 800;

struct AdjustKey {
    const char* name;
    const char* text;
    QKeyCombination key;
    const char* tip;
};

// As in the main window: up and down by 1 Hz; with Shift by 5 Hz, with Ctrl by 25 Hz.
const std::array<AdjustKey, 6> kAdjustKeys = {{
    {"minus25", "−25 Hz", Qt::CTRL | Qt::Key_Down, "Ctrl+Bas"},
    {"minus5", "−5 Hz", Qt::SHIFT | Qt::Key_Down, "Maj+Bas"},
    {"minus1", "−1 Hz", QKeyCombination(Qt::Key_Down), "Bas"},
    {"plus1", "+1 Hz", QKeyCombination(Qt::Key_Up), "Haut"},
    {"plus5", "+5 Hz", Qt::SHIFT | Qt::Key_Up, "Maj+Haut"},
    {"plus25", "+25 Hz", Qt::CTRL | Qt::Key_Up, "Ctrl+Haut"},
}};

QString planText(const exercise::PracticePlan& plan)
{
    int again = 0;
    int fresh = 0;
    for (const exercise::PracticeItem& item : plan.items) {
        const auto found = std::find_if(plan.questions.begin(), plan.questions.end(),
                                        [&item](const exercise::PlannedQuestion& q) { return q.item == item; });
        if (found != plan.questions.end() && found->reason == exercise::PlannedQuestion::Reason::New)
            ++fresh;
        else
            ++again;
    }
    const int questions = static_cast<int>(plan.questions.size());
    const int minutes = std::max(1, static_cast<int>(std::lround(questions * plan.secondsPerAnswer / 60.0)));
    QString text = QStringLiteral("%1 questions, environ %2 min").arg(questions).arg(minutes);
    QStringList parts;
    if (again > 0)
        parts << (again == 1 ? QStringLiteral("1 exercice à revoir")
                             : QStringLiteral("%1 exercices à revoir").arg(again));
    if (fresh > 0)
        parts << (fresh == 1 ? QStringLiteral("1 nouveau") : QStringLiteral("%1 nouveaux").arg(fresh));
    if (!parts.isEmpty())
        text += QStringLiteral(" : ") + parts.join(QStringLiteral(", "));
    return text + u'.';
}

} // namespace

PracticeWindow::PracticeWindow(TMidi& midi, const exercise::Env& env, const QString& settingsPath, std::int32_t program,
                               QWidget* parent, const exercise::Tuning& tuning)
    : QWidget(parent, Qt::Window),
      m_env(env),
      m_settingsPath(settingsPath),
      m_now(env.localNow()),
      m_exercise(m_state, *this, midi, m_env)
{
    setObjectName(QStringLiteral("PracticeWindow"));
    setWindowTitle(QStringLiteral("Sonavire — Entraînement du jour"));
    resize(640, 480);

    m_goal = exercise::loadPracticeGoal(m_settingsPath);
    m_state.Program = program;
    m_state.World = tuning;
    // An empty session until the record is read: nothing to ask yet.
    m_session = std::make_unique<exercise::PracticeSession>(exercise::PracticeRecord(), exercise::PracticePlan(),
                                                            m_now.date(), 1u);

    auto* layout = new QVBoxLayout(this);
    auto* title = addLabel("title");
    title->setText(QStringLiteral("Entraînement du jour"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);
    m_error = addLabel("error");
    m_error->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    m_planText = addLabel("plan");
    m_planText->setText(QStringLiteral("Lecture de l'historique des réponses…"));
    layout->addWidget(m_planText);
    m_position = addLabel("position");
    layout->addWidget(m_position);
    m_item = addLabel("item");
    QFont itemFont = m_item->font();
    itemFont.setPointSizeF(itemFont.pointSizeF() * 1.25);
    itemFont.setBold(true);
    m_item->setFont(itemFont);
    layout->addWidget(m_item);
    m_threshold = addLabel("threshold");
    layout->addWidget(m_threshold);
    m_instruction = addLabel("instruction");
    layout->addWidget(m_instruction);

    auto* adjustRow = new QHBoxLayout;
    for (std::size_t i = 0; i < kAdjustKeys.size(); ++i) {
        m_adjust[i] = addButton(kAdjustKeys[i].name, QString::fromUtf8(kAdjustKeys[i].text));
        addClickKey(*m_adjust[i], QKeySequence(kAdjustKeys[i].key));
        m_adjust[i]->setToolTip(QString::fromUtf8(kAdjustKeys[i].text) + QStringLiteral(" (")
                                + QString::fromUtf8(kAdjustKeys[i].tip) + u')');
        adjustRow->addWidget(m_adjust[i]);
    }
    connect(m_adjust[0], &QPushButton::clicked, this, [this] { m_exercise.Button21Click(); });
    connect(m_adjust[1], &QPushButton::clicked, this, [this] { m_exercise.Button22Click(); });
    connect(m_adjust[2], &QPushButton::clicked, this, [this] { m_exercise.Button23Click(); });
    connect(m_adjust[3], &QPushButton::clicked, this, [this] { m_exercise.Button24Click(); });
    connect(m_adjust[4], &QPushButton::clicked, this, [this] { m_exercise.Button25Click(); });
    connect(m_adjust[5], &QPushButton::clicked, this, [this] { m_exercise.Button26Click(); });
    layout->addLayout(adjustRow);

    m_verdict = addLabel("verdict");
    QFont verdictFont = m_verdict->font();
    verdictFont.setBold(true);
    m_verdict->setFont(verdictFont);
    layout->addWidget(m_verdict);
    m_outcome = addLabel("outcome");
    m_outcome->setWordWrap(true);
    layout->addWidget(m_outcome);
    m_mark = addLabel("mark");
    layout->addWidget(m_mark);

    auto* actions = new QHBoxLayout;
    m_next = addButton("next", QStringLiteral("Commencer"));
    m_next->setToolTip(QStringLiteral("Question suivante (Entrée)"));
    m_validate = addButton("validate", QStringLiteral("Valider"));
    m_validate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_validate->setToolTip(QStringLiteral("Valider la réponse (Entrée, Ctrl+Entrée)"));
    m_proposed = addButton("proposed", QStringLiteral("Solution proposée"));
    m_proposed->setShortcut(QKeySequence(Qt::Key_P));
    m_proposed->setToolTip(QStringLiteral("Rejouer votre réponse (P)"));
    m_exact = addButton("exact", QStringLiteral("Solution exacte"));
    m_exact->setShortcut(QKeySequence(Qt::Key_E));
    m_exact->setToolTip(QStringLiteral("Rejouer la réponse exacte (E)"));
    for (QPushButton* b : {m_next, m_validate, m_proposed, m_exact})
        actions->addWidget(b);
    layout->addLayout(actions);
    connect(m_next, &QPushButton::clicked, this, &PracticeWindow::next);
    connect(m_validate, &QPushButton::clicked, this, &PracticeWindow::validate);
    connect(m_proposed, &QPushButton::clicked, this, [this] { m_exercise.Button17Click(); });
    connect(m_exact, &QPushButton::clicked, this, [this] { m_exercise.Button18Click(); });

    layout->addStretch(1);
    m_daily = addLabel("daily");
    layout->addWidget(m_daily);
    // The goal is the user's own: changed here, kept for the next sessions.
    auto* goalRow = new QHBoxLayout;
    auto* goalLabel = new QLabel(QStringLiteral("Objectif du jour :"), this);
    auto* amount = new QSpinBox(this);
    amount->setObjectName(QStringLiteral("goalAmount"));
    amount->setRange(1, 500);
    amount->setValue(m_goal.amount);
    amount->setAccessibleName(QStringLiteral("Objectif du jour"));
    goalLabel->setBuddy(amount);
    auto* unit = new QComboBox(this);
    unit->setObjectName(QStringLiteral("goalUnit"));
    unit->addItems({QStringLiteral("minutes"), QStringLiteral("réponses")});
    unit->setCurrentIndex(m_goal.unit == exercise::PracticeGoal::Unit::Answers ? 1 : 0);
    unit->setAccessibleName(QStringLiteral("Unité de l'objectif"));
    auto* goalNote = addLabel("goalNote");
    goalRow->addWidget(goalLabel);
    goalRow->addWidget(amount);
    goalRow->addWidget(unit);
    goalRow->addWidget(goalNote, 1);
    layout->addLayout(goalRow);
    auto saveGoal = [this, amount, unit, goalNote] {
        m_goal.amount = amount->value();
        m_goal.unit
            = unit->currentIndex() == 1 ? exercise::PracticeGoal::Unit::Answers : exercise::PracticeGoal::Unit::Minutes;
        goalNote->setText(exercise::savePracticeGoal(m_goal, m_settingsPath)
                              ? QStringLiteral("Pour la prochaine séance.")
                              : QStringLiteral("Impossible d'enregistrer l'objectif dans %1.")
                                    .arg(QDir::toNativeSeparators(m_settingsPath)));
        showDaily();
    };
    connect(amount, &QSpinBox::valueChanged, this, saveGoal);
    connect(unit, &QComboBox::currentIndexChanged, this, saveGoal);

    auto* closeBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = closeBox->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    close->setToolTip(QStringLiteral("Fermer (Échap)"));
    connect(closeBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addWidget(closeBox);

    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerIntervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { m_exercise.Timer1Timer(); });

    // The exercise's own start: its settings and score, which each question then sets as it needs.
    m_exercise.FormCreate();
    for (QPushButton* b : m_adjust)
        b->hide();
    for (QPushButton* b : {m_validate, m_proposed, m_exact})
        b->hide();
    m_verdict->clear();
    m_next->hide();

    // The record may be large (or not a file at all): it is read away from the window's thread,
    // through the reader the progress window uses, and the session is planned once it is read.
    m_reader = QThread::create([this, path = env.historyPath] {
        m_digest = std::make_unique<exercise::PracticeDigest>(m_now);
        exercise::PracticeDigest& digest = *m_digest;
        m_read = exercise::HistoryFile::read(
            path, 0, &m_cancel, [&digest](const exercise::AnswerRow& row) { digest.add(row); }, m_now);
        digest.settle();
    });
    connect(m_reader, &QThread::finished, this, &PracticeWindow::showRead);
    m_reader->start();
}

PracticeWindow::~PracticeWindow()
{
    m_cancel = true;
    m_reader->wait();
    delete m_reader;
}

void PracticeWindow::showRead()
{
    const QDate today = m_now.date();
    exercise::PracticeDigest& digest = *m_digest;
    // This window plays listening questions in the run's tuning (its temperament's intervals or
    // just ones), with references from the low to the middle register; new items come in it.
    const exercise::Tuning& tuning = m_state.World;
    const exercise::PlanOptions options
        = exercise::DailySessionOptions({tuning.a4Tenths(), tuning.recordName()}, m_goal);
    exercise::PracticePlan plan = exercise::PlanSession(digest.record, digest.pace.secondsPerAnswer(), today, options);
    m_session = std::make_unique<exercise::PracticeSession>(std::move(digest.record), std::move(plan), today,
                                                            m_env.timeOfDayMsUtc ? m_env.timeOfDayMsUtc() : 1u);
    m_dailyTally = std::make_unique<exercise::DailyTally>(digest.daily);
    m_digest.reset();
    m_sink = std::make_shared<exercise::PracticeSink>(m_env.answers, *m_session);
    m_env.answers = m_sink;

    QStringList errors;
    if (!m_read.error.isEmpty())
        errors << m_read.error + QStringLiteral(" La séance part de zéro.");
    errors << exercise::SkippedLinesText(m_read.unreadable, m_read.impossible);
    m_error->setText(errors.join(u'\n'));
    m_error->setVisible(!errors.isEmpty());
    m_planText->setText(planText(m_session->plan()));
    if (m_session->finished()) {
        m_position->setText(QStringLiteral("Rien à travailler pour l'instant."));
    } else {
        m_position->setText(QStringLiteral("Entrée pour commencer."));
        m_next->show();
        m_next->setFocus();
    }
    m_loaded = true;
    showDaily();
    emit loaded();
}

QLabel* PracticeWindow::addLabel(const char* name)
{
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* PracticeWindow::addButton(const char* name, const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

void PracticeWindow::showQuestion()
{
    const exercise::PlannedQuestion* question = m_session->current();
    if (!question)
        return;
    m_position->setText(QStringLiteral("Question %1 sur %2").arg(m_session->position() + 1).arg(m_session->size()));
    QString label = exercise::ItemLabel(question->item);
    label[0] = label[0].toUpper();
    if (question->reason == exercise::PlannedQuestion::Reason::New)
        label += QStringLiteral(" (nouveau)");
    m_item->setText(label);
    const exercise::Staircase staircase = m_session->currentStaircase();
    m_threshold->setText(
        QStringLiteral("Juste à %1 près ; la note aiguë part à %2 de la cible, au-dessus ou au-dessous.")
            .arg(exercise::CentsText(staircase.thresholdCents()), exercise::CentsText(staircase.startCents())));
}

void PracticeWindow::showDaily()
{
    if (m_dailyTally)
        m_daily->setText(exercise::DailyText(m_dailyTally->figures(m_goal), m_goal));
}

void PracticeWindow::next()
{
    if (!m_loaded || m_state.QuestionOpen)
        return;
    if (m_session->finished()) {
        close();
        return;
    }
    m_outcome->clear();
    showQuestion();
    if (!m_session->start(m_exercise))
        return;
    m_next->hide();
    m_validate->setFocus();
}

void PracticeWindow::validate()
{
    if (!m_state.QuestionOpen)
        return;
    if (m_session->untouched(m_state)) {
        abandon();
        return;
    }
    m_exercise.Button16Click();
    const std::optional<exercise::PracticeOutcome> outcome = m_sink->takeOutcome();
    if (outcome) {
        m_dailyTally->add(m_session->rows().back());
        const QString deviation = exercise::CentsText(std::fabs(outcome->deviationCents));
        const QString threshold = exercise::CentsText(outcome->thresholdCents);
        QString text = outcome->right ? QStringLiteral("Réussi : %1 d'écart, seuil %2.").arg(deviation, threshold)
                                      : QStringLiteral("Manqué : %1 d'écart, seuil %2.").arg(deviation, threshold);
        if (outcome->nextThresholdCents < outcome->thresholdCents)
            text += QStringLiteral(" Prochain seuil pour cet exercice : %1.")
                        .arg(exercise::CentsText(outcome->nextThresholdCents));
        else if (outcome->nextThresholdCents > outcome->thresholdCents)
            text += QStringLiteral(" Seuil élargi à %1.").arg(exercise::CentsText(outcome->nextThresholdCents));
        m_outcome->setText(text);
    } else if (!m_sink->error().isEmpty()) {
        m_outcome->setText(QStringLiteral("Réponse non enregistrée : %1").arg(m_sink->error()));
    }
    showDaily();
    afterQuestion();
}

// Validated without the note moved: nothing was answered. The notes stop, nothing is marked or
// recorded, and the next question comes.
void PracticeWindow::abandon()
{
    dropQuestion();
    const QString said = QStringLiteral(
        "Question passée : la note n'a pas bougé, il n'y avait rien à juger. Pas de note, seuil inchangé, rien "
        "d'enregistré.");
    if (m_session->finished()) {
        afterQuestion();
    } else {
        next();
    }
    m_outcome->setText(said);
}

// The open question given up: its notes stop, both bends are centred, nothing is marked or
// recorded, and neither the window nor the session holds it open any more.
void PracticeWindow::dropQuestion()
{
    m_timer->stop();
    m_exercise.Quit(false);
    m_state.QuestionOpen = false;
    for (QPushButton* b : m_adjust)
        b->hide();
    for (QPushButton* b : {m_validate, m_proposed, m_exact})
        b->hide();
    m_instruction->clear();
    m_verdict->clear();
    m_mark->clear();
    if (m_session)
        m_session->abandon();
}

void PracticeWindow::afterQuestion()
{
    if (m_session->finished()) {
        int right = 0;
        for (const exercise::PracticeOutcome& o : m_session->outcomes())
            right += o.right ? 1 : 0;
        QString text = QStringLiteral("Séance terminée : %1 réussie(s) sur %2.")
                           .arg(right)
                           .arg(static_cast<int>(m_session->outcomes().size()));
        if (m_session->abandoned() > 0)
            text += m_session->abandoned() == 1 ? QStringLiteral(" 1 question passée.")
                                                : QStringLiteral(" %1 questions passées.").arg(m_session->abandoned());
        m_position->setText(text);
        m_next->setText(QStringLiteral("Terminer"));
    } else {
        m_next->setText(QStringLiteral("Question suivante"));
    }
    m_next->show();
    m_next->setFocus();
}

void PracticeWindow::setText(exercise::Text label, const QString& text)
{
    switch (label) {
    case exercise::Text::Label1: m_instruction->setText(text); break;
    case exercise::Text::Label9: m_verdict->setText(text); break;
    // The mark line once there is a mark: its bare caption ("Note:" and no figure) says nothing here.
    case exercise::Text::Label7:
        m_mark->setText(text.contains(QRegularExpression(QStringLiteral("[0-9]"))) ? text : QString());
        break;
    case exercise::Text::Label3:
    case exercise::Text::Label8: break;
    }
}

void PracticeWindow::setVisible(exercise::Control control, bool visible)
{
    QWidget* target = nullptr;
    switch (control) {
    case exercise::Control::Label1: target = m_instruction; break;
    case exercise::Control::Label9: target = m_verdict; break;
    case exercise::Control::BitBtn6: break;
    case exercise::Control::Button16: target = m_validate; break;
    case exercise::Control::Button17: target = m_proposed; break;
    case exercise::Control::Button18: target = m_exact; break;
    case exercise::Control::Button21: target = m_adjust[0]; break;
    case exercise::Control::Button22: target = m_adjust[1]; break;
    case exercise::Control::Button23: target = m_adjust[2]; break;
    case exercise::Control::Button24: target = m_adjust[3]; break;
    case exercise::Control::Button25: target = m_adjust[4]; break;
    case exercise::Control::Button26: target = m_adjust[5]; break;
    }
    if (target)
        target->setVisible(visible);
}

void PracticeWindow::startTimer() { m_timer->start(); }

void PracticeWindow::stopTimer() { m_timer->stop(); }

void PracticeWindow::pumpEvents() { QCoreApplication::processEvents(); }

void PracticeWindow::showError(const QString& text) { QMessageBox::critical(this, QStringLiteral("Sonavire"), text); }

void PracticeWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Return validates an open question and otherwise starts the next one, wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_state.QuestionOpen)
            validate();
        else if (m_next->isVisible())
            next();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PracticeWindow::closeEvent(QCloseEvent* event)
{
    // A question left open is dropped, not recorded.
    dropQuestion();
    QWidget::closeEvent(event);
}

int runPracticeWindow(TMidi& midi, const exercise::Env& env, const exercise::Tuning& tuning,
                      const std::function<void(QWidget* window)>& windowChanged)
{
    PracticeWindow window(midi, env, exercise::preferencesPath(), 1, nullptr, tuning);
    fitOnScreen(window);
    return runAlone(window, windowChanged);
}

} // namespace ui
