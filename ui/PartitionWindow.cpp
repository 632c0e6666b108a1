// The window "Sonavire — Partition": maps its controls and keys to the partition exercise, the input and the
// synthesizer.
#include "ui/PartitionWindow.h"

#include "exercise/SingTexts.h"

#include "ui/Desktop.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>

namespace ui {

namespace {

// Each turn of this timer both reads the input and plays the accompaniment's due events, so an
// event can sound about this much late.
constexpr int kPollMs = 20;
constexpr int kFirstNoteMs = 1500;
// A cappella, the take ends this long after the last sound once a note was heard.
constexpr double kEndSilenceSeconds = 2.5;
// Counted in captured samples, in both ways of playing; it ends a cappella takes in which no voice
// is ever heard.
constexpr double kLongestTakeSeconds = 120.0;
// A cappella, what the microphone hears this long after the first note is left out: the note's
// release and the room's echo, at the first note's very pitch (TimGM6mb's choir falls 40 dB in
// some 0.35 s after its note-off, and the output's latency comes on top of that). Heard, it was
// judged as the singer's first note, or counted as one too many.
constexpr double kFirstNoteSettleSeconds = 0.5;
// Accompanied, the take goes on this long after the part's last note.
constexpr int kAfterPartMs = 800;
// Extra time on the clock, past the end of an accompanied part, before a take whose samples do not
// arrive is ended.
constexpr int kStalledInputMs = 3000;
// The verdict's colours: within the singing window's exact band, close, off.
constexpr double kGoodCents = 5.0;
// Both limits are inclusive and apply to the size of the deviation: 5.0 is still green, 15.0 still
// amber, anything beyond is red.
constexpr double kCloseCents = 15.0;

// Frequency to a fractional MIDI key: 440 Hz gives 69, 220 Hz gives 57. The frequency must be
// above zero, which the callers check because the trackers give 0 for silence.
double keyOf(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

} // namespace

// ---- PianoRoll ---------------------------------------------------------------------------

PianoRoll::PianoRoll(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PianoRoll"));
    setMinimumSize(640, 260);
    setAccessibleName(QStringLiteral("Partition en rouleau de piano"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Replaces the score shown and fits the beat and key ranges around both sets of notes. The verdict
// and the trace go too: the verdict is matched to the sung notes by index, and the trace was laid
// out for the former notes.
void PianoRoll::setNotes(std::vector<exercise::NoteTarget> sung, std::vector<exercise::ScoreNote> others)
{
    m_sung = std::move(sung);
    m_others = std::move(others);
    m_verdict.reset();
    m_trace.clear();
    // The ranges start inside out, so that the first note met sets all four limits.
    m_firstBeat = 1e9;
    m_lastBeat = -1e9;
    m_lowKey = 127;
    m_highKey = 0;
    for (const auto& t : m_sung) {
        m_firstBeat = std::min(m_firstBeat, t.note.startBeats);
        m_lastBeat = std::max(m_lastBeat, t.note.endBeats());
        m_lowKey = std::min(m_lowKey, t.note.key);
        m_highKey = std::max(m_highKey, t.note.key);
    }
    for (const auto& n : m_others) {
        m_firstBeat = std::min(m_firstBeat, n.startBeats);
        m_lastBeat = std::max(m_lastBeat, n.endBeats());
        m_lowKey = std::min(m_lowKey, n.key);
        m_highKey = std::max(m_highKey, n.key);
    }
    // With nothing to sing the view takes a fixed range, four beats from key 60 to 72, even if the
    // other parts have notes.
    if (m_sung.empty()) {
        m_firstBeat = 0;
        m_lastBeat = 4;
        m_lowKey = 60;
        m_highKey = 72;
    }
    // Three spare rows on either side keep the outermost notes off the edges and leave room for a
    // pitch sung a little outside the part.
    m_lowKey -= 3;
    m_highKey += 3;
    update();
}

void PianoRoll::setTrace(std::vector<Trace> trace)
{
    m_trace = std::move(trace);
    update();
}

void PianoRoll::setVerdict(std::optional<exercise::PhraseVerdict> verdict)
{
    m_verdict = std::move(verdict);
    update();
}

// The left 40 pixels hold the names of the C keys, the right 10 are margin. At 640 pixels wide
// with beats 0 to 4, beat 2 falls at 40 + 0.5 * 590 = 335. The lower bound on the divisor covers a
// range of zero length.
double PianoRoll::xOf(double beats) const
{
    const double margin = 40;
    return margin + (beats - m_firstBeat) / std::max(1e-9, m_lastBeat - m_firstBeat) * (width() - margin - 10);
}

// Takes fractional keys, so that a sung pitch can lie between two rows. At 260 pixels high with
// keys 57 to 75, key 75 is at 10, key 66 at 130 and key 57 at 250.
double PianoRoll::yOf(double key) const
{
    return 10 + (m_highKey - key) / std::max(1, m_highKey - m_lowKey) * (height() - 20);
}

// The row height is the distance yOf puts between neighbouring keys, so the rows touch without
// overlapping. One pixel is taken off at either end to keep repeated notes apart.
QRectF PianoRoll::noteRect(const exercise::ScoreNote& note) const
{
    const double rowHeight = (height() - 20.0) / std::max(1, m_highKey - m_lowKey);
    return {QPointF(xOf(note.startBeats) + 1, yOf(note.key) - rowHeight / 2),
            QPointF(xOf(note.endBeats()) - 1, yOf(note.key) + rowHeight / 2)};
}

// Looks through the sung part alone, with 3 pixels of tolerance above and below for thin rows.
// Where rectangles overlap the earlier note wins. The index returned is also the one showNote uses
// in the exercise's targets.
std::optional<std::size_t> PianoRoll::noteAt(QPointF point) const
{
    for (std::size_t i = 0; i < m_sung.size(); ++i)
        if (noteRect(m_sung[i].note).adjusted(0, -3, 0, 3).contains(point))
            return i;
    return std::nullopt;
}

void PianoRoll::mousePressEvent(QMouseEvent* event)
{
    if (const auto i = noteAt(event->position()))
        emit noteClicked(*i);
}

void PianoRoll::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xFB, 0xFB, 0xF7));
    // The rows of the keys, the black keys shaded, each C named.
    for (int key = m_lowKey; key <= m_highKey; ++key) {
        const int pc = key % 12;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        const double rowHeight = (height() - 20.0) / std::max(1, m_highKey - m_lowKey);
        if (black)
            p.fillRect(QRectF(40, yOf(key) - rowHeight / 2, width() - 50, rowHeight), QColor(0xEE, 0xEE, 0xE8));
        if (pc == 0) {
            p.setPen(QColor(0x99, 0x99, 0x99));
            p.drawText(QRectF(0, yOf(key) - 8, 38, 16), Qt::AlignRight | Qt::AlignVCenter, exercise::KeyName(key));
        }
    }
    // The other parts are painted before the sung one, which therefore stays on top where they
    // cross.
    for (const auto& n : m_others)
        p.fillRect(noteRect(n), QColor(0xD6, 0xDB, 0xE4));
    for (std::size_t i = 0; i < m_sung.size(); ++i) {
        QColor fill(0x5B, 0x7F, 0xB8);
        QString label;
        // Verdict entry i belongs to sung note i; the bound leaves notes beyond the verdict's end
        // in the plain blue, without a label.
        if (m_verdict && i < m_verdict->notes.size()) {
            const auto& v = m_verdict->notes[i];
            if (!v.heard) {
                fill = QColor(0xB0, 0xB0, 0xB0);
                label = QStringLiteral("?");
            } else {
                const double d = v.verdict.deviationCents;
                fill = std::fabs(d) <= kGoodCents    ? QColor(0x3C, 0xA0, 0x5A)
                       : std::fabs(d) <= kCloseCents ? QColor(0xE0, 0x9B, 0x2D)
                                                     : QColor(0xD0, 0x4A, 0x3A);
                // The sign is written apart from the rounded size: a deviation of -12.4 reads
                // "−12" on an amber note.
                label = QStringLiteral("%1%2").arg(d >= 0 ? "+" : "−").arg(std::lround(std::fabs(d)));
            }
        }
        const QRectF r = noteRect(m_sung[i].note);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 2, 2);
        if (!label.isEmpty()) {
            p.setPen(QColor(0x33, 0x33, 0x33));
            // A short note can be narrower than its figure, so the label gets at least 30 pixels.
            p.drawText(QRectF(r.left(), r.top() - 16, std::max(30.0, r.width()), 14), Qt::AlignLeft, label);
        }
    }
    // The sung pitch, broken where nothing was heard.
    QPainterPath path;
    bool drawing = false;
    double lastBeats = -1e9;
    for (const Trace& t : m_trace) {
        // Two things break the line: a point with key 0, which stands for silence, and a jump of
        // more than a quarter of a beat between neighbouring points. lastBeats moves on for silent
        // points too, so the jump is measured between points and not between sounds.
        if (t.key <= 0 || t.beats - lastBeats > 0.25) {
            drawing = false;
        }
        lastBeats = t.beats;
        if (t.key <= 0)
            continue;
        const QPointF point(xOf(t.beats), yOf(t.key));
        if (drawing)
            path.lineTo(point);
        else
            path.moveTo(point);
        drawing = true;
    }
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// ---- PartitionWindow ---------------------------------------------------------------------

PartitionWindow::PartitionWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
                                 const exercise::Tuning& tuning, const QString& phrasesDir, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_exercise(midi, env),
      m_input(std::move(input)),
      m_phrasesDir(phrasesDir)
{
    setObjectName(QStringLiteral("PartitionWindow"));
    setWindowTitle(QStringLiteral("Sonavire — Partition"));
    // The tuning is set once here; m_mode only switches between just targets and this temperament.
    m_exercise.settings().tuning = tuning;

    m_phrases = new QComboBox(this);
    m_phrases->setObjectName(QStringLiteral("Phrases"));
    m_phrases->setAccessibleName(QStringLiteral("Phrases fournies"));
    // Entry 0 is a prompt without a file. The others carry their full path as item data, and the
    // handler below skips index 0.
    m_phrases->addItem(QStringLiteral("Phrases fournies…"));
    for (const QString& file : exercise::InstalledPhrases(m_phrasesDir))
        m_phrases->addItem(QFileInfo(file).completeBaseName(), file);
    m_openButton = new QPushButton(QStringLiteral("Ouvrir une partition…"), this);
    m_openButton->setObjectName(QStringLiteral("Open"));
    m_openButton->setToolTip(QStringLiteral("Fichier MIDI (.mid) ou MusicXML (.musicxml, .xml, .mxl)"));
    m_title = new QLabel(QStringLiteral("Aucune partition ouverte."), this);
    m_title->setObjectName(QStringLiteral("Title"));
    m_title->setWordWrap(true);

    m_parts = new QListWidget(this);
    m_parts->setObjectName(QStringLiteral("Parts"));
    m_parts->setAccessibleName(QStringLiteral("Parties : la partie à chanter"));
    m_parts->setMaximumHeight(110);

    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("Mode"));
    m_mode->addItem(QStringLiteral("Intonation juste"));
    m_mode->addItem(QStringLiteral("Accord : ")
                    + exercise::WorldText(tuning.a4Tenths(), tuning.recordName(), QLocale()));
    m_cappella = new QRadioButton(QStringLiteral("a cappella"), this);
    m_cappella->setObjectName(QStringLiteral("Cappella"));
    m_cappella->setToolTip(QStringLiteral("La première note est donnée, puis le silence : chantez à votre tempo."));
    m_cappella->setChecked(true);
    m_accompanied = new QRadioButton(QStringLiteral("accompagné"), this);
    m_accompanied->setObjectName(QStringLiteral("Accompanied"));
    m_accompanied->setToolTip(QStringLiteral(
        "Une mesure pour rien, puis les autres parties jouées au tempo. Au casque : le micro ne doit entendre que "
        "votre voix."));
    m_tempo = new QSpinBox(this);
    m_tempo->setObjectName(QStringLiteral("Tempo"));
    m_tempo->setRange(20, 300);
    m_tempo->setSuffix(QStringLiteral(" à la noire"));
    // Shows the dash from the start, as no score is open yet.
    showTempo();
    m_octave = new QSpinBox(this);
    m_octave->setObjectName(QStringLiteral("Octave"));
    m_octave->setRange(-2, 2);
    m_octave->setToolTip(QStringLiteral("−1 : la partie chantée une octave plus bas qu'écrite"));

