// The singing exercise "Chanter ou jouer": questions, the reference note, the verdict on the note heard, score,
// replays.
#include "exercise/Sing.h"

#include "exercise/AnswerHistory.h"
#include "exercise/ExerciseState.h"
#include "exercise/Intervals.h"
#include "exercise/Marks.h"
#include "exercise/SingTexts.h"
#include "listen/VoiceShift.h"
#include "sound/audio/SamplePlayer.h"
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/ShortMessage.h"
#include "sound/midi/Umidi.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace exercise {

namespace {

// The record counts this exercise's questions as random ones: the interval is drawn.
constexpr std::int32_t kRandomKind = kRandomQuestion;
// The data bytes of a centred bend.
constexpr auto kCentreLsb = static_cast<std::uint8_t>(sound::bendLsb(sound::kBendCentre));
constexpr auto kCentreMsb = static_cast<std::uint8_t>(sound::bendMsb(sound::kBendCentre));
constexpr int kReplayMs = 800;

} // namespace

SungVerdict JudgeSung(double targetHz, double sungHz, bool octaveCounts)
{
    SungVerdict v;
    const double cents = 1200.0 * std::log2(sungHz / targetHz);
    v.octaves = static_cast<std::int32_t>(std::lround(cents / 1200.0));
    // The sung note moved to the target's octave: compared with it in hertz exactly as the main
    // exercise compares the answer with its target, at the target's own pitch.
    const double moved = octaveCounts ? sungHz : sungHz / std::exp2(v.octaves);
    v.deviationCents = 1200.0 * std::log2(moved / targetHz);
    if (std::fabs(moved - targetHz) < 0.5) {
        v.deviationCents = 0;
        v.roundedCents = 0;
        v.mark = MarkForCents(0);
        v.text = QStringLiteral("Vous êtes juste sur la note");
        return v;
    }
    // nearbyint rounds halves to the even neighbour, as the main exercise does.
    v.roundedCents = static_cast<std::int32_t>(std::nearbyint(std::fabs(v.deviationCents)));
    v.mark = MarkForCents(v.roundedCents);
    v.text = QStringLiteral("Vous êtes ") + QString::number(v.roundedCents)
             + (v.deviationCents > 0 ? QStringLiteral(" cents trop haut") : QStringLiteral(" cents trop bas"));
    return v;
}

QString RejectionText(listen::Rejection rejection)
{
    switch (rejection) {
    case listen::Rejection::None: break;
    case listen::Rejection::Silence: return QStringLiteral("Silence");
    case listen::Rejection::Noise: return QStringLiteral("Bruit");
    case listen::Rejection::Unsteady: return QStringLiteral("Note instable");
    case listen::Rejection::Masked: return QStringLiteral("Indiscernable");
    case listen::Rejection::TooLow: return QStringLiteral("Note trop grave");
    case listen::Rejection::TooHigh: return QStringLiteral("Note trop aiguë");
    }
    return {};
}

QString RejectionHint(const listen::SteadyPitchResult& result)
{
    const listen::SteadyPitchOptions range;
    const QString heard = QString::number(std::lround(result.heardHz));
    switch (result.rejection) {
    case listen::Rejection::Silence: return QStringLiteral(" : rien n'est entendu, vérifiez le micro et son niveau.");
    case listen::Rejection::Noise: return QStringLiteral(" : aucune note dans ce qui est entendu.");
    // A note without a pitch read is said unsteady, as answer() words it.
    case listen::Rejection::None:
    case listen::Rejection::Unsteady: return QStringLiteral(" : tenez la note plus longtemps.");
    case listen::Rejection::Masked:
        return QStringLiteral(" : votre note se confond avec la référence tenue ; chantez-la sous la "
                              "référence, ou décochez « Référence tenue ».");
    case listen::Rejection::TooLow:
        return QStringLiteral(" : %1 Hz entendus, sous %2 Hz, la note la plus grave que l'écoute juge.")
            .arg(heard)
            .arg(std::lround(range.lowestHz));
    case listen::Rejection::TooHigh:
        return QStringLiteral(" : %1 Hz entendus, au-dessus de %2 Hz, la note la plus aiguë que l'écoute juge.")
            .arg(heard)
            .arg(std::lround(range.highestHz));
    }
    return {};
}

