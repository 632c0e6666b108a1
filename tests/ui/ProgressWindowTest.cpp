// The progress window: its empty state, its charts and table, what it says about damaged rows and
// failed writes, and its opening from the main window with Ctrl+P.
#include "tests/ui/Harness.h"

#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"
#include "exercise/Marks.h"
#include "ui/ProgressWindow.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

#include <cmath>

#include <sys/stat.h>

namespace ui::testing {
namespace {

QByteArray rowAt(const char* time, const char* interval, const char* cents, const char* mark)
{
    return QByteArray(time) + ",8," + interval + ",293.6648,440.0000,441.0000," + cents + "," + mark
           + ",1,successives,tempere\n";
}

class ProgressTest : public ::testing::Test {
public:
    ProgressTest() { path = QDir(dir.path()).filePath(QStringLiteral("history.csv")); }

    void write(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    /// Waits for the window's reading thread to finish and the figures to show.
    static bool loaded(const ProgressWindow& window)
    {
        return QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000);
    }

    /// The text of a visible label of the window, or "<none>".
    static QString shown(const QWidget& window, const char* name)
    {
        auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QStringLiteral("<none>");
    }

    QTemporaryDir dir;
    QString path;
};

// No file, a header alone, or nothing but damaged rows: a short French text and no empty charts.
TEST_F(ProgressTest, EmptyHistoryShowsATextInsteadOfCharts)
{
    const struct {
        const char* name;
        const char* content; ///< nullptr: no file at all
        const char* unreadable;
    } cases[] = {
        {"no file", nullptr, "<none>"},
        {"header only",
         "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning\n", "<none>"},
        {"damaged rows only", "garbage\n2026-12-16T14:03:27+01:00,8,quinte\n",
         "2 lignes illisibles de l'historique ignorées"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.content)
            write(c.content);
        ProgressWindow window(path);
        window.show();
        ASSERT_TRUE(loaded(window));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Sonavire — Progrès"));
        EXPECT_TRUE(shown(window, "empty").startsWith(QStringLiteral("Aucune réponse enregistrée pour l'instant.")));
        EXPECT_TRUE(window.findChildren<QChartView*>().isEmpty());
        EXPECT_EQ(window.findChild<QTableWidget*>(), nullptr);
        EXPECT_EQ(shown(window, "unreadable"), QString::fromUtf8(c.unreadable));
        EXPECT_EQ(shown(window, "error"), QStringLiteral("<none>"));
    }
}

// Rows of two sessions and one damaged line: the charts, the figures per interval (the weakest
// first), the count of answers and sessions, the damaged line counted.
TEST_F(ProgressTest, ChartsTableAndCounts)
{
    write(QByteArray(exercise::kHistoryHeader) + "\n"
          + rowAt("2026-12-16T14:00:00+01:00", "quinte juste", "3.93", "19.00")
          + rowAt("2026-12-16T14:01:00+01:00", "tierce Majeure", "-20.00", "15.00")
          + "2026-12-16T14:02:00+01:00,8,quinte juste,not a number\n"
          + rowAt("2026-12-16T18:00:00+01:00", "quinte juste", "-7.93", "18.00"));
    ProgressWindow window(path);
    window.show();
    ASSERT_TRUE(loaded(window));

    EXPECT_EQ(shown(window, "empty"), QStringLiteral("<none>"));
    EXPECT_EQ(shown(window, "unreadable"), QStringLiteral("1 ligne illisible de l'historique ignorée"));
    EXPECT_TRUE(shown(window, "summary").startsWith(QStringLiteral("3 réponses en 2 séances, note moyenne ")))
        << shown(window, "summary").toStdString();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 3); // notes, intervals, practice
    for (const char* name : {"sessionsChart", "marksChart", "intervalsChart"})
        EXPECT_NE(window.findChild<QChartView*>(QString::fromLatin1(name)), nullptr) << name;