    m_roll = new PianoRoll(this);
    m_target = new QLabel(QStringLiteral("Cliquez une note pour voir sa cible."), this);
    m_target->setObjectName(QStringLiteral("Target"));
    m_target->setWordWrap(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setWordWrap(true);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("Summary"));
    m_summary->setWordWrap(true);
    m_summary->setAccessibleName(QStringLiteral("Verdict de la phrase"));
    m_sing = new QPushButton(QStringLiteral("Chanter"), this);
    m_sing->setObjectName(QStringLiteral("Sing"));
    m_sing->setToolTip(QStringLiteral("Entrée : la première note, puis chantez ; Entrée encore pour finir"));
    m_sing->setEnabled(false);
    m_voice = new QPushButton(QStringLiteral("Votre voix"), this);
    m_voice->setObjectName(QStringLiteral("ReplayVoice"));
    m_voice->setToolTip(QStringLiteral("V : la dernière phrase, telle que vous l'avez chantée"));
    m_voice->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(m_phrases, 1);
    top->addWidget(m_openButton);
    auto* choices = new QFormLayout;
    choices->addRow(QStringLiteral("Justesse :"), m_mode);
    auto* sound = new QHBoxLayout;
    sound->addWidget(m_cappella);
    sound->addWidget(m_accompanied);
    sound->addStretch();
    choices->addRow(QStringLiteral("Jeu :"), sound);
    choices->addRow(QStringLiteral("Tempo :"), m_tempo);
    choices->addRow(QStringLiteral("Octave de la voix :"), m_octave);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_parts, 1);
    middle->addLayout(choices, 1);
    // Qt's own close button, as in the other windows; it never takes the focus, so that Return
    // stays the take's key.
    auto* closeBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeBox->button(QDialogButtonBox::Close)->setFocusPolicy(Qt::NoFocus);
    closeBox->button(QDialogButtonBox::Close)->setToolTip(QStringLiteral("Fermer (Échap)"));
    connect(closeBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_voice);
    bottom->addWidget(m_sing);
    bottom->addWidget(closeBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_title);
    layout->addLayout(middle);
    layout->addWidget(m_roll, 1);
    layout->addWidget(m_target);
    layout->addWidget(m_summary);
    layout->addLayout(bottom);
    resize(820, 620);

