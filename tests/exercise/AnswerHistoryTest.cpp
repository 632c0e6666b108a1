// The answer record: the row each validation writes, the file under its lock, reading it back
// and the figures drawn from it.
#include "Harness.h"

#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace exercise;
using namespace exercise::testing;

namespace {

class CapturingSink : public AnswerSink {
public:
    void append(const AnswerRow& row) override { lines.push_back(HistoryLine(row).toStdString()); }
    std::vector<std::string> lines;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

const QDateTime kAt(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600);

struct RowCase {
    const char* name;
    std::int32_t kind;
    bool simultaneous;
    bool harmonicSetting;
    std::int32_t program;
    // Frequencies put in place after the question started; reference < 0 keeps the drawn one.
    double reference;
    double target;
    double answer;
    const char* expectedTail; ///< the row from its reference_hz column on
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class RowFormat : public ::testing::TestWithParam<RowCase> { };

// Each validation hands one row to the sink: the question kind as clicked, the interval's name,
// the frequencies, the deviation the verdict rounded and the mark on screen.
TEST_P(RowFormat, ValidationWritesOneRow)
{
    const RowCase& c = GetParam();
    Harness h;
    auto sink = std::make_shared<CapturingSink>();
    h.env.answers = sink;
    h.env.localNow = [] { return kAt; };
    h.exercise.FormCreate();
    h.state.Simultaneous = c.simultaneous;
    h.state.HarmonicIntervals = c.harmonicSetting;
    h.state.Program = c.program;
    h.exercise.StartQuestion(c.kind);
    const std::int32_t asked = h.state.IntervalIndex;
    if (c.reference >= 0)
        h.state.BaseFreq = c.reference;
    h.state.TargetFreq = c.target;
    h.state.CurrentFreq = c.answer;
    h.exercise.Button16Click();

    ASSERT_EQ(sink->lines.size(), 1u);
    const QString interval = c.kind == 15 ? QStringLiteral("LA 440") : QString::fromUtf8(kIntervalNames[asked]);
    const std::string head = "2026-12-16T14:03:27+01:00," + std::to_string(c.kind) + "," + interval.toStdString() + ",";
    EXPECT_EQ(sink->lines[0], head + c.expectedTail);

    // A second validation of the same question writes nothing.
    h.exercise.ValidateAnswer();
    EXPECT_EQ(sink->lines.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowFormat,
                         ::testing::Values(RowCase{"ExactUnison", 1, false, false, 1, 220, 220, 220,
                                                   "220.0000,220.0000,220.0000,0.00,20.00,1,successives,tempere,ecoute"},
                                           RowCase{"Sharp", 8, false, false, 1, 293.66476791740757, 440, 441,
                                                   "293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere,ecoute"},
                                           RowCase{"Flat", 8, true, false, 41, 293.66476791740757, 440, 439,
                                                   "293.6648,440.0000,439.0000,-3.94,19.00,41,simultanees,tempere,ecoute"},
                                           RowCase{"HalfHertzIsADeviation", 5, false, false, 128, 352, 440, 440.5,
                                                   "352.0000,440.0000,440.5000,1.97,19.50,128,successives,tempere,ecoute"},
                                           RowCase{"FarOffMarkZero", 12, false, false, 1, 176, 330, 1200,
                                                   "176.0000,330.0000,1200.0000,2235.00,0.00,1,successives,tempere,ecoute"},
                                           RowCase{"RandomNamesTheIntervalDrawn", 14, false, false, 1, 250, 250 * 1.5,
                                                   250 * 1.5 - 2,
                                                   "250.0000,375.0000,373.0000,-9.26,17.75,1,successives,tempere,ecoute"},
                                           RowCase{"A440HasNoReferenceAndNoRatio", 15, true, true, 7, -1, 440, 443,
                                                   "0.0000,440.0000,443.0000,11.76,17.00,7,simultanees,tempere,ecoute"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tuning column says how the target was computed when the question started, whatever the
// setting has become by the validation.
TEST(RowFormatTuning, IsTheTargetsAsTheQuestionStarted)
{
    Harness h;
    auto sink = std::make_shared<CapturingSink>();
    h.env.answers = sink;
    h.exercise.FormCreate();
    h.state.HarmonicIntervals = true;
    h.exercise.StartQuestion(8);
    EXPECT_DOUBLE_EQ(h.state.TargetFreq, h.state.BaseFreq * 1.5);
    h.state.HarmonicIntervals = false;
    h.exercise.Button16Click();
    h.exercise.StartQuestion(8);
    h.state.HarmonicIntervals = true;
    h.exercise.Button16Click();
    ASSERT_EQ(sink->lines.size(), 2u);
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[0]).endsWith(",harmonique,ecoute"));
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[1]).endsWith(",tempere,ecoute"));
}

TEST(RowFormatTime, OffsetsAlwaysWritten)
{
    const struct {
        int offsetSeconds;
        const char* expected;
    } cases[] = {
        {3600, "2026-12-16T14:03:27+01:00"},
        {0, "2026-12-16T14:03:27+00:00"},
        {-5 * 3600, "2026-12-16T14:03:27-05:00"},
        {5 * 3600 + 1800, "2026-12-16T14:03:27+05:30"},
        {-(3 * 3600 + 1800), "2026-12-16T14:03:27-03:30"},
    };
    for (const auto& c : cases) {
        const QDateTime when(QDate(2026, 12, 16), QTime(14, 3, 27, 900), Qt::OffsetFromUTC, c.offsetSeconds);
        EXPECT_EQ(IsoLocalTime(when).toStdString(), c.expected);
    }
}

// The exercise goes on exactly the same when the record cannot be written; the failure is
// told once, and the sink keeps it for the progress window.
TEST(HistoryFailure, ExerciseUndisturbedAndToldOnce)
{
    QTemporaryDir dir;
    writeAll(QDir(dir.path()).filePath(QStringLiteral("blocker")), "x");
    auto file
        = std::make_shared<HistoryFile>(QDir(dir.path()).filePath(QStringLiteral("blocker/sonavire/history.csv")));
    QStringList told;
    file->diagnostics = [&told](const sound::Diagnostic& d) {
        EXPECT_EQ(d.audience, sound::Audience::Log);
        told << QString::fromStdString(d.text);
    };

    Harness recorded;
    recorded.env.answers = file;
    Harness plain;
    for (Harness* h : {&recorded, &plain}) {
        h->exercise.FormCreate();
        for (int i = 0; i < 2; ++i) {
            h->exercise.StartQuestion(1);
            h->exercise.Button23Click();
            h->exercise.Button16Click();
        }
    }
    EXPECT_EQ(recorded.journal.entries, plain.journal.entries);
    EXPECT_TRUE(recorded.view.errors.empty());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Impossible d'écrire l'historique des réponses ")))
        << told[0].toStdString();
    EXPECT_EQ(file->error(), told[0]);
}

struct HistoryOnDisk : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = QDir(dir.path()).filePath(QStringLiteral("sonavire/history.csv"));
    }
    static AnswerRow row(int n)
    {
        AnswerRow r;
        r.time = kAt.addSecs(n);
        r.kind = 1;
        r.interval = QStringLiteral("Unisson");
        r.referenceHz = r.targetHz = 220;
        r.answerHz = 220 + n;
        r.mark = 20;
        return r;
    }
};

// The real exercise writing through the real file: header on creation, one LF row per answer.
TEST_F(HistoryOnDisk, CreatedWithHeaderThenAppended)
{
    Harness h;
    h.env.answers = std::make_shared<HistoryFile>(path);
    h.env.localNow = [] { return kAt; };
    h.exercise.FormCreate();
    h.exercise.StartQuestion(1);
    h.state.BaseFreq = h.state.TargetFreq = 261.6255653005986;
    h.state.CurrentFreq = h.state.TargetFreq;
    h.exercise.Button16Click();
    h.exercise.StartQuestion(1);
    h.state.BaseFreq = h.state.TargetFreq = 261.6255653005986;
    h.state.CurrentFreq = h.state.TargetFreq + 1;
    h.exercise.Button16Click();

    EXPECT_EQ(readAll(path).toStdString(),
              "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning,exercise\n"
              "2026-12-16T14:03:27+01:00,1,Unisson,261.6256,261.6256,261.6256,0.00,20.00,1,successives,tempere,ecoute\n"
              "2026-12-16T14:03:27+01:00,1,Unisson,261.6256,261.6256,262.6256,6.60,18.25,1,successives,tempere,ecoute\n");
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock")));
}

// A row torn by a crash stays as it was, is skipped by the reader, and the next row starts on a
// line of its own; an empty file gets its header.
TEST_F(HistoryOnDisk, TornLastLineAndEmptyFile)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeAll(path, QByteArray(kHistoryHeader) + "\n" + HistoryLine(row(1)) + "\n2026-12-16T14:0");
    HistoryFile file(path);
    file.append(row(2));
    EXPECT_TRUE(file.error().isEmpty());
    HistoryData data = ParseHistory(readAll(path));
    EXPECT_EQ(data.rows.size(), 2u);
    EXPECT_EQ(data.unreadable, 1);
    EXPECT_TRUE(readAll(path).endsWith(HistoryLine(row(2)) + "\n"));

