// The progress window: the marks of every answer over time and the figures per interval.
#include "ui/ProgressWindow.h"

#include "exercise/Marks.h"
#include "exercise/Preferences.h"
#include "exercise/Tuning.h"
#include "ui/PracticeProgress.h"
#include "ui/SoundSettings.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const QColor kMarkColour(70, 110, 200, 140);
const QColor kAverageColour(220, 90, 20);
const QColor kSignedColour(90, 140, 220);
const QColor kAbsoluteColour(210, 60, 60);

QString count(int n, const char* one, const char* many)
{
    return QLocale().toString(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
}

QChartView* chartView(QChart* chart, const char* name)
{
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

} // namespace

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window as it closes a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

// A value axis whose ends are whole multiples of `step` around [low, high].
void fitAxis(QValueAxis* axis, double low, double high, double step)
{
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    if (high <= low)
        high = low + step;
    axis->setRange(low, high);
}

// A cell that shows a number with two decimals and sorts by its value.
class NumberItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

// 1, 2 or 5 times a power of ten, at least `rough`.
double niceStep(double rough)
{
    double step = 1;
    while (step * 5 < rough)
        step *= 10;
    if (step >= rough)
        return step;
    if (step * 2 >= rough)
        return step * 2;
    return step * 5;
}

// Marks 0 to 20, a little room above and below so that the markers at 0 and 20 show whole.
QValueAxis* markAxis()
{
    auto* axis = new QValueAxis;
    axis->setTitleText(QStringLiteral("Note sur 20"));
    axis->setRange(-0.6, 20.6);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(5);
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

} // namespace

ProgressWindow::ProgressWindow(const QString& historyPath, const QString& writeError, QWidget* parent,
                               const exercise::World& currentWorld)
    : QWidget(parent, Qt::Window),
      m_historyPath(historyPath),
      m_writeError(writeError),
      m_currentWorld(currentWorld)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("Sonavire — Progrès"));
    resize(1060, 720);
    auto* layout = new QVBoxLayout(this);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    m_error->hide();
    layout->addWidget(m_error);

    // As in the main window: "Entraînement du jour", the practice its tab advises.
    auto* practiceKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    connect(practiceKey, &QShortcut::activated, this, &ProgressWindow::openPractice);

    // Below whatever the record gives, the window's standard button.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_buttons->button(QDialogButtonBox::Close)->setToolTip(QStringLiteral("Fermer (Échap)"));
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addWidget(m_buttons);
    startReading();
}

void ProgressWindow::startReading()
{
    m_reading = new QLabel(QStringLiteral("Lecture de l'historique des réponses…"), this);
    m_reading->setObjectName(QStringLiteral("reading"));
    m_reading->setAlignment(Qt::AlignCenter);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->insertWidget(layout->indexOf(m_buttons), m_reading, 1);
    m_reading->show();

    // The record may be large (or not a file at all): it is read away from the window's thread,
    // which goes on drawing and running the exercise meanwhile.
    // Read again: the reading before has ended (its finished() led here), its thread with it.
    if (m_reader != nullptr)
        m_reader->wait();
    delete m_reader;
    m_reader = QThread::create([this, historyPath = m_historyPath] {
        const QDateTime now = QDateTime::currentDateTime();
        m_practice = std::make_unique<exercise::PracticeDigest>(now);
        exercise::PracticeDigest& practice = *m_practice;
        m_read = exercise::HistoryFile::read(
            historyPath, kMostMarksShown, &m_cancel, [&practice](const exercise::AnswerRow& row) { practice.add(row); },
            now);
        practice.settle();
    });
    connect(m_reader, &QThread::finished, this, &ProgressWindow::showRead);
    m_reader->start();
}

ProgressWindow::~ProgressWindow()
{
    // A practice window of this one goes with it: its end reads nothing again.
    disconnect(m_practiceGone);
    m_cancel = true;
    m_reader->wait();
    delete m_reader;
}