    auto* table = window.findChild<QTableWidget*>(QStringLiteral("intervalsTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    const QLocale locale;
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("tierce Majeure"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("1"));
    EXPECT_EQ(table->item(0, 2)->text(), locale.toString(-20.0, 'f', 2));
    EXPECT_TRUE(table->item(0, 0)->font().bold());
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("quinte juste"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("2"));
    EXPECT_EQ(table->item(1, 2)->text(), locale.toString(-2.0, 'f', 2));
    EXPECT_EQ(table->item(1, 3)->text(), locale.toString(5.93, 'f', 2));
    EXPECT_FALSE(table->item(1, 0)->font().bold());
}

// Rows dated 1970 and 9999 cannot be true: left out and counted, the sessions chart spans the
// real sessions alone.
TEST_F(ProgressTest, RowsThatCannotBeTrueAreLeftOutOfTheCharts)
{
    write(QByteArray(exercise::kHistoryHeader) + "\n"
          + rowAt("1970-01-01T00:00:00+00:00", "quinte juste", "1.00", "20.00")
          + rowAt("2026-12-15T14:00:00+01:00", "quinte juste", "3.93", "19.00")
          + rowAt("2026-12-16T14:00:00+01:00", "tierce Majeure", "-7.93", "18.00")
          + rowAt("9999-12-31T00:00:00+00:00", "quinte juste", "1.00", "20.00"));
    ProgressWindow window(path);
    window.show();
    ASSERT_TRUE(loaded(window));
    EXPECT_EQ(shown(window, "unreadable"),
              QStringLiteral("2 lignes datées d'avant 2000 ou de plus d'un jour dans l'avenir ignorées"));
    EXPECT_TRUE(shown(window, "summary").startsWith(QStringLiteral("2 réponses en 2 séances")))
        << shown(window, "summary").toStdString();
    auto* sessions = window.findChild<QChartView*>(QStringLiteral("sessionsChart"));
    ASSERT_NE(sessions, nullptr);
    auto* dates = qobject_cast<QDateTimeAxis*>(sessions->chart()->axes(Qt::Horizontal).constFirst());
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(dates->min().date().year(), 2026);
    EXPECT_EQ(dates->max().date().year(), 2026);
}

// The average reads as the main window and the results log write it (16,66 for 50 / 3, not
// 16,67); the deviation axis has a tick every whole step from 0 (never 12.5); Escape closes.
TEST_F(ProgressTest, AverageReadsAsEverywhereElseAxisTicksAreWholeAndEscapeCloses)
{
    write(QByteArray(exercise::kHistoryHeader) + "\n"
          + rowAt("2026-12-16T14:00:00+01:00", "quinte juste", "0.00", "20.00")
          + rowAt("2026-12-16T14:01:00+01:00", "tierce Majeure", "20.00", "15.00")
          + rowAt("2026-12-16T14:02:00+01:00", "quinte juste", "45.00", "15.00"));
    ProgressWindow window(path);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(loaded(window));
    const QString average = exercise::ScoreText(50.0 / 3, QLocale());
    EXPECT_TRUE(average.endsWith(QStringLiteral("66"))) << average.toStdString();
    EXPECT_TRUE(shown(window, "summary").endsWith(QStringLiteral("note moyenne ") + average + QStringLiteral(" / 20")))
        << shown(window, "summary").toStdString();

    auto* view = window.findChild<QChartView*>(QStringLiteral("intervalsChart"));
    ASSERT_NE(view, nullptr);
    const QList<QAbstractAxis*> axes = view->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    auto* cents = qobject_cast<QValueAxis*>(axes.constFirst());
    ASSERT_NE(cents, nullptr);
    EXPECT_EQ(cents->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(cents->tickAnchor(), 0.0);
    EXPECT_EQ(cents->tickInterval(), std::round(cents->tickInterval()));
    EXPECT_EQ(std::fmod(cents->max() - cents->min(), cents->tickInterval()), 0.0)
        << cents->min() << " to " << cents->max() << " by " << cents->tickInterval();

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// A write that failed in this run, and a file that cannot be read, are said at the top.
TEST_F(ProgressTest, FailuresAreShown)
{
    ProgressWindow failedWrite(path, QStringLiteral("Impossible d'écrire l'historique des réponses /x"));
    failedWrite.show();
    ASSERT_TRUE(loaded(failedWrite));
    EXPECT_TRUE(
        shown(failedWrite, "error").startsWith(QStringLiteral("Impossible d'écrire l'historique des réponses /x")));

    // A folder where the file should be cannot be read as one.
    QDir().mkpath(path);
    ProgressWindow unreadable(path);
    unreadable.show();
    ASSERT_TRUE(loaded(unreadable));
    EXPECT_TRUE(shown(unreadable, "error").startsWith(QStringLiteral("Impossible de lire l'historique des réponses ")))
        << shown(unreadable, "error").toStdString();
    EXPECT_FALSE(shown(unreadable, "empty").startsWith(QStringLiteral("<none>")));
}

// A FIFO named history.csv: the window opens at once (the record is read on a thread of its
// own, which never waits on a FIFO), says it is no file and shows no answer.
TEST_F(ProgressTest, FifoInPlaceOfTheRecordIsRefused)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    ProgressWindow window(path);
    window.show();
    ASSERT_TRUE(loaded(window));
    EXPECT_EQ(shown(window, "error"),
              QStringLiteral("Impossible de lire l'historique des réponses %1 : ce n'est pas un fichier ordinaire.")
                  .arg(path));
    EXPECT_TRUE(shown(window, "empty").startsWith(QStringLiteral("Aucune réponse enregistrée")));
}

// A record larger than the marks chart shows: the latest answers are drawn, numbered as in the
// whole record, and the counts are those of the whole.
TEST_F(ProgressTest, LargeRecordShowsTheLatestAnswers)
{
    QByteArray bytes = QByteArray(exercise::kHistoryHeader) + "\n";
    for (int i = 0; i < ProgressWindow::kMostMarksShown + 200; ++i)
        bytes += rowAt("2026-12-16T14:00:00+01:00", "quinte juste", "3.93", i % 2 ? "19.00" : "17.00");
    write(bytes);
    ProgressWindow window(path);
    window.show();
    ASSERT_TRUE(loaded(window));
    EXPECT_TRUE(shown(window, "summary")
                    .startsWith(QLocale().toString(1200) + QStringLiteral(" réponses en 1 séance, note moyenne ")))
        << shown(window, "summary").toStdString();
    EXPECT_EQ(window.summary().points.size(), static_cast<std::size_t>(ProgressWindow::kMostMarksShown));
    EXPECT_EQ(window.summary().firstPoint, 200);
    auto* marks = window.findChild<QChartView*>(QStringLiteral("marksChart"));
    ASSERT_NE(marks, nullptr);
    EXPECT_TRUE(marks->chart()->title().contains(QStringLiteral("sur"))) << marks->chart()->title().toStdString();
}

// Charts and averages show one world at a time: the one chosen in the settings first, another
// picked in the list; a record of the default world alone shows no list.
TEST_F(ProgressTest, OneWorldAtATime)
{
    const auto at = [](const char* time, const char* interval, const char* cents, const char* mark, const char* world) {
        QByteArray row = rowAt(time, interval, cents, mark);
        row.chop(1);
        return row + "," + world + ",ecoute\n";
    };
    write(QByteArray(exercise::kHistoryHeader) + "\n"
          + at("2026-12-16T14:00:00+01:00", "quinte juste", "2.00", "20.00", "440.0,egal")
          + at("2026-12-16T14:01:00+01:00", "tierce Majeure", "-20.00", "10.00", "415.0,werckmeister3")
          + at("2026-12-16T14:02:00+01:00", "tierce Majeure", "-10.00", "14.00", "415.0,werckmeister3")
          + at("2026-12-16T14:03:00+01:00", "quinte juste", "4.00", "18.00", "440.0,egal")
          + at("2026-12-16T14:04:00+01:00", "quinte juste", "6.00", "16.00", "440.0,egal"));
    const QString summaryOf415 = QStringLiteral("2 réponses en 1 séance, note moyenne ")
                                 + exercise::ScoreText(12, QLocale()) + QStringLiteral(" / 20");
    const QString summaryOf440 = QStringLiteral("3 réponses en 1 séance, note moyenne ")
                                 + exercise::ScoreText(18, QLocale()) + QStringLiteral(" / 20");

    ProgressWindow window(path, QString(), nullptr, {4150, QStringLiteral("werckmeister3")});
    window.show();
    ASSERT_TRUE(loaded(window));
    EXPECT_EQ(shown(window, "summary"), summaryOf415);
    auto* box = window.findChild<QComboBox*>(QStringLiteral("world"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QString::fromUtf8("LA 440 Hz, Tempérament égal (3 réponses)"));
    EXPECT_EQ(box->currentIndex(), 1);
    const auto tableRows = [&window] {
        QStringList rows;
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("intervalsTable"));
        for (int r = 0; table != nullptr && r < table->rowCount(); ++r)
            rows << table->item(r, 0)->text() + u' ' + table->item(r, 1)->text();
        return rows;
    };
    EXPECT_EQ(tableRows(), QStringList{QStringLiteral("tierce Majeure 2")});
    EXPECT_EQ(window.summary().points.size(), 2u);

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    const qsizetype charts = window.findChildren<QChartView*>().size();
    tabs->setCurrentIndex(1);
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(shown(window, "summary"), summaryOf440);
    EXPECT_EQ(tableRows(), QStringList{QStringLiteral("quinte juste 3")});
    EXPECT_EQ(window.summary().points.size(), 3u);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 1) << "picking a world keeps the page shown";
    EXPECT_EQ(window.findChildren<QChartView*>().size(), charts) << "the other world's charts are gone";

    // A world without answers opens on the latest answer's.
    ProgressWindow other(path, QString(), nullptr, {4420, QStringLiteral("egal")});
    ASSERT_TRUE(loaded(other));
    EXPECT_EQ(other.shownWorld(), std::optional<std::size_t>(0));

    // The default world alone: the figures of the whole record, no list.
    write(QByteArray(exercise::kHistoryHeader) + "\n"
          + at("2026-12-16T14:00:00+01:00", "quinte juste", "2.00", "20.00", "440.0,egal")
          + rowAt("2026-12-16T14:01:00+01:00", "quinte juste", "4.00", "16.00"));
    ProgressWindow single(path, QString(), nullptr, {4150, QStringLiteral("werckmeister3")});
    single.show();
    ASSERT_TRUE(loaded(single));
    EXPECT_EQ(single.findChild<QComboBox*>(QStringLiteral("world")), nullptr);
    EXPECT_EQ(shown(single, "summary"), QStringLiteral("2 réponses en 1 séance, note moyenne ")
                                            + exercise::ScoreText(18, QLocale()) + QStringLiteral(" / 20"));
}

// Ctrl+P on the main window opens the progress window; opened again after an answer, it reads
// the file afresh and shows the new row. Nothing is sent to the MIDI output for it.
TEST_F(WindowTest, CtrlPOpensTheProgressWindowAfresh)
{
    env.historyPath = QDir(logDir.path()).filePath(QStringLiteral("sonavire/history.csv"));
    env.answers = std::make_shared<exercise::HistoryFile>(env.historyPath);
    open();
    auto* entry = form1->findChild<QAction*>(QStringLiteral("OpenProgress"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));

    entry->trigger();
    auto* first = form1->findChild<ProgressWindow*>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([first] { return first->isLoaded(); }, 10'000));
    EXPECT_EQ(first->summary().points.size(), 0u);

    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button16"), Qt::LeftButton);
    device.sent.clear();
    entry->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<ProgressWindow*> windows = form1->findChildren<ProgressWindow*>();
    ASSERT_EQ(windows.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&windows] { return windows[0]->isLoaded(); }, 10'000));
    EXPECT_EQ(windows[0]->summary().points.size(), 1u);
    EXPECT_TRUE(device.sent.empty());
}

// The record names each interval as its question button does.
TEST_F(WindowTest, RecordedIntervalNamesAreTheButtonTexts)
{
    open(true);
    for (int kind = 1; kind <= 13; ++kind) {
        const std::string name = "Button" + std::to_string(kind);
        EXPECT_EQ(control<QPushButton>(name.c_str())->text(), exercise::IntervalName(kind, kind - 1)) << name;
    }
    EXPECT_EQ(exercise::IntervalName(exercise::kA440Question, exercise::kA440Search), QStringLiteral("LA 440"));
}

} // namespace
} // namespace ui::testing