    // The connections come after the controls are filled. Adding the first entry to m_mode, for
    // instance, emits currentIndexChanged, which would otherwise run refreshTargets while the
    // window is still being built.
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Ouvrir une partition"), QString(),
            QStringLiteral("Partitions (*.mid *.midi *.musicxml *.xml *.mxl);;Tous les fichiers (*)"));
        if (!path.isEmpty())
            openFile(path);
    });
    // Qt emits activated on the user's choice even when the entry is already the current one, so
    // picking a phrase again reopens it.
    connect(m_phrases, &QComboBox::activated, this, [this](int index) {
        if (index > 0)
            openFile(m_phrases->itemData(index).toString());
    });
    connect(m_parts, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current entry; cast to std::size_t it would become a
        // huge part number.
        if (row >= 0 && !m_taking) {
            m_exercise.settings().part = static_cast<std::size_t>(row);
            refreshTargets();
        }
    });
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Relies on the order in which the two entries were added to m_mode.
        m_exercise.settings().mode = index == 0 ? exercise::TargetMode::Just : exercise::TargetMode::Temperament;
        refreshTargets();
    });
    // One connection serves both radio buttons: siblings under one parent exclude each other, so
    // checking "a cappella" turns this one off.
    connect(m_accompanied, &QRadioButton::toggled, this, [this](bool on) { m_exercise.settings().accompanied = on; });
    connect(m_tempo, &QSpinBox::valueChanged, this, [this](int bpm) { m_exercise.settings().tempoBpm = bpm; });
    connect(m_octave, &QSpinBox::valueChanged, this, [this](int octave) {
        m_exercise.settings().octaveShift = octave;
        refreshTargets();
    });
    connect(m_roll, &PianoRoll::noteClicked, this, &PartitionWindow::showNote);
    connect(m_sing, &QPushButton::clicked, this, &PartitionWindow::startOrFinish);
    connect(m_voice, &QPushButton::clicked, this, &PartitionWindow::replayVoice);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &PartitionWindow::pollInput);
    // The most samples one read can deliver, some 171 ms at 48000 Hz. pollInput reads until
    // nothing is left, so a longer backlog is taken in several blocks.
    m_block.resize(8192);
}

