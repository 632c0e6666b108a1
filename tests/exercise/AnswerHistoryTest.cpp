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
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QString interval
        = c.kind == kA440Question ? QStringLiteral("LA 440") : QString::fromUtf8(kIntervalNames[asked]);
    const std::string head = "2026-12-16T14:03:27+01:00," + std::to_string(c.kind) + "," + interval.toStdString() + ",";
    EXPECT_EQ(sink->lines[0], head + c.expectedTail);

    // A second validation of the same question writes nothing.
    h.exercise.ValidateAnswer();
    EXPECT_EQ(sink->lines.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowFormat,
    ::testing::Values(RowCase{"ExactUnison", 1, false, false, 1, 220, 220, 220,
                              "220.0000,220.0000,220.0000,0.00,20.00,1,successives,tempere,440.0,egal,ecoute"},
                      RowCase{"Sharp", 8, false, false, 1, 293.66476791740757, 440, 441,
                              "293.6648,440.0000,441.0000,3.93,19.00,1,successives,tempere,440.0,egal,ecoute"},
                      RowCase{"Flat", 8, true, false, 41, 293.66476791740757, 440, 439,
                              "293.6648,440.0000,439.0000,-3.94,19.00,41,simultanees,tempere,440.0,egal,ecoute"},
                      RowCase{"HalfHertzIsADeviation", 5, false, false, 128, 352, 440, 440.5,
                              "352.0000,440.0000,440.5000,1.97,19.50,128,successives,tempere,440.0,egal,ecoute"},
                      RowCase{"FarOffMarkZero", 12, false, false, 1, 176, 330, 1200,
                              "176.0000,330.0000,1200.0000,2235.00,0.00,1,successives,tempere,440.0,egal,ecoute"},
                      RowCase{"RandomNamesTheIntervalDrawn", 14, false, false, 1, 250, 250 * 1.5, 250 * 1.5 - 2,
                              "250.0000,375.0000,373.0000,-9.26,17.75,1,successives,tempere,440.0,egal,ecoute"},
                      RowCase{"A440HasNoReferenceAndNoRatio", 15, true, true, 7, -1, 440, 443,
                              "0.0000,440.0000,443.0000,11.76,17.00,7,simultanees,tempere,440.0,egal,ecoute"}),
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
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[0]).endsWith(",harmonique,440.0,egal,ecoute"));
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[1]).endsWith(",tempere,440.0,egal,ecoute"));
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
    EXPECT_TRUE(file->error().startsWith(QStringLiteral("Impossible d'écrire l'historique des réponses ")));
    EXPECT_TRUE(file->error().contains(QStringLiteral("2 réponses en attente"))) << file->error().toStdString();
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
              "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning,a4_hz,"
              "temperament,exercise\n"
              "2026-12-16T14:03:27+01:00,1,Unisson,261.6256,261.6256,261.6256,0.00,20.00,1,successives,tempere,440.0,"
              "egal,ecoute\n"
              "2026-12-16T14:03:27+01:00,1,Unisson,261.6256,261.6256,262.6256,6.60,18.25,1,successives,tempere,440.0,"
              "egal,ecoute\n");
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

