// The tuning exercise: reset, marks, question start, listening loop, validation, replays, log.
#include "exercise/Exercise.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Intervals.h"
#include "exercise/ResultsLog.h"
#include "sound/FrequencyRendering.h"
#include "sound/ShortMessage.h"
#include "sound/Umidi.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cmath>

namespace exercise {

namespace {

constexpr std::int32_t kRandomQuestion = 14;
constexpr std::int32_t kA440Question = 15;
constexpr std::int32_t kRandomIntervals = 12;
using sound::kReferenceChannel;
using sound::kUpperChannel;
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
    m_state.BaseFreq = DrawReferenceHz(m_random, m_state.Ambitus, m_state.TemperedBase);
    m_state.TargetFreq = m_state.BaseFreq * semitones(m_state.IntervalIndex);
    const bool hasJustRatio = m_state.IntervalIndex >= 0
        && m_state.IntervalIndex < static_cast<std::int32_t>(kHarmonicRatios.size());
    m_state.HarmonicTarget = m_state.HarmonicIntervals && kind != kA440Question && hasJustRatio;
    if (m_state.HarmonicTarget)
        m_state.TargetFreq = m_state.BaseFreq * kHarmonicRatios[static_cast<std::size_t>(m_state.IntervalIndex)];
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
        m_state.TargetFreq = 440.0;
        m_state.CurrentFreq = 440.0 + m_random.draw(200) - 100;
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
        sound::StartFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        sound::StartFrequency(m_midi, kUpperChannel, s.CurrentFreq);
        s.SoundingFreq = s.CurrentFreq;
    } else if (s.TimerPhase) {
        s.TimerPhase = false;
        sound::StopFrequency(m_midi, kReferenceChannel, s.BaseFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        sound::StartFrequency(m_midi, kUpperChannel, s.CurrentFreq);
        s.SoundingFreq = s.CurrentFreq;
    } else {
        s.TimerPhase = true;
        // Stopped with the frequency it was started at: the user may have moved CurrentFreq since.
        sound::StopFrequency(m_midi, kUpperChannel, s.SoundingFreq);
        m_midi.AllNotesOff(kUpperChannel);
        sound::StartFrequency(m_midi, kReferenceChannel, s.BaseFreq);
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

void Exercise::Button21Click() { adjust(-25); }
void Exercise::Button22Click() { adjust(-5); }
void Exercise::Button23Click() { adjust(-1); }
void Exercise::Button24Click() { adjust(1); }
void Exercise::Button25Click() { adjust(5); }
void Exercise::Button26Click() { adjust(25); }

void Exercise::Button16Click()
{
    m_view.stopTimer();
    m_midi.AllNotesOff(kReferenceChannel);
    m_midi.AllNotesOff(kUpperChannel);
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
    if (std::fabs(difference) < 0.5) {
        m_view.setText(Text::Label9, QStringLiteral("Vous êtes juste sur la note"));
        m_midi.PlaySuccessMotif();
        s.LastCents = 0;
        note();
        affiche();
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
    recordAnswer(s.CentsError);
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
    // A failure is the sink's to report; the exercise goes on as if nothing happened.
    m_env.answers->append(row);
}

void Exercise::replay(double upperFreq)
{
    const bool withReference = m_state.IntervalIndex != kA440Search;
    if (!m_state.Simultaneous) {
        if (withReference)
            sound::PlayFrequency(m_midi, m_state.BaseFreq, 800);
        sound::PlayFrequency(m_midi, upperFreq, 800);
    } else {
        if (withReference)
            sound::StartFrequency(m_midi, kReferenceChannel, m_state.BaseFreq);
        sound::StartFrequency(m_midi, kUpperChannel, upperFreq);
        m_env.sleep(1000);
        if (withReference)
            sound::StopFrequency(m_midi, kReferenceChannel, m_state.BaseFreq);
        sound::StopFrequency(m_midi, kUpperChannel, upperFreq);
        m_midi.AllNotesOff(kReferenceChannel);
        m_midi.AllNotesOff(kUpperChannel);
    }
    m_midi.PitchBend(kReferenceChannel, 0, 64);
    m_midi.PitchBend(kUpperChannel, 0, 64);
}

void Exercise::Button17Click() { replay(m_state.CurrentFreq); }
void Exercise::Button18Click() { replay(m_state.TargetFreq); }

SaveResult Exercise::writeResultsLine()
{
    return AppendResultsLine(m_env.resultsLogPath, [this] {
        return ToWindows1252(ResultsLine(m_env.localNow(), m_env.locale, m_state.QuestionCount, m_state.Average));
    });
}

QString Exercise::saveErrorText(SaveResult result) const
{
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(m_env.resultsLogPath).absoluteFilePath());
    switch (result) {
    case SaveResult::Saved:
        break;
    case SaveResult::CannotCreate:
        return QStringLiteral("Ne peut créer le fichier %1.").arg(shownPath);
    case SaveResult::CannotOpen:
        return QStringLiteral("Ne peut ouvrir le fichier %1.").arg(shownPath);
    case SaveResult::WriteFailed:
        return QStringLiteral("Erreur d'écriture dans le flux.");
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
    m_midi.PitchBend(kReferenceChannel, 0, 64);
    m_midi.PitchBend(kUpperChannel, 0, 64);
    m_midi.AllNotesOff(kReferenceChannel);
    m_midi.AllNotesOff(kUpperChannel);
    return true;
}

EndAction Exercise::endSession(EndReason reason)
{
    switch (reason) {
    case EndReason::QuitButton: return finishSession(true);
    case EndReason::WindowClosed:
        if (m_sessionEnded)
            return EndAction::Close;
        return finishSession(!(m_savedAtSessionEnd && *m_savedAtSessionEnd == scoreNow()));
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