// Also covers a window destroyed without being closed: the timer and the sounds stop first, then
// the input.
PartitionWindow::~PartitionWindow()
{
    stopSound();
    m_exercise.stopVoice();
    if (m_input)
        m_input->stop();
}

// Returns false and shows the reason when the score cannot be opened; the score view then stays as
// it was. A take under way is finished first, so that it is judged against the score it was sung
// from.
bool PartitionWindow::openFile(const QString& path)
{
    if (m_taking)
        finishTake();
    const QString error = m_exercise.open(path);
    if (!error.isEmpty()) {
        m_status->setText(error);
        return false;
    }
    m_status->clear();
    m_summary->clear();
    // The take kept was of the score before.
    m_voice->setEnabled(false);
    showScore();
    return true;
}

void PartitionWindow::showScore()
{
    const auto& score = m_exercise.score();
    // Clearing and refilling the list would emit currentRowChanged, and the handler would write
    // settings().part and rebuild the view in mid-change. With the signals blocked, refreshTargets
    // runs once, at the end.
    m_parts->blockSignals(true);
    m_parts->clear();
    if (score)
        for (std::size_t i = 0; i < score->parts.size(); ++i)
            m_parts->addItem(m_exercise.partText(i));
    m_parts->setCurrentRow(0);
    m_parts->blockSignals(false);
    showTempo();
    const QString title = score && !score->title.isEmpty() ? score->title : m_exercise.fileName();
    m_title->setText(QStringLiteral("%1 · %2").arg(title, m_exercise.keyText()));
    m_sing->setEnabled(score.has_value());
    refreshTargets();
}