listen::Rejection HeardRejection(const listen::SteadyPitchResult& result, double loudestDbfs, double silenceDbfs)
{
    if (result.rejection == listen::Rejection::Silence && loudestDbfs >= silenceDbfs)
        return listen::Rejection::Noise;
    if (result.rejection == listen::Rejection::None && !(result.frequencyHz > 0))
        return listen::Rejection::Unsteady;
    return result.rejection;
}

SingExercise::SingExercise(TMidi& midi, const Env& env) : m_midi(midi), m_env(env) { }

const SingQuestion& SingExercise::nextQuestion()
{
    stopReference();
    if (m_next >= m_order.size()) {
        // A fresh order of the thirteen intervals, the generator seeded from the clock once.
        m_random.reseed(m_env.timeOfDayMsUtc ? m_env.timeOfDayMsUtc() : 0u);
        std::iota(m_order.begin(), m_order.end(), 0);
        for (std::size_t i = m_order.size() - 1; i > 0; --i)
            std::swap(m_order[i], m_order[static_cast<std::size_t>(m_random.draw(static_cast<std::int32_t>(i + 1)))]);
        m_next = 0;
    }
    m_question = {};
    m_question.intervalIndex = m_order[m_next++];
    m_question.referenceHz = DrawReferenceHz(m_random, m_settings.ambitus, m_settings.temperedReferences, m_tuning);
    m_question.justTarget = m_settings.justTargets || m_tuning.justAboveReference();
    m_question.targetHz = m_tuning.targetHz(m_question.referenceHz, m_question.intervalIndex, m_question.justTarget);
    m_open = true;
    m_answered = false;
    ++m_questions;
    return m_question;
}

void SingExercise::playReference(int referenceMs)
{
    stopReference();
    m_midi.ProgramChange(sound::kReferenceChannel, static_cast<std::uint8_t>(m_settings.program));
    m_midi.ProgramChange(sound::kUpperChannel, static_cast<std::uint8_t>(m_settings.program));
    m_question.referenceHeld = m_settings.referenceHeld;
    m_referenceSilent = !m_midi.Audible();
    if (m_settings.referenceHeld) {
        sound::StartFrequency(m_midi, sound::kReferenceChannel, m_question.referenceHz);
        m_sounding = true;
        if (m_env.sleep)
            m_env.sleep(referenceMs);
    } else {
        sound::PlayFrequency(m_midi, m_question.referenceHz, referenceMs);
        m_midi.AllNotesOff(sound::kReferenceChannel);
        m_midi.PitchBend(sound::kReferenceChannel, kCentreLsb, kCentreMsb);
    }
    m_referenceSilent = m_referenceSilent || !m_midi.Audible();
}

bool SingExercise::soundAudible() const { return m_midi.Audible(); }

bool SingExercise::referenceSilent() const { return m_referenceSilent || (m_sounding && !m_midi.Audible()); }

QString SingExercise::referenceText() const
{
    return QStringLiteral("référence : ") + NoteName(m_question.referenceHz);
}

void SingExercise::stopReference()
{
    if (!m_sounding)
        return;
    m_sounding = false;
    sound::StopFrequency(m_midi, sound::kReferenceChannel, m_question.referenceHz);
    m_midi.AllNotesOff(sound::kReferenceChannel);
    m_midi.PitchBend(sound::kReferenceChannel, kCentreLsb, kCentreMsb);
}

listen::SteadyPitchOptions SingExercise::listeningOptions(double sampleRateHz) const
{
    listen::SteadyPitchOptions options;
    options.sampleRateHz = sampleRateHz;
    if (m_sounding)
        options.referenceHz = m_question.referenceHz;
    return options;
}

SingAnswer SingExercise::answer(const listen::SteadyPitchResult& result)
{
    // Nothing louder than what the detector was told is silence: its own word stands.
    return answer(result, -120.0);
}