void ProgressWindow::openPractice()
{
    if (!m_openPractice)
        return;
    QWidget* window = m_openPractice();
    if (window == nullptr || window == m_practiceWindow)
        return;
    disconnect(m_practiceGone);
    m_practiceWindow = window;
    m_practiceGone = connect(window, &QObject::destroyed, this, &ProgressWindow::readAgain);
}

void ProgressWindow::readAgain()
{
    // Still reading: once done, the record is read once more, so that the session's last
    // answers are in.
    if (!m_loaded) {
        m_readAgain = true;
        return;
    }
    m_keptTab = m_tabs != nullptr ? m_tabs->currentIndex() : -1;
    m_keptWorld.reset();
    if (m_shownWorld)
        m_keptWorld = m_read.worlds.worlds[*m_shownWorld].world;
    m_loaded = false;
    // The practice tab draws from the digest the reading replaces: it goes first.
    for (const QPointer<QWidget>& widget : m_content)
        delete widget.data();
    m_content.clear();
    m_summary = nullptr;
    m_worldBox = nullptr;
    m_tabs = nullptr;
    startReading();
}

void ProgressWindow::addContent(QWidget* widget, int stretch)
{
    m_content.emplace_back(widget);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->insertWidget(layout->indexOf(m_buttons), widget, stretch);
}

void ProgressWindow::showRead()
{
    delete m_reading;
    m_reading = nullptr;
    if (m_readAgain) {
        m_readAgain = false;
        startReading();
        return;
    }

    QStringList errors;
    if (!m_writeError.isEmpty())
        errors << m_writeError + QStringLiteral(" : les réponses de cette séance n'y sont pas toutes.");
    if (!m_read.error.isEmpty())
        errors << m_read.error;
    m_error->setText(errors.join(u'\n'));
    m_error->setVisible(!errors.isEmpty());

    const exercise::ProgressSummary& summary = m_read.summary;
    m_shownWorld = exercise::OpeningWorld(m_read.worlds, m_currentWorld);
    // Read again: the tuning picked stays while it has answers.
    if (m_keptWorld) {
        for (std::size_t i = 0; i < m_read.worlds.worlds.size(); ++i) {
            if (m_read.worlds.worlds[i].world == *m_keptWorld && m_read.worlds.worlds[i].summary.answers > 0)
                m_shownWorld = i;
        }
        m_keptWorld.reset();
    }
    auto* summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("summary"));
    m_summary = summaryLabel;
    addContent(summaryLabel);
    // Widgets added to a window already shown stay hidden until shown themselves.
    summaryLabel->setVisible(summary.answers > 0);
    if (summary.answers == 0) {
        auto* empty = new QLabel(QStringLiteral(
                                     "Aucune réponse enregistrée pour l'instant.\n\n"
                                     "Répondez à quelques questions : la note de chaque réponse, la moyenne de chaque "
                                     "séance et vos écarts par intervalle s'afficheront ici."),
                                 this);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        QFont font = empty->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        empty->setFont(font);
        addContent(empty, 1);
        empty->show();
    } else {
        summaryLabel->setText(summaryText());
        // The worlds the answers were given in, so that marks earned against different
        // references are never taken for one another.
        QStringList worlds;
        for (const exercise::WorldFigures& w : summary.worlds) {
            worlds << exercise::WorldText(w.a4Tenths, w.temperament, QLocale()) + QStringLiteral(" : ")
                          + count(w.answers, "réponse", "réponses") + QStringLiteral(", note moyenne ")
                          + exercise::ScoreText(w.meanMark, QLocale());
        }
        auto* tuning = new QLabel(QStringLiteral("Accord : ") + worlds.join(QStringLiteral(" ; ")), this);
        tuning->setObjectName(QStringLiteral("tuning"));
        tuning->setWordWrap(true);
        addContent(tuning);
        tuning->show();
        // Marks earned against different references are never averaged together: the figures
        // below are one world's, and the others are a pick away.
        if (m_read.worlds.worlds.size() > 1) {
            auto* row = new QWidget(this);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* caption = new QLabel(QStringLiteral("Résultats dans l'accord :"), row);
            m_worldBox = new QComboBox(row);
            m_worldBox->setObjectName(QStringLiteral("world"));
            m_worldBox->setAccessibleName(QStringLiteral("Accord des résultats affichés"));
            caption->setBuddy(m_worldBox);
            for (const exercise::WorldProgress& w : m_read.worlds.worlds)
                m_worldBox->addItem(exercise::WorldChoiceText(w, QLocale()));
            if (m_shownWorld)
                m_worldBox->setCurrentIndex(static_cast<int>(*m_shownWorld));
            connect(m_worldBox, &QComboBox::activated, this,
                    [this](int index) { showWorld(static_cast<std::size_t>(index)); });
            rowLayout->addWidget(caption);
            rowLayout->addWidget(m_worldBox);
            rowLayout->addStretch(1);
            addContent(row);
            row->show();
        }
        buildCharts();
    }
    const QStringList skippedLines = exercise::SkippedLinesText(m_read.unreadable, m_read.impossible);
    if (!skippedLines.isEmpty()) {
        auto* skipped = new QLabel(skippedLines.join(u'\n'), this);
        skipped->setObjectName(QStringLiteral("unreadable"));
        addContent(skipped);
        skipped->show();
    }
    m_loaded = true;
    emit loaded();
}

