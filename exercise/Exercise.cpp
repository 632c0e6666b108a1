// The tuning exercise: reset, marks, question start, listening loop, validation, replays, log.
#include "exercise/Exercise.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Intervals.h"
#include "exercise/ResultsLog.h"
#include "exercise/TuningWords.h"
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/ShortMessage.h"
#include "sound/midi/Umidi.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cmath>

namespace exercise {

namespace {

constexpr std::int32_t kRandomIntervals = 12;
using sound::kReferenceChannel;
using sound::kUpperChannel;
// The other notes of a chord question: channels 3 and 4.
constexpr std::int32_t kChordChannel = sound::kFirstChordChannel;
// The data bytes of a centred bend.
constexpr auto kCentreLsb = static_cast<std::uint8_t>(sound::bendLsb(sound::kBendCentre));
constexpr auto kCentreMsb = static_cast<std::uint8_t>(sound::bendMsb(sound::kBendCentre));
constexpr double kLowestFreq = 100.0;
constexpr double kHighestFreq = 1200.0;

int arrowTop(std::int32_t intervalIndex) { return 328 - 24 * intervalIndex; }

} // namespace

Exercise::Exercise(ExerciseState& state, ExerciseView& view, TMidi& midi, const Env& env)
    : m_state(state), m_view(view), m_midi(midi), m_env(env)
{
}

void Exercise::FormCreate()
{
    m_state.Ambitus = 2;
    m_state.TemperedBase = true;
    m_state.HarmonicIntervals = false;
    m_state.Simultaneous = false;
    init();
    m_view.setText(Text::Label9, QString());
}

void Exercise::init()
{
    m_state.QuestionCount = 0;
    m_state.Average = kNoAverage;
    m_state.MarkSum = 0;
    affiche();
    permute(kRandomIntervals);
    m_state.RandomPos = 1;
}

void Exercise::reseed() { m_random.reseed(m_env.timeOfDayMsUtc()); }

void Exercise::permute(std::int32_t count)
{
    constexpr std::int32_t kSlots = static_cast<std::int32_t>(std::tuple_size_v<decltype(m_state.RandomOrder)>) - 1;
    auto& order = m_state.RandomOrder;
    for (std::int32_t slot = 1; slot <= kSlots; ++slot)
        order[static_cast<std::size_t>(slot)] = kEmptySlot;
    if (count > kSlots)
        count = kSlots;

    std::int32_t previous = 0;
    for (std::int32_t value = 1; value <= count; ++value) {
        std::int32_t drawn = 0;
        // The generator is re-seeded from the clock before every draw, so a repeated draw
        // comes back until the clock reading changes.
        do {
            reseed();
            drawn = m_random.draw(count) + 1;
        } while (value > 1 && drawn == previous);
        previous = drawn;

        std::int32_t slot = drawn;
        while (order[static_cast<std::size_t>(slot)] != kEmptySlot)
            slot = slot == count ? 1 : slot + 1;
        order[static_cast<std::size_t>(slot)] = value;
    }
    m_state.RandomPos = 1;
}

void Exercise::note()
{
    m_state.Mark = MarkForCents(m_state.LastCents);
    m_view.setText(Text::Label7, QStringLiteral("Note: ") + ScoreText(m_state.Mark, m_env.locale));
    // A question opened before the score was reset belongs to no counted score: its mark is
    // shown but enters neither the sum nor the average (and there is nothing to divide by).
    if (m_state.QuestionCount > 0) {
        m_state.MarkSum += m_state.Mark;
        m_state.Average = m_state.MarkSum / m_state.QuestionCount;
    }
    if (m_state.Average == kNoAverage)
        m_view.setText(Text::Label8, QStringLiteral("Moyenne   :"));
    else
        m_view.setText(Text::Label8, QStringLiteral("Moyenne  : ") + ScoreText(m_state.Average, m_env.locale));
}

void Exercise::affiche()
{
    m_view.setText(Text::Label3, QStringLiteral("Questions: ") + QString::number(m_state.QuestionCount));
    if (m_state.QuestionOpen || m_state.QuestionCount == 0)
        m_view.setText(Text::Label7, QStringLiteral("Note:    "));
    else
        m_view.setText(Text::Label7, QStringLiteral("Note: ") + ScoreText(m_state.Mark, m_env.locale));
    if (m_state.Average == kNoAverage)
        m_view.setText(Text::Label8, QStringLiteral("Moyenne   :"));
    else
        m_view.setText(Text::Label8, QStringLiteral("Moyenne  :") + ScoreText(m_state.Average, m_env.locale));
}

void Exercise::StartQuestion(std::int32_t kind)
{
    if (kind < 1 || kind > kA440Question)
        return;
    if (m_state.QuestionOpen)
        return;
    m_state.QuestionOpen = true;
    m_state.QuestionKind = kind;
    // The previous answer's tuning line goes at once: the A search's random notes come first.
    if (m_tuningVerdictShown) {
        m_view.showTuningVerdict(QString());
        m_tuningVerdictShown = false;
    }
    m_state.IntervalIndex = kind - 1;
    if (kind == kRandomQuestion) {
        m_state.IntervalIndex = m_state.RandomOrder[static_cast<std::size_t>(m_state.RandomPos)];
        m_state.RandomPos = m_state.RandomPos + 1;
        if (m_state.RandomPos == kRandomIntervals + 1)
            m_state.RandomPos = 1;
    }
    if (kind != kA440Question) {
        m_view.setArrowTop(arrowTop(m_state.IntervalIndex));
        m_view.setVisible(Control::BitBtn6, true);
    }

    // One seed for the reference, the start offset and the A-440 search's start.
    reseed();
    m_asked = m_state.World;
    const Tuning& world = m_asked;
    m_state.BaseFreq = DrawReferenceHz(m_random, m_state.Ambitus, m_state.TemperedBase, world);
    m_state.TargetFreq = m_state.BaseFreq * semitones(m_state.IntervalIndex);
    const bool hasJustRatio = m_state.IntervalIndex >= 0
        && m_state.IntervalIndex < static_cast<std::int32_t>(kHarmonicRatios.size());
    m_state.HarmonicTarget
        = (m_state.HarmonicIntervals || world.justAboveReference()) && kind != kA440Question && hasJustRatio;
    if (hasJustRatio)
        m_state.TargetFreq = world.targetHz(m_state.BaseFreq, m_state.IntervalIndex, m_state.HarmonicTarget);
    m_state.ChordHz = {};
    const auto role
        = m_state.Chord && kind != kA440Question ? ChordRoleOf(*m_state.Chord, m_state.IntervalIndex) : std::nullopt;
    if (role) {
        // The chord stands on the reference's key; a reference between the keys carries it
        // moved by the same amount.
        const int rootKey = world.nearestKey(m_state.BaseFreq);
        if (const auto chord = MakeChord(world, rootKey, *m_state.Chord, *role)) {
            const double moved = m_state.BaseFreq / world.keyHz(rootKey);
            std::size_t slot = 0;
            for (const ChordNote& n : chord->steady) {
                if (n.channel != kReferenceChannel)
                    m_state.ChordHz[slot++] = n.hz * moved;
            }
            if (!m_state.HarmonicTarget)
                m_state.TargetFreq = chord->targetHz * moved;
            for (std::size_t i = 0; i < m_state.ChordHz.size(); ++i) {
                if (m_state.ChordHz[i] > 0)
                    m_midi.ProgramChange(static_cast<std::uint8_t>(kChordChannel + i),
                                         static_cast<std::uint8_t>(m_state.Program));
            }
        }
    }
    m_askedBeats = 0;
    if (m_state.BeatsPerSecond > 0 && kind != kA440Question && hasJustRatio) {
        // The tuner's exercise: the interval set by its beats, as a piano tuner sets a fifth.
        m_askedBeats = m_state.BeatsPerSecond;
        m_askedWide = m_state.BeatsWide;
        m_state.HarmonicTarget = false;
        m_state.TargetFreq
            = UpperHzForBeats(m_state.BaseFreq, PureRatio(m_state.IntervalIndex), m_askedBeats, m_askedWide);
    }
    m_state.CurrentFreq = m_state.TargetFreq + m_random.draw(300);
    m_state.SoundingFreq = m_state.CurrentFreq;
    m_state.QuestionCount = m_state.QuestionCount + 1;
    affiche();
    m_view.startTimer();
    m_view.setText(Text::Label1, QStringLiteral("Réglez la note aigue"));

    if (kind == kA440Question) {
        m_view.setArrowTop(358);
        m_view.setVisible(Control::BitBtn6, true);
        m_view.pumpEvents();
        // The chosen pitch standard, 440 Hz unless the musician set another.
        const double a4 = world.a4Hz();
        m_state.TargetFreq = a4;
        m_state.CurrentFreq = a4 + m_random.draw(200) - 100;
        m_state.SoundingFreq = m_state.CurrentFreq;
        m_view.setVisible(Control::Label9, true);
        m_view.setText(Text::Label9, QStringLiteral("Brouillages!!!"));
        m_view.setText(Text::Label1, QStringLiteral("Réglez le LA"));
        m_view.setVisible(Control::Button17, false);
        m_view.setVisible(Control::Button18, false);
        m_view.pumpEvents();
        for (int i = 0; i < 50; ++i) {
            reseed();
            m_midi.PlayNote(static_cast<std::uint8_t>(36 + m_random.draw(48)), 100);
        }
        m_view.setVisible(Control::Label9, false);
        m_view.setText(Text::Label9, QString());
        m_view.setVisible(Control::Label1, true);
        m_view.pumpEvents();
    }

    for (const Control c : {Control::Button16, Control::Button21, Control::Button22, Control::Button23,
                            Control::Button24, Control::Button25, Control::Button26, Control::Label1})
        m_view.setVisible(c, true);
    for (const Control c : {Control::Button17, Control::Button18, Control::Label9})
        m_view.setVisible(c, false);
}

void Exercise::Timer1Timer()
{
    auto& s = m_state;
    if (s.IntervalIndex == kA440Search) {
        // No reference note in the A-440 search: channel 1 is only kept silent.
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        m_midi.AllNotesOff(kUpperChannel);
        sound::StartFrequency(m_midi, kUpperChannel, s.CurrentFreq);
        s.SoundingFreq = s.CurrentFreq;
    } else if (s.Simultaneous) {
        sound::StopFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        m_midi.AllNotesOff(kUpperChannel);
        stopChordNotes();
        sound::StartFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        startChordNotes();
        sound::StartFrequency(m_midi, kUpperChannel, s.CurrentFreq);
        s.SoundingFreq = s.CurrentFreq;
    } else if (s.TimerPhase) {
        s.TimerPhase = false;
        sound::StopFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        stopChordNotes();
        sound::StartFrequency(m_midi, kUpperChannel, s.CurrentFreq);
        s.SoundingFreq = s.CurrentFreq;
    } else {
        s.TimerPhase = true;
        // Stopped with the frequency it was started at: the user may have moved CurrentFreq since.
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kUpperChannel);
        sound::StartFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        startChordNotes();
    }
}