    writeAll(path, "");
    file.append(row(3));
    EXPECT_EQ(readAll(path), QByteArray(kHistoryHeader) + "\n" + HistoryLine(row(3)) + "\n");
}

// Two writers at once, each with its own lock object: every row arrives whole, none is lost.
TEST_F(HistoryOnDisk, TwoWritersLoseNothing)
{
    constexpr int kEach = 60;
    auto writer = [this](int from) {
        HistoryFile file(path);
        for (int i = 0; i < kEach; ++i)
            file.append(row(from + i));
    };
    std::thread a(writer, 0);
    std::thread b(writer, 1000);
    a.join();
    b.join();
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith(QByteArray(kHistoryHeader) + "\n"));
    const HistoryData data = ParseHistory(bytes);
    EXPECT_EQ(data.unreadable, 0);
    ASSERT_EQ(data.rows.size(), 2u * kEach);
    std::vector<int> seen;
    for (const AnswerRow& r : data.rows)
        seen.push_back(static_cast<int>(r.answerHz) - 220);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(seen[static_cast<std::size_t>(kEach + i)], 1000 + i);
    }
}

// A lock left by a program that died is taken over; a live one is waited for a bounded time,
// then the row is given up, reported, and the file left as it was.
TEST_F(HistoryOnDisk, StaleLockTakenOverLiveLockWaitedFor)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString lockPath = path + QStringLiteral(".lock");
    // QLockFile's own format: pid, application name, host name. No process has this pid.
    writeAll(lockPath, "2147483000\nsonavire\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    HistoryFile file(path, 200);
    file.append(row(1));
    EXPECT_TRUE(file.error().isEmpty()) << file.error().toStdString();
    EXPECT_EQ(ParseHistory(readAll(path)).rows.size(), 1u);

    QLockFile held(lockPath);
    ASSERT_TRUE(held.tryLock(0));
    QStringList told;
    file.diagnostics = [&told](const sound::Diagnostic& d) { told << QString::fromStdString(d.text); };
    const QByteArray before = readAll(path);
    file.append(row(2));
    EXPECT_EQ(readAll(path), before);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("verrouillé"))) << told[0].toStdString();

    held.unlock();
    file.append(row(3));
    EXPECT_TRUE(file.error().isEmpty());
    EXPECT_EQ(ParseHistory(readAll(path)).rows.size(), 2u);
}