// The score's tempo; without a score, a dash: no tempo is set yet, and the lowest the box
// allows would read as one.
void PartitionWindow::showTempo()
{
    const bool loaded = m_exercise.score().has_value();
    // Blocked so that the displayed value does not flow back into the settings. The box holds
    // whole numbers: a tempo of 92.5 is shown as 93 but stays 92.5 until the user changes it, and
    // without a score the minimum of 20 is not taken for a tempo.
    m_tempo->blockSignals(true);
    m_tempo->setEnabled(loaded);
    // Qt shows this text in place of the minimum value. It must be emptied once a score is loaded,
    // or a true tempo of 20 would read as a dash.
    m_tempo->setSpecialValueText(loaded ? QString() : QStringLiteral("—"));
    m_tempo->setValue(loaded ? static_cast<int>(std::lround(m_exercise.settings().tempoBpm)) : m_tempo->minimum());
    m_tempo->blockSignals(false);
}

// Rebuilds the roll from the current part, mode and octave; the handlers of these choices call it
// after writing their setting. As setNotes drops the verdict and the trace, a change of choice
// also takes the last take's colours off the score.
void PartitionWindow::refreshTargets()
{
    const auto& score = m_exercise.score();
    if (!score)
        return;
    std::vector<exercise::ScoreNote> others;
    for (std::size_t p = 0; p < score->parts.size(); ++p)
        if (p != m_exercise.settings().part)
            for (exercise::ScoreNote n : score->parts[p].notes) {
                // The loop works on a copy of the note, so the shift never reaches the score: with
                // an octave of -1, key 60 is drawn at 48.
                n.key += 12 * m_exercise.settings().octaveShift;
                others.push_back(n);
            }
    m_roll->setNotes(m_exercise.targets(), std::move(others));
    m_target->setText(QStringLiteral("Cliquez une note pour voir sa cible."));
}

// Describes the clicked note and, after a take, what was heard on it. The targets are fetched
// anew, hence the check of the index against them.
void PartitionWindow::showNote(std::size_t index)
{
    const auto targets = m_exercise.targets();
    if (index >= targets.size())
        return;
    const exercise::NoteTarget& t = targets[index];
    QString text = QStringLiteral("Note %1 : %2, cible %3 Hz — %4")
                       .arg(index + 1)
                       .arg(exercise::KeyName(t.note.key), QLocale().toString(t.targetHz, 'f', 2), t.reason);
    const auto& verdict = m_exercise.lastVerdict();
    // A take's verdict runs parallel to the targets; without an entry for this note the text ends
    // at the reason.
    if (verdict && index < verdict->notes.size()) {
        const auto& v = verdict->notes[index];
        text += v.heard ? QStringLiteral(" · ") + v.verdict.text : QStringLiteral(" · non entendue");
    }
    m_target->setText(text);
}

double PartitionWindow::beatsAt(double seconds) const
{
    const double beatsPerSecond = m_exercise.settings().tempoBpm / 60.0;
    // A cappella before the voice comes in there is no start to count from. The count from
    // m_takeOffset stands in, and the points placed by it carry key 0 and are not drawn.
    if (m_exercise.settings().accompanied || m_firstSoundSeconds < 0) {
        const double partSeconds = seconds - m_takeOffset / (m_input ? m_input->sampleRateHz() : 48000.0);
        return m_originBeats + partSeconds * beatsPerSecond;
    }
    // A cappella the phrase starts when the voice does.
    return m_originBeats + (seconds - m_firstSoundSeconds) * beatsPerSecond;
}