void Exercise::startChordNotes()
{
    for (std::size_t i = 0; i < m_state.ChordHz.size(); ++i) {
        if (m_state.ChordHz[i] > 0)
            sound::StartFrequency(m_midi, static_cast<std::int32_t>(kChordChannel + i), m_state.ChordHz[i]);
    }
}

void Exercise::stopChordNotes()
{
    for (std::size_t i = 0; i < m_state.ChordHz.size(); ++i) {
        if (m_state.ChordHz[i] > 0) {
            const auto channel = static_cast<std::int32_t>(kChordChannel + i);
            sound::StopFrequency(m_midi, channel, m_state.ChordHz[i]);
            m_midi.AllNotesOff(channel);
        }
    }
}

void Exercise::adjust(double stepHz)
{
    // A lowering step is refused only below 100 Hz and a raising one only above 1200 Hz, so a
    // note that starts above 1200 Hz can still come down. Computing the step aside keeps a
    // refused value bit for bit, where subtracting and adding back might not.
    const double moved = m_state.CurrentFreq + stepHz;
    if (stepHz < 0 ? moved < kLowestFreq : moved > kHighestFreq)
        return;
    m_state.CurrentFreq = moved;
}

void Exercise::step(std::size_t size, bool up)
{
    const double cents = kFineStepsCents[size];
    const double moved = MovedByCents(m_state.CurrentFreq, up ? cents : -cents);
    if (up ? moved > kHighestFreq : moved < kLowestFreq)
        return;
    m_state.CurrentFreq = moved;
}

