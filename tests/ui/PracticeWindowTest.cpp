// "Entraînement du jour": a session played with the keys through the real window onto a real
// answer record, the next day's session built from it, Ctrl+J, and the progress window's tab.
#include "tests/ui/Harness.h"

#include "exercise/HistoryFile.h"
#include "exercise/Practice.h"
#include "exercise/Preferences.h"
#include "ui/App.h"
#include "ui/PracticeProgress.h"
#include "ui/PracticeWindow.h"
#include "ui/ProgressWindow.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <QDateTimeAxis>

#include <cmath>
#include <set>
#include <tuple>

#include <sys/stat.h>

namespace ui::testing {
namespace {

// Drives the practice and progress windows through real key presses, clicks and an answer record
// on disk, then checks labels, plans and recorded rows. The fixture points the record, the
// settings file and a clock the test controls at one temporary folder, so a second window opened
// on the same paths sees what the first left behind. Windows read the record asynchronously: a
// test writes its rows first, opens the window, waits for isLoaded(), and only then looks at the
// plan or figures. Helpers that write rows use fatal assertions, which end just the helper, hence
// the ASSERT_NO_FATAL_FAILURE around many calls.
class PracticeTest : public WindowTest {
public:
    // The sink the windows append answers to and the path readRecord() reads are the same file, so
    // what a session records can be checked from disk and is found again by the next window.
    PracticeTest()
    {
        env.historyPath = QDir(logDir.path()).filePath(QStringLiteral("sonavire/history.csv"));
        env.answers = std::make_shared<exercise::HistoryFile>(env.historyPath);
        settingsPath = QDir(logDir.path()).filePath(QStringLiteral("sonavire.conf"));
        setDay(QDate(2026, 11, 2));
    }

    // Each read of the clock moves it on by 30 seconds, so answers get different times without the
    // test waiting. The first read on a day gives 18:00:30, and the fortieth 18:20. The count is
    // not reset by a new day, and the date would roll over once it reached 720 half minutes. The
    // closure keeps a pointer to the fixture, so it must not be called after the fixture is gone.
    void setDay(const QDate& day)
    {
        env.localNow = [this, day] {
            minute += 1;
            return QDateTime(day, QTime(18, 0), Qt::OffsetFromUTC, 3600).addSecs(30LL * minute);
        };
    }

    // The window must be active before keys are sent, since press() aims at the focused widget,
    // and loaded before its session is read. The waits use EXPECT because a fatal assertion cannot
    // be used in a function that returns a value: on a timeout the test is marked failed but still
    // gets its window.
    std::unique_ptr<PracticeWindow> openPractice()
    {
        auto window = std::make_unique<PracticeWindow>(midi, env, settingsPath);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&window] { return window->isLoaded(); }, 10'000));
        return window;
    }

