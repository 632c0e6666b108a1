// One "Entraînement du jour" run through the tuning exercise.
#include "exercise/PracticeSession.h"

#include "exercise/Exercise.h"

#include <cmath>

namespace exercise {

PracticeSession::PracticeSession(PracticeRecord record, PracticePlan plan, const QDate& today, std::uint32_t sideSeed)
    : m_record(std::move(record)),
      m_plan(std::move(plan)),
      m_today(today),
      m_seed(sideSeed)
{
}

const PlannedQuestion* PracticeSession::current() const
{
    return finished() ? nullptr : &m_plan.questions[static_cast<std::size_t>(m_position)];
}

Staircase PracticeSession::currentStaircase() const
{
    const PlannedQuestion* question = current();
    return question ? m_record.staircase(question->item, m_today) : Staircase{};
}

bool PracticeSession::start(Exercise& exercise)
{
    const PlannedQuestion* question = current();
    if (!question || m_open)
        return false;
    ExerciseState& state = exercise.state();
    if (state.QuestionOpen)
        return false;
    const PracticeItem& item = question->item;
    // Set directly, not through the settings menu's handlers: those write the results log's
    // summary line, which belongs to the main exercise.
    state.Ambitus = 2;
    state.TemperedBase = true;
    state.HarmonicIntervals = item.harmonic;
    state.Simultaneous = item.simultaneous;
    exercise.StartQuestion(item.interval + 1);
    if (!state.QuestionOpen)
        return false;

    // The main exercise's references lie in the middle register; an octave moves both notes
    // and keeps the interval exactly.
    const double octave = item.reg == Register::Grave ? 0.5 : item.reg == Register::Aigu ? 2.0 : 1.0;
    state.BaseFreq *= octave;
    state.TargetFreq *= octave;

    m_seed = m_seed * 134775813u + 1u;
    const bool below = (m_seed >> 31) != 0;
    const Staircase staircase = currentStaircase();
    const double cents = staircase.startCents();
    double hz = std::max(1.0, std::round(state.TargetFreq * (std::pow(2.0, cents / 1200.0) - 1.0)));
    // The record keeps the deviation to a hundredth of a cent: the start lies beyond the
    // threshold even so, whatever the whole-Hz rounding took off.
    auto startCents
        = [&state](double offset) { return 1200 * std::log2((state.TargetFreq + offset) / state.TargetFreq); };
    while (staircase.isRight(std::round(startCents(below ? -hz : hz) * 100) / 100) && hz < state.TargetFreq / 2)
        hz += 1;
    state.CurrentFreq = state.TargetFreq + (below ? -hz : hz);
    state.SoundingFreq = state.CurrentFreq;
    m_startHz = state.CurrentFreq;
    m_open = true;
    return true;
}

bool PracticeSession::untouched(const ExerciseState& state) const
{
    return m_open && state.QuestionOpen && state.CurrentFreq == m_startHz;
}

void PracticeSession::abandon()
{
    if (!m_open)
        return;
    m_open = false;
    ++m_abandoned;
    ++m_position;
}

std::optional<PracticeOutcome> PracticeSession::answered(const AnswerRow& row)
{
    const PlannedQuestion* question = current();
    if (!question || !m_open)
        return std::nullopt;
    const std::optional<PracticeItem> item = ItemOf(row);
    if (!item || !(*item == question->item))
        return std::nullopt;
    PracticeOutcome outcome;
    outcome.item = *item;
    outcome.deviationCents = row.deviationCents;
    outcome.thresholdCents = m_record.staircase(*item, m_today).thresholdCents();
    outcome.right = std::fabs(row.deviationCents) <= outcome.thresholdCents + 1e-9;
    m_record.add(row);
    m_record.settle();
    outcome.nextThresholdCents = m_record.staircase(*item, m_today).thresholdCents();
    m_outcomes.push_back(outcome);
    m_rows.push_back(row);
    m_open = false;
    ++m_position;
    return outcome;
}

PracticeSink::PracticeSink(std::shared_ptr<AnswerSink> record, PracticeSession& session)
    : m_record(std::move(record)),
      m_session(session)
{
}

void PracticeSink::append(const AnswerRow& row)
{
    if (m_record)
        m_record->append(row);
    m_outcome = m_session.answered(row);
}

QString PracticeSink::error() const { return m_record ? m_record->error() : QString(); }

std::optional<PracticeOutcome> PracticeSink::takeOutcome()
{
    std::optional<PracticeOutcome> out = std::move(m_outcome);
    m_outcome.reset();
    return out;
}

} // namespace exercise
