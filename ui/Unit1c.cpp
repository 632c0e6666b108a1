// TForm1: the main window, its settings menu and instrument list, wired to the tuning exercise.
#include "ui/Unit1c.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Preferences.h"
#include "listen/Inputs.h"
#include "sound/choice/OutputSwitch.h"
#include "sound/choice/SoundChoices.h"
#include "sound/report/Diagnostics.h"
#include "sound/report/Words.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Instruments.h"
#include "ui/PartitionWindow.h"
#include "ui/Pictures.h"
#include "ui/PracticeWindow.h"
#include "ui/ProgressWindow.h"
#include "ui/SingWindow.h"
#include "ui/SoundSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>

#include <cstdlib>

namespace ui {

namespace {

const QColor kWindowColour(64, 0, 128);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);

constexpr int kTimerIntervalMs = 800;
constexpr int kArrowLeft = 174;

QFont pixelFont(const char* family, int pixelSize, bool bold)
{
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Comic Neue stands in for Comic Sans MS, Liberation Sans for MS Sans Serif.
QFont windowFont() { return pixelFont("Comic Neue", 11, false); }
QFont buttonFont() { return pixelFont("Comic Neue", 12, true); }
QFont labelFont() { return pixelFont("Liberation Sans", 11, true); }

struct QuestionButton {
    const char* name;
    QRect geometry;
    const char* text;  ///< nullptr: the interval's name
};

// Button1 (the unison) at the bottom, the octave at the top, 24 pixels apart.
const std::array<QuestionButton, 15> kQuestionButtons = {{
    {"Button1", {213, 328, 200, 25}, nullptr},
    {"Button2", {213, 304, 200, 25}, nullptr},
    {"Button3", {213, 280, 200, 25}, nullptr},
    {"Button4", {213, 256, 200, 25}, nullptr},
    {"Button5", {213, 232, 200, 25}, nullptr},
    {"Button6", {213, 208, 200, 25}, nullptr},
    {"Button7", {213, 184, 200, 25}, nullptr},
    {"Button8", {213, 160, 200, 25}, nullptr},
    {"Button9", {213, 136, 200, 25}, nullptr},
    {"Button10", {213, 112, 200, 25}, nullptr},
    {"Button11", {213, 88, 200, 25}, nullptr},
    {"Button12", {213, 64, 200, 25}, nullptr},
    {"Button13", {213, 40, 200, 25}, nullptr},
    {"Button14", {214, 12, 199, 25}, "Intervalle au hasard"},
    {"Button15", {213, 357, 200, 25}, "Recherche du LA 440"},
}};

struct AdjustButton {
    const char* name;
    int top;
    const char* text;
    const char* step;  ///< what the button does, for screen readers and its tooltip
    QKeyCombination key;
    const char* keyText;  ///< the key as the tooltip names it
};

// Up and down move the upper note by 1 Hz; with Shift by 5 Hz, with Ctrl by 25 Hz.
const std::array<AdjustButton, 6> kAdjustButtons = {{
    {"Button21", 274, "---", "−25 Hz", Qt::CTRL | Qt::Key_Down, "Ctrl+Bas"},
    {"Button22", 247, "--", "−5 Hz", Qt::SHIFT | Qt::Key_Down, "Maj+Bas"},
    {"Button23", 220, "-", "−1 Hz", QKeyCombination(Qt::Key_Down), "Bas"},
    {"Button24", 192, "+", "+1 Hz", QKeyCombination(Qt::Key_Up), "Haut"},
    {"Button25", 165, "++", "+5 Hz", Qt::SHIFT | Qt::Key_Up, "Maj+Haut"},
    {"Button26", 138, "+++", "+25 Hz", Qt::CTRL | Qt::Key_Up, "Ctrl+Haut"},
}};

// The windows the settings menu's last entry leads to, in its order, each with its key. One more
// window is one more row.
struct WindowEntry {
    const char* name;
    const char* text;
    QKeyCombination key;
    void (TForm1::*open)();
    const char* tip;
};

const WindowEntry kWindowEntries[] = {
    {"OpenSing", "Chanter ou jouer…", Qt::CTRL | Qt::Key_M, &TForm1::showSing,
     "Chanter ou jouer l'intervalle au micro, jugé au cent près"},
    {"OpenPractice", "Entraînement du jour…", Qt::CTRL | Qt::Key_J, &TForm1::showPractice,
     "Une séance de quelques minutes choisie d'après vos réponses"},
    {"OpenTuning", "Accord…", Qt::CTRL | Qt::Key_T, &TForm1::openTuningSettings,
     "Le diapason (LA) et le tempérament des questions"},
    {"OpenScore", "Partition…", Qt::CTRL | Qt::Key_R, &TForm1::showScore,
     "Chanter sa partie d'une partition, chaque note jugée à sa place dans l'harmonie"},
    {"OpenProgress", "Progrès…", Qt::CTRL | Qt::Key_P, &TForm1::showProgress,
     "Vos notes et vos écarts au fil du temps"},
    {"OpenSound", "Son…", Qt::CTRL | Qt::Key_S, &TForm1::openSoundSettings,
     "La sortie MIDI, la banque de sons, le pilote audio et l'entrée du micro"},
};

// How a greyed question button or menu entry is enabled.
const char* const kHowToEnable
    = "Désactivé : cochez « Tous les exercices » (Paramètres, Fenêtres et réglages, ou la boîte « Son », Ctrl+S)";

} // namespace

TForm1::TForm1(TMidi& midi, const exercise::Env& env, bool allExercises, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_env(env),
      m_midi(midi),
      m_exercise(m_state, *this, midi, env)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sonavire"));
    setFixedSize(640, 480);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(windowFont());
    new WindowDrag(*this);

    // Created in stacking order, bottom first: the frame around everything, then the controls
    // in the order of the design.
    m_bevel3 = new Bevel(Bevel::Style::Sunken, this);
    m_bevel3->setObjectName(QStringLiteral("Bevel3"));
    m_bevel3->setGeometry(2, 2, 634, 474);

    m_label11 = addLabel("Label11", QStringLiteral("  Sonavire  "), {9, 116, 0, 13}, true, labelFont(), kWhite);
    m_label11->setOpaque(kRed);
    m_label2 = addLabel("Label2", QStringLiteral("Choisissez l'intervalle "), {17, 148, 127, 19}, false,
                        labelFont(), kYellow);
    m_label10 = addLabel("Label10", QStringLiteral("à accorder"), {31, 166, 94, 18}, false, labelFont(), kYellow);
    m_label10->setOpaque(kWindowColour);

    for (std::size_t i = 0; i < kQuestionButtons.size(); ++i) {
        const QuestionButton& b = kQuestionButtons[i];
        const char* text = b.text ? b.text : exercise::kIntervalNames[i];
        m_questionButtons[i] = addButton(b.name, QString::fromUtf8(text), b.geometry);
        m_questionButtons[i]->setFont(buttonFont());
        m_questionButtons[i]->setEnabled(i == 0 || allExercises);
    }

    m_bitBtn6 = new GlyphButton(QPixmap::fromImage(arrowPicture()), this);
    m_bitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    m_bitBtn6->setGeometry(kArrowLeft, 233, 38, 23);
    m_bitBtn6->setAccessibleName(QString::fromUtf8("Flèche de l'intervalle choisi"));
    m_bitBtn6->hide();

    m_label1 = addLabel("Label1", QStringLiteral("Réglez la note aigue"), {456, 57, 143, 16}, false, labelFont(),
                        kYellow);
    m_label1->hide();

    for (std::size_t i = kAdjustButtons.size(); i-- > 0;) {
        const AdjustButton& b = kAdjustButtons[i];
        m_adjustButtons[i] = addButton(b.name, QString::fromLatin1(b.text), {511, b.top, 40, 25});
        m_adjustButtons[i]->setFont(buttonFont());
        m_adjustButtons[i]->setAccessibleName(QString::fromUtf8(b.step));
        m_adjustButtons[i]->hide();
    }
    m_button16 = addButton("Button16", QStringLiteral("Validation-Abandon"), {452, 304, 158, 29});
    m_button17 = addButton("Button17", QStringLiteral("Solution proposée"), {452, 333, 158, 25});
    m_button18 = addButton("Button18", QStringLiteral("Solution exacte"), {452, 358, 158, 25});
    for (QPushButton* button : {m_button16, m_button17, m_button18}) {
        button->setFont(buttonFont());
        button->hide();
    }

    m_label9 = addLabel("Label9", QString(), {441, 408, 184, 20}, false, labelFont(), kYellow);
    // Under the verdict, only in a tuning other than A = 440 Hz in equal temperament: what the
    // answer was judged against, the pure and tempered sizes, the beats.
    m_tuningVerdict = addLabel("TuningVerdict", QString(), {245, 429, 305, 46}, false,
                               pixelFont("Liberation Sans", 10, false), kYellow);
    m_tuningVerdict->setWordWrap(true);
    m_tuningVerdict->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_tuningVerdict->hide();

    m_bevel2 = new Bevel(Bevel::Style::Raised, this);
    m_bevel2->setObjectName(QStringLiteral("Bevel2"));
    m_bevel2->setGeometry(68, 397, 171, 69);

    m_label3 = addLabel("Label3", QStringLiteral("Questions: "), {81, 404, 0, 13}, true, labelFont(), kYellow);
    m_label7 = addLabel("Label7", QStringLiteral("Note:    "), {81, 421, 0, 13}, true, labelFont(), kYellow);
    m_label8 = addLabel("Label8", QStringLiteral("Moyenne   :"), {81, 438, 0, 13}, true, labelFont(), kYellow);
    for (Label* label : {m_label3, m_label7, m_label8})
        label->setOpaque(kWindowColour);

    m_button27 = addButton("Button27", QStringLiteral("Paramètres"), {23, 343, 75, 23});
    m_button28 = addButton("Button28", QStringLiteral("Conseils"), {553, 443, 75, 25});

    m_bitBtn5 = new GlyphButton(QPixmap::fromImage(crossPicture()), this);
    m_bitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    m_bitBtn5->setGeometry(605, 11, 25, 25);
    m_bitBtn5->setAccessibleName(QStringLiteral("Quitter"));
    m_bitBtn5->setToolTip(QStringLiteral("Quitter"));

    QStringList instruments;
    for (const char* name : kInstrumentNames)
        instruments << QString::fromUtf8(name);
    m_comboBox1 = new InstrumentList(instruments, this);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->setGeometry(9, 8, 154, 278);
    m_comboBox1->setAccessibleName(QStringLiteral("Choix du timbre"));
    m_comboBox1->field()->setAccessibleName(QStringLiteral("Instrument"));
    m_comboBox1->list()->setAccessibleName(QStringLiteral("Liste des instruments"));
    m_comboBox1->hide();

    buildMenu(allExercises);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kTimerIntervalMs);
    m_timer1->setTimerType(Qt::PreciseTimer);