// One action for the button and for Return: it ends the take under way or starts a new one.
// Nothing of the last take is cleared until the input is known to run, so a failed start leaves
// the last verdict on show.
void PartitionWindow::startOrFinish()
{
    if (m_taking) {
        finishTake();
        return;
    }
    if (!m_exercise.score())
        return;
    // The input may still be running from the take before, as finishTake does not stop it; it is
    // started only if it is not. Without an input object, a failure of kind NoDevice is made up to
    // get the matching message.
    if (!m_input || (m_input->state() != listen::InputState::Running && !m_input->start({}))) {
        listen::CaptureFailure none;
        none.state = listen::InputState::NoDevice;
        m_status->setText(exercise::CaptureFailureText(m_input ? m_input->failure() : none));
        return;
    }
    // A replay still sounding would be picked up by the microphone.
    m_exercise.stopVoice();
    m_voice->setEnabled(false);
    m_summary->clear();
    m_roll->setVerdict(std::nullopt);
    m_roll->setTrace({});
    m_take.clear();
    listen::PhraseOptions options;
    options.sampleRateHz = m_input->sampleRateHz();
    // A new follower for each take: pollInput uses the size of m_trace as its place in the
    // follower's track, so both must start empty together.
    m_follower = std::make_unique<listen::PitchFollower>(options);
    // A negative value means that no voice has been heard yet; beatsAt and the end of an a
    // cappella take depend on it.
    m_firstSoundSeconds = -1;
    m_lastSoundSeconds = 0;
    m_trace.clear();
    const auto targets = m_exercise.targets();
    // The trace is counted from the first note to sing, which need not stand at beat 0.
    m_originBeats = targets.empty() ? 0.0 : targets.front().note.startBeats;
    m_exercise.prepareSound();
    if (m_exercise.settings().accompanied) {
        m_events = m_exercise.accompaniment();
        m_nextEvent = 0;
        // The offset is a number of samples: a count-in of 2000 ms at 48000 Hz is 96000. A
        // cappella, the settling time of 0.5 s makes it 24000.
        m_takeOffset = static_cast<std::size_t>(m_exercise.countInMs() / 1000.0 * options.sampleRateHz);
        m_status->setText(QStringLiteral("Une mesure pour rien, puis chantez avec les autres parties."));
    } else {
        m_events.clear();
        m_takeOffset = static_cast<std::size_t>(kFirstNoteSettleSeconds * options.sampleRateHz);
        m_status->setText(QStringLiteral("Écoutez la première note…"));
        // setText merely schedules a paint; repaint puts the words on the screen before the first
        // note is given.
        m_status->repaint();
        m_exercise.giveFirstNote(kFirstNoteMs);
        m_status->setText(QStringLiteral("À vous : chantez la phrase, à votre tempo. Entrée pour finir."));
    }
    // Throws away what the input gathered while the first note was given. The clock starts just
    // below, so the first sample of m_take and time zero of the accompaniment nearly coincide.
    m_input->discard();
    m_sing->setText(QStringLiteral("Terminer"));
    setChoicesEnabled(false);
    m_taking = true;
    m_clock.start();
    m_poll.start();
}

// One turn of the take: plays the events now due, empties the input into m_take and the follower,
// extends the trace, then decides whether the take is over.
void PartitionWindow::pollInput()
{
    if (!m_taking)
        return;
    if (m_input->state() != listen::InputState::Running) {
        // finishTake writes a status of its own through judge, so the reason for the failure has
        // to be set after it.
        finishTake();
        m_status->setText(exercise::CaptureFailureText(m_input->failure()));
        return;
    }
    // Stops at the first event still to come, which needs the events in order of time. After a
    // late turn all those overdue are played at once.
    while (m_nextEvent < m_events.size() && m_events[m_nextEvent].atMs <= m_clock.elapsed())
        m_exercise.play(m_events[m_nextEvent++]);
    const double rate = m_input->sampleRateHz();
    for (;;) {
        const std::size_t count = m_input->read(m_block);
        if (count == 0)
            break;
        const std::span<const float> part(m_block.data(), count);
        // The whole take is kept, count-in included; finishTake decides where judging begins.
        m_take.insert(m_take.end(), part.begin(), part.end());
        m_follower->feed(part);
    }
    // Only the hops heard since the last turn are added to the trace.
    const listen::PitchTrack& track = m_follower->track();
    // The trace gets one point per hop, silent ones included, so its size is the index of the next
    // hop to add. Skipping the silent hops would break that count.
    for (std::size_t k = m_trace.size(); k < track.hz.size(); ++k) {
        const double seconds = (k + 1) * track.hopSeconds;
        // Both sides are in samples: at 48000 Hz with an offset of 24000, the part begins at 0.5
        // s.
        const bool inPart = seconds * rate >= m_takeOffset; // not the count-in, nor the first note's release
        if (track.hz[k] > 0) {
            if (m_firstSoundSeconds < 0 && inPart)
                m_firstSoundSeconds = seconds;
            m_lastSoundSeconds = seconds;
        }
        m_trace.push_back({beatsAt(seconds), track.hz[k] > 0 && inPart ? keyOf(track.hz[k]) : 0.0});
    }
    m_roll->setTrace(m_trace);
    // The time reached by the samples received, which stops when the input stalls, unlike m_clock.
    const double now = static_cast<double>(m_take.size()) / rate;
    // Accompanied, the take is over once it holds the part: the input's samples come later than
    // the clock by the server's latency, and the part's last notes are in them. Should the input
    // stall, the clock ends it a little later.
    const int partEndMs = m_exercise.countInMs() + m_exercise.partMs() + kAfterPartMs;
    // With a count-in of 2000 ms and a part of 10000 ms, the accompanied take ends once it holds
    // more than 12800 ms of sound, or when the clock passes 15800 ms. A cappella, silence ends it
    // after a first sound and not before, so the singer may take time to begin.
    const bool over = m_exercise.settings().accompanied
                          ? now * 1000 > partEndMs || m_clock.elapsed() > partEndMs + kStalledInputMs
                          : (m_firstSoundSeconds >= 0 && now - m_lastSoundSeconds > kEndSilenceSeconds);
    if (over || now > kLongestTakeSeconds)
        finishTake();
}