const exercise::ProgressSummary& ProgressWindow::summary() const
{
    return m_shownWorld ? m_read.worlds.worlds[*m_shownWorld].summary : m_read.summary;
}

QString ProgressWindow::summaryText() const
{
    const exercise::ProgressSummary& shown = summary();
    const int answers = static_cast<int>(shown.answers);
    return count(answers, "réponse", "réponses") + QStringLiteral(" en ") + count(shown.sessions, "séance", "séances")
           + QStringLiteral(", note moyenne ")
           + exercise::ScoreText(shown.markSum / static_cast<double>(std::max(answers, 1)), QLocale())
           + QStringLiteral(" / 20");
}

void ProgressWindow::showWorld(std::size_t index)
{
    if (!m_loaded || index >= m_read.worlds.worlds.size() || m_shownWorld == index)
        return;
    m_shownWorld = index;
    if (m_worldBox != nullptr)
        m_worldBox->setCurrentIndex(static_cast<int>(index));
    m_summary->setText(summaryText());
    fillWorldPages();
}

void ProgressWindow::buildCharts()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    fillWorldPages();
    m_tabs->addTab(new PracticeProgressView(*m_practice, exercise::loadPracticeGoal(), m_currentWorld,
                                            [this] { openPractice(); }),
                   QStringLiteral("Entraînement"));
    // Read again, the tab the user was on stays.
    m_tabs->setCurrentIndex(m_keptTab >= 0 && m_keptTab < m_tabs->count() ? m_keptTab : 0);
    m_keptTab = -1;
    addContent(m_tabs, 1);
    m_tabs->show();
}

// The two pages drawn from the world shown, built afresh when another world is picked.
void ProgressWindow::fillWorldPages()
{
    const int current = m_tabs->currentIndex();
    if (m_tabs->count() > 0) {
        for (int page = 0; page < 2; ++page) {
            QWidget* old = m_tabs->widget(0);
            m_tabs->removeTab(0);
            delete old;
        }
    }
    auto* marks = new QWidget;
    auto* marksLayout = new QVBoxLayout(marks);
    marksLayout->addWidget(sessionsChart(), 2);
    marksLayout->addWidget(marksChart(), 3);
    m_tabs->insertTab(0, marks, QStringLiteral("Notes au fil du temps"));
    auto* intervals = new QWidget;
    auto* intervalsLayout = new QHBoxLayout(intervals);
    intervalsLayout->addWidget(intervalsChart(), 4);
    intervalsLayout->addWidget(intervalsTable(), 5);
    m_tabs->insertTab(1, intervals, QStringLiteral("Par intervalle"));
    if (current >= 0)
        m_tabs->setCurrentIndex(current);
}