    // A record that cannot be opened counts as one with no rows. This is what lets a test check
    // that nothing was recorded before the file has ever been created.
    exercise::HistoryData readRecord() const
    {
        QFile file(env.historyPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return exercise::ParseHistory(file.readAll());
    }

    /// A key as the window's focused control receives it.
    static void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // With no focused widget in the application, the key goes to the window itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, key, modifiers);
        // A button's shortcut clicks it the way animateClick() does: it is held down a moment
        // and clicked when it comes up.
        if (key == Qt::Key_Return)
            return;
        // The event loop runs for a moment, then until no button under the window is held down,
        // for at most five seconds. Only then has the click's handler run, so a caller can read
        // its effects on the next line. A window without buttons passes at once.
        QTest::qWait(20);
        EXPECT_TRUE(QTest::qWaitFor(
            [window] {
                const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
                return std::none_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDown(); });
            },
            5000));
    }

    // A missing label gives a text no label is expected to show, so a comparison fails with a
    // readable message instead of a null dereference. It stays distinct from an empty label, which
    // some tests expect.
    static QString text(const QWidget& window, const char* name)
    {
        auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    /// The answer record as bytes, in the record's place.
    void writeRecord(const QByteArray& bytes) const
    {
        // The record's folder does not exist in a fresh temporary directory. mkpath() also
        // succeeds when the folder is already there, so a test may call this more than once;
        // opening with WriteOnly then replaces the whole earlier record.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(env.historyPath).absolutePath()));
        QFile file(env.historyPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    /// Three weeks of fifths, every answer 8 c sharp at first, then close: the practice tab has
    /// an item to practise next.
    void writeFifths() const
    {
        // Rows need the header line before them, as appendFifths() adds none of its own.
        QByteArray bytes = QByteArray(exercise::kHistoryHeader) + '\n';
        // The real date, not the fixture's clock: the progress window is given only the record's
        // path, so its streak and today's count follow the system's day.
        const QDate today = QDate::currentDate();
        // Twenty-two days, today included, with six answers each: 132 rows. Tests on the summary,
        // the streak and the chart count on these numbers.
        for (int day = 21; day >= 0; --day) {
            for (int i = 0; i < 6; ++i) {
                exercise::AnswerRow row;
                row.time = QDateTime(today.addDays(-day), QTime(8, 0)).addSecs(30 * i);
                row.kind = 8;
                row.interval = QStringLiteral("quinte juste");
                row.referenceHz = 261.6256;
                row.targetHz = 392.4383;
                // Days 21 to 15 ago run from 8 to 13 cents sharp; from day 14 on, the answers
                // alternate between 1 cent flat and 1 cent sharp.
                row.deviationCents = day > 14 ? 8 + i : (i % 2 ? 1 : -1);
                // The frequency is derived from the cents so that both columns tell the same
                // story: 8 cents above 392.4383 Hz is about 394.26 Hz.
                row.answerHz = row.targetHz * std::pow(2.0, row.deviationCents / 1200);
                row.mark = 18;
                bytes += exercise::HistoryLine(row) + '\n';
            }
        }
        writeRecord(bytes);
    }

    /// `n` fifths answered a minute ago in the pitch standard `a4Tenths`, added to the record's end
    /// as a session would record them.
    void appendFifths(int n, std::int32_t a4Tenths = exercise::kDefaultA4Tenths) const
    {
        // Append keeps the rows already there. The record must have been written first, or the
        // file would begin without its header.
        QFile file(env.historyPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        for (int i = 0; i < n; ++i) {
            exercise::AnswerRow row;
            // Rows are one second apart starting a minute back, so the few a test adds all lie in
            // the past and after the earlier rows of the record.
            row.time = QDateTime::currentDateTime().addSecs(-60 + i);
            row.kind = 8;
            row.interval = QStringLiteral("quinte juste");
            // The reference moves with the pitch standard, given in tenths of a hertz: 4150 means
            // 415 Hz. With the default standard the factor is 1 and the reference stays 261.6256
            // Hz.
            row.referenceHz = 261.6256 * a4Tenths / exercise::kDefaultA4Tenths;
            row.targetHz = row.referenceHz * 1.5;
            row.deviationCents = 2;
            row.answerHz = row.targetHz * std::pow(2.0, row.deviationCents / 1200);
            row.mark = 19;
            row.a4Tenths = a4Tenths;
            const QByteArray line = exercise::HistoryLine(row) + '\n';
            ASSERT_EQ(file.write(line), line.size());
        }
    }

    // Empty while the window is still reading, so a test polling for a new figure cannot match
    // text shown before the reading ended.
    static QString summaryOf(const ProgressWindow& window)
    {
        return window.isLoaded() ? text(window, "summary") : QString();
    }

    /// The practice tab's button beside what to practise next, once the record is read.
    static QPushButton* practiceButton(ProgressWindow& window)
    {
        // The tab and its button are looked up only after loading. A missing widget gives null,
        // which callers must check, since this function cannot stop the test itself.
        EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000));
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
        if (tabs == nullptr)
            return nullptr;
        // The practice page is the third tab. It has to be the current one before visibility is
        // checked, as widgets on a hidden page are not visible.
        tabs->setCurrentIndex(2);
        auto* button = window.findChild<QPushButton*>(QStringLiteral("OpenPractice"));
        if (button == nullptr)
            return nullptr;
        // Beside the line that names the window it opens.
        auto* next = window.findChild<QLabel*>(QStringLiteral("practiceNext"));
        EXPECT_NE(next, nullptr);
        if (next != nullptr) {
            EXPECT_TRUE(next->isVisible());
            // geometry() is relative to the parent, so the two rectangles can be compared only
            // because both widgets share one. The row check below then asks for vertical overlap:
            // a line from 10 to 30 and a button from 8 to 34 pass, while a button starting at 30
            // fails.
            EXPECT_EQ(next->parentWidget(), button->parentWidget());
            const QRect line = next->geometry();
            EXPECT_TRUE(button->geometry().top() < line.bottom() && line.top() < button->geometry().bottom())
                << "the button is not on the line's row";
        }
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), QStringLiteral("Ouvrir « Entraînement du jour »…"));
        return button;
    }

    QString settingsPath;
    // Counts reads of the clock, each worth half a minute, and carries on across setDay().
    int minute = 0;
};