// During a take the part, its targets and how it is played stay as the take began: the first
// note given and the accompaniment were theirs, and the take is judged against them.
void PartitionWindow::setChoicesEnabled(bool enabled)
{
    // The phrase list and the open button are left out: openFile finishes a take under way before
    // it changes the score.
    for (QWidget* choice :
         std::initializer_list<QWidget*>{m_parts, m_mode, m_cappella, m_accompanied, m_tempo, m_octave})
        choice->setEnabled(enabled);
}

void PartitionWindow::stopSound()
{
    // The timer goes first, as its turns are what start the accompaniment's events.
    m_poll.stop();
    m_exercise.silence();
}

// Ends the take and judges it, whether the user, the poll or the opening of another score asked
// for it. m_taking is cleared first, so the choices work again and a late poll does nothing.
void PartitionWindow::finishTake()
{
    m_taking = false;
    stopSound();
    m_sing->setText(QStringLiteral("Chanter"));
    setChoicesEnabled(true);
    const double rate = m_input ? m_input->sampleRateHz() : 48000.0;
    // What was heard during the count-in is not the part, but a voice coming in a little early
    // is; a cappella the first note's release is not the voice.
    const std::size_t early = m_exercise.settings().accompanied ? 7200 : 0;
    // With an offset of 96000 samples, judging an accompanied take begins at 88800. The minimum
    // keeps the start inside a take stopped early: 10000 samples against an offset of 24000 give
    // an empty span, where subspan would otherwise leave its range.
    const std::size_t from = std::min(m_take.size(), m_takeOffset > early ? m_takeOffset - early : 0);
    judge(std::span<const float>(m_take).subspan(from), rate);
    // The exercise keeps its own copy.
    m_take = {};
}