// A lock left by a program that died is taken over. Under a living program's lock, or a folder
// in the lock's place, nothing waits: the rows are kept, the failure told once, and every row
// is written in order as soon as the lock can be taken, at the latest when the file is closed.
TEST_F(HistoryOnDisk, RowsThatCannotBeWrittenNowAreKeptAndWrittenLater)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString lockPath = path + QStringLiteral(".lock");
    // QLockFile's own format: pid, application name, host name. No process has this pid.
    writeAll(lockPath, "2147483000\nsonavire\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    auto file = std::make_unique<HistoryFile>(path);
    file->append(row(1));
    EXPECT_TRUE(file->error().isEmpty()) << file->error().toStdString();
    EXPECT_EQ(ParseHistory(readAll(path)).rows.size(), 1u);

    QStringList told;
    file->diagnostics = [&told](const sound::Diagnostic& d) { told << QString::fromStdString(d.text); };
    const QByteArray before = readAll(path);
    {
        QLockFile held(lockPath);
        ASSERT_TRUE(held.tryLock(0));
        file->append(row(2));
        file->append(row(3));
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(file->pendingRows(), 2u);
        EXPECT_TRUE(file->error().contains(QStringLiteral("verrouillé"))) << file->error().toStdString();
    }
    ASSERT_TRUE(QDir().mkpath(lockPath + QStringLiteral("/inside")));
    file->append(row(4));
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(file->error().contains(QStringLiteral("dossier"))) << file->error().toStdString();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("verrouillé"))) << told[0].toStdString();

    ASSERT_TRUE(QDir(lockPath).removeRecursively());
    file->append(row(5));
    EXPECT_TRUE(file->error().isEmpty());
    EXPECT_EQ(file->pendingRows(), 0u);

    {
        QLockFile held(lockPath);
        ASSERT_TRUE(held.tryLock(0));
        file->append(row(6));
    }
    file.reset();
    const HistoryData data = ParseHistory(readAll(path));
    EXPECT_EQ(data.unreadable, 0);
    ASSERT_EQ(data.rows.size(), 6u);
    for (std::size_t i = 0; i < data.rows.size(); ++i)
        EXPECT_EQ(HistoryLine(data.rows[i]), HistoryLine(row(static_cast<int>(i) + 1)));
}

// A FIFO named history.csv is neither read nor written, and nothing waits on it: opening one
// with no writer would block for good. Each call runs on a thread of its own so that a hang
// fails the test instead of stalling it; a writer is then attached to free it.
TEST_F(HistoryOnDisk, FifoInPlaceOfTheRecordIsRefusedWithoutBlocking)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto unblock = [this] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    };
    auto reading = std::async(std::launch::async, [this] { return HistoryFile::read(path); });
    const bool readReturned = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!readReturned)
        unblock();
    ASSERT_TRUE(readReturned) << "reading blocked on the FIFO";
    const HistoryRead read = reading.get();
    EXPECT_EQ(read.error, QStringLiteral("Impossible de lire l'historique des réponses %1 : ce n'est pas un fichier "
                                         "ordinaire.")
                              .arg(path));
    EXPECT_EQ(read.summary.answers, 0);

    HistoryFile file(path);
    auto writing = std::async(std::launch::async, [&file] {
        file.append(row(1));
        return file.error();
    });
    const bool writeReturned = writing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!writeReturned)
        unblock();
    ASSERT_TRUE(writeReturned) << "writing blocked on the FIFO";
    EXPECT_TRUE(writing.get().contains(QStringLiteral("ce n'est pas un fichier ordinaire")));
    EXPECT_EQ(file.pendingRows(), 1u);
    ASSERT_TRUE(QFile::remove(path));
}

