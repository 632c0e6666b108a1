// The coaching lines the progress window shows.
#include "exercise/PracticeCoaching.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace exercise {

namespace {

// Turns the listening answers and the practice record into the French sentences of a Coaching. A
// CoachTally is fed row by row and keeps short-term sums; Coach then reads it for leanings and
// weekly improvements, while the acuity lines come from the record's items and the closing advice
// from the plan. Rows must be added oldest first, and the tally's day must be the day of `now`, or
// its weeks and the 30-day limit would not line up.
constexpr double kLeanCents = 5;
constexpr int kLeanWindow = CoachTally::kLeanWindow;
// Above half of the window, so an interval or register can never lean both ways at once.
constexpr int kLeanCount = 5;
constexpr std::size_t kAcuityLines = 6;

} // namespace

void CoachTally::add(const AnswerRow& row)
{
    // What the leanings advise (E then P after validating) is done in the listening exercises;
    // a voice's errors are its own, and the singing windows show them.
    const std::optional<PracticeItem> item = ItemOf(row);
    if (!item || item->singing)
        return;
    for (auto [map, key] :
         {std::pair{&m_byInterval, item->interval}, std::pair{&m_byRegister, static_cast<int>(item->reg)}}) {
        Recent& r = (*map)[key];
        // Once six answers are in, the new one overwrites the oldest. The slots are then out of
        // time order, which is harmless because Coach only counts them.
        r.cents[static_cast<std::size_t>(r.next)] = row.deviationCents;
        r.next = (r.next + 1) % kLeanWindow;
        r.count = std::min(r.count + 1, kLeanWindow);
        r.last = row.time;
    }
    // Ages 0 to 6 fall in this week and 7 to 13 in the last; a row dated after `today` has a
    // negative age and is left out of both sums.
    const qint64 age = row.time.date().daysTo(m_today);
    if (age >= 0 && age < 14) {
        Weeks& w = m_weeks[item->interval];
        if (age < 7) {
            w.thisWeek += std::fabs(row.deviationCents);
            ++w.thisCount;
        } else {
            w.lastWeek += std::fabs(row.deviationCents);
            ++w.lastCount;
        }
    }
}

QString CentsText(double cents)
{
    // Rounding to a tenth comes before the whole-number test, so 2.96 becomes 3 and reads "3 c",
    // not "3,0 c", while 2.46 reads "2,5 c".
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
    // Rounds to the nearest week: 17 days give 20 / 7 = 2, 18 give 21 / 7 = 3. Since days is at
    // least 14 here, the first two entries of the table are never read; 59 days is the last to
    // give 8, and 60 goes on to months.
    const int weeks = (days + 3) / 7;
    if (weeks <= 8)
        return QStringLiteral("en %1 semaines").arg(QString::fromUtf8(kWeeks[weeks]));
    const int months = (days + 15) / 30;
    return months == 1 ? QStringLiteral("en un mois") : QStringLiteral("en %1 mois").arg(months);
}