// Day one: every third is left far off, everything else tuned exactly. Day two starts with the
// thirds. Return starts and validates; the arrows move the upper note; P and E replay.
TEST_F(PracticeTest, SecondDayStartsWithTheItemsMissedOnTheFirst)
{
    // Filled on day one and compared on day two, so it lives outside the block. The block's end
    // destroys the first window before the record is read back and the next day begins.
    std::vector<exercise::PracticeItem> missed;
    {
        auto window = openPractice();
        const exercise::PracticeSession& session = window->session();
        ASSERT_EQ(session.size(), 20); // ten minutes, 30 s an answer, for a new user
        EXPECT_EQ(text(*window, "plan"), QStringLiteral("20 questions, environ 10 min : 7 nouveaux."));
        for (int q = 0; q < session.size(); ++q) {
            SCOPED_TRACE(q);
            press(window.get(), Qt::Key_Return);
            ASSERT_TRUE(window->state().QuestionOpen);
            // Copied while the question is open, because answering it moves the session on.
            const exercise::PracticeItem item = session.current()->item;
            EXPECT_EQ(text(*window, "position"), QStringLiteral("Question %1 sur 20").arg(q + 1));
            // The keys are tried on the first question alone. The two steps add up: 1 Hz up, then
            // 25 Hz down, leaves the note 24 Hz under where it began.
            if (q == 0) {
                // Up raises the upper note by 1 Hz, Ctrl+Down lowers it by 25 Hz.
                const double before = window->state().CurrentFreq;
                press(window.get(), Qt::Key_Up);
                EXPECT_EQ(window->state().CurrentFreq, before + 1);
                press(window.get(), Qt::Key_Down, Qt::ControlModifier);
                EXPECT_EQ(window->state().CurrentFreq, before - 24);
            }
            // Three and four semitones: the minor and the major third.
            const bool third = item.interval == 3 || item.interval == 4;
            exercise::ExerciseState& state = window->exercise().state();
            if (third) {
                // Forty cents sharp is outside the threshold each time a third is asked: it starts
                // at 12 cents and widens by half after a miss, to 18 and then 27. A smaller error
                // such as 20 cents would pass on the third try. A fourth miss would not come
                // either, since the threshold is then 40.5. The state is set directly rather than
                // by many key presses.
                state.CurrentFreq = state.TargetFreq * std::pow(2.0, 40 / 1200.0);
                missed.push_back(item);
            } else {
                state.CurrentFreq = state.TargetFreq;
            }
            // The second Return of the round validates. The next pass of the loop sends the Return
            // that asks the following question.
            press(window.get(), Qt::Key_Return);
            ASSERT_FALSE(window->state().QuestionOpen);
            EXPECT_TRUE(
                text(*window, "outcome").startsWith(third ? QStringLiteral("Manqué") : QStringLiteral("Réussi")))
                << text(*window, "outcome").toStdString();
            if (q == 0) {
                // The device is emptied before each replay key, so what it holds afterwards can
                // only come from that key.
                device.sent.clear();
                press(window.get(), Qt::Key_P);
                EXPECT_FALSE(device.sent.empty());
                device.sent.clear();
                press(window.get(), Qt::Key_E);
                EXPECT_FALSE(device.sent.empty());
            }
        }
        EXPECT_TRUE(session.finished());
        // Fourteen out of twenty leaves six misses: three for each of the two thirds.
        EXPECT_TRUE(text(*window, "position").startsWith(QStringLiteral("Séance terminée : 14 réussie(s) sur 20")))
            << text(*window, "position").toStdString();
        // Twenty answers half a minute apart (and the clock read between them): the ten minutes are reached.
        EXPECT_TRUE(text(*window, "daily").contains(QStringLiteral(" min sur 10 (objectif atteint)")))
            << text(*window, "daily").toStdString();
    }
    const exercise::HistoryData record = readRecord();
    ASSERT_EQ(record.rows.size(), 20u);
    // Every line the session wrote must parse back, so writer and reader agree on the format.
    EXPECT_EQ(record.unreadable, 0);

    setDay(QDate(2026, 11, 3));
    auto window = openPractice();
    const exercise::PracticePlan& plan = window->session().plan();
    // Checked before the first two items are taken, since the iterators below would otherwise run
    // past the end.
    ASSERT_GE(plan.items.size(), 2u);
    // Both thirds, in either order: they missed alike.
    std::vector<exercise::PracticeItem> firstTwo(plan.items.begin(), plan.items.begin() + 2);
    // The list holds each third once per miss. Sorting puts equal items side by side, which
    // std::unique needs, and the six entries shrink to two. The planned pair is sorted the same
    // way so the comparison ignores order.
    std::sort(missed.begin(), missed.end(), [](const auto& a, const auto& b) { return a.interval < b.interval; });
    missed.erase(std::unique(missed.begin(), missed.end()), missed.end());
    std::sort(firstTwo.begin(), firstTwo.end(), [](const auto& a, const auto& b) { return a.interval < b.interval; });
    EXPECT_EQ(firstTwo, missed);
    EXPECT_EQ(plan.questions[0].reason, exercise::PlannedQuestion::Reason::Missed);
    press(window.get(), Qt::Key_Return);
    // Three misses from 12 c: 18, 27, then 40.5 c.
    EXPECT_TRUE(text(*window, "threshold").startsWith(QStringLiteral("Juste à 40,5 c près")))
        << text(*window, "threshold").toStdString() << text(*window, "threshold").toStdString();
    // Closing with a question open records nothing, silences both channels and leaves no
    // question open: a Return that still reaches the window asks and answers nothing.
    device.sent.clear();
    // The device was emptied just before, so the messages examined below are those closing sent.
    // The window object is still alive after close(), which is why its state can be read.
    window->close();
    EXPECT_EQ(readRecord().rows.size(), 20u);
    const std::vector<std::string> silenced = sent();
    // In MIDI, B0 is a control change on the first channel and 7B is controller 123, All Notes
    // Off.
    EXPECT_NE(std::find(silenced.begin(), silenced.end(), "B0 7B 00"), silenced.end());
    EXPECT_FALSE(window->state().QuestionOpen);
    EXPECT_FALSE(window->session().questionOpen());
    device.sent.clear();
    // Sent straight to the window rather than through press(), which would aim at whatever has the
    // focus now that the window is closed.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(readRecord().rows.size(), 20u);
}

// One tuning per run: the session plays and plans in the run's pitch standard and temperament,
// and what it records is of that world.
TEST_F(PracticeTest, TheSessionIsPlayedInTheRunsTuning)
{
    // The pitch standard is in tenths of a hertz, so 4150 comes back as 415.0 in the items and in
    // the record.
    const exercise::Tuning world = exercise::Tuning::builtIn(exercise::TemperamentId::WerckmeisterIII, 4150);
    QByteArray record = QByteArray(exercise::kHistoryHeader) + '\n';
    // Two intervals belong to the run's tuning, and the minor third to equal temperament at 440
    // Hz. If the plan took items from every tuning, that third would bring its own pitch and
    // temperament into the session, and the loop over the questions below would fail.
    for (const auto& [interval, a4Tenths, temperament] :
         {std::tuple{7, 4150, "werckmeister3"}, std::tuple{4, 4150, "werckmeister3"}, std::tuple{3, 4400, "egal"}}) {
        exercise::AnswerRow row;
        row.time = QDateTime(QDate(2026, 10, 30), QTime(18, 0), Qt::OffsetFromUTC, 3600);
        row.kind = interval + 1;
        row.interval = exercise::IntervalName(row.kind, interval);
        row.referenceHz = 220.0;
        row.targetHz = 220.0 * std::exp2(interval / 12.0);
        row.answerHz = row.targetHz;
        row.mark = 20;
        row.a4Tenths = a4Tenths;
        row.temperament = QString::fromLatin1(temperament);
        record += exercise::HistoryLine(row) + '\n';
    }
    // Written before the window is constructed, because construction already starts reading the
    // record.
    writeRecord(record);

    PracticeWindow window(midi, env, settingsPath, 1, nullptr, world);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000));
    const exercise::PracticeSession& session = window.session();
    // An empty plan would let the loop below pass without checking anything.
    ASSERT_GT(session.size(), 0);
    for (const exercise::PlannedQuestion& q : session.plan().questions) {
        EXPECT_EQ(q.item.a4Hz, 415.0);
        EXPECT_EQ(q.item.temperament, QStringLiteral("werckmeister3"));
    }
    // The window is driven by its methods here, so unlike in openPractice() it need not be active.
    window.next();
    ASSERT_TRUE(window.state().QuestionOpen);
    const double reference = window.state().BaseFreq;
    bool onAKey = false;
    // The search covers keys 45 to 68 and stops at the first that matches. The tolerance of a
    // billionth of a hertz allows for rounding only, so a key of another temperament or pitch
    // standard would not pass for one of these.
    for (int key = 45; key < 69 && !onAKey; ++key)
        onAKey = std::fabs(world.keyHz(key) - reference) < 1e-9;
    EXPECT_TRUE(onAKey) << "a reference on no key of Werckmeister III at 415 Hz: " << reference;
    // The note has to be moved before validating: an untouched one is passed over and leaves no
    // row to read.
    window.exercise().state().CurrentFreq = window.state().TargetFreq;
    window.validate();
    QFile written(env.historyPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Trimming drops the final line break, which would otherwise give an empty last entry. The
    // last line is then the row just appended, after the three written by hand.
    const QList<QByteArray> lines = written.readAll().trimmed().split('\n');
    EXPECT_TRUE(lines.back().endsWith(",415.0,werckmeister3,ecoute")) << lines.back().toStdString();
}

