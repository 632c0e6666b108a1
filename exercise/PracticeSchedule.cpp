// The daily practice's schedule: items' states from the record, spaced repetition, the session's plan.
#include "exercise/PracticeSchedule.h"

#include <algorithm>
#include <cmath>

namespace exercise {

namespace {

// The latest answers tell the pace best; a few hundred are plenty.
constexpr std::size_t kPaceGaps = 400;

double median(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return static_cast<double>(*middle);
}

QDate dayOf(const AnswerRow& row) { return row.time.date(); }

} // namespace

int IntervalCapDays(double estimateCents)
{
    // Weak items come back soon whatever their record.
    if (estimateCents > 10)
        return 2;
    if (estimateCents > kWeakCents)
        return 7;
    return kLongestIntervalDays;
}

int NextIntervalDays(bool missed, int previousIntervalDays, qint64 daysSincePrevious, double estimateCents)
{
    if (missed)
        return 1;
    const qint64 elapsed = std::max<qint64>(1, daysSincePrevious);
    const qint64 longer = std::max({qint64{2}, 2 * elapsed, previousIntervalDays + elapsed});
    return static_cast<int>(std::min<qint64>(longer, IntervalCapDays(estimateCents)));
}

// --- The record, item by item ----------------------------------------------------------------

PracticeRecord::PracticeRecord(const std::vector<AnswerRow>& rows)
{
    if (!rows.empty())
        m_acuityFrom = dayOf(rows.back()).addDays(-kAcuityDays);
    for (const AnswerRow& row : rows)
        add(row);
    settle();
}

void PracticeRecord::closeDay(ItemState& s, bool last)
{
    // Idempotent: the interval is worked out from the days and the wait in force before the
    // day alone, and the day's acuity point replaced, so that settle() may close a day that more
    // answers then reopen.
    if (s.lastDayAnswers == 0)
        return;
    const qint64 elapsed = s.previousDay.isValid() ? s.previousDay.daysTo(s.lastDay) : 1;
    // A day before the history kept is capped by its threshold rather than by an estimate
    // fitted for it: a year on, only the length of its wait still counts.
    const bool kept = last || !m_acuityFrom.isValid() || s.lastDay >= m_acuityFrom;
    const double cents = kept ? s.staircase.estimateCents() : s.staircase.thresholdCents();
    s.intervalDays = NextIntervalDays(s.missedLastDay(), s.previousIntervalDays, elapsed, cents);
    if (m_acuityFrom.isValid() && s.lastDay < m_acuityFrom)
        return;
    if (!s.acuity.empty() && s.acuity.back().day == s.lastDay)
        s.acuity.back().cents = cents;
    else
        s.acuity.push_back({s.lastDay, cents});
}

void PracticeRecord::add(const AnswerRow& row)
{
    const std::optional<PracticeItem> item = ItemOf(row);
    if (!item)
        return;
    auto found = m_index.find(*item);
    if (found == m_index.end()) {
        if (m_items.size() == kMostItems) {
            ++m_uncounted;
            return;
        }
        found = m_index.emplace(*item, m_items.size()).first;
        m_items.push_back({});
        m_items.back().item = *item;
    }
    ItemState& s = m_items[found->second];
    const QDate day = dayOf(row);
    if (s.lastDayAnswers > 0 && day != s.lastDay) {
        closeDay(s, false);
        s.previousIntervalDays = s.intervalDays;
        s.previousDay = s.lastDay;
        if (s.lastDay.daysTo(day) >= kEaseAfterDays)
            s.staircase.ease();
        s.lastDayAnswers = 0;
        s.lastDayRight = 0;
    }
    const bool right = s.staircase.answer(row.deviationCents);
    ++s.answers;
    ++s.lastDayAnswers;
    if (right) {
        ++s.right;
        ++s.lastDayRight;
    }
    s.lastAnswer = row.time;
    s.lastDay = day;
}

void PracticeRecord::settle()
{
    for (ItemState& s : m_items)
        closeDay(s, true);
}

const ItemState* PracticeRecord::find(const PracticeItem& item) const
{
    const auto found = m_index.find(item);
    return found == m_index.end() ? nullptr : &m_items[found->second];
}

Staircase PracticeRecord::staircase(const PracticeItem& item, const QDate& today) const
{
    const ItemState* s = find(item);
    if (!s)
        return {};
    Staircase staircase = s->staircase;
    // What the next answer will find once the record reads it after the break.
    if (today.isValid() && s->lastDay.daysTo(today) >= kEaseAfterDays)
        staircase.ease();
    return staircase;
}

// --- The session -----------------------------------------------------------------------------

void PaceTally::add(const AnswerRow& row)
{
    if (m_previous.isValid()) {
        const qint64 gap = m_previous.secsTo(row.time);
        if (m_gaps.size() < kPaceGaps - 1)
            m_gaps.push_back(gap);
        else {
            m_gaps[m_next] = gap;
            m_next = (m_next + 1) % m_gaps.size();
        }
    }
    m_previous = row.time;
}

int PaceTally::secondsPerAnswer() const
{
    std::vector<qint64> gaps;
    for (const qint64 gap : m_gaps) {
        if (gap > 0 && gap < kRunGapSeconds)
            gaps.push_back(gap);
    }
    if (gaps.size() < 5)
        return kDefaultSecondsPerAnswer;
    return std::clamp(static_cast<int>(median(gaps)), 10, 120);
}

int SecondsPerAnswer(const std::vector<AnswerRow>& rows)
{
    PaceTally pace;
    for (const AnswerRow& row : rows)
        pace.add(row);
    return pace.secondsPerAnswer();
}

std::vector<PracticeItem> NewItemOrder(const PracticeItem& like)
{
    // From the intervals most ears find first to those they find last.
    static constexpr std::int32_t kIntervalOrder[] = {0, 12, 7, 5, 4, 3, 9, 8, 2, 10, 1, 11, 6};
    std::vector<PracticeItem> order;
    for (const bool simultaneous : {false, true}) {
        for (const Register reg : {Register::Medium, Register::Grave}) {
            for (const std::int32_t interval : kIntervalOrder) {
                PracticeItem item = like;
                item.interval = interval;
                item.reg = reg;
                item.simultaneous = simultaneous;
                order.push_back(item);
            }
        }
    }
    return order;
}

namespace {

// The tuning the user practises most (listening, equal temperament at first): new items come in it.
PracticeItem usualTuning(const PracticeRecord& record, const std::function<bool(const PracticeItem&)>& playable)
{
    std::vector<std::pair<PracticeItem, int>> tunings;
    for (const ItemState& s : record.items()) {
        if (!playable(s.item))
            continue;
        PracticeItem tuning;
        tuning.harmonic = s.item.harmonic;
        tuning.temperament = s.item.temperament;
        tuning.a4Hz = s.item.a4Hz;
        tuning.singing = s.item.singing;
        auto found
            = std::find_if(tunings.begin(), tunings.end(), [&tuning](const auto& t) { return t.first == tuning; });
        if (found == tunings.end())
            tunings.emplace_back(tuning, s.answers);
        else
            found->second += s.answers;
    }
    if (tunings.empty())
        return {};
    return std::max_element(tunings.begin(), tunings.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

} // namespace

PlanOptions DailySessionOptions(const World& world, const PracticeGoal& goal)
{
    PlanOptions options;
    options.goal = goal;
    const double a4Hz = world.a4Tenths / 10.0;
    options.playable = [a4Hz, temperament = world.temperament](const PracticeItem& item) {
        return !item.singing && item.a4Hz == a4Hz && item.temperament == temperament && item.reg != Register::Aigu;
    };
    // In the default world new items follow the tuning practised most (tempered or just).
    if (world != World{}) {
        PracticeItem newItems;
        newItems.a4Hz = a4Hz;
        newItems.temperament = world.temperament;
        options.newItemTuning = newItems;
    }
    return options;
}

PracticePlan PlanSession(const PracticeRecord& record, int secondsPerAnswer, const QDate& today,
                         const PlanOptions& options)
{
    PracticePlan plan;
    plan.secondsPerAnswer = secondsPerAnswer > 0 ? secondsPerAnswer : kDefaultSecondsPerAnswer;
    const int questions = options.goal.unit == PracticeGoal::Unit::Answers
                              ? std::clamp(options.goal.amount, 3, 120)
                              : std::clamp(options.goal.amount * 60 / plan.secondsPerAnswer, 3, 120);
    const int perItem = std::max(1, options.answersPerItem);
    const int itemCount = std::max(1, (questions + perItem - 1) / perItem);
    // What the learner needs most takes two thirds of the items when there is that much of it.
    const int workRoom = std::max(1, (2 * itemCount + 2) / 3);
    auto playable = [&options](const PracticeItem& item) { return !options.playable || options.playable(item); };

    struct Candidate {
        const ItemState* state;
        PlannedQuestion::Reason reason;
        double urgency; // larger first
    };
    std::vector<Candidate> missed;
    std::vector<Candidate> weak;
    std::vector<Candidate> due;
    std::vector<Candidate> ahead;
    for (const ItemState& s : record.items()) {
        if (!playable(s.item))
            continue;
        const double estimate = s.staircase.estimateCents();
        const qint64 overdueDays = s.dueDay().daysTo(today);
        // Items practised today wait for another day unless time is left.
        if (s.lastDay >= today)
            ahead.push_back({&s, PlannedQuestion::Reason::Ahead, estimate});
        else if (s.missedLastDay())
            missed.push_back({&s, PlannedQuestion::Reason::Missed, estimate});
        else if (overdueDays >= 0 && estimate > kWeakCents)
            weak.push_back({&s, PlannedQuestion::Reason::Weak, estimate});
        else if (overdueDays >= 0)
            due.push_back({&s, PlannedQuestion::Reason::Due,
                           static_cast<double>(overdueDays + 1) / s.intervalDays * 100 + estimate});
        else
            ahead.push_back({&s, PlannedQuestion::Reason::Ahead, estimate});
    }
    auto byUrgency = [](const Candidate& a, const Candidate& b) { return a.urgency > b.urgency; };
    std::stable_sort(missed.begin(), missed.end(), byUrgency);
    std::stable_sort(weak.begin(), weak.end(), byUrgency);
    std::stable_sort(due.begin(), due.end(), byUrgency);
    // Time left: the items due soonest, the weakest first among equals.
    std::stable_sort(ahead.begin(), ahead.end(), [&today](const Candidate& a, const Candidate& b) {
        const qint64 da = today.daysTo(a.state->dueDay());
        const qint64 db = today.daysTo(b.state->dueDay());
        if (da != db)
            return da < db;
        return a.urgency > b.urgency; // the estimate, worked out once above
    });

    const bool anyKnown = !missed.empty() || !weak.empty() || !due.empty();
    const int newRoom = record.items().empty() ? itemCount
                        : anyKnown             ? options.newItemsWhenDue
                                               : options.newItemsOtherwise;
    std::vector<PracticeItem> freshItems;
    for (const PracticeItem& item :
         NewItemOrder(options.newItemTuning ? *options.newItemTuning : usualTuning(record, playable))) {
        if (static_cast<int>(freshItems.size()) >= std::min(newRoom, itemCount))
            break;
        if (!record.find(item) && playable(item))
            freshItems.push_back(item);
    }

    std::vector<std::pair<PracticeItem, PlannedQuestion::Reason>> chosen;
    std::size_t nextMissed = 0, nextWeak = 0, nextDue = 0, nextAhead = 0, nextFresh = 0;
    auto full = [&](int room) { return static_cast<int>(chosen.size()) >= room; };
    auto take = [&](const std::vector<Candidate>& from, std::size_t& next, int room) {
        for (; next < from.size() && !full(room); ++next)
            chosen.emplace_back(from[next].state->item, from[next].reason);
    };
    auto takeFresh = [&](int room) {
        for (; nextFresh < freshItems.size() && !full(room); ++nextFresh)
            chosen.emplace_back(freshItems[nextFresh], PlannedQuestion::Reason::New);
    };
    // Missed, weak, then new; a few places kept for the new ones, so that the unseen are met.
    const int keptForNew = std::min(static_cast<int>(freshItems.size()), workRoom / 2);
    take(missed, nextMissed, workRoom - keptForNew);
    take(weak, nextWeak, workRoom - keptForNew);
    takeFresh(workRoom);
    take(due, nextDue, itemCount);
    take(missed, nextMissed, itemCount);
    takeFresh(itemCount);
    take(weak, nextWeak, itemCount);
    take(ahead, nextAhead, itemCount);

    // The items to work on first, and two thirds of the questions theirs when reviews share the
    // session: a few weak items get more answers rather than the known ones more reviews.
    auto toWorkOn = [](const auto& chosenItem) {
        return chosenItem.second != PlannedQuestion::Reason::Due && chosenItem.second != PlannedQuestion::Reason::Ahead;
    };
    std::stable_partition(chosen.begin(), chosen.end(), toWorkOn);
    const int work = static_cast<int>(std::count_if(chosen.begin(), chosen.end(), toWorkOn));
    const int reviews = static_cast<int>(chosen.size()) - work;
    std::vector<int> counts(chosen.size(), perItem);
    if (work > 0 && reviews > 0) {
        const int workQuestions = std::min(std::max(work * perItem, (2 * questions + 2) / 3), questions - 1);
        const int reviewItems = std::min(reviews, (questions - workQuestions + perItem - 1) / perItem);
        chosen.resize(static_cast<std::size_t>(work + reviewItems));
        counts.resize(chosen.size());
        for (int i = 0; i < work; ++i)
            counts[static_cast<std::size_t>(i)] = (workQuestions + work - 1) / work;
    }

    for (const auto& [item, reason] : chosen)
        plan.items.push_back(item);
    const int rounds = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (static_cast<int>(plan.questions.size()) >= questions)
                break;
            if (counts[i] > round)
                plan.questions.push_back({chosen[i].first, chosen[i].second});
        }
    }
    return plan;
}

} // namespace exercise
