// The daily practice: items, staircases, spaced repetition, coaching, goal and days practised.
#include "exercise/Practice.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <map>

namespace exercise {

namespace {

constexpr std::int32_t kA440Kind = 15;
constexpr int kLongestIntervalDays = 64;
constexpr int kDefaultSecondsPerAnswer = 30;
constexpr qint64 kRunGapSeconds = 5 * 60;
constexpr double kLeanCents = 5;
constexpr int kLeanWindow = 6;
constexpr int kLeanCount = 5;
constexpr std::size_t kAcuityLines = 6;

// A quarter tone under the A: the registers' boundaries.
constexpr double kQuarterToneDown = 0.971531941153606; // 2^(-1/24)

int intervalOfName(const QString& name)
{
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> names;
        for (std::size_t i = 0; i < kIntervalNames.size(); ++i)
            names.insert(QString::fromUtf8(kIntervalNames[i]), static_cast<int>(i));
        return names;
    }();
    return byName.value(name, -1);
}

// Weak items come back soon whatever their record: the cap on their interval follows the acuity.
int intervalCapDays(double estimateCents)
{
    if (estimateCents > 10)
        return 2;
    if (estimateCents > 5)
        return 7;
    return kLongestIntervalDays;
}

QString registerName(Register reg)
{
    switch (reg) {
    case Register::Grave: return QStringLiteral("grave");
    case Register::Medium: return QStringLiteral("médium");
    case Register::Aigu: return QStringLiteral("aigu");
    }
    return {};
}

QString intervalName(std::int32_t interval)
{
    return QString::fromUtf8(kIntervalNames[static_cast<std::size_t>(std::clamp(interval, 0, 12))]);
}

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

std::size_t PracticeItemHash::operator()(const PracticeItem& item) const
{
    std::size_t h = static_cast<std::size_t>(item.interval);
    h = h * 31 + (item.harmonic ? 1 : 0);
    h = h * 31 + static_cast<std::size_t>(item.reg);
    h = h * 31 + (item.simultaneous ? 1 : 0);
    h = h * 31 + (item.singing ? 1 : 0);
    h = h * 31 + static_cast<std::size_t>(std::llround(item.a4Hz * 100));
    h = h * 31 + qHash(item.temperament);
    return h;
}

Register RegisterOf(double referenceHz, double a4Hz)
{
    if (referenceHz < a4Hz / 2 * kQuarterToneDown)
        return Register::Grave;
    if (referenceHz < a4Hz * kQuarterToneDown)
        return Register::Medium;
    return Register::Aigu;
}

std::optional<PracticeItem> ItemOf(const AnswerRow& row)
{
    if (row.kind == kA440Kind || row.referenceHz <= 0)
        return std::nullopt;
    const int interval = intervalOfName(row.interval);
    if (interval < 0)
        return std::nullopt;
    PracticeItem item;
    item.interval = interval;
    item.harmonic = row.harmonic;
    // Rows written before these columns read as 440 Hz, equal temperament and listening.
    item.a4Hz = row.a4Tenths / 10.0;
    item.temperament = row.temperament;
    // A note sung from a score is a sung interval above its tonic or its chord's root.
    item.singing = row.exercise != AnswerExercise::Listening;
    item.reg = RegisterOf(row.referenceHz, item.a4Hz);
    item.simultaneous = row.simultaneous;
    return item;
}

QString ItemLabel(const PracticeItem& item)
{
    QString text
        = intervalName(item.interval) + QStringLiteral(", ") + registerName(item.reg)
          + (item.simultaneous ? QStringLiteral(", notes simultanées") : QStringLiteral(", notes successives"));
    if (item.harmonic)
        text += QStringLiteral(", intervalle harmonique");
    if (item.temperament != QStringLiteral("egal"))
        text += QStringLiteral(", tempérament ") + item.temperament;
    if (item.a4Hz != 440)
        text += QStringLiteral(", LA à %1 Hz").arg(QLocale().toString(item.a4Hz, 'g', 6));
    if (item.singing)
        text += QStringLiteral(", chanté");
    return text;
}

// --- Staircase ------------------------------------------------------------------------------

bool Staircase::isRight(double deviationCents) const
{
    // The record keeps two decimals: a hair over the threshold from rounding still counts.
    return std::fabs(deviationCents) <= m_threshold + 1e-9;
}

bool Staircase::answer(double deviationCents)
{
    const bool right = isRight(deviationCents);
    // The order of the trials does not matter to the fit: the oldest is overwritten in place.
    m_trials[static_cast<std::size_t>(m_nextTrial)] = {static_cast<float>(m_threshold), right};
    m_nextTrial = (m_nextTrial + 1) % kTrialsFitted;
    m_trialCount = std::min(m_trialCount + 1, kTrialsFitted);
    int move = 0;
    if (right) {
        if (++m_rightInRow == 3) {
            m_rightInRow = 0;
            move = -1;
        }
    } else {
        m_rightInRow = 0;
        move = 1;
    }
    if (move == 0)
        return right;
    if (m_lastMove != 0 && move != m_lastMove)
        ++m_reversals;
    m_lastMove = move;
    const double step = m_reversals < 2 ? kCoarseStep : kFineStep;
    m_threshold = std::clamp(move < 0 ? m_threshold / step : m_threshold * step, kLowestCents, kHighestCents);
    return right;
}

void Staircase::ease()
{
    m_threshold = std::min(m_threshold * kCoarseStep, kHighestCents);
    m_rightInRow = 0;
    m_lastMove = 0;
    m_reversals = 0;
    m_trials = {};
    m_trialCount = 0;
    m_nextTrial = 0;
}

double Staircase::estimateCents() const
{
    // Errors spread as a normal law of deviation sigma: an answer at threshold x is right with
    // p = erf(x / (sigma sqrt 2)), and the 79.4 % point is 1.2646 sigma. Fisher scoring on
    // log sigma, from the current threshold, which is also the prior's centre (a factor of 2
    // for one standard deviation): a few iterations, a couple of microseconds. erf comes from
    // the same exponential as its slope (Abramowitz and Stegun 7.1.26, within 1.5e-7).
    constexpr double kPointOverSigma = 1.2646;
    constexpr double kPriorVariance = 0.48; // (ln 2)^2
    constexpr double kTwoOverRootPi = 1.1283791670955126;
    if (m_trialCount == 0)
        return m_threshold;
    const double prior = std::log(m_threshold / kPointOverSigma);
    double theta = prior;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double scale = std::exp(-theta) * 0.7071067811865476;
        double gradient = -(theta - prior) / kPriorVariance;
        double information = 1 / kPriorVariance;
        for (int i = 0; i < m_trialCount; ++i) {
            const Trial& t = m_trials[static_cast<std::size_t>(i)];
            const double u = t.thresholdCents * scale;
            const double gauss = std::exp(-u * u);
            const double k = 1 / (1 + 0.3275911 * u);
            const double tail
                = k * (0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429))));
            const double p = std::clamp(1 - tail * gauss, 1e-9, 1 - 1e-9);
            const double slope = -kTwoOverRootPi * gauss * u; // dp / dtheta
            gradient += (t.right ? 1 / p : -1 / (1 - p)) * slope;
            information += slope * slope / (p * (1 - p));
        }
        const double step = std::clamp(gradient / information, -1.0, 1.0);
        theta += step;
        // A hundredth in log sigma is a hundredth of a cent at 1 c.
        if (std::fabs(step) < 0.01)
            break;
    }
    return std::clamp(std::exp(theta) * kPointOverSigma, kLowestCents / 2, kHighestCents * 2);
}

