// The practice's part of the progress window: thresholds over time, coaching, goal and days.
#include "ui/PracticeProgress.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A cell that shows a number and sorts by its value.
class NumberItem : public QTableWidgetItem {
public:
    NumberItem(const QString& text, double value) : QTableWidgetItem(text)
    {
        setData(Qt::UserRole, value);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

QString bulleted(const QString& title, const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    QString html = QStringLiteral("<p><b>%1</b></p><ul>").arg(title.toHtmlEscaped());
    for (const QString& line : lines)
        html += QStringLiteral("<li>%1</li>").arg(line.toHtmlEscaped());
    return html + QStringLiteral("</ul>");
}

} // namespace

PracticeProgressView::PracticeProgressView(const std::vector<exercise::AnswerRow>& rows, const QDateTime& now,
                                           const exercise::PracticeGoal& goal, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("practiceProgress"));
    const QDate today = now.date();
    const exercise::PracticeRecord record(rows);
    exercise::PlanOptions options;
    options.goal = goal;
    const exercise::PracticePlan plan = exercise::PlanSession(record, rows, today, options);
    m_coaching = exercise::Coach(record, rows, now, plan);
    m_daily = exercise::Daily(rows, today, goal);

    auto* layout = new QVBoxLayout(this);
    auto* daily = new QLabel(exercise::DailyText(m_daily, goal), this);
    daily->setObjectName(QStringLiteral("practiceDaily"));
    layout->addWidget(daily);

    auto* coaching = new QLabel(this);
    coaching->setObjectName(QStringLiteral("coaching"));
    coaching->setWordWrap(true);
    coaching->setTextFormat(Qt::RichText);
    QString html = bulleted(QStringLiteral("Tendances"), m_coaching.leanings)
                   + bulleted(QStringLiteral("Progrès depuis la semaine dernière"), m_coaching.improvements)
                   + bulleted(QStringLiteral("Votre seuil de justesse"), m_coaching.acuity);
    if (!m_coaching.next.isEmpty())
        html += QStringLiteral("<p>%1 (dans « Entraînement du jour »)</p>").arg(m_coaching.next.toHtmlEscaped());
    coaching->setText(html);
    layout->addWidget(coaching);

    auto* figures = new QHBoxLayout;
    figures->addWidget(thresholdChart(record, today), 3);
    figures->addWidget(itemsTable(record), 2);
    layout->addLayout(figures, 1);
}

QWidget* PracticeProgressView::thresholdChart(const exercise::PracticeRecord& record, const QDate& today)
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Seuil de chaque exercice au fil des jours, en cents"));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);

    const QDate from = today.addDays(-kDaysCharted);
    std::vector<const exercise::ItemState*> shown;
    for (const exercise::ItemState& s : record.items()) {
        if (!s.acuity.empty() && s.acuity.back().day >= from)
            shown.push_back(&s);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const exercise::ItemState* a, const exercise::ItemState* b) {
        return a->answers > b->answers;
    });
    if (shown.size() > static_cast<std::size_t>(kMostItemsCharted))
        shown.resize(kMostItemsCharted);

    auto* dates = new QDateTimeAxis;
    dates->setFormat(QStringLiteral("dd/MM"));
    auto* cents = new QValueAxis;
    cents->setLabelFormat(QStringLiteral("%.0f"));
    cents->setTitleText(QStringLiteral("cents"));
    chart->addAxis(dates, Qt::AlignBottom);
    chart->addAxis(cents, Qt::AlignLeft);
    qint64 first = QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch();
    qint64 last = first;
    double highest = 1;
    for (const exercise::ItemState* s : shown) {
        auto* series = new QLineSeries;
        series->setName(exercise::ItemLabel(s->item));
        QList<QPointF> points;
        for (const exercise::AcuityPoint& p : s->acuity) {
            if (p.day < from)
                continue;
            const qint64 x = QDateTime(p.day, QTime(12, 0)).toMSecsSinceEpoch();
            first = std::min(first, x);
            last = std::max(last, x);
            highest = std::max(highest, p.cents);
            points.append({static_cast<double>(x), p.cents});
        }
        series->setPointsVisible(points.size() <= 30);
        series->replace(points);
        chart->addSeries(series);
        series->attachAxis(dates);
        series->attachAxis(cents);
    }
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    dates->setRange(QDateTime::fromMSecsSinceEpoch(first - kDay), QDateTime::fromMSecsSinceEpoch(last + kDay));
    cents->setRange(0, std::ceil(highest / 5) * 5);
    cents->applyNiceNumbers();
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("thresholdChart"));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

QWidget* PracticeProgressView::itemsTable(const exercise::PracticeRecord& record)
{
    const QStringList headers
        = {QStringLiteral("Exercice"), QStringLiteral("Réponses"), QStringLiteral("Seuil\n(cents)"),
           QStringLiteral("Acuité\n(cents)"), QStringLiteral("À revoir le")};
    auto* table = new QTableWidget(static_cast<int>(record.items().size()), static_cast<int>(headers.size()));
    table->setObjectName(QStringLiteral("practiceTable"));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    const QLocale locale;
    int row = 0;
    for (const exercise::ItemState& s : record.items()) {
        table->setItem(row, 0, new QTableWidgetItem(exercise::ItemLabel(s.item)));
        table->setItem(row, 1, new NumberItem(locale.toString(s.answers), s.answers));
        table->setItem(row, 2,
                       new NumberItem(locale.toString(s.staircase.thresholdCents(), 'f', 1),
                                      s.staircase.thresholdCents()));
        const double estimate = s.staircase.estimateCents();
        table->setItem(row, 3, new NumberItem(locale.toString(estimate, 'f', 1), estimate));
        const QDate due = s.dueDay();
        table->setItem(row, 4, new NumberItem(locale.toString(due, QLocale::ShortFormat), due.toJulianDay()));
        ++row;
    }
    table->setSortingEnabled(true);
    table->sortByColumn(3, Qt::DescendingOrder);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace ui