void Exercise::Button21Click() { m_state.FineSteps ? step(0, false) : adjust(-25); }
void Exercise::Button22Click() { m_state.FineSteps ? step(1, false) : adjust(-5); }
void Exercise::Button23Click() { m_state.FineSteps ? step(2, false) : adjust(-1); }
void Exercise::Button24Click() { m_state.FineSteps ? step(2, true) : adjust(1); }
void Exercise::Button25Click() { m_state.FineSteps ? step(1, true) : adjust(5); }
void Exercise::Button26Click() { m_state.FineSteps ? step(0, true) : adjust(25); }

void Exercise::Button16Click()
{
    m_view.stopTimer();
    m_midi.AllNotesOff(kReferenceChannel);
    m_midi.AllNotesOff(kUpperChannel);
    if (m_state.QuestionOpen)
        stopChordNotes();
    m_view.setVisible(Control::Button17, true);
    m_view.setVisible(Control::Button18, true);
    ValidateAnswer();
}

void Exercise::ValidateAnswer()
{
    auto& s = m_state;
    if (!s.QuestionOpen)
        return;
    s.QuestionOpen = false;
    for (const Control c : {Control::Button16, Control::Button21, Control::Button22, Control::Button23,
                            Control::Button24, Control::Button25, Control::Button26, Control::Label1})
        m_view.setVisible(c, false);
    for (const Control c : {Control::Button17, Control::Button18, Control::Label9})
        m_view.setVisible(c, true);
    m_view.setText(Text::Label9, QString());

    const double difference = s.TargetFreq - s.CurrentFreq;
    // Whole-hertz steps can land on the target; cent steps can only come within half a cent
    // of it, which the mark already counts as no deviation.
    const bool exact
        = s.FineSteps ? std::fabs(1200.0 * std::log2(s.CurrentFreq / s.TargetFreq)) < 0.5 : std::fabs(difference) < 0.5;
    if (exact) {
        m_view.setText(Text::Label9, QStringLiteral("Vous êtes juste sur la note"));
        m_midi.PlaySuccessMotif();
        s.LastCents = 0;
        note();
        affiche();
        showTuningVerdictIfChosen();
        recordAnswer(0.0);
        return;
    }
    s.CentsError = 1200.0 * std::log(s.CurrentFreq / s.TargetFreq) / std::log(2.0);
    // nearbyint rounds halves to the even neighbour under the default rounding mode.
    QString side;
    if (s.CentsError > 0) {
        s.LastCents = static_cast<std::int32_t>(std::nearbyint(s.CentsError));
        side = QStringLiteral(" cents trop haut");
    } else {
        s.LastCents = static_cast<std::int32_t>(std::nearbyint(-s.CentsError));
        side = QStringLiteral(" cents trop bas");
    }
    m_view.setText(Text::Label9, QStringLiteral("Vous êtes ") + QString::number(s.LastCents) + side);
    note();
    affiche();
    showTuningVerdictIfChosen();
    recordAnswer(s.CentsError);
}