// Reading a record in pieces keeps the points of the latest answers only, with figures equal to
// those of the whole: what a huge record needs. Its lines may end anywhere between pieces, and
// a line too long to be a row is counted without being kept.
TEST_F(HistoryOnDisk, ReadInBoundedMemoryGivesTheFiguresOfTheWhole)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes = QByteArray(kHistoryHeader) + "\n";
    std::vector<AnswerRow> rows;
    for (int i = 0; i < 2500; ++i) {
        AnswerRow r = row(i * 600); // a session every few rows
        r.mark = i % 21;
        r.deviationCents = (i % 7) - 3;
        r.interval = QString::fromUtf8(kIntervalNames[static_cast<std::size_t>(i % 13)]);
        rows.push_back(r);
        bytes += HistoryLine(r) + "\n";
        if (i == 1200)
            bytes += QByteArray(HistoryParser::kLongestLineBytes + 10, 'x') + "\n";
    }
    writeAll(path, bytes);

    // Read on the day of the last row: every row can be true.
    const HistoryRead read = HistoryFile::read(path, 1000, nullptr, {}, rows.back().time);
    EXPECT_TRUE(read.error.isEmpty());
    EXPECT_EQ(read.unreadable, 1);
    const ProgressSummary whole = Summarize(rows);
    const ProgressSummary& part = read.summary;
    EXPECT_EQ(part.answers, 2500);
    EXPECT_EQ(part.firstPoint, 1500);
    ASSERT_EQ(part.points.size(), 1000u);
    for (std::size_t i = 0; i < part.points.size(); i += 97) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(part.points[i].runningAverage, whole.points[1500 + i].runningAverage);
        EXPECT_EQ(part.points[i].session, whole.points[1500 + i].session);
    }
    double marks = 0;
    for (const AnswerRow& r : rows)
        marks += r.mark;
    EXPECT_DOUBLE_EQ(part.markSum, marks);
    EXPECT_EQ(part.sessions, whole.sessions);
    ASSERT_EQ(part.intervals.size(), whole.intervals.size());
    for (std::size_t i = 0; i < whole.intervals.size(); ++i) {
        EXPECT_EQ(part.intervals[i].interval, whole.intervals[i].interval);
        EXPECT_DOUBLE_EQ(part.intervals[i].meanAbsoluteDeviation, whole.intervals[i].meanAbsoluteDeviation);
    }

    // The same bytes fed one at a time read as they do whole.
    std::vector<AnswerRow> fed;
    HistoryParser parser([&fed](AnswerRow&& r) { fed.push_back(std::move(r)); }, rows.back().time);
    for (const char c : bytes)
        parser.feed(QByteArrayView(&c, 1));
    parser.finish();
    EXPECT_EQ(parser.unreadable(), 1);
    ASSERT_EQ(fed.size(), rows.size());
    EXPECT_EQ(HistoryLine(fed.back()), HistoryLine(rows.back()));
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
    // An older row reads with 440 Hz, equal temperament and the main exercise, and is written with them.
    EXPECT_EQ(HistoryLine(r), good + ",440.0,egal,ecoute");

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
          "harmonique,440.0,egal,chant\n"
          "2026-12-16T14:06:00+01:00,1,Unisson,220.0000,220.0000,220.0000,0.00,20.00,1,successives,tempere,440.0,egal,"
          "ecoute\n";
    const HistoryData data = ParseHistory(bytes);
    EXPECT_EQ(data.unreadable, 0);
    ASSERT_EQ(data.rows.size(), 3u);
    EXPECT_EQ(data.rows[0].exercise, AnswerExercise::Listening);
    EXPECT_EQ(data.rows[1].exercise, AnswerExercise::Singing);
    EXPECT_TRUE(data.rows[1].harmonic);
    EXPECT_EQ(data.rows[2].exercise, AnswerExercise::Listening);
    EXPECT_TRUE(HistoryLine(data.rows[1]).endsWith(",harmonique,440.0,egal,chant"));
}