Coaching Coach(const PracticeRecord& record, const CoachTally& tally, const QDateTime& now, const PracticePlan& plan)
{
    Coaching coaching;
    const QDate today = now.date();
    auto lean = [&](const CoachTally::Recent& r, const QString& subject) {
        // A window that is not full still holds its initial zeros, so it is not judged.
        if (r.count < kLeanWindow || r.last.date().daysTo(today) > 30)
            return;
        const auto sharp = std::count_if(r.cents.begin(), r.cents.end(), [](double c) { return c > kLeanCents; });
        const auto flat = std::count_if(r.cents.begin(), r.cents.end(), [](double c) { return c < -kLeanCents; });
        if (sharp >= kLeanCount)
            coaching.leanings
                << QStringLiteral("%1 : vos réponses penchent vers le haut (%2 des %3 dernières à plus de "
                                  "5 c au-dessus). Dans l'exercice, après avoir validé, écoutez la solution exacte (E) "
                                  "puis la vôtre (P) : l'écart s'entend.")
                       .arg(subject)
                       .arg(sharp)
                       .arg(kLeanWindow);
        else if (flat >= kLeanCount)
            coaching.leanings << QStringLiteral(
                                     "%1 : vos réponses penchent vers le bas (%2 des %3 dernières à plus de "
                                     "5 c au-dessous). Dans l'exercice, après avoir validé, écoutez la solution "
                                     "exacte (E) puis la vôtre (P) : l'écart s'entend.")
                                     .arg(subject)
                                     .arg(flat)
                                     .arg(kLeanWindow);
    };
    for (const auto& [interval, r] : tally.byInterval())
        lean(r, PracticeIntervalName(interval).left(1).toUpper() + PracticeIntervalName(interval).mid(1));
    for (const auto& [reg, r] : tally.byRegister())
        lean(r, QStringLiteral("Registre ") + RegisterName(static_cast<Register>(reg)));

    for (const auto& [interval, w] : tally.weeks()) {
        if (w.thisCount < 3 || w.lastCount < 3)
            continue;
        const double before = w.lastWeek / w.lastCount;
        const double after = w.thisWeek / w.thisCount;
        // Both tests are needed: 4 c to 3.2 c is 20 % lower but gains only 0.8 c, and 20 c to 18 c
        // gains 2 c but stays above the limit of 17. 10 c to 8.4 c passes both.
        if (before - after >= 1 && after <= before * 0.85) {
            const QString name = PracticeIntervalName(interval);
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
        // Takes the earliest point of the last 28 days, which relies on the points being stored in
        // day order.
        const auto first
            = std::find_if(s.acuity.begin(), s.acuity.end(), [&from](const AcuityPoint& p) { return p.day >= from; });
        // With no point in the window, or only the newest one, there is nothing to compare.
        if (first == s.acuity.end() || first == s.acuity.end() - 1)
            continue;
        const AcuityPoint& last = s.acuity.back();
        // Compares the texts, not the numbers: 2.52 and 2.48 would both show as "2,5 c", and the
        // line would announce no visible change.
        if (CentsText(first->cents) == CentsText(last.cents))
            continue;
        changes.push_back({first->cents, last.cents,
                           QStringLiteral("%1 : %2 → %3 %4")
                               .arg(ItemLabel(s.item), CentsText(first->cents), CentsText(last.cents),
                                    DurationText(static_cast<int>(first->day.daysTo(last.day))))});
    }
    // The largest moves tell the most, gains before losses.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        // Orders by ratio, so 4 to 2 (-0.69) comes before 4 to 3 (-0.29), and 3 to 4 (+0.29) after
        // both. Estimates must be above zero, or the logarithm gives no usable order.
        return std::log(a.to / a.from) < std::log(b.to / b.from);
    });
    for (std::size_t i = 0; i < changes.size() && i < kAcuityLines; ++i)
        coaching.acuity << changes[i].line;

    // Names the first three items in the plan's own order; with an empty plan `next` stays empty.
    if (!plan.items.empty()) {
        QStringList names;
        for (std::size_t i = 0; i < plan.items.size() && i < 3; ++i)
            names << ItemLabel(plan.items[i]);
        coaching.next = QStringLiteral("À travailler ensuite dans « Entraînement du jour » : ")
                        + names.join(QStringLiteral(" ; ")) + u'.';
    }
    return coaching;
}

Coaching Coach(const PracticeRecord& record, const std::vector<AnswerRow>& rows, const QDateTime& now,
               const PracticePlan& plan)
{
    // Built from the same `now` that is passed on, which keeps the two days in step; `rows` must
    // be oldest first.
    CoachTally tally(now.date());
    for (const AnswerRow& row : rows)
        tally.add(row);
    return Coach(record, tally, now, plan);
}

} // namespace exercise