void Exercise::showTuningVerdictIfChosen()
{
    if (m_asked.isDefault() && !chordQuestion() && m_askedBeats <= 0)
        return;
    m_view.showTuningVerdict(tuningVerdict());
    m_tuningVerdictShown = true;
}

QString Exercise::tuningVerdict() const
{
    const auto& s = m_state;
    QString text
        = m_asked.label() + QStringLiteral(", LA ") + A4Text(m_asked.a4Tenths(), m_env.locale) + QStringLiteral(" Hz");
    if (chordQuestion() && s.Chord)
        text += QStringLiteral(", ") + ChordName(*s.Chord);
    const int interval = s.IntervalIndex;
    if (interval < 0 || interval > 12 || s.BaseFreq <= 0 || s.CurrentFreq <= 0)
        return text;
    const Ratio pure = s.HarmonicTarget ? HarmonicRatio(interval) : PureRatio(interval);
    const double answerCents = 1200.0 * std::log2(s.CurrentFreq / s.BaseFreq);
    const double temperedCents = m_asked.justAboveReference()
                                     ? 100.0 * interval
                                     : 1200.0 * std::log2(m_asked.upperHz(s.BaseFreq, interval) / s.BaseFreq);
    text += u'\n' + ComparisonText(interval, answerCents, RatioCents(pure), temperedCents);
    if (m_askedBeats > 0) {
        text += u'\n'
                + BeatGoalText(interval, BeatRate(s.BaseFreq, s.CurrentFreq, pure), m_askedBeats, m_askedWide,
                               m_env.locale);
    } else if (s.Simultaneous) {
        text += u'\n'
                + BeatText(interval, BeatRate(s.BaseFreq, s.CurrentFreq, pure),
                           BeatRate(s.BaseFreq, s.TargetFreq, pure), s.HarmonicTarget, m_env.locale);
    }
    return text;
}