// The record grows only at its end: rows of every age read, those without the pitch standard
// and temperament as 440 Hz in equal temperament, those of later versions with their extra
// columns skipped; a pitch standard the program does not offer makes the row unreadable.
TEST(HistoryParse, RowsOfEveryAgeRead)
{
    const QByteArray head
        = "2026-12-16T14:03:27+01:00,5,tierce Majeure,261.6256,329.6276,330.0000,1.95,19.50,1,simultanees,tempere";
    struct Case {
        const char* what;
        QByteArray line;
        std::optional<std::pair<int, const char*>> world; // none: unreadable
    };
    const Case cases[] = {
        {"eleven columns", head, std::pair{4400, "egal"}},
        {"with the tuning", head + ",415.0,werckmeister3", std::pair{4150, "werckmeister3"}},
        {"a whole-number standard", head + ",442,vallotti", std::pair{4420, "vallotti"}},
        {"a Scala file", head + ",432.5,scala:ma gamme.scl", std::pair{4325, "scala:ma gamme.scl"}},
        {"a later column", head + ",442.0,egal,ecoute,intervalles", std::pair{4420, "egal"}},
        {"a standard only", head + ",443.0", std::pair{4430, "egal"}},
        {"below the range", head + ",379.9,egal", std::nullopt},
        {"above the range", head + ",480.1,egal", std::nullopt},
        {"hundredths", head + ",442.25,egal", std::nullopt},
        {"not a number", head + ",LA,egal", std::nullopt},
        {"empty temperament", head + ",440.0,", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A header of a later version is still a header.
        const HistoryData data = ParseHistory(QByteArray(kHistoryHeader) + ",suite\n" + c.line + "\n");
        if (!c.world) {
            EXPECT_EQ(data.unreadable, 1);
            EXPECT_TRUE(data.rows.empty());
            continue;
        }
        EXPECT_EQ(data.unreadable, 0);
        ASSERT_EQ(data.rows.size(), 1u);
        EXPECT_EQ(data.rows[0].a4Tenths, c.world->first);
        EXPECT_EQ(data.rows[0].temperament, QString::fromUtf8(c.world->second));
        EXPECT_DOUBLE_EQ(data.rows[0].answerHz, 330.0);
        const HistoryData again = ParseHistory(HistoryLine(data.rows[0]));
        ASSERT_EQ(again.rows.size(), 1u);
        EXPECT_EQ(again.rows[0].a4Tenths, c.world->first);
        EXPECT_EQ(again.rows[0].temperament, data.rows[0].temperament);
    }
}

namespace {

AnswerRow worldRow(qint64 seconds, int a4Tenths, const char* temperament, const char* interval, double cents,
                   double mark)
{
    AnswerRow r;
    r.time = kAt.addSecs(seconds);
    r.interval = QString::fromUtf8(interval);
    r.deviationCents = cents;
    r.mark = mark;
    r.a4Tenths = a4Tenths;
    r.temperament = QString::fromUtf8(temperament);
    return r;
}

} // namespace

// The progress window shows one world at a time: each world's rows are summarized apart (its
// own sessions, averages and intervals), and a record of one world gives exactly the figures
// of the whole record.
TEST(HistorySummary, EachWorldApart)
{
    const std::vector<AnswerRow> rows = {
        worldRow(0, 4400, "egal", "quinte juste", 10, 18),
        worldRow(5 * 60, 4150, "werckmeister3", "tierce Majeure", -6, 16),
        worldRow(10 * 60, 4400, "egal", "quinte juste", -2, 20),
        worldRow(50 * 60, 4150, "werckmeister3", "tierce Majeure", 2, 19), // 45 min after its world's last
        worldRow(55 * 60, 4150, "vallotti", "Unisson", 0, 20),
        worldRow(60 * 60, 4400, "egal", "octave juste", 4, 17), // 50 min after its world's last
    };
    WorldSummaryBuilder builder(2);
    for (const AnswerRow& r : rows)
        builder.add(r);
    const WorldsProgress progress = builder.finish();

    struct Expected {
        World world;
        qsizetype answers;
        int sessions;
        double markSum;
        qsizetype firstPoint;
        std::vector<double> runningAverages; ///< of the points kept (the latest 2)
        std::vector<const char*> intervals;
    };
    const Expected expected[] = {
        {{4400, QStringLiteral("egal")}, 3, 2, 55, 1, {19, 17}, {"quinte juste", "octave juste"}},
        {{4150, QStringLiteral("werckmeister3")}, 2, 2, 35, 0, {16, 19}, {"tierce Majeure"}},
        {{4150, QStringLiteral("vallotti")}, 1, 1, 20, 0, {20}, {"Unisson"}},
    };
    ASSERT_EQ(progress.worlds.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const WorldProgress& w = progress.worlds[i];
        SCOPED_TRACE(WorldChoiceText(w, QLocale::c()).toStdString());
        EXPECT_EQ(w.world, e.world);
        EXPECT_EQ(w.summary.answers, e.answers);
        EXPECT_EQ(w.summary.sessions, e.sessions);
        EXPECT_DOUBLE_EQ(w.summary.markSum, e.markSum);
        EXPECT_EQ(w.summary.firstPoint, e.firstPoint);
        ASSERT_EQ(w.summary.points.size(), e.runningAverages.size());
        for (std::size_t p = 0; p < e.runningAverages.size(); ++p)
            EXPECT_DOUBLE_EQ(w.summary.points[p].runningAverage, e.runningAverages[p]) << p;
        ASSERT_EQ(w.summary.intervals.size(), e.intervals.size());
        for (std::size_t n = 0; n < e.intervals.size(); ++n)
            EXPECT_EQ(w.summary.intervals[n].interval, QString::fromUtf8(e.intervals[n]));
        ASSERT_EQ(w.summary.worlds.size(), 1u) << "another world's answers leaked in";
    }
    EXPECT_EQ(progress.latest, std::optional<std::size_t>(0));
    EXPECT_EQ(progress.uncharted, 0);

    // One world alone: its figures are the whole record's, point for point.
    std::vector<AnswerRow> defaults;
    for (const AnswerRow& r : rows)
        defaults.push_back(worldRow(r.time.toSecsSinceEpoch() - kAt.toSecsSinceEpoch(), 4400, "egal",
                                    r.interval.toUtf8().constData(), r.deviationCents, r.mark));
    WorldSummaryBuilder one;
    for (const AnswerRow& r : defaults)
        one.add(r);
    const WorldsProgress single = one.finish();
    const ProgressSummary whole = Summarize(defaults);
    ASSERT_EQ(single.worlds.size(), 1u);
    const ProgressSummary& s = single.worlds[0].summary;
    EXPECT_EQ(s.answers, whole.answers);
    EXPECT_EQ(s.sessions, whole.sessions);
    EXPECT_DOUBLE_EQ(s.markSum, whole.markSum);
    ASSERT_EQ(s.points.size(), whole.points.size());
    for (std::size_t p = 0; p < s.points.size(); ++p) {
        EXPECT_DOUBLE_EQ(s.points[p].runningAverage, whole.points[p].runningAverage);
        EXPECT_EQ(s.points[p].session, whole.points[p].session);
    }
    ASSERT_EQ(s.intervals.size(), whole.intervals.size());
    ASSERT_EQ(s.sessionFigures.size(), whole.sessionFigures.size());
}

// Which world the window opens on, and how the list names each.
TEST(HistorySummary, OpeningWorldAndItsName)
{
    WorldSummaryBuilder builder;
    builder.add(worldRow(0, 4400, "egal", "quinte juste", 1, 19));
    builder.add(worldRow(60, 4425, "scala:ma gamme.scl", "quinte juste", 1, 19));
    builder.add(worldRow(120, 4150, "werckmeister3", "quinte juste", 1, 19));
    builder.add(worldRow(180, 4425, "scala:ma gamme.scl", "tierce Majeure", 1, 19));
    const WorldsProgress progress = builder.finish();

    struct Case {
        const char* what;
        World current;
        std::optional<std::size_t> opened;
    };
    const Case cases[] = {
        {"the default world, answered in", {}, 0},
        {"the chosen world, answered in", {4150, QStringLiteral("werckmeister3")}, 2},
        {"a world without answers: the latest answer's", {4150, QStringLiteral("vallotti")}, 1},
        {"same temperament, another standard", {4420, QStringLiteral("werckmeister3")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpeningWorld(progress, c.current), c.opened);
    }
    EXPECT_EQ(OpeningWorld(WorldsProgress{}, World{}), std::nullopt);

    const QLocale french(QLocale::French, QLocale::France);
    EXPECT_EQ(WorldChoiceText(progress.worlds[0], french),
              QString::fromUtf8("LA 440 Hz, Tempérament égal (1 réponse)"));
    EXPECT_EQ(WorldChoiceText(progress.worlds[1], french),
              QStringLiteral("LA 442,5 Hz, Scala : ma gamme.scl (2 réponses)"));
    EXPECT_EQ(WorldChoiceText(progress.worlds[2], QLocale::c()),
              QStringLiteral("LA 415 Hz, Werckmeister III (1 réponse)"));

    // Past kMostWorlds worlds, the rows of new ones are counted, never kept.
    WorldSummaryBuilder many(10);
    for (std::size_t i = 0; i <= WorldSummaryBuilder::kMostWorlds; ++i)
        many.add(
            worldRow(static_cast<qint64>(i), 4400, ("scala:" + std::to_string(i) + ".scl").c_str(), "Unisson", 0, 20));
    many.add(worldRow(1000, 4400, "scala:0.scl", "Unisson", 0, 20));
    const WorldsProgress bounded = many.finish();
    EXPECT_EQ(bounded.worlds.size(), WorldSummaryBuilder::kMostWorlds);
    EXPECT_EQ(bounded.uncharted, 1);
    EXPECT_EQ(bounded.worlds[0].summary.answers, 2);
    EXPECT_EQ(bounded.latest, std::optional<std::size_t>(0));
}

// The record read from disk carries each world's figures beside the whole's.
TEST_F(HistoryOnDisk, ReadGivesEachWorldsFigures)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    AnswerRow other = row(60);
    other.a4Tenths = 4150;
    other.temperament = QStringLiteral("young");
    writeAll(path, QByteArray(kHistoryHeader) + "\n" + HistoryLine(row(0)) + "\n" + HistoryLine(other) + "\n"
                       + HistoryLine(row(120)) + "\n");
    const HistoryRead read = HistoryFile::read(path, 1);
    EXPECT_EQ(read.summary.answers, 3);
    ASSERT_EQ(read.worlds.worlds.size(), 2u);
    EXPECT_EQ(read.worlds.worlds[0].world, World{});
    EXPECT_EQ(read.worlds.worlds[0].summary.answers, 2);
    EXPECT_EQ(read.worlds.worlds[0].summary.points.size(), 1u) << "each world keeps as many points as the whole";
    EXPECT_EQ(read.worlds.worlds[1].world, (World{4150, QStringLiteral("young")}));
    EXPECT_EQ(read.worlds.latest, std::optional<std::size_t>(0));
}

// The one table of columns gives the header that stored records carry, and the writer and the
// reader follow it.
TEST(HistoryColumns, HeaderWriterAndReaderFollowTheTable)
{
    EXPECT_STREQ(kHistoryHeader,
                 "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,"
                 "tuning,a4_hz,temperament,exercise");
    AnswerRow row;
    row.time = QDateTime(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600);
    row.kind = 8;
    row.interval = QStringLiteral("quinte juste");
    row.referenceHz = 261.6256;
    row.targetHz = 392.4383;
    row.answerHz = 393;
    row.deviationCents = 2.47;
    row.mark = 19.5;
    row.a4Tenths = 4425;
    row.temperament = QStringLiteral("werckmeister3");
    row.exercise = AnswerExercise::Singing;
    const QByteArray line = HistoryLine(row);
    EXPECT_EQ(line.count(',') + 1, static_cast<qsizetype>(kHistoryColumns.size()));
    const HistoryData back = ParseHistory(QByteArray(kHistoryHeader) + '\n' + line + '\n', row.time);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(HistoryLine(back.rows[0]), line);
    // A row of an older version stops after the required columns; the others take their old meaning.
    const qsizetype required = std::count_if(kHistoryColumns.begin(), kHistoryColumns.end(),
                                             [](const HistoryColumnSpec& c) { return c.required; });
    QList<QByteArray> fields = line.split(',');
    const QByteArray old = fields.mid(0, required).join(',');
    const HistoryData older = ParseHistory(old + '\n', row.time);
    ASSERT_EQ(older.rows.size(), 1u);
    EXPECT_EQ(older.rows[0].a4Tenths, 4400);
    EXPECT_EQ(older.rows[0].temperament, QStringLiteral("egal"));
    EXPECT_EQ(older.rows[0].exercise, AnswerExercise::Listening);
    EXPECT_EQ(ParseHistory(fields.mid(0, required - 1).join(',') + '\n', row.time).unreadable, 1);
}

// Rows dated before 2000 or more than a day after the reading cannot be true: skipped and
// counted apart from the unreadable ones.
TEST(HistoryParse, RowsThatCannotBeTrueAreSkippedAndCounted)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(14, 0), Qt::OffsetFromUTC, 3600);
    const struct {
        const char* what;
        QDateTime time;
        bool kept;
    } cases[] = {
        {"1970", QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 0), false},
        {"the last second of 1999", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, 0), false},
        {"the first day of 2000", QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 0), true},
        {"now", now, true},
        {"a day ahead, a clock a little off", now.addSecs(24 * 3600), true},
        {"a day and a second ahead", now.addSecs(24 * 3600 + 1), false},
        {"9999", QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::OffsetFromUTC, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerRow row;
        row.time = c.time;
        row.kind = 1;
        row.interval = QStringLiteral("Unisson");
        row.referenceHz = row.targetHz = row.answerHz = 220;
        row.mark = 20;
        const HistoryData data = ParseHistory(QByteArray(kHistoryHeader) + '\n' + HistoryLine(row) + "\nbad\n", now);
        EXPECT_EQ(data.rows.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(data.impossible, c.kept ? 0 : 1);
        EXPECT_EQ(data.unreadable, 1);
    }
    EXPECT_EQ(SkippedLinesText(0, 0), QStringList());
    EXPECT_EQ(SkippedLinesText(1, 2),
              (QStringList{QStringLiteral("1 ligne illisible de l'historique ignorée"),
                           QStringLiteral(
                               "2 lignes datées d'avant 2000 ou de plus d'un jour dans l'avenir ignorées")}));
}