    connectHandlers();
    setTabOrder();
    addShortcuts();
    showHowToEnable(allExercises);
}

TForm1::~TForm1() = default;

QPushButton* TForm1::addButton(const char* name, const QString& text, const QRect& geometry)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

Label* TForm1::addLabel(const char* name, const QString& text, const QRect& geometry, bool autoSized,
                        const QFont& font, const QColor& colour)
{
    auto* label = new Label(autoSized ? Label::Sizing::Auto : Label::Sizing::Fixed, colour, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setGeometry(geometry);
    label->setCaption(text);
    return label;
}

QAction* TForm1::addEntry(const char* name, const QString& text, bool enabled)
{
    QAction* action = m_popupMenu1->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

void TForm1::buildMenu(bool allExercises)
{
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The hyphen rows are ordinary entries that only close the menu, not separators.
    const QString hyphens30(30, QLatin1Char('-'));
    connect(addEntry("Amb2oct", QStringLiteral("Ambitus 2 octaves"), true), &QAction::triggered, this,
            &TForm1::Amb2octClick);
    m_optionalEntries[0] = addEntry("amb3oct", QStringLiteral("Ambitus 3 octaves"), allExercises);
    connect(m_optionalEntries[0], &QAction::triggered, this, &TForm1::amb3octClick);
    addEntry("Facile4intervalles1", QString(31, QLatin1Char('-')), true);
    connect(addEntry("success", QStringLiteral("Notes successives"), true), &QAction::triggered, this,
            &TForm1::successClick);
    connect(addEntry("simult", QStringLiteral("Notes simultanées"), true), &QAction::triggered, this,
            &TForm1::simultClick);
    addEntry("N1", hyphens30, true);
    m_optionalEntries[1]
        = addEntry("noteshorssystmetempr1", QStringLiteral("Notes hors système tempéré"), allExercises);
    connect(m_optionalEntries[1], &QAction::triggered, this, &TForm1::noteshorssystmetempr1Click);
    connect(addEntry("notesdusystmetempr1", QStringLiteral("Notes du système tempéré"), true),
            &QAction::triggered, this, &TForm1::notesdusystmetempr1Click);
    m_optionalEntries[2] = addEntry("Intervallesharmoniques1", QStringLiteral("Intervalles harmoniques"), allExercises);
    connect(m_optionalEntries[2], &QAction::triggered, this, &TForm1::Intervallesharmoniques1Click);
    addEntry("N2", hyphens30, true);
    connect(addEntry("Barmezro1", QStringLiteral("Barème à zéro"), true), &QAction::triggered, this,
            &TForm1::Barmezro1Click);
    connect(addEntry("Choixdutimbre1", QStringLiteral("Choix du timbre"), true), &QAction::triggered, this,
            &TForm1::Choixdutimbre1Click);
    m_popupMenu1->setToolTipsVisible(true);

    // After the defined entries, one more that leads to every other window: a single entry, so
    // that the menu keeps fitting below its button.
    m_popupMenu1->addSeparator();
    m_windowsMenu = m_popupMenu1->addMenu(QStringLiteral("Fenêtres et réglages"));
    m_windowsMenu->setObjectName(QStringLiteral("WindowsMenu"));
    m_windowsMenu->menuAction()->setObjectName(QStringLiteral("WindowsEntry"));
    m_windowsMenu->setToolTipsVisible(true);
    for (const WindowEntry& entry : kWindowEntries) {
        QAction* action = m_windowsMenu->addAction(QString::fromUtf8(entry.text));
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setShortcut(QKeySequence(entry.key));
        action->setShortcutVisibleInContextMenu(true);
        action->setToolTip(QString::fromUtf8(entry.tip));
        // On the window too, so that its key works while the menu is closed.
        addAction(action);
        connect(action, &QAction::triggered, this, entry.open);
    }
    m_windowsMenu->addSeparator();
    m_allExercisesEntry = m_windowsMenu->addAction(QStringLiteral("Tous les exercices"));
    m_allExercisesEntry->setObjectName(QStringLiteral("AllExercisesEntry"));
    m_allExercisesEntry->setCheckable(true);
    m_allExercisesEntry->setChecked(allExercises);
    m_allExercisesEntry->setToolTip(QStringLiteral("Active les quatorze autres questions et trois entrées de ce menu ; "
                                                   "gardé pour les prochains démarrages"));
    connect(m_allExercisesEntry, &QAction::triggered, this, &TForm1::chooseAllExercises);
}

void TForm1::showHowToEnable(bool allExercises)
{
    const QString how = allExercises ? QString() : QString::fromUtf8(kHowToEnable);
    for (std::size_t i = 1; i < m_questionButtons.size(); ++i)
        m_questionButtons[i]->setToolTip(how);
    for (QAction* entry : m_optionalEntries)
        entry->setToolTip(allExercises ? entry->text() : how);
}

void TForm1::chooseAllExercises(bool allExercises)
{
    // The same preference as the "Son" dialog's, kept for the next runs and applied at once.
    exercise::Preferences preferences = exercise::loadPreferences(exercise::preferencesPath());
    preferences.allExercises = allExercises;
    setAllExercises(allExercises);
    if (!exercise::savePreferences(preferences, exercise::preferencesPath()))
        showError(QString::fromUtf8("« Tous les exercices » n'a pas pu être enregistré dans %1 : il vaut pour cette "
                                    "séance seulement.")
                      .arg(QDir::toNativeSeparators(exercise::preferencesPath())));
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click on the background opens the settings menu where the pointer is.
    m_popupMenu1->popup(event->globalPos());
}

void TForm1::connectHandlers()
{
    using Handler = void (TForm1::*)();
    const std::array<Handler, 15> questionHandlers = {
        &TForm1::Button1Click,  &TForm1::Button2Click,  &TForm1::Button3Click,  &TForm1::Button4Click,
        &TForm1::Button5Click,  &TForm1::Button6Click,  &TForm1::Button7Click,  &TForm1::Button8Click,
        &TForm1::Button9Click,  &TForm1::Button10Click, &TForm1::Button11Click, &TForm1::Button12Click,
        &TForm1::Button13Click, &TForm1::Button14Click, &TForm1::Button15Click,
    };
    for (std::size_t i = 0; i < questionHandlers.size(); ++i)
        connect(m_questionButtons[i], &QPushButton::clicked, this, questionHandlers[i]);

    const std::array<Handler, 6> adjustHandlers = {
        &TForm1::Button21Click, &TForm1::Button22Click, &TForm1::Button23Click,
        &TForm1::Button24Click, &TForm1::Button25Click, &TForm1::Button26Click,
    };
    for (std::size_t i = 0; i < adjustHandlers.size(); ++i)
        connect(m_adjustButtons[i], &QPushButton::clicked, this, adjustHandlers[i]);

    connect(m_button16, &QPushButton::clicked, this, &TForm1::Button16Click);
    connect(m_button17, &QPushButton::clicked, this, &TForm1::Button17Click);
    connect(m_button18, &QPushButton::clicked, this, &TForm1::Button18Click);
    connect(m_button27, &QPushButton::clicked, this, &TForm1::Button27Click);
    connect(m_button28, &QPushButton::clicked, this, &TForm1::Button28Click);
    connect(m_bitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    connect(m_comboBox1, &InstrumentList::changed, this, &TForm1::ComboBox1Change);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::setTabOrder()
{
    std::vector<QWidget*> order(m_questionButtons.begin(), m_questionButtons.begin() + 13);
    order.push_back(m_bitBtn5);
    order.push_back(m_questionButtons[13]);
    order.push_back(m_questionButtons[14]);
    order.push_back(m_button16);
    order.push_back(m_button17);
    order.push_back(m_button18);
    order.insert(order.end(), m_adjustButtons.begin(), m_adjustButtons.end());
    order.push_back(m_button27);
    order.push_back(static_cast<QWidget*>(m_comboBox1->field()));
    order.push_back(m_bitBtn6);
    order.push_back(m_button28);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::addShortcuts()
{
    // A button's own shortcut acts only while the button is shown and enabled, as a click does.
    for (std::size_t i = 0; i < kAdjustButtons.size(); ++i) {
        addClickKey(*m_adjustButtons[i], QKeySequence(kAdjustButtons[i].key));
        m_adjustButtons[i]->setToolTip(QString::fromUtf8(kAdjustButtons[i].step) + " ("
                                       + QString::fromUtf8(kAdjustButtons[i].keyText) + ")");
    }
    m_button16->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_button16->setToolTip(QString::fromUtf8(
        "Valider la réponse ou abandonner la question (Entrée ou Ctrl+Entrée, quel que soit le bouton cliqué)"));
    m_button17->setShortcut(QKeySequence(Qt::Key_P));
    m_button17->setToolTip(QString::fromUtf8("Rejouer votre réponse (P)"));
    m_button18->setShortcut(QKeySequence(Qt::Key_E));
    m_button18->setToolTip(QString::fromUtf8("Rejouer la réponse exacte (E)"));
}

void TForm1::openTuningSettings()
{
    const TuningSettings current = exercise::PreferencesOf(
        {m_state.World, m_state.FineSteps, m_state.Chord, m_state.BeatsPerSecond, m_state.BeatsWide});
    TuningDialog dialog(current, exercise::preferencesPath(), this);
    if (dialog.exec() == QDialog::Accepted)
        setTuning(dialog.chosenTuning());
}

void TForm1::setTuning(const TuningChoice& tuning)
{
    m_exercise.SetTuning(tuning.tuning);
    if (auto* sing = qobject_cast<SingWindow*>(m_singWindow.data()))
        sing->exercise().setTuning(tuning.tuning);
    m_exercise.SetFineSteps(tuning.fineSteps);
    m_exercise.SetChord(tuning.chord);
    m_exercise.SetBeats(tuning.beatsPerSecond, tuning.beatsWide);
    m_questionButtons[14]->setText(exercise::A4SearchCaption(tuning.tuning.a4Tenths(), m_env.locale));
    static const char* const fine[] = {"−10 c", "−2 c", "−0,5 c", "+0,5 c", "+2 c", "+10 c"};
    for (std::size_t i = 0; i < kAdjustButtons.size(); ++i) {
        const QString step = QString::fromUtf8(tuning.fineSteps ? fine[i] : kAdjustButtons[i].step);
        m_adjustButtons[i]->setAccessibleName(step);
        m_adjustButtons[i]->setToolTip(step + " (" + QString::fromUtf8(kAdjustButtons[i].keyText) + ")");
    }
}

void TForm1::showTuningVerdict(const QString& text)
{
    m_tuningVerdict->setCaption(text);
    m_tuningVerdict->setVisible(!text.isEmpty());
}

void TForm1::setAllExercises(bool allExercises)
{
    for (std::size_t i = 1; i < m_questionButtons.size(); ++i)
        m_questionButtons[i]->setEnabled(allExercises);
    for (QAction* entry : m_optionalEntries)
        entry->setEnabled(allExercises);
    m_allExercisesEntry->setChecked(allExercises);
    showHowToEnable(allExercises);
}

void TForm1::openSoundSettings()
{
    // A synthesizer that runs is asked, not a second one started beside it.
    std::optional<bool> synthPlays;
    if (m_output && m_output->kind() == sound::OutputKind::Synth)
        synthPlays = m_output->count() > 0;
    SoundDialog dialog(soundChoicesNow(synthPlays), exercise::preferencesPath(), this);
    dialog.setApply([this](const exercise::Preferences& preferences) { return applyPreferences(preferences); });
    dialog.exec();
}

listen::InputServer TForm1::singInputServer() const
{
    return listen::inputServerFor(m_output ? m_output->options().synth.audioDriver : std::string());
}

QString TForm1::applyPreferences(const exercise::Preferences& preferences)
{
    setAllExercises(preferences.allExercises);
    // The singing window listens from now on to the input saved, on the output's server.
    const auto updateSingInput = qScopeGuard([this] {
        if (auto* sing = qobject_cast<SingWindow*>(m_singWindow.data())) {
            const listen::InputServer server = singInputServer();
            sing->setInput(listen::makeInput(server), listen::listInputs(server));
        }
    });
    if (!m_output)
        return {};
    sound::OutputOptions options = m_output->options();
    options.midiOutput = preferences.midiOutput.toStdString();
    options.synth.soundfont = QFile::encodeName(preferences.soundfont).toStdString();
    options.synth.audioDriver = preferences.audioDriver.toStdString();
    options.saved = true;
    const sound::OutputOptions& now = m_output->options();
    const bool same = options.midiOutput == now.midiOutput && options.synth.soundfont == now.synth.soundfont
                      && options.synth.audioDriver == now.synth.audioDriver;
    // The same settings on an output that plays: nothing to change, and no note cut short.
    if (same && m_output->count() > 0)
        return {};
    const bool plays = m_exercise.changeOutput([&] { m_output->switchTo(options); }) && m_output->count() > 0;
    if (plays)
        return {};
    QStringList lines;
    for (const sound::Failure& cause : sound::noSoundCauses(options))
        lines << QString::fromStdString(sound::describe(cause));
    return lines.join(QLatin1Char('\n'));
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter reach the window when the focused control does not take them. During a
    // question they validate, whatever button a click left the focus on; otherwise a focused
    // button is clicked, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!qobject_cast<QLineEdit*>(focusWidget()) && m_button16->isVisible()) {
            m_button16->click();
            return;
        }
        if (clickFocusedButton(*this))
            return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::setText(exercise::Text label, const QString& text)
{
    Label* target = nullptr;
    switch (label) {
    case exercise::Text::Label1: target = m_label1; break;
    case exercise::Text::Label3: target = m_label3; break;
    case exercise::Text::Label7: target = m_label7; break;
    case exercise::Text::Label8: target = m_label8; break;
    case exercise::Text::Label9: target = m_label9; break;
    }
    // A label tells screen readers itself when its text changes: the verdict and the score
    // lines are announced without more.
    target->setCaption(text);
}

void TForm1::setVisible(exercise::Control control, bool visible)
{
    using exercise::Control;
    QWidget* widget = nullptr;
    switch (control) {
    case Control::Label1: widget = m_label1; break;
    case Control::Label9: widget = m_label9; break;
    case Control::BitBtn6: widget = m_bitBtn6; break;
    case Control::Button16: widget = m_button16; break;
    case Control::Button17: widget = m_button17; break;
    case Control::Button18: widget = m_button18; break;
    case Control::Button21: widget = m_adjustButtons[0]; break;
    case Control::Button22: widget = m_adjustButtons[1]; break;
    case Control::Button23: widget = m_adjustButtons[2]; break;
    case Control::Button24: widget = m_adjustButtons[3]; break;
    case Control::Button25: widget = m_adjustButtons[4]; break;
    case Control::Button26: widget = m_adjustButtons[5]; break;
    }
    widget->setVisible(visible);
}

void TForm1::setArrowTop(int top)
{
    m_bitBtn6->move(kArrowLeft, top);
    // Screen readers tell which question the arrow points at.
    for (QPushButton* button : m_questionButtons) {
        if (std::abs(button->y() - top) <= 1)  // the A-440 search points one pixel below its button
            m_bitBtn6->setAccessibleDescription(button->text());
    }
}

void TForm1::startTimer()
{
    m_timer1->start();
}

void TForm1::stopTimer()
{
    m_timer1->stop();
}

void TForm1::pumpEvents()
{
    QCoreApplication::processEvents();
}

void TForm1::drawWhileWaiting() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TForm1::showError(const QString& text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

void TForm1::FormCreate()
{
    setFixedHeight(480);
    setFixedWidth(640);
    m_exercise.FormCreate();
}

void TForm1::Button1Click() { m_exercise.StartQuestion(1); }
void TForm1::Button2Click() { m_exercise.StartQuestion(2); }
void TForm1::Button3Click() { m_exercise.StartQuestion(3); }
void TForm1::Button4Click() { m_exercise.StartQuestion(4); }
void TForm1::Button5Click() { m_exercise.StartQuestion(5); }
void TForm1::Button6Click() { m_exercise.StartQuestion(6); }
void TForm1::Button7Click() { m_exercise.StartQuestion(7); }
void TForm1::Button8Click() { m_exercise.StartQuestion(8); }
void TForm1::Button9Click() { m_exercise.StartQuestion(9); }
void TForm1::Button10Click() { m_exercise.StartQuestion(10); }
void TForm1::Button11Click() { m_exercise.StartQuestion(11); }
void TForm1::Button12Click() { m_exercise.StartQuestion(12); }
void TForm1::Button13Click() { m_exercise.StartQuestion(13); }
void TForm1::Button14Click() { m_exercise.StartQuestion(exercise::kRandomQuestion); }
void TForm1::Button15Click() { m_exercise.StartQuestion(exercise::kA440Question); }

void TForm1::Timer1Timer() { m_exercise.Timer1Timer(); }
void TForm1::Button21Click() { m_exercise.Button21Click(); }
void TForm1::Button22Click() { m_exercise.Button22Click(); }
void TForm1::Button23Click() { m_exercise.Button23Click(); }
void TForm1::Button24Click() { m_exercise.Button24Click(); }
void TForm1::Button25Click() { m_exercise.Button25Click(); }
void TForm1::Button26Click() { m_exercise.Button26Click(); }

void TForm1::Button16Click() { m_exercise.Button16Click(); }
void TForm1::Button17Click() { m_exercise.Button17Click(); }
void TForm1::Button18Click() { m_exercise.Button18Click(); }

void TForm1::Button27Click()
{
    // 16 pixels left of and 120 above the button's own corner, on the screen.
    const QPoint at(m_button27->x() + geometry().x() - 16, m_button27->y() + geometry().y() - 120);
    m_popupMenu1->popup(at);
}

void TForm1::Amb2octClick() { m_exercise.SetAmbitus(2); }
void TForm1::amb3octClick() { m_exercise.SetAmbitus(3); }
void TForm1::successClick() { m_exercise.SetSimultaneous(false); }
void TForm1::simultClick() { m_exercise.SetSimultaneous(true); }
void TForm1::noteshorssystmetempr1Click() { m_exercise.SetTemperedBase(false); }
void TForm1::notesdusystmetempr1Click() { m_exercise.SetTemperedBase(true); }
void TForm1::Intervallesharmoniques1Click() { m_exercise.SetHarmonicIntervals(); }
void TForm1::Barmezro1Click() { m_exercise.ResetScore(); }

void TForm1::Choixdutimbre1Click()
{
    m_comboBox1->show();
}

void TForm1::ComboBox1Change()
{
    // A typed text that names no entry has no program to send; the list stays open so that
    // the typing can go on.
    if (m_exercise.ChooseInstrument(m_comboBox1->currentIndex()))
        m_comboBox1->hide();
}

void TForm1::Button28Click()
{
    if (!m_adviceWindow)
        return;
    m_adviceWindow->show();
    hide();
}

void TForm1::BitBtn5Click()
{
    if (m_exercise.endSession(exercise::EndReason::QuitButton) == exercise::EndAction::Close)
        close();
}

void TForm1::commitSession() { m_exercise.endSession(exercise::EndReason::SessionEnding); }

void TForm1::showProgress()
{
    // A new window each time, so that it shows the answers recorded since the last one.
    if (m_progressWindow)
        m_progressWindow->close();
    auto* window = new ProgressWindow(m_env.historyPath, m_env.answers ? m_env.answers->error() : QString(), this,
                                      {m_state.World.a4Tenths(), m_state.World.recordName()});
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Its practice tab's button opens this window's practice, as Ctrl+J does.
    window->setOpenPractice([this] { return static_cast<QWidget*>(openPractice()); });
    m_progressWindow = window;
    fitOnScreen(*window);
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm1::showSing()
{
    if (!m_singWindow) {
        const listen::InputServer server = singInputServer();
        auto* window = new SingWindow(m_midi, m_env, listen::makeInput(server), listen::listInputs(server),
                                      exercise::preferencesPath(), this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Through this window, so that what "Son" saves applies to the running output too.
        window->setOpenSoundSettings([this] { openSoundSettings(); });
        // One score window, opened as the main window's entry opens it.
        window->setOpenScore([this] { showScore(); });
        fitOnScreen(*window);
        m_singWindow = window;
    }
    // One tuning for the run: the singing window's questions are drawn in the main window's.
    if (auto* sing = qobject_cast<SingWindow*>(m_singWindow.data()))
        sing->exercise().setTuning(m_state.World);
    m_singWindow->show();
    m_singWindow->raise();
    m_singWindow->activateWindow();
}

void TForm1::showScore()
{
    // The score's accompaniment plays on the question's channels: one at a time.
    if (m_state.QuestionOpen) {
        QMessageBox::information(this, QStringLiteral("Sonavire"),
                                 QStringLiteral("Validez d'abord la question en cours : la partition joue sur les "
                                                "mêmes notes."));
        return;
    }
    if (!m_scoreWindow) {
        m_scoreWindow = showPartitionWindow(m_midi, m_env, listen::makeInput(singInputServer()), m_state.World, this);
        fitOnScreen(*m_scoreWindow);
    }
    m_scoreWindow->show();
    m_scoreWindow->raise();
    m_scoreWindow->activateWindow();
}

void TForm1::showPractice() { openPractice(); }

PracticeWindow* TForm1::openPractice()
{
    // Both windows play on the same two channels: one question at a time.
    if (m_state.QuestionOpen) {
        QMessageBox::information(this, QStringLiteral("Sonavire"),
                                 QStringLiteral("Validez d'abord la question en cours : l'entraînement du jour "
                                                "joue sur les mêmes notes."));
        return nullptr;
    }
    auto* window = new PracticeWindow(m_midi, m_env, exercise::preferencesPath(), m_state.Program, this, m_state.World);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The main window waits while the practice runs.
    window->setWindowModality(Qt::ApplicationModal);
    fitOnScreen(*window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A close request of the window system (Alt+F4, the task bar, the end of the session, a
    // termination signal) takes the quit button's steps.
    if (m_exercise.endSession(exercise::EndReason::WindowClosed) == exercise::EndAction::StayOpen) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace ui