// Judges the samples and replaces the live trace, laid out by tempo, with one fitted to the notes.
// Times in here count from the first sample of the span, not from the start of the take.
void PartitionWindow::judge(std::span<const float> take, double sampleRateHz)
{
    // Has to come first: heard(), judgedTargets() and take() are read below for the take it has
    // just judged.
    const exercise::PhraseVerdict verdict = m_exercise.judgeTake(take, sampleRateHz);
    m_summary->setText(verdict.summary);
    m_status->setText(exercise::TakeStatusText(verdict, m_exercise.heard().size(), m_exercise.settings().accompanied));
    // The trace laid on the score: each note heard stretched over the note it was matched to.
    listen::PhraseOptions options;
    options.sampleRateHz = sampleRateHz;
    const listen::PitchTrack track = listen::TrackPitch(take, options);
    const auto& targets = m_exercise.judgedTargets();
    const auto& heard = m_exercise.heard();
    std::vector<PianoRoll::Trace> trace;
    for (const exercise::NoteVerdict& v : verdict.notes) {
        // v.heard holds an index into the heard notes, v.target one into the judged targets. A
        // note not heard has no stretch of sound to lay on the score.
        if (!v.heard)
            continue;
        const exercise::HeardNote& h = heard[*v.heard];
        const exercise::ScoreNote& n = targets[v.target].note;
        for (std::size_t k = 0; k < track.hz.size(); ++k) {
            // A reading describes a whole analysis window, so its time is moved back by half a
            // window, to the middle of it. With a window of 2048 frames at 48000 Hz that is about
            // 21 ms.
            const double seconds = (k + 1) * track.hopSeconds - options.windowFrames / 2.0 / sampleRateHz;
            if (seconds < h.startSeconds || seconds >= h.endSeconds)
                continue;
            // The place within the heard note, from 0 up to 1, becomes the same place within the
            // written one. A note heard from 1.0 to 1.5 s has its reading at 1.25 s halfway: on a
            // note of 2 beats starting at beat 4, it is drawn at beat 5.
            const double x = (seconds - h.startSeconds) / std::max(1e-6, h.endSeconds - h.startSeconds);
            trace.push_back({n.startBeats + x * n.lengthBeats, track.hz[k] > 0 ? keyOf(track.hz[k]) : 0.0});
        }
    }
    m_roll->setTrace(std::move(trace));
    m_roll->setVerdict(verdict);
    // Replay is offered if the exercise kept samples; an empty take leaves the button off.
    m_voice->setEnabled(!m_exercise.take().empty());
}

void PartitionWindow::replayVoice()
{
    // The V key comes here without passing through the button, so the button's condition is
    // checked again.
    if (m_taking || !m_voice->isEnabled())
        return;
    switch (m_exercise.replayVoice()) {
    case exercise::VoiceReplay::Played:
        m_status->setText(QStringLiteral("Votre voix, telle que vous l'avez chantée…"));
        break;
    // With nothing to play, the status keeps its last text.
    case exercise::VoiceReplay::NoTake: break;
    case exercise::VoiceReplay::NoOutput: m_status->setText(QString::fromUtf8(exercise::kNoVoiceOutputText)); break;
    }
}

// Receives the keys that the focused control leaves to the window. Return and the Chanter button
// share startOrFinish, so the same key starts a take and ends it.
void PartitionWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: startOrFinish(); return;
    case Qt::Key_V: replayVoice(); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void PartitionWindow::closeEvent(QCloseEvent* event)
{
    // Closing drops a take under way without judging it. Clearing m_taking also keeps a later poll
    // from doing anything.
    if (m_taking) {
        m_taking = false;
        stopSound();
    }
    m_exercise.stopVoice();
    if (m_input)
        m_input->stop();
    QWidget::closeEvent(event);
}

// Finds the program through Linux's /proc/self/exe and goes up two levels: /usr/bin/sonavire leads
// to /usr/share/sonavire/partitions. With the error-code overloads a failed lookup does not throw
// but falls through to the configured folder, which is returned without checking that it exists.
QString installedPhrasesDir()
{
    // Beside the program as installed (bin/../share) and as built (app/../share), else in the
    // data folder the build was configured for.
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = executable.parent_path().parent_path() / "share" / "sonavire" / "partitions";
        if (std::filesystem::is_directory(beside, ec))
            return QString::fromStdString(beside.string());
    }
    return QStringLiteral(SONAVIRE_DATADIR "/sonavire/partitions");
}

// Opens the window beside others and returns at once. The window owns the input and deletes itself
// when closed, so the pointer returned must not be used after that. A score that fails to open
// still leaves the window shown, with the reason in its status line.
PartitionWindow* showPartitionWindow(TMidi& midi, const exercise::Env& env, std::unique_ptr<listen::AudioInput> input,
                                     const exercise::Tuning& tuning, QWidget* parent, const QString& file)
{
    auto* window = new PartitionWindow(midi, env, std::move(input), tuning, installedPhrasesDir(), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!file.isEmpty())
        window->openFile(file);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

int runPartitionWindow(TMidi& midi, const exercise::Env& env, const QString& file, const exercise::Tuning& tuning,
                       const std::function<void(QWidget* window)>& windowChanged, const std::string& audioDriver)
{
    const listen::InputServer server = listen::inputServerFor(audioDriver);
    // On the stack, so it must not get WA_DeleteOnClose as in showPartitionWindow; it lives until
    // runAlone has returned.
    PartitionWindow window(midi, env, listen::makeInput(server), tuning, installedPhrasesDir());
    window.setAttribute(Qt::WA_QuitOnClose, true);
    if (!file.isEmpty())
        window.openFile(file);
    return runAlone(window, windowChanged);
}

} // namespace ui
