// The practice's part of the progress window: thresholds over time, coaching, goal and days.
#include "ui/PracticeProgress.h"

#include "exercise/PracticeDigest.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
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

const std::array<QColor, PracticeProgressView::kMostItemsCharted>& PracticeProgressView::itemColours()
{
    // Eight hues apart from one another, dark enough on white (after Paul Tol's bright scheme).
    static const std::array<QColor, kMostItemsCharted> colours = {
        QColor(0x44, 0x77, 0xaa), QColor(0xee, 0x66, 0x77), QColor(0x22, 0x88, 0x33), QColor(0xcc, 0xbb, 0x44),
        QColor(0x66, 0xcc, 0xee), QColor(0xaa, 0x33, 0x77), QColor(0x55, 0x55, 0x55), QColor(0xee, 0x88, 0x22),
    };
    return colours;
}

PracticeProgressView::PracticeProgressView(const exercise::PracticeDigest& digest, const exercise::PracticeGoal& goal,
                                           const exercise::World& world, std::function<void()> openPractice,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("practiceProgress"));
    const QDateTime& now = digest.now;
    const QDate today = now.date();
    const exercise::PracticeRecord& record = digest.record;
    const exercise::PracticePlan plan = exercise::PlanSession(record, digest.pace.secondsPerAnswer(), today,
                                                              exercise::DailySessionOptions(world, goal));
    m_coaching = exercise::Coach(record, digest.coach, now, plan);
    m_daily = digest.daily.figures(goal);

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
    coaching->setText(html);
    coaching->setVisible(!html.isEmpty());
    layout->addWidget(coaching);

    // What to practise next, and beside it the way there: the window named may be the only
    // one open (--progress).
    if (!m_coaching.next.isEmpty()) {
        auto* row = new QHBoxLayout;
        auto* next = new QLabel(m_coaching.next, this);
        next->setObjectName(QStringLiteral("practiceNext"));
        next->setWordWrap(true);
        auto* open = new QPushButton(QStringLiteral("Ouvrir « Entraînement du jour »…"), this);
        open->setObjectName(QStringLiteral("OpenPractice"));
        open->setToolTip(QStringLiteral("Commencer la séance du jour (Ctrl+J)"));
        connect(open, &QPushButton::clicked, this, [openPractice = std::move(openPractice)] {
            if (openPractice)
                openPractice();
        });
        row->addWidget(next, 1);
        row->addWidget(open, 0, Qt::AlignVCenter);
        layout->addLayout(row);
    }

    auto* figures = new QHBoxLayout;
    figures->addWidget(thresholdChart(record, today), 1);
    figures->addWidget(itemsTable(record), 1);
    layout->addLayout(figures, 1);
}

QWidget* PracticeProgressView::thresholdChart(const exercise::PracticeRecord& record, const QDate& today)
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Seuil de chaque exercice au fil des jours, en cents"));
    chart->setAnimationOptions(QChart::NoAnimation);
    // The chart's own legend cuts long names short: the names are listed whole below it.
    chart->legend()->hide();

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
    QDate firstDay = today;
    QDate lastDay = today;
    double highest = 1;
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("thresholdLegend"));
    auto* legendLayout = new QVBoxLayout(legend);
    legendLayout->setContentsMargins(8, 0, 8, 0);
    legendLayout->setSpacing(2);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const exercise::ItemState* s = shown[i];
        const QColor colour = itemColours()[i];
        auto* series = new QLineSeries;
        series->setName(exercise::ItemLabel(s->item));
        QPen pen(colour);
        pen.setWidthF(2);
        series->setPen(pen);
        series->setColor(colour);
        QList<QPointF> points;
        for (const exercise::AcuityPoint& p : s->acuity) {
            if (p.day < from)
                continue;
            firstDay = std::min(firstDay, p.day);
            lastDay = std::max(lastDay, p.day);
            highest = std::max(highest, p.cents);
            points.append({static_cast<double>(QDateTime(p.day, QTime(12, 0)).toMSecsSinceEpoch()), p.cents});
        }
        series->setPointsVisible(points.size() <= 30);
        series->replace(points);
        chart->addSeries(series);
        series->attachAxis(dates);
        series->attachAxis(cents);
        auto* entry = new QLabel(QStringLiteral("<span style=\"color:%1\">&#9632;&#9632;</span> %2")
                                     .arg(colour.name(), series->name().toHtmlEscaped()),
                                 legend);
        entry->setObjectName(QStringLiteral("legendEntry"));
        entry->setTextFormat(Qt::RichText);
        entry->setWordWrap(true);
        legendLayout->addWidget(entry);
    }
    // From noon the day before the first point to noon the day after the last: ticks a whole
    // number of days apart, at most seven, so that no date shows twice.
    const QDateTime start(firstDay.addDays(-1), QTime(12, 0));
    const QDateTime end(lastDay.addDays(1), QTime(12, 0));
    // Of three to six gaps between ticks, the one that runs past the last day least.
    const qint64 spanDays = start.date().daysTo(end.date());
    qint64 gaps = std::min<qint64>(spanDays, 3);
    qint64 past = -1;
    for (qint64 k = gaps; k <= std::min<qint64>(spanDays, 6); ++k) {
        const qint64 over = (spanDays + k - 1) / k * k - spanDays;
        if (past < 0 || over <= past) {
            gaps = k;
            past = over;
        }
    }
    const qint64 step = (spanDays + gaps - 1) / gaps;
    dates->setRange(start, start.addDays(step * gaps));
    dates->setTickCount(static_cast<int>(gaps + 1));
    cents->setRange(0, std::ceil(highest / 5) * 5);
    cents->applyNiceNumbers();
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("thresholdChart"));
    view->setRenderHint(QPainter::Antialiasing);

    auto* box = new QWidget;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(view, 1);
    boxLayout->addWidget(legend);
    return box;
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
    // French figures and dates, as the cents of the coaching lines.
    const QLocale locale(QLocale::French, QLocale::France);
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
    // The figures take what they need; the names the rest, wrapped rather than cut.
    table->setWordWrap(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

} // namespace ui