void Exercise::recordAnswer(double deviationCents)
{
    if (!m_env.answers)
        return;
    const auto& s = m_state;
    AnswerRow row;
    row.time = m_env.localNow();
    row.kind = s.QuestionKind;
    row.interval = IntervalName(s.QuestionKind, s.IntervalIndex);
    // The A-440 search sounds no reference note: 0.
    row.referenceHz = s.IntervalIndex == kA440Search ? 0.0 : s.BaseFreq;
    row.targetHz = s.TargetFreq;
    row.answerHz = s.CurrentFreq;
    row.deviationCents = deviationCents;
    row.mark = s.Mark;
    row.program = s.Program;
    row.simultaneous = s.Simultaneous;
    row.harmonic = s.HarmonicTarget;
    row.a4Tenths = m_asked.a4Tenths();
    row.temperament = m_asked.recordName();
    // A failure is the sink's to report; the exercise goes on as if nothing happened.
    m_env.answers->append(row);
}

void Exercise::replay(double upperFreq)
{
    const bool withReference = m_state.IntervalIndex != kA440Search;
    if (!m_state.Simultaneous) {
        if (withReference) {
            // A chord sounds whole with its reference, then the note asked alone.
            startChordNotes();
            sound::PlayFrequency(m_midi, m_state.BaseFreq, 800);
            stopChordNotes();
        }
        sound::PlayFrequency(m_midi, upperFreq, 800);
    } else {
        if (withReference)
            sound::StartFrequency(m_midi, kReferenceChannel, m_state.BaseFreq);
        startChordNotes();
        sound::StartFrequency(m_midi, kUpperChannel, upperFreq);
        m_env.sleep(1000);
        if (withReference)
            sound::StopFrequency(m_midi, kReferenceChannel, m_state.BaseFreq);
        sound::StopFrequency(m_midi, kUpperChannel, upperFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        m_midi.AllNotesOff(kUpperChannel);
        stopChordNotes();
    }
    m_midi.PitchBend(kReferenceChannel, kCentreLsb, kCentreMsb);
    m_midi.PitchBend(kUpperChannel, kCentreLsb, kCentreMsb);
}

void Exercise::Button17Click() { replay(m_state.CurrentFreq); }
void Exercise::Button18Click() { replay(m_state.TargetFreq); }

SaveResult Exercise::writeResultsLine()
{
    if (m_saving) {
        m_lockProblem = QStringLiteral("l'enregistrement précédent n'est pas fini");
        return SaveResult::Locked;
    }
    m_saving = true;
    // The wait for another program's save keeps the window drawn.
    const LockWait wait{kLockWaitMs, [this](int ms) {
                            m_view.drawWhileWaiting();
                            m_env.sleep(ms);
                        }};
    const SaveResult result = AppendResultsLine(
        m_env.resultsLogPath,
        [this] {
            return ToWindows1252(ResultsLine(m_env.localNow(), m_env.locale, m_state.QuestionCount, m_state.Average));
        },
        wait, &m_lockProblem);
    m_saving = false;
    return result;
}

QString Exercise::saveErrorText(SaveResult result) const
{
    const QString shownPath = ShownPath(m_env.resultsLogPath);
    switch (result) {
    case SaveResult::Saved:
        break;
    case SaveResult::CannotCreate:
        return QStringLiteral("Ne peut créer le fichier %1.").arg(shownPath);
    case SaveResult::CannotOpen:
        return QStringLiteral("Ne peut ouvrir le fichier %1.").arg(shownPath);
    case SaveResult::WriteFailed:
        return QStringLiteral("Erreur d'écriture dans le flux.");
    case SaveResult::Locked:
        return QStringLiteral("Ne peut enregistrer dans le fichier %1 : %2.").arg(shownPath, m_lockProblem);
    }
    return {};
}

bool Exercise::Sauveresul()
{
    const SaveResult result = writeResultsLine();
    if (result == SaveResult::Saved)
        return true;
    m_view.showError(saveErrorText(result));
    return false;
}

bool Exercise::saveIfCounted()
{
    if (m_state.QuestionCount > 0)
        return Sauveresul();
    return true;
}

void Exercise::SetAmbitus(std::int32_t octaves)
{
    if (!saveIfCounted())
        return;
    m_state.Ambitus = octaves;
    if (octaves == 3)
        m_view.setText(Text::Label1, QStringLiteral("Travail sur 3 octaves"));
}

void Exercise::SetSimultaneous(bool simultaneous)
{
    if (!saveIfCounted())
        return;
    m_state.Simultaneous = simultaneous;
}

void Exercise::ResetScore()
{
    if (!saveIfCounted())
        return;
    init();
}

void Exercise::SetTemperedBase(bool tempered)
{
    m_state.TemperedBase = tempered;
    m_state.HarmonicIntervals = false;
}

void Exercise::SetHarmonicIntervals()
{
    m_state.HarmonicIntervals = true;
}

void Exercise::SetTuning(const Tuning& tuning) { m_state.World = tuning; }

void Exercise::SetFineSteps(bool fine) { m_state.FineSteps = fine; }

void Exercise::SetChord(std::optional<ChordKind> chord) { m_state.Chord = chord; }

void Exercise::SetBeats(double perSecond, bool wide)
{
    m_state.BeatsPerSecond = perSecond > 0 ? perSecond : 0;
    m_state.BeatsWide = wide;
}

bool Exercise::ChooseInstrument(int listIndex)
{
    if (listIndex < 0)
        return false;
    const auto program = static_cast<std::uint8_t>(listIndex + 1);
    m_midi.ProgramChange(kReferenceChannel, program);
    m_midi.ProgramChange(kUpperChannel, program);
    m_state.Program = program;
    return true;
}

void Exercise::endLoopNotes()
{
    const auto& s = m_state;
    if (!s.QuestionOpen)
        return;
    // What sounds now is what the last tick started; the next tick would end it like this.
    if (s.IntervalIndex == kA440Search) {
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        m_midi.AllNotesOff(kUpperChannel);
    } else if (s.Simultaneous) {
        sound::StopFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        m_midi.AllNotesOff(kUpperChannel);
    } else if (s.TimerPhase) {
        sound::StopFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        m_midi.AllNotesOff(kReferenceChannel);
    } else {
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kUpperChannel);
    }
}