double Staircase::startCents() const { return std::clamp(m_threshold * 8, 15.0, 150.0); }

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
    // Idempotent: the interval is worked out from the days alone and the day's acuity point
    // replaced, so that settle() may close a day that more answers then reopen.
    if (s.lastDayAnswers == 0)
        return;
    // A day before the history kept needs no estimate: its interval is replaced at the next
    // day, which is all its estimate would have decided.
    if (!last && m_acuityFrom.isValid() && s.lastDay < m_acuityFrom)
        return;
    const double cents = s.staircase.estimateCents();
    if (s.missedLastDay())
        s.intervalDays = 1;
    else {
        const qint64 elapsed = s.previousDay.isValid() ? s.previousDay.daysTo(s.lastDay) : 1;
        s.intervalDays = static_cast<int>(std::min<qint64>(std::max<qint64>(2, 2 * elapsed), intervalCapDays(cents)));
    }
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
    auto [found, inserted] = m_index.try_emplace(*item, m_items.size());
    if (inserted) {
        m_items.push_back({});
        m_items.back().item = *item;
    }
    ItemState& s = m_items[found->second];
    const QDate day = dayOf(row);
    if (s.lastDayAnswers > 0 && day != s.lastDay) {
        closeDay(s, false);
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

// --- Goal ------------------------------------------------------------------------------------

PracticeGoal LoadPracticeGoal(const QString& settingsPath)
{
    PracticeGoal goal;
    QSettings file(settingsPath, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return goal;
    const QString unit = file.value(QStringLiteral("practice/goal_unit")).toString();
    bool ok = false;
    const int amount = file.value(QStringLiteral("practice/goal_amount")).toInt(&ok);
    if (unit == QStringLiteral("answers"))
        goal.unit = PracticeGoal::Unit::Answers;
    if (ok && amount >= 1 && amount <= 500)
        goal.amount = amount;
    else if (goal.unit == PracticeGoal::Unit::Answers)
        goal.amount = 20;
    return goal;
}

bool SavePracticeGoal(const PracticeGoal& goal, const QString& settingsPath)
{
    QSettings file(settingsPath, QSettings::IniFormat);
    file.setValue(QStringLiteral("practice/goal_unit"),
                  goal.unit == PracticeGoal::Unit::Answers ? QStringLiteral("answers") : QStringLiteral("minutes"));
    file.setValue(QStringLiteral("practice/goal_amount"), goal.amount);
    file.sync();
    return file.status() == QSettings::NoError;
}

// --- The session -----------------------------------------------------------------------------

int SecondsPerAnswer(const std::vector<AnswerRow>& rows)
{
    std::vector<qint64> gaps;
    // The latest answers tell the pace best; a few hundred are plenty.
    const std::size_t from = rows.size() > 400 ? rows.size() - 400 : 0;
    for (std::size_t i = from + 1; i < rows.size(); ++i) {
        const qint64 gap = rows[i - 1].time.secsTo(rows[i].time);
        if (gap > 0 && gap < kRunGapSeconds)
            gaps.push_back(gap);
    }
    if (gaps.size() < 5)
        return kDefaultSecondsPerAnswer;
    return std::clamp(static_cast<int>(median(gaps)), 10, 120);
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

PracticePlan PlanSession(const PracticeRecord& record, const std::vector<AnswerRow>& rows, const QDate& today,
                         const PlanOptions& options)
{
    PracticePlan plan;
    plan.secondsPerAnswer = SecondsPerAnswer(rows);
    const int questions = options.goal.unit == PracticeGoal::Unit::Answers
                              ? std::clamp(options.goal.amount, 3, 120)
                              : std::clamp(options.goal.amount * 60 / plan.secondsPerAnswer, 3, 120);
    const int perItem = std::max(1, options.answersPerItem);
    const int itemCount = std::max(1, (questions + perItem - 1) / perItem);
    auto playable = [&options](const PracticeItem& item) { return !options.playable || options.playable(item); };

    struct Candidate {
        const ItemState* state;
        PlannedQuestion::Reason reason;
        double urgency; // larger first
    };
    std::vector<Candidate> missed;
    std::vector<Candidate> due;
    std::vector<Candidate> ahead;
    for (const ItemState& s : record.items()) {
        if (!playable(s.item))
            continue;
        const double estimate = s.staircase.estimateCents();
        const qint64 overdueDays = s.dueDay().daysTo(today);
        if (s.missedLastDay() && s.lastDay < today && overdueDays >= 0)
            missed.push_back({&s, PlannedQuestion::Reason::Missed, estimate});
        else if (overdueDays >= 0 && s.lastDay < today)
            due.push_back({&s, PlannedQuestion::Reason::Due,
                           static_cast<double>(overdueDays + 1) / s.intervalDays * 100 + estimate});
        else
            ahead.push_back({&s, PlannedQuestion::Reason::Ahead, estimate});
    }
    auto byUrgency = [](const Candidate& a, const Candidate& b) { return a.urgency > b.urgency; };
    std::stable_sort(missed.begin(), missed.end(), byUrgency);
    std::stable_sort(due.begin(), due.end(), byUrgency);

    std::vector<std::pair<PracticeItem, PlannedQuestion::Reason>> chosen;
    auto take = [&](const std::vector<Candidate>& from) {
        for (const Candidate& c : from) {
            if (static_cast<int>(chosen.size()) >= itemCount)
                return;
            chosen.emplace_back(c.state->item, c.reason);
        }
    };
    take(missed);
    take(due);
    // New items in the tuning the user practises most (listening, equal temperament at first).
    const bool anyDue = !missed.empty() || !due.empty();
    const int newRoom = record.items().empty() ? itemCount
                        : anyDue               ? options.newItemsWhenDue
                                               : options.newItemsOtherwise;
    int added = 0;
    PracticeItem like;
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
    if (!tunings.empty())
        like = std::max_element(tunings.begin(), tunings.end(), [](const auto& a, const auto& b) {
                   return a.second < b.second;
               })->first;
    for (const PracticeItem& item : NewItemOrder(like)) {
        if (static_cast<int>(chosen.size()) >= itemCount || added >= newRoom)
            break;
        if (record.find(item) || !playable(item))
            continue;
        chosen.emplace_back(item, PlannedQuestion::Reason::New);
        ++added;
    }
    // Time left: the items due soonest, the weakest first among equals.
    std::vector<Candidate> soon = ahead;
    std::stable_sort(soon.begin(), soon.end(), [&today](const Candidate& a, const Candidate& b) {
        const qint64 da = today.daysTo(a.state->dueDay());
        const qint64 db = today.daysTo(b.state->dueDay());
        if (da != db)
            return da < db;
        return a.urgency > b.urgency; // the estimate, worked out once above
    });
    take(soon);

    for (const auto& [item, reason] : chosen)
        plan.items.push_back(item);
    for (int round = 0; round < perItem; ++round) {
        for (const auto& [item, reason] : chosen) {
            if (static_cast<int>(plan.questions.size()) >= questions && round > 0)
                break;
            plan.questions.push_back({item, reason});
        }
    }
    return plan;
}

// --- Words -----------------------------------------------------------------------------------

QString CentsText(double cents)
{
    const double rounded = std::round(cents * 10) / 10;
    const QLocale french(QLocale::French, QLocale::France);
    if (rounded == std::round(rounded))
        return french.toString(static_cast<int>(std::round(rounded))) + QStringLiteral(" c");
    return french.toString(rounded, 'f', 1) + QStringLiteral(" c");
}

QString DurationText(int days)
{
    static const char* const kWeeks[] = {"", "une", "deux", "trois", "quatre", "cinq", "six", "sept", "huit"};
    if (days <= 1)
        return QStringLiteral("en un jour");
    if (days < 14)
        return QStringLiteral("en %1 jours").arg(days);
    const int weeks = (days + 3) / 7;
    if (weeks <= 8)
        return QStringLiteral("en %1 semaines").arg(QString::fromUtf8(kWeeks[weeks]));
    const int months = (days + 15) / 30;
    return months == 1 ? QStringLiteral("en un mois") : QStringLiteral("en %1 mois").arg(months);
}

Coaching Coach(const PracticeRecord& record, const std::vector<AnswerRow>& rows, const QDateTime& now,
               const PracticePlan& plan)
{
    Coaching coaching;
    const QDate today = now.date();

    // The last answers of each interval and each register, newest first, read backwards.
    struct Recent {
        std::vector<double> cents;
        QDateTime last;
    };
    std::map<int, Recent> byInterval;
    std::map<int, Recent> byRegister;
    struct Weeks {
        double thisWeek = 0;
        int thisCount = 0;
        double lastWeek = 0;
        int lastCount = 0;
    };
    std::map<int, Weeks> weeks;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::optional<PracticeItem> item = ItemOf(*it);
        if (!item)
            continue;
        const qint64 age = it->time.date().daysTo(today);
        for (auto [map, key] :
             {std::pair{&byInterval, item->interval}, std::pair{&byRegister, static_cast<int>(item->reg)}}) {
            Recent& r = (*map)[key];
            if (static_cast<int>(r.cents.size()) < kLeanWindow) {
                if (r.cents.empty())
                    r.last = it->time;
                r.cents.push_back(it->deviationCents);
            }
        }
        if (age >= 0 && age < 14) {
            Weeks& w = weeks[item->interval];
            if (age < 7) {
                w.thisWeek += std::fabs(it->deviationCents);
                ++w.thisCount;
            } else {
                w.lastWeek += std::fabs(it->deviationCents);
                ++w.lastCount;
            }
        }
    }

    auto lean = [&](const Recent& r, const QString& subject) {
        if (static_cast<int>(r.cents.size()) < kLeanWindow || r.last.date().daysTo(today) > 30)
            return;
        const auto sharp = std::count_if(r.cents.begin(), r.cents.end(), [](double c) { return c > kLeanCents; });
        const auto flat = std::count_if(r.cents.begin(), r.cents.end(), [](double c) { return c < -kLeanCents; });
        if (sharp >= kLeanCount)
            coaching.leanings << QStringLiteral(
                                     "%1 : vos réponses penchent vers le haut (%2 des %3 dernières à plus de "
                                     "5 c au-dessus). Écoutez la note juste (E) avant de valider.")
                                     .arg(subject)
                                     .arg(sharp)
                                     .arg(kLeanWindow);
        else if (flat >= kLeanCount)
            coaching.leanings << QStringLiteral("%1 : vos réponses penchent vers le bas (%2 des %3 dernières à plus de "
                                                "5 c au-dessous). Écoutez la note juste (E) avant de valider.")
                                     .arg(subject)
                                     .arg(flat)
                                     .arg(kLeanWindow);
    };
    for (const auto& [interval, r] : byInterval)
        lean(r, intervalName(interval).left(1).toUpper() + intervalName(interval).mid(1));
    for (const auto& [reg, r] : byRegister)
        lean(r, QStringLiteral("Registre ") + registerName(static_cast<Register>(reg)));

    for (const auto& [interval, w] : weeks) {
        if (w.thisCount < 3 || w.lastCount < 3)
            continue;
        const double before = w.lastWeek / w.lastCount;
        const double after = w.thisWeek / w.thisCount;
        if (before - after >= 1 && after <= before * 0.85) {
            const QString name = intervalName(interval);
            coaching.improvements << QStringLiteral("%1 : écart moyen de %2 à %3 depuis la semaine dernière.")
                                         .arg(name.left(1).toUpper() + name.mid(1), CentsText(before),
                                              CentsText(after));
        }
    }

    struct Change {
        double from;
        double to;
        QString line;
    };
    std::vector<Change> changes;
    for (const ItemState& s : record.items()) {
        if (s.acuity.size() < 2)
            continue;
        const QDate from = today.addDays(-28);
        const auto first
            = std::find_if(s.acuity.begin(), s.acuity.end(), [&from](const AcuityPoint& p) { return p.day >= from; });
        if (first == s.acuity.end() || first == s.acuity.end() - 1)
            continue;
        const AcuityPoint& last = s.acuity.back();
        if (CentsText(first->cents) == CentsText(last.cents))
            continue;
        changes.push_back({first->cents, last.cents,
                           QStringLiteral("%1 : %2 → %3 %4")
                               .arg(ItemLabel(s.item), CentsText(first->cents), CentsText(last.cents),
                                    DurationText(static_cast<int>(first->day.daysTo(last.day))))});
    }
    // The largest moves tell the most, gains before losses.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        return std::log(a.to / a.from) < std::log(b.to / b.from);
    });
    for (std::size_t i = 0; i < changes.size() && i < kAcuityLines; ++i)
        coaching.acuity << changes[i].line;

    if (!plan.items.empty()) {
        QStringList names;
        for (std::size_t i = 0; i < plan.items.size() && i < 3; ++i)
            names << ItemLabel(plan.items[i]);
        coaching.next = QStringLiteral("À travailler ensuite : ") + names.join(QStringLiteral(" ; ")) + u'.';
    }
    return coaching;
}