// Every kind of damage skips its line and counts it; the good rows around it are read.
TEST(HistoryParse, UnreadableRowsSkippedAndCounted)
{
    const QByteArray good
        = "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere";
    const char* bad[] = {
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere,x",
        "2026-12-16 14:03:27,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-02-30T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,0,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,16,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293,6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,nan,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,4.4e2,441.0000,3.93,19.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,21.00,1,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,0,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,129,successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,Successives,tempere",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempéré",
        "2026-12-16T14:03:27+01:00,8,quinte \xFF juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere",
        "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere,Chant",
        "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere,chant,x",
        "\x01\x02garbage",
    };
    QByteArray bytes = QByteArray(kHistoryHeader) + "\r\n" + good + "\r\n\n";
    for (const char* line : bad)
        bytes += QByteArray(line) + "\n" + good + "\n";
    const HistoryData data = ParseHistory(bytes);
    EXPECT_EQ(data.unreadable, static_cast<int>(std::size(bad)));
    ASSERT_EQ(data.rows.size(), std::size(bad) + 1);
    const AnswerRow& r = data.rows[0];
    EXPECT_EQ(r.time.toSecsSinceEpoch(), kAt.toSecsSinceEpoch());
    EXPECT_EQ(r.interval, QStringLiteral("quinte juste"));
    EXPECT_DOUBLE_EQ(r.deviationCents, 3.93);
    EXPECT_DOUBLE_EQ(r.mark, 19);
    EXPECT_EQ(r.exercise, AnswerExercise::Listening);
    EXPECT_EQ(HistoryLine(r), good + ",ecoute");

    EXPECT_EQ(ParseHistory("").rows.size(), 0u);
    EXPECT_EQ(ParseHistory("").unreadable, 0);
}