QWidget* ProgressWindow::sessionsChart()
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Note moyenne de chaque séance"));
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("Moyenne de la séance"));
    QPen pen(kAverageColour);
    pen.setWidthF(2);
    series->setPen(pen);
    QList<QPointF> points;
    for (const exercise::SessionFigures& s : summary().sessionFigures)
        points.append({static_cast<double>(s.start.toMSecsSinceEpoch()), s.meanMark});
    // A lone session is still a visible point.
    series->setPointsVisible(points.size() <= 60);
    series->replace(points);
    chart->addSeries(series);
    chart->legend()->hide();

    auto* dates = new QDateTimeAxis;
    qint64 first = points.front().x();
    qint64 last = first;
    for (const QPointF& p : points) {
        first = std::min(first, static_cast<qint64>(p.x()));
        last = std::max(last, static_cast<qint64>(p.x()));
    }
    // Half a day either side, so that the first and last sessions are not on the frame. Labels
    // a day apart or more show the date alone; closer ones the time as well.
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    first -= kDay / 2;
    last += kDay / 2;
    const qint64 days = (last - first) / kDay;
    if (days < 3) {
        dates->setFormat(QStringLiteral("dd/MM HH:mm"));
        dates->setTickCount(5);
    } else {
        dates->setFormat(QStringLiteral("dd/MM/yyyy"));
        dates->setTickCount(static_cast<int>(std::min<qint64>(7, days + 1)));
    }
    dates->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    auto* y = markAxis();
    chart->addAxis(dates, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(dates);
    series->attachAxis(y);
    return chartView(chart, "sessionsChart");
}

QWidget* ProgressWindow::marksChart()
{
    auto* chart = new QChart;
    const exercise::ProgressSummary& summary = this->summary();
    const int total = static_cast<int>(summary.answers);
    const int first = static_cast<int>(summary.firstPoint);
    QString title = QStringLiteral("Note de chaque réponse et moyenne de sa séance");
    if (first > 0)
        title += QStringLiteral(" (les %1 dernières réponses sur %2)")
                     .arg(QLocale().toString(total - first), QLocale().toString(total));
    chart->setTitle(title);

    auto* marks = new QScatterSeries;
    marks->setName(QStringLiteral("Note"));
    marks->setMarkerSize(7);
    marks->setColor(kMarkColour);
    marks->setBorderColor(Qt::transparent);
    QList<QPointF> markPoints;
    markPoints.reserve(total - first);
    for (int i = first; i < total; ++i)
        markPoints.append({static_cast<double>(i + 1), summary.points[static_cast<std::size_t>(i - first)].mark});
    marks->replace(markPoints);
    chart->addSeries(marks);

    // One line a session, so that nothing joins the end of one to the start of the next.
    std::vector<QLineSeries*> averages;
    for (int i = first; i < total;) {
        const int session = summary.points[static_cast<std::size_t>(i - first)].session;
        QList<QPointF> line;
        for (; i < total && summary.points[static_cast<std::size_t>(i - first)].session == session; ++i)
            line.append(
                {static_cast<double>(i + 1), summary.points[static_cast<std::size_t>(i - first)].runningAverage});
        auto* series = new QLineSeries;
        series->setName(QStringLiteral("Moyenne de la séance"));
        QPen pen(kAverageColour);
        pen.setWidthF(2.5);
        series->setPen(pen);
        series->replace(line);
        chart->addSeries(series);
        averages.push_back(series);
    }

    auto* x = new QValueAxis;
    x->setTitleText(QStringLiteral("Réponse n°"));
    x->setLabelFormat(QStringLiteral("%d"));
    const double low = first + 1;
    const double high = std::max<double>(total, low + 1);
    x->setRange(low - 0.5, high + 0.5);
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(0);
    x->setTickInterval(niceStep((high - low) / 8));
    auto* y = markAxis();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    marks->attachAxis(x);
    marks->attachAxis(y);
    for (std::size_t i = 0; i < averages.size(); ++i) {
        averages[i]->attachAxis(x);
        averages[i]->attachAxis(y);
        // The legend names the sessions' line once.
        if (i > 0)
            chart->legend()->markers(averages[i]).constFirst()->setVisible(false);
    }
    return chartView(chart, "marksChart");
}