SingAnswer SingExercise::answer(const listen::SteadyPitchResult& result, double loudestDbfs, listen::Take take)
{
    SingAnswer a;
    if (!m_open)
        return a;
    // A note judged against a reference that could not be heard would be judged against nothing.
    if (referenceSilent()) {
        a.silentReference = true;
        a.text = QString::fromUtf8(kSilentReferenceText);
        return a;
    }
    const listen::Rejection rejection = HeardRejection(result, loudestDbfs, listeningOptions(48000.0).silenceDbfs);
    if (rejection != listen::Rejection::None) {
        a.text = RejectionText(rejection);
        return a;
    }
    stopReference();
    a.judged = true;
    a.sungHz = result.frequencyHz;
    a.verdict = JudgeSung(m_question.targetHz, result.frequencyHz, m_settings.octaveCounts);
    a.text = a.verdict.text;
    m_open = false;
    m_answered = true;
    m_sungHz = result.frequencyHz;
    m_lastMark = a.verdict.mark;
    m_markSum += a.verdict.mark;
    ++m_marks;
    if (!take.samples.empty())
        m_takes.add({std::move(take), m_question, a.verdict, m_settings.octaveCounts});

    if (m_env.answers) {
        AnswerRow row;
        row.time = m_env.localNow ? m_env.localNow() : QDateTime::currentDateTime();
        row.kind = kRandomKind;
        row.interval = IntervalName(kRandomKind, m_question.intervalIndex);
        row.referenceHz = m_question.referenceHz;
        row.targetHz = m_question.targetHz;
        row.answerHz = result.frequencyHz;
        row.deviationCents = a.verdict.deviationCents;
        row.mark = a.verdict.mark;
        row.program = m_settings.program;
        // A note sung against the reference held is a simultaneous answer, as in the main
        // exercise's "simultanees" mode.
        row.simultaneous = m_question.referenceHeld;
        row.harmonic = m_question.justTarget;
        row.exercise = AnswerExercise::Singing;
        row.a4Tenths = m_tuning.a4Tenths();
        row.temperament = m_tuning.recordName();
        m_env.answers->append(row);
    }
    return a;
}

void SingExercise::replay(double upperHz)
{
    if (m_question.referenceHz <= 0)
        return;
    stopReference();
    sound::PlayFrequency(m_midi, m_question.referenceHz, kReplayMs);
    sound::PlayFrequency(m_midi, upperHz, kReplayMs);
    m_midi.PitchBend(sound::kReferenceChannel, kCentreLsb, kCentreMsb);
}

void SingExercise::replaySung()
{
    if (!m_answered)
        return;
    const double shown = m_settings.octaveCounts
                             ? m_sungHz
                             : m_sungHz / std::exp2(std::lround(std::log2(m_sungHz / m_question.targetHz)));
    replay(shown);
}

VoiceReplay SingExercise::replayVoice(bool onTarget)
{
    const SungTake* take = m_takes.latest();
    if (take == nullptr)
        return VoiceReplay::NoTake;
    sound::SamplePlayer* player = m_midi.samplePlayer();
    if (player == nullptr)
        return VoiceReplay::NoOutput;
    stopReference();
    const double ratio = onTarget ? CorrectionRatio(take->verdict) : 1.0;
    std::vector<float> voice
        = listen::replayOf(take->take.samples, take->take.sampleRateHz, player->sampleRateHz(), ratio);
    const auto voiceMs
        = static_cast<int>(std::ceil(1000.0 * static_cast<double>(voice.size()) / player->sampleRateHz()));
    // The reference it was sung against, then the voice, as "Votre note" replays the note.
    if (take->question.referenceHz > 0)
        sound::PlayFrequency(m_midi, take->question.referenceHz, kReplayMs);
    m_midi.PitchBend(sound::kReferenceChannel, 0, 64);
    player->play(std::move(voice));
    if (m_env.sleep)
        m_env.sleep(voiceMs);
    return VoiceReplay::Played;
}

void SingExercise::replayTarget()
{
    if (m_question.referenceHz > 0)
        replay(m_question.targetHz);
}

QString SingExercise::questionsText() const { return QStringLiteral("Questions: ") + QString::number(m_questions); }

QString SingExercise::markText() const
{
    if (!m_answered)
        return QStringLiteral("Note:    ");
    return QStringLiteral("Note: ") + ScoreText(m_lastMark, m_env.locale);
}

QString SingExercise::averageText() const
{
    if (m_marks == 0)
        return QStringLiteral("Moyenne   :");
    return QStringLiteral("Moyenne  : ") + ScoreText(m_markSum / m_marks, m_env.locale);
}

} // namespace exercise