// Sessions part at gaps of 30 minutes; each carries its own running average; the intervals come
// in the order of the buttons with their signed and absolute mean deviations.
TEST(HistorySummary, SessionsAndIntervals)
{
    auto at = [](qint64 seconds, const char* interval, double cents, double mark) {
        AnswerRow r;
        r.time = kAt.addSecs(seconds);
        r.interval = QString::fromUtf8(interval);
        r.deviationCents = cents;
        r.mark = mark;
        return r;
    };
    const std::vector<AnswerRow> rows = {
        at(0, "quinte juste", 10, 17.5),
        at(30 * 60 - 1, "Unisson", 0, 20),
        at(2 * 30 * 60 - 1, "quinte juste", -20, 15), // exactly 30 min after: a new session
        at(2 * 30 * 60 + 5, "LA 440", 4, 19),
        at(60, "tierce mineure", -8, 18), // the clock set back: a new session
    };
    const ProgressSummary s = Summarize(rows);
    EXPECT_EQ(s.sessions, 3);
    ASSERT_EQ(s.points.size(), 5u);
    const double averages[] = {17.5, 18.75, 15, 17, 18};
    const int sessions[] = {0, 0, 1, 1, 2};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(s.points[i].runningAverage, averages[i]) << i;
        EXPECT_EQ(s.points[i].session, sessions[i]) << i;
    }
    ASSERT_EQ(s.sessionFigures.size(), 3u);
    EXPECT_EQ(s.sessionFigures[1].start, rows[2].time);
    EXPECT_EQ(s.sessionFigures[1].answers, 2);
    EXPECT_DOUBLE_EQ(s.sessionFigures[1].meanMark, 17);
    ASSERT_EQ(s.intervals.size(), 4u);
    EXPECT_EQ(s.intervals[0].interval, QStringLiteral("Unisson"));
    EXPECT_EQ(s.intervals[1].interval, QStringLiteral("tierce mineure"));
    EXPECT_EQ(s.intervals[2].interval, QStringLiteral("quinte juste"));
    EXPECT_EQ(s.intervals[2].answers, 2);
    EXPECT_DOUBLE_EQ(s.intervals[2].meanDeviation, -5);
    EXPECT_DOUBLE_EQ(s.intervals[2].meanAbsoluteDeviation, 15);
    EXPECT_DOUBLE_EQ(s.intervals[2].meanMark, 16.25);
    EXPECT_EQ(s.intervals[3].interval, QStringLiteral("LA 440"));
}

} // namespace

// A record written before the exercise column (its header and eleven-column rows) reads as the
// main exercise's answers, with the rows appended since then after them.
TEST(HistoryParse, RecordsWithoutTheExerciseColumnReadAsTheMainExercise)
{
    const QByteArray bytes
        = "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning\n"
          "2026-12-16T14:03:27+01:00,8,quinte juste,293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere\n"
          "2026-12-16T14:05:00+01:00,14,tierce Majeure,220.0000,275.0000,137.2000,-4.42,19.00,53,successives,"
          "harmonique,chant\n"
          "2026-12-16T14:06:00+01:00,1,Unisson,220.0000,220.0000,220.0000,0.00,20.00,1,successives,tempere,ecoute\n";
    const HistoryData data = ParseHistory(bytes);
    EXPECT_EQ(data.unreadable, 0);
    ASSERT_EQ(data.rows.size(), 3u);
    EXPECT_EQ(data.rows[0].exercise, AnswerExercise::Listening);
    EXPECT_EQ(data.rows[1].exercise, AnswerExercise::Singing);
    EXPECT_TRUE(data.rows[1].harmonic);
    EXPECT_EQ(data.rows[2].exercise, AnswerExercise::Listening);
    EXPECT_TRUE(HistoryLine(data.rows[1]).endsWith(",harmonique,chant"));
}