// --- Goal and days ---------------------------------------------------------------------------

DailyFigures Daily(const std::vector<AnswerRow>& rows, const QDate& today, const PracticeGoal& goal)
{
    DailyFigures figures;
    std::vector<QDate> days;
    qint64 secondsToday = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QDate day = dayOf(rows[i]);
        if (days.empty() || days.back() != day)
            days.push_back(day);
        if (day != today)
            continue;
        ++figures.answersToday;
        const qint64 gap = i > 0 ? rows[i - 1].time.secsTo(rows[i].time) : -1;
        secondsToday += gap > 0 && gap < kRunGapSeconds && dayOf(rows[i - 1]) == today ? gap : kDefaultSecondsPerAnswer;
    }
    figures.minutesToday = static_cast<int>(secondsToday / 60);
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    figures.daysPractised = static_cast<int>(days.size());
    // Today without an answer yet breaks nothing: the streak counts back from yesterday.
    QDate day = std::binary_search(days.begin(), days.end(), today) ? today : today.addDays(-1);
    while (std::binary_search(days.begin(), days.end(), day)) {
        ++figures.streakDays;
        day = day.addDays(-1);
    }
    figures.goalReached = goal.unit == PracticeGoal::Unit::Answers ? figures.answersToday >= goal.amount
                                                                   : figures.minutesToday >= goal.amount;
    return figures;
}

QString DailyText(const DailyFigures& f, const PracticeGoal& goal)
{
    QString text = goal.unit == PracticeGoal::Unit::Answers
                       ? QStringLiteral("Aujourd'hui : %1 réponse%2 sur %3")
                             .arg(f.answersToday)
                             .arg(f.answersToday > 1 ? "s" : "")
                             .arg(goal.amount)
                       : QStringLiteral("Aujourd'hui : %1 min sur %2").arg(f.minutesToday).arg(goal.amount);
    if (f.goalReached)
        text += QStringLiteral(" (objectif atteint)");
    if (f.streakDays > 1)
        text += QStringLiteral(" · %1 jours d'affilée").arg(f.streakDays);
    if (f.daysPractised > 0)
        text += f.daysPractised == 1 ? QStringLiteral(" · 1 jour d'entraînement en tout")
                                     : QStringLiteral(" · %1 jours d'entraînement en tout").arg(f.daysPractised);
    return text;
}

HistoryData ReadAnswerRecord(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Impossible de lire l'historique des réponses %1.").arg(path);
        return {};
    }
    return ParseHistory(file.readAll());
}

} // namespace exercise