// A new user whose run is at another pitch standard gets new items in it, not an empty session.
TEST_F(PracticeTest, ANewUsersSessionComesInTheRunsTuning)
{
    const exercise::Tuning world = exercise::Tuning::builtIn(exercise::TemperamentId::Equal, 4420);
    PracticeWindow window(midi, env, settingsPath, 1, nullptr, world);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000));
    // No record was written, so this session consists of new items only. The size is asserted
    // first, as the loop would pass on an empty plan.
    ASSERT_GT(window.session().size(), 0);
    for (const exercise::PlannedQuestion& q : window.session().plan().questions) {
        EXPECT_EQ(q.item.a4Hz, 442.0);
        EXPECT_EQ(q.item.temperament, world.recordName());
    }
}

// Changing the goal acts on the day's line at once, but the session already under way keeps its
// twenty questions. The choice goes to the settings file, where the next window finds it: nine
// answers make nine questions, while ten minutes at half a minute each make twenty.
TEST_F(PracticeTest, TheDailyGoalIsChangedInTheWindowAndSetsTheNextSessionsLength)
{
    {
        auto window = openPractice();
        EXPECT_EQ(window->session().size(), 20);
        auto* unit = window->findChild<QComboBox*>(QStringLiteral("goalUnit"));
        auto* amount = window->findChild<QSpinBox*>(QStringLiteral("goalAmount"));
        ASSERT_NE(unit, nullptr);
        ASSERT_NE(amount, nullptr);
        unit->setCurrentIndex(1);
        amount->setValue(9);
        EXPECT_EQ(text(*window, "goalNote"), QStringLiteral("Pour la prochaine séance."));
        EXPECT_EQ(text(*window, "daily"), QStringLiteral("Aujourd'hui : 0 réponse sur 9"));
    }
    // Read from the file after the window is gone, so the goal must have been stored rather than
    // just kept in the widgets.
    EXPECT_EQ(exercise::loadPracticeGoal(settingsPath),
              (exercise::PracticeGoal{exercise::PracticeGoal::Unit::Answers, 9}));
    EXPECT_EQ(openPractice()->session().size(), 9);
}