bool Exercise::changeOutput(const std::function<void()>& replace)
{
    m_midi.Shutdown();
    replace();
    const bool opened = m_midi.Reopen() == 0;
    const auto program = static_cast<std::uint8_t>(m_state.Program);
    m_midi.ProgramChange(kReferenceChannel, program);
    m_midi.ProgramChange(kUpperChannel, program);
    return opened;
}

bool Exercise::Quit(bool save)
{
    if (save && !saveIfCounted())
        return false;
    m_midi.PitchBend(kReferenceChannel, kCentreLsb, kCentreMsb);
    m_midi.PitchBend(kUpperChannel, kCentreLsb, kCentreMsb);
    m_midi.AllNotesOff(kReferenceChannel);
    m_midi.AllNotesOff(kUpperChannel);
    return true;
}

EndAction Exercise::endSession(EndReason reason)
{
    switch (reason) {
    case EndReason::QuitButton: return finishSession(true);
    case EndReason::WindowClosed:
        // Never keeps the user in: a failed save has shown its box, and the program ends all the
        // same (the quit button alone keeps it running so that the save can be tried again). The
        // line the session's end already wrote is not written twice.
        if (!m_sessionEnded
            && finishSession(!(m_savedAtSessionEnd && *m_savedAtSessionEnd == scoreNow())) == EndAction::StayOpen)
            finishSession(false);
        return EndAction::Close;
    case EndReason::SessionEnding: saveAtSessionEnd(); break;
    }
    return EndAction::StayOpen;
}

EndAction Exercise::finishSession(bool save)
{
    if (!Quit(save))
        return EndAction::StayOpen;
    m_sessionEnded = true;
    return EndAction::Close;
}

void Exercise::saveAtSessionEnd()
{
    m_savedAtSessionEnd.reset();
    if (m_state.QuestionCount == 0)
        return;
    const SaveResult result = writeResultsLine();
    if (result != SaveResult::Saved) {
        sound::report(m_env.diagnostics, {sound::Audience::Log, {}, saveErrorText(result).toStdString()});
        return;
    }
    m_savedAtSessionEnd = scoreNow();
}

Exercise::Score Exercise::scoreNow() const { return {m_state.QuestionCount, m_state.Average, m_state.MarkSum}; }

} // namespace exercise