QWidget* ProgressWindow::intervalsChart()
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Écart moyen par intervalle, en cents"));
    auto* signedSet = new QBarSet(QStringLiteral("Écart moyen (+ haut, − bas)"));
    signedSet->setColor(kSignedColour);
    auto* absoluteSet = new QBarSet(QStringLiteral("Écart absolu moyen"));
    absoluteSet->setColor(kAbsoluteColour);
    QStringList names;
    double low = 0;
    double high = 0;
    // The unison at the top, the search for the A last: a horizontal bar series draws its first
    // category at the bottom.
    const std::vector<exercise::IntervalFigures>& figures = summary().intervals;
    for (auto it = figures.rbegin(); it != figures.rend(); ++it) {
        names << it->interval;
        signedSet->append(it->meanDeviation);
        absoluteSet->append(it->meanAbsoluteDeviation);
        low = std::min({low, it->meanDeviation});
        high = std::max({high, it->meanDeviation, it->meanAbsoluteDeviation});
    }
    auto* series = new QHorizontalBarSeries;
    series->append(signedSet);
    series->append(absoluteSet);
    series->setBarWidth(0.8);
    chart->addSeries(series);

    auto* intervalAxis = new QBarCategoryAxis;
    intervalAxis->append(names);
    auto* cents = new QValueAxis;
    const double span = std::max(high - low, 1.0);
    const double step = span > 200 ? 100 : span > 50 ? 20 : span > 20 ? 10 : 5;
    fitAxis(cents, low, high, step);
    // A tick every step from 0: a fixed count of ticks would cut the range at 12.5 and 37.5,
    // which whole-number labels misread.
    cents->setTickType(QValueAxis::TicksDynamic);
    cents->setTickAnchor(0);
    cents->setTickInterval(step);
    cents->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(intervalAxis, Qt::AlignLeft);
    chart->addAxis(cents, Qt::AlignBottom);
    series->attachAxis(intervalAxis);
    series->attachAxis(cents);
    return chartView(chart, "intervalsChart");
}

QTableWidget* ProgressWindow::intervalsTable()
{
    const QStringList headers
        = {QStringLiteral("Intervalle"), QStringLiteral("Réponses"), QStringLiteral("Écart moyen\n(cents)"),
           QStringLiteral("Écart absolu\nmoyen (cents)"), QStringLiteral("Note\nmoyenne")};
    auto* table = new QTableWidget(static_cast<int>(summary().intervals.size()), static_cast<int>(headers.size()));
    table->setObjectName(QStringLiteral("intervalsTable"));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    auto number = [](double value) {
        auto* item = new NumberItem(QLocale().toString(value, 'f', 2));
        item->setData(Qt::UserRole, value);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return item;
    };
    // The weakest interval, by mean absolute deviation, stands out in the table.
    double worst = -1;
    for (const exercise::IntervalFigures& f : summary().intervals)
        worst = std::max(worst, f.meanAbsoluteDeviation);
    for (int r = 0; r < static_cast<int>(summary().intervals.size()); ++r) {
        const exercise::IntervalFigures& f = summary().intervals[static_cast<std::size_t>(r)];
        table->setItem(r, 0, new QTableWidgetItem(f.interval));
        auto* answers = new QTableWidgetItem;
        answers->setData(Qt::DisplayRole, f.answers);
        answers->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, 1, answers);
        table->setItem(r, 2, number(f.meanDeviation));
        table->setItem(r, 3, number(f.meanAbsoluteDeviation));
        table->setItem(r, 4, number(f.meanMark));
        if (f.meanAbsoluteDeviation == worst && summary().intervals.size() > 1) {
            for (int c = 0; c < table->columnCount(); ++c) {
                QTableWidgetItem* item = table->item(r, c);
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setForeground(kAbsoluteColour);
            }
        }
    }
    table->setSortingEnabled(true);
    table->sortByColumn(3, Qt::DescendingOrder);
    // The names take what they need, the figures share the rest: no sideways scrolling.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return table;
}

} // namespace ui