// Quick presses of a step key and a held key's repeats: each one is one step; Escape closes.
TEST_F(PracticeTest, EveryPressOfAStepKeyIsOneStepAndEscapeCloses)
{
    auto window = openPractice();
    press(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->state().QuestionOpen);
    window->exercise().state().CurrentFreq = 600;
    // Only presses are sent, with no release between them: the first is a plain press and the
    // other nineteen are marked as auto-repeat. One hertz each takes 600 down to 580, so a repeat
    // that was dropped, or that moved more than one step, would show.
    for (int i = 0; i < 20; ++i)
        QTest::simulateEvent(window.get(), true, Qt::Key_Down, Qt::NoModifier, QString(), i > 0);
    EXPECT_EQ(window->state().CurrentFreq, 580);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PracticeTest, CtrlJOpensThePracticeOverTheMainWindow)
{
    open();
    auto* entry = form1->findChild<QAction*>(QStringLiteral("OpenPractice"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    // The shortcut is checked as a property and the action triggered directly, so this test does
    // not depend on the main window being active. trigger() comes back with the practice window
    // open, and the checks that follow rely on that.
    entry->trigger();
    auto* practice = form1->findChild<PracticeWindow*>();
    ASSERT_NE(practice, nullptr);
    EXPECT_TRUE(practice->isVisible());
    EXPECT_EQ(practice->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(practice->windowTitle(), QStringLiteral("Sonavire — Entraînement du jour"));
    practice->close();
}

// In the main program the progress tab's button opens the main window's own practice, as Ctrl+J.
TEST_F(PracticeTest, TheProgressWindowsButtonOpensTheMainWindowsPractice)
{
    ASSERT_NO_FATAL_FAILURE(writeFifths());
    open();
    auto* entry = form1->findChild<QAction*>(QStringLiteral("OpenProgress"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    auto* progress = form1->findChild<ProgressWindow*>();
    ASSERT_NE(progress, nullptr);
    QPushButton* button = practiceButton(*progress);
    ASSERT_NE(button, nullptr);
    // Nothing may exist before the click, so the window found afterwards is the one the button
    // opened.
    EXPECT_EQ(form1->findChild<PracticeWindow*>(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    auto* practice = form1->findChild<PracticeWindow*>();
    ASSERT_NE(practice, nullptr);
    EXPECT_EQ(practice->parentWidget(), form1.get());
    EXPECT_TRUE(practice->isVisible());
    EXPECT_EQ(practice->windowModality(), Qt::ApplicationModal);
    // The pointer turns null when the window is destroyed, which is how the test knows that
    // closing also deleted it.
    const QPointer<PracticeWindow> first = practice;
    EXPECT_TRUE(summaryOf(*progress).startsWith(QStringLiteral("132 réponses en ")))
        << summaryOf(*progress).toStdString();
    // What the session records is in the figures once it ends, on the tab the user was on.
    ASSERT_NO_FATAL_FAILURE(appendFifths(3));
    // The rows are added while practice is still open, as a session would do, because it is the
    // closing that makes the progress window read the record again. 132 rows and 3 more give the
    // 135 awaited below.
    practice->close();
    ASSERT_TRUE(QTest::qWaitFor([&first] { return first.isNull(); }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&progress] { return summaryOf(*progress).startsWith(QStringLiteral("135 réponses en ")); },
                        10'000))
        << summaryOf(*progress).toStdString();
    auto* tabs = progress->findChild<QTabWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 2);
    // Reading again must replace the old contents: a second set of tabs or a second practice view
    // would mean the earlier one was left behind.
    EXPECT_EQ(progress->findChildren<QTabWidget*>().size(), 1);
    EXPECT_EQ(progress->findChildren<PracticeProgressView*>().size(), 1);
    // Ctrl+J in the progress window, as in the main window.
    progress->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
    QTest::keyClick(progress, Qt::Key_J, Qt::ControlModifier);
    // Looked up anew, because the earlier window has been deleted and the old pointer with it is
    // no longer valid.
    practice = form1->findChild<PracticeWindow*>();
    ASSERT_NE(practice, nullptr);
    EXPECT_TRUE(practice->isVisible());
    practice->close();
}

// Opened alone, the progress window opens one practice window of its own, the output started
// only then; a second click shows the same one, and the program ends when the progress window
// closes, the practice window closed with it.
TEST_F(PracticeTest, TheProgressWindowAloneOpensAPracticeOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(writeFifths());
    int started = 0;
    AlonePractice practice;
    practice.env = env;
    // Handed over as a function so the output is started on demand. The counter shows when that
    // happens, and how often.
    practice.midi = [this, &started] {
        ++started;
        return &midi;
    };
    QPointer<QWidget> progress;
    QPointer<PracticeWindow> opened;
    bool checked = false;
    // runProgressWindow() blocks in its event loop, so the checks are queued beforehand and run
    // inside it. The captured locals stay valid because that call returns before they go out of
    // scope.
    QTimer::singleShot(0, [&] {
        // A fatal assertion only leaves this lambda. The guard ends the event loop on every way
        // out, so a failed check cannot leave runProgressWindow() waiting for ever.
        const auto end = qScopeGuard([] { QCoreApplication::exit(0); });
        ASSERT_NE(progress, nullptr);
        auto* window = qobject_cast<ProgressWindow*>(progress.data());
        ASSERT_NE(window, nullptr);
        QPushButton* button = practiceButton(*window);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(started, 0) << "the output starts before it is needed";
        QTest::mouseClick(button, Qt::LeftButton);
        opened = window->findChild<PracticeWindow*>();
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&opened] { return opened->isLoaded(); }, 10'000));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(window->findChildren<PracticeWindow*>().size(), 1);
        EXPECT_EQ(started, 1);
        // Reached only if no assertion above ended the lambda early. The test checks the flag at
        // the end, so checks that never ran cannot count as passed.
        checked = true;
        window->close();
    });
    const auto shown = [&progress](QWidget* window) { progress = window; };
    EXPECT_EQ(runProgressWindow(env.historyPath, {}, shown, practice), 0);
    EXPECT_TRUE(checked);
    // Both pointers empty themselves on destruction, so null here means neither window outlived
    // the run.
    EXPECT_EQ(progress, nullptr);
    EXPECT_EQ(opened, nullptr);
}

// Alone too, the progress window reads the record again when its practice ends: the tuning
// picked in its list and the tab shown stay.
TEST_F(PracticeTest, TheProgressWindowAloneReadsTheRecordAgainAfterItsPractice)
{
    ASSERT_NO_FATAL_FAILURE(writeFifths());
    // These four rows are at 415 Hz and the 132 before them at the default pitch, so the list
    // offers two tunings and the second holds just four answers.
    ASSERT_NO_FATAL_FAILURE(appendFifths(4, 4150));
    AlonePractice practice;
    practice.env = env;
    practice.midi = [this] { return &midi; };
    QPointer<QWidget> progress;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        const auto end = qScopeGuard([] { QCoreApplication::exit(0); });
        auto* window = qobject_cast<ProgressWindow*>(progress.data());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([window] { return window->isLoaded(); }, 10'000));
        auto* worlds = window->findChild<QComboBox*>(QStringLiteral("world"));
        ASSERT_NE(worlds, nullptr);
        ASSERT_EQ(worlds->count(), 2);
        window->showWorld(1);
        EXPECT_TRUE(summaryOf(*window).startsWith(QStringLiteral("4 réponses en ")))
            << summaryOf(*window).toStdString();
        // A tab and a tuning other than the first are chosen, so a window that fell back to its
        // defaults after reading again would be noticed.
        window->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(1);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_J, Qt::ControlModifier);
        const QPointer<PracticeWindow> opened = window->findChild<PracticeWindow*>();
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&opened] { return opened->isLoaded(); }, 10'000));
        // Added in the tuning being shown, so its count goes from 4 to 6. Rows in the other tuning
        // would leave the summary unchanged.
        ASSERT_NO_FATAL_FAILURE(appendFifths(2, 4150));
        opened->close();
        ASSERT_TRUE(QTest::qWaitFor([&opened] { return opened.isNull(); }, 5000));
        EXPECT_TRUE(
            QTest::qWaitFor([window] { return summaryOf(*window).startsWith(QStringLiteral("6 réponses en ")); },
                            10'000))
            << summaryOf(*window).toStdString();
        EXPECT_EQ(window->shownWorld(), std::optional<std::size_t>(1));
        // The list is fetched again, as reading the record may have rebuilt it.
        worlds = window->findChild<QComboBox*>(QStringLiteral("world"));
        ASSERT_NE(worlds, nullptr);
        EXPECT_EQ(worlds->currentIndex(), 1);
        EXPECT_EQ(window->findChild<QTabWidget*>(QStringLiteral("tabs"))->currentIndex(), 1);
        checked = true;
        window->close();
    });
    const auto shown = [&progress](QWidget* window) { progress = window; };
    EXPECT_EQ(runProgressWindow(env.historyPath, {}, shown, practice), 0);
    EXPECT_TRUE(checked);
}

TEST_F(PracticeTest, ProgressWindowShowsThresholdsCoachingAndTheDay)
{
    ASSERT_NO_FATAL_FAILURE(writeFifths());
    // Never shown: reading starts and finishes without the window being visible, and labels and
    // tables can be inspected all the same.
    ProgressWindow window(env.historyPath);
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Entraînement"));
    auto* view = window.findChild<PracticeProgressView*>();
    ASSERT_NE(view, nullptr);
    // One answer day after another for 22 days, today included, makes the streak, and today's
    // share is the six rows of the last day.
    EXPECT_EQ(view->daily().streakDays, 22);
    EXPECT_EQ(view->daily().answersToday, 6);
    const QString coaching = view->findChild<QLabel*>(QStringLiteral("coaching"))->text();
    EXPECT_TRUE(coaching.contains(QStringLiteral("quinte juste, médium, notes successives : ")))
        << coaching.toStdString();
    // Where to practise it, said within the sentence.
    const QString next = text(*view, "practiceNext");
    EXPECT_TRUE(next.startsWith(QStringLiteral("À travailler ensuite dans « Entraînement du jour » : ")))
        << next.toStdString();
    EXPECT_FALSE(next.contains(QStringLiteral(". ("))) << next.toStdString();
    auto* chart = view->findChild<QChartView*>(QStringLiteral("thresholdChart"));
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->chart()->series().size(), 1);
    // All rows are the same item, so there is one line, with a point for each of the 22 days
    // rather than for each answer.
    EXPECT_EQ(static_cast<QLineSeries*>(chart->chart()->series()[0])->count(), 22);
    auto* table = view->findChild<QTableWidget*>(QStringLiteral("practiceTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 1);
}

// What the practice tab says to practise next is what "Entraînement du jour" asks in the same
// run: sung answers, references above the middle register and other tunings are figures there,
// never items the session cannot play.
TEST_F(PracticeTest, ThePracticeTabsNextItemsAreTheSessionsFirst)
{
    const QDate today = QDate::currentDate();
    // The progress window goes by the real date and the practice window by the fixture's clock.
    // Both must stand on the same day for their plans to be comparable.
    setDay(today);
    QByteArray bytes = QByteArray(exercise::kHistoryHeader) + '\n';
    // The first four entries are further off than the major sixth's 20 cents, so any of them let
    // into the plan by mistake could take its place at the front. The two at half a cent are well
    // tuned and fill the places after it.
    const struct {
        int interval;
        double referenceHz;
        exercise::AnswerExercise exercise;
        const char* temperament;
        double cents;
    } answers[] = {
        {4, 261.6256, exercise::AnswerExercise::Singing, "egal", 30}, // sung, far off
        {3, 261.6256, exercise::AnswerExercise::Partition, "egal", -35}, // sung from a score
        {8, 523.2511, exercise::AnswerExercise::Listening, "egal", 40}, // above the middle register
        {5, 261.6256, exercise::AnswerExercise::Listening, "werckmeister3", 45}, // another temperament
        {9, 261.6256, exercise::AnswerExercise::Listening, "egal", 20}, // missed, playable
        {7, 261.6256, exercise::AnswerExercise::Listening, "egal", 0.5},
        {12, 261.6256, exercise::AnswerExercise::Listening, "egal", 0.5},
    };
    // Counts across the whole table, so the 28 rows follow one another every 30 seconds from 8:00
    // to 8:13:30 and no two share a time.
    int n = 0;
    for (const auto& a : answers) {
        for (int i = 0; i < 4; ++i) {
            exercise::AnswerRow row;
            row.time = QDateTime(today.addDays(-1), QTime(8, 0)).addSecs(30 * n++);
            row.kind = a.interval + 1;
            row.interval = exercise::IntervalName(row.kind, a.interval);
            row.referenceHz = a.referenceHz;
            row.targetHz = a.referenceHz * std::exp2(a.interval / 12.0);
            row.deviationCents = a.cents;
            row.answerHz = row.targetHz * std::exp2(a.cents / 1200);
            row.mark = 10;
            row.exercise = a.exercise;
            row.temperament = QString::fromLatin1(a.temperament);
            bytes += exercise::HistoryLine(row) + '\n';
        }
    }
    writeRecord(bytes);

    ProgressWindow progress(env.historyPath);
    ASSERT_TRUE(QTest::qWaitFor([&progress] { return progress.isLoaded(); }, 10'000));
    auto* view = progress.findChild<PracticeProgressView*>();
    ASSERT_NE(view, nullptr);
    auto practice = openPractice();
    const exercise::PracticePlan& plan = practice->session().plan();
    ASSERT_GE(plan.items.size(), 3u);
    // Only the interval is given, so the item's other fields must have their default values. The
    // sixth is the one missed item the session can play.
    EXPECT_EQ(plan.items[0], (exercise::PracticeItem{9}));
    QStringList first;
    // The expected sentence is built from the session's own plan, so the two windows are compared
    // with each other and not with a fixed list of items.
    for (std::size_t i = 0; i < 3; ++i)
        first << exercise::ItemLabel(plan.items[i]);
    EXPECT_EQ(view->coaching().next, QStringLiteral("À travailler ensuite dans « Entraînement du jour » : ")
                                         + first.join(QStringLiteral(" ; ")) + u'.');
}

// Validated without touching the note: said, no mark, no row, the staircase as it was, and the
// next question asked.
TEST_F(PracticeTest, AnUntouchedAnswerIsPassedAndNotRecorded)
{
    auto window = openPractice();
    // No mark line before there is a mark.
    EXPECT_EQ(text(*window, "mark"), QString());
    press(window.get(), Qt::Key_Return);
    EXPECT_EQ(text(*window, "mark"), QString());
    ASSERT_TRUE(window->state().QuestionOpen);
    const exercise::PracticeItem first = window->session().current()->item;
    // A copy, taken before the answer. The later comparison would prove nothing against a
    // reference to the same staircase.
    const exercise::Staircase before = window->session().record().staircase(first);
    press(window.get(), Qt::Key_Return);
    EXPECT_TRUE(text(*window, "outcome").startsWith(QStringLiteral("Question passée : la note n'a pas bougé")))
        << text(*window, "outcome").toStdString();
    // No mark: the line waits for the next answer.
    EXPECT_FALSE(text(*window, "mark").contains(QRegularExpression(QStringLiteral("[0-9]"))))
        << text(*window, "mark").toStdString();
    // Neither the session, the staircase nor the file may keep a trace of a passed question. The
    // record was never created here, so readRecord() gives no rows.
    EXPECT_TRUE(window->session().outcomes().empty());
    EXPECT_TRUE(window->session().record().staircase(first) == before);
    EXPECT_TRUE(readRecord().rows.empty());
    // The next question is asked at once.
    EXPECT_TRUE(window->state().QuestionOpen);
    // The passed question still uses up one of the twenty places, although the daily count stays
    // at zero.
    EXPECT_EQ(text(*window, "position"), QStringLiteral("Question 2 sur 20"));
    EXPECT_EQ(text(*window, "daily"), QStringLiteral("Aujourd'hui : 0 min sur 10"));

    // A moved note is an answer, recorded.
    exercise::ExerciseState& state = window->exercise().state();
    state.CurrentFreq = state.TargetFreq;
    press(window.get(), Qt::Key_Return);
    EXPECT_TRUE(text(*window, "outcome").startsWith(QStringLiteral("Réussi")))
        << text(*window, "outcome").toStdString();
    EXPECT_TRUE(text(*window, "mark").startsWith(QStringLiteral("Note: 20"))) << text(*window, "mark").toStdString();
    EXPECT_EQ(readRecord().rows.size(), 1u);
}

// A FIFO (no writer: opening it would wait for ever) or a device (/dev/zero: reading it would
// never end) in the record's place.
TEST_F(PracticeTest, AFifoOrADeviceInPlaceOfTheRecordIsRefusedWithTheProgressWindowsWords)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a device");
        QDir().mkpath(QFileInfo(env.historyPath).path());
        // The second pass finds the FIFO of the first still in place, and the link could not be
        // created over it. On the first pass there is nothing to remove.
        QFile::remove(env.historyPath);
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(env.historyPath).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), env.historyPath));
        // openPractice() gives up on loading after ten seconds, so a read that blocked or never
        // ended would fail here.
        auto window = openPractice();
        EXPECT_EQ(text(*window, "error"),
                  QStringLiteral("Impossible de lire l'historique des réponses %1 : ce n'est pas un fichier ordinaire. "
                                 "La séance part de zéro.")
                      .arg(QDir::toNativeSeparators(QFileInfo(env.historyPath).absoluteFilePath())));
        // An unreadable record leaves a session as long as a new user's.
        EXPECT_EQ(window->session().size(), 20);
    }
}

// A large record is read away from the window, which shows at once that it reads; rows that
// cannot be true are skipped and said.
TEST_F(PracticeTest, ALargeRecordIsReadWhileTheWindowShowsIt)
{
    QByteArray bytes = QByteArray(exercise::kHistoryHeader) + '\n';
    exercise::AnswerRow row;
    row.kind = 8;
    row.interval = QStringLiteral("quinte juste");
    row.referenceHz = 261.6256;
    row.targetHz = 392.4383;
    row.answerHz = 392.6;
    row.deviationCents = 0.71;
    row.mark = 20;
    // This row and the one dated 9999 at the end are the two the window must skip. They stand at
    // both ends of the file, so a bad first row must not stop the reading of what follows.
    row.time = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 0);
    bytes += exercise::HistoryLine(row) + '\n';
    const QDateTime from(QDate(2026, 6, 1), QTime(18, 0), Qt::OffsetFromUTC, 3600);
    // At five minutes apart, the rows run from 1 June to 18 October 2026, before the fixture's day
    // of 2 November, so none of them counts as lying in the future.
    constexpr int kRows = 40'000;
    for (int i = 0; i < kRows; ++i) {
        row.time = from.addSecs(i * 300LL);
        row.deviationCents = i % 5 - 2;
        bytes += exercise::HistoryLine(row) + '\n';
    }
    row.time = QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::OffsetFromUTC, 0);
    bytes += exercise::HistoryLine(row) + '\n';
    writeRecord(bytes);

    PracticeWindow window(midi, env, settingsPath);
    // Checked before the event loop has run, while the reading cannot yet have been reported as
    // finished. A window that read its record in the constructor would fail here.
    EXPECT_FALSE(window.isLoaded());
    EXPECT_EQ(text(window, "plan"), QStringLiteral("Lecture de l'historique des réponses…"));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 20'000));
    EXPECT_EQ(text(window, "error"),
              QStringLiteral("2 lignes datées d'avant 2000 ou de plus d'un jour dans l'avenir ignorées"));
    ASSERT_EQ(window.session().record().items().size(), 1u);
    // Exactly the rows of the loop: the two skipped ones are in neither the count nor a separate
    // item.
    EXPECT_EQ(window.session().record().items()[0].answers, kRows);
    EXPECT_GT(window.session().size(), 0);
}

// The practice tab's chart: each item in a colour of its own, named whole below it, and dates
// that do not repeat on its axis.
TEST_F(PracticeTest, PracticeChartNamesItsItemsWholeInColoursApart)
{
    QByteArray bytes = QByteArray(exercise::kHistoryHeader) + '\n';
    const QDate today = QDate::currentDate();
    for (int day = 1; day >= 0; --day) {
        for (int interval : {3, 4, 7, 8}) {
            for (int i = 0; i < 3; ++i) {
                exercise::AnswerRow row;
                // Three slots for each interval keep the times apart: interval 3 takes slots 9 to
                // 11, interval 4 takes 12 to 14, 7 takes 21 to 23 and 8 takes 24 to 26, each slot
                // being 30 seconds.
                row.time = QDateTime(today.addDays(-day), QTime(8, 0)).addSecs(30 * (i + 3 * interval));
                row.kind = interval + 1;
                row.interval = exercise::IntervalName(row.kind, interval);
                row.referenceHz = 261.6256;
                row.targetHz = row.referenceHz * std::pow(2.0, interval / 12.0);
                row.deviationCents = 3;
                row.answerHz = row.targetHz * std::pow(2.0, row.deviationCents / 1200);
                row.mark = 19;
                // The sixth is heard as simultaneous notes and the fifth in a Scala tuning, so the
                // names have more to tell apart than the interval.
                row.simultaneous = interval == 8;
                row.temperament = interval == 7 ? QStringLiteral("scala:ptolemee.scl") : QStringLiteral("egal");
                bytes += exercise::HistoryLine(row) + '\n';
            }
        }
    }
    writeRecord(bytes);

    ProgressWindow window(env.historyPath);
    window.resize(1060, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isLoaded(); }, 10'000));
    auto* view = window.findChild<PracticeProgressView*>();
    ASSERT_NE(view, nullptr);
    auto* chart = view->findChild<QChartView*>(QStringLiteral("thresholdChart"));
    ASSERT_NE(chart, nullptr);
    const QList<QAbstractSeries*> series = chart->chart()->series();
    ASSERT_EQ(series.size(), 4);
    const QList<QLabel*> entries = view->findChildren<QLabel*>(QStringLiteral("legendEntry"));
    ASSERT_EQ(entries.size(), 4);
    // A set keeps equal colours once, so it reaches four only if no two lines share one.
    std::set<QRgb> colours;
    for (int i = 0; i < 4; ++i) {
        auto* line = static_cast<QLineSeries*>(series[i]);
        colours.insert(line->color().rgb());
        // The legend is rich text, so the series name is compared in its escaped form. Ending with
        // the full name shows that it was not cut short.
        EXPECT_TRUE(entries[i]->text().endsWith(line->name().toHtmlEscaped())) << entries[i]->text().toStdString();
        EXPECT_TRUE(entries[i]->text().contains(line->color().name()));
    }
    EXPECT_EQ(colours.size(), 4u);
    const QStringList names = [&series] {
        QStringList out;
        for (QAbstractSeries* s : series)
            out << s->name();
        return out;
    }();
    EXPECT_TRUE(
        names.contains(QStringLiteral("quinte juste, médium, notes successives, LA 440 Hz, Scala : ptolemee.scl")))
        << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("sixte mineure, médium, notes simultanées")));
    // The table names the tuning the same way: no raw key anywhere in the window, on any tab.
    auto* table = view->findChild<QTableWidget*>(QStringLiteral("practiceTable"));
    ASSERT_NE(table, nullptr);
    // Gathers the texts of labels, table cells, lists, tabs and charts in the whole window, so a
    // raw key is caught on any tab. Cells without an item add an empty text.
    QStringList shown;
    for (const QLabel* label : window.findChildren<QLabel*>())
        shown << label->text();
    for (const QTableWidget* t : window.findChildren<QTableWidget*>()) {
        for (int r = 0; r < t->rowCount(); ++r) {
            for (int c = 0; c < t->columnCount(); ++c)
                shown << (t->item(r, c) ? t->item(r, c)->text() : QString());
        }
    }
    for (const QComboBox* box : window.findChildren<QComboBox*>()) {
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
    }
    for (const QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i)
            shown << tabs->tabText(i);
    }
    for (const QChartView* view : window.findChildren<QChartView*>()) {
        shown << view->chart()->title();
        for (const QAbstractSeries* s : view->chart()->series())
            shown << s->name();
    }
    // The stored form has a lower-case prefix with the colon right after it, while the displayed
    // one reads "Scala : ", so this finds only keys that were shown unconverted.
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(QStringLiteral("scala:"))) << text.toStdString();
    // Each tick of the date axis on a day of its own.
    auto* dates = qobject_cast<QDateTimeAxis*>(chart->chart()->axes(Qt::Horizontal).constFirst());
    ASSERT_NE(dates, nullptr);
    const qint64 span = dates->min().msecsTo(dates->max());
    std::set<QString> labels;
    // Recomputes the evenly spaced ticks, the first at the start and the last at the end of the
    // axis, and formats each as the axis does. The chart axis has at least two ticks, so the
    // divisor is not zero. Two ticks on one day would give the same label, and the set would come
    // out smaller than the tick count.
    for (int t = 0; t < dates->tickCount(); ++t)
        labels.insert(dates->min().addMSecs(span * t / (dates->tickCount() - 1)).toString(dates->format()));
    EXPECT_EQ(static_cast<int>(labels.size()), dates->tickCount());
}

} // namespace
} // namespace ui::testing
