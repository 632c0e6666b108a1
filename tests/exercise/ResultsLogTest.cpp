// The results log: its bytes, its lines, its time stamps and its failures.
#include "Harness.h"

#include "exercise/Env.h"
#include "exercise/HistoryFile.h"
#include "exercise/RecordFile.h"
#include "exercise/ResultsLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace exercise;
using namespace exercise::testing;

namespace {

// The é is the single byte E9, as in Windows-1252, not its two-byte UTF-8 form: the tests compare
// the log as bytes.
const QByteArray kHeader = "R\xE9sultat des tests";
// The line for the state that SetUp leaves: one question counted and still open, so there is no
// average to write.
const QByteArray kFirstLine = "14/12/2024 10:35:07 Sonavire , Questions: 1, Pas de notation";

// Ends every line with CR LF, the last one included, which is the form the log has after any
// successful save.
QByteArray crlf(std::initializer_list<QByteArray> lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

// A file that cannot be opened gives a marker instead of nothing, so that it is not taken for an
// empty log.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Makes the parent folder as well and replaces the old content. The assertions leave only this
// helper when they fail, and the test itself goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct ResultsLog : ::testing::Test {
    QTemporaryDir dir;
    Harness h;
    QString folder;
    QString path;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Marvendo"));
        path = folder + QStringLiteral("/Résultats.txt");
        // The path is injected, so saving never reaches the log of the user who runs the tests.
        // Neither the folder nor the file exists yet.
        h.env.resultsLogPath = path;
        h.exercise.FormCreate();
        // Has to follow FormCreate, which sets the count to zero and closes the question. An open
        // question also lets the failure tests check that it stays open.
        h.state.QuestionCount = 1;
        h.state.QuestionOpen = true;
        h.journal.clear();
    }

    // A failed save: the error box once, false for the caller, the score untouched.
    void expectFailure(const QString& message)
    {
        const ExerciseState before = h.state;
        EXPECT_FALSE(h.exercise.saveIfCounted());
        // Comparing the whole list proves both the wording and that the box appeared only once.
        EXPECT_EQ(h.view.errors, std::vector<QString>{message});
        EXPECT_EQ(h.state.QuestionCount, before.QuestionCount);
        EXPECT_EQ(h.state.Average, before.Average);
        EXPECT_EQ(h.state.MarkSum, before.MarkSum);
        EXPECT_TRUE(h.state.QuestionOpen);
    }
};

TEST_F(ResultsLog, NoFolderNoFileCreatesBothWithTheHeader)
{
    ASSERT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(readAll(path), crlf({kHeader, kFirstLine}));
    EXPECT_TRUE(h.view.errors.empty());

    // A second save with nothing asked in between appends the same line again.
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({kHeader, kFirstLine, kFirstLine}));
}

TEST_F(ResultsLog, FolderWithoutFileGetsTheHeaderFirst)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({kHeader, kFirstLine}));
}

TEST_F(ResultsLog, EmptyFileGetsNoHeader)
{
    // An existing file gets no header even when it is empty: what counts is whether the log had to
    // be created, not whether it has content.
    writeAll(path, "");
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({kFirstLine}));
}

TEST_F(ResultsLog, ExistingLinesAreKeptByteForByte)
{
    struct Case {
        const char* what;
        QByteArray before;
        QByteArray after;  // without the new line
    };
    // The text of each line is kept, but its end is rewritten as CR LF. A CR LF pair is one end
    // while LF followed by CR is two, so "a\n\rb" gains an empty line between a and b.
    const Case cases[] = {
        {"CR LF lines", QByteArray("a\r\nb\r\n"), crlf({"a", "b"})},
        {"LF only", QByteArray("a\nb\n"), crlf({"a", "b"})},
        {"CR only", QByteArray("a\rb\r"), crlf({"a", "b"})},
        {"last line without an end", QByteArray("a\r\nb"), crlf({"a", "b"})},
        {"empty lines between line ends", QByteArray("a\n\nb\r\n\r\nc\r\rd"), crlf({"a", "", "b", "", "c", "", "d"})},
        {"LF then CR ends two lines", QByteArray("a\n\rb"), crlf({"a", "", "b"})},
        {"a single line end", QByteArray("\r\n"), crlf({""})},
        {"8-bit and UTF-8 bytes, NUL",
         QByteArray("R\xE9sultat des tests\r\n\xC3\xA9t\xE9 \x80 \x9D\n") + QByteArray("x\0y", 3),
         crlf({"R\xE9sultat des tests", "\xC3\xA9t\xE9 \x80 \x9D", QByteArray("x\0y", 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(path, c.before);
        EXPECT_TRUE(h.exercise.Sauveresul());
        EXPECT_EQ(readAll(path), c.after + crlf({kFirstLine}));
    }
}

TEST_F(ResultsLog, LineEndsSplitAcrossReadsAreKept)
{
    // The old log is read in pieces of 256 KiB: a CR LF, a lone CR and a line without an end
    // that straddle the seams must come out as they do in one piece.
    constexpr qsizetype kPiece = 256 * 1024;
    // One byte short of a piece, so the CR after it is the last byte of the first piece and its LF
    // the first byte of the second. The pair must still count as one line end.
    const QByteArray first(kPiece - 1, 'x');
    // Two bytes short, because the LF before it already took one. Its CR closes the second piece
    // and the next CR opens the third: two line ends, hence the empty line expected below.
    const QByteArray second(kPiece - 2, 'y');
    // Fills the third piece exactly to its end, so the line is cut from its LF, which is the first
    // byte of the fourth piece.
    const QByteArray third(kPiece - 1, 'z');
    const QByteArray before = first + "\r\n" + second + "\r" + "\r" + third + "\n" + "tail";
    writeAll(path, before);
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({first, second, "", third, "tail", kFirstLine}));
}

TEST_F(ResultsLog, TwoProgramsSavingAtOnceLoseNoLine)
{
    // Each child is a program of its own that saves 20 times over a log of some 2 MB, so that
    // every save takes long enough for the other to try meanwhile.
    QByteArray old = crlf({kHeader});
    while (old.size() < 2'000'000)
        old += "13/12/2024 18:00:00 Sonavire , Questions: 2, Note: 19,5\r\n";
    writeAll(path, old);
    constexpr int kSaves = 20;
    std::vector<pid_t> children;
    for (const char* name : {"A", "B"}) {
        // A real second process is needed, since the lock is meant to hold between programs, each
        // with its own id.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) {
                // Each saved line is unique, the child's name with a number such as "A7", so a
                // lost or doubled line can be told from the others.
                const SaveResult result = AppendResultsLine(path, [&] { return QByteArray(name) + QByteArray::number(i); });
                failed += result != SaveResult::Saved;
            }
            ::_exit(failed);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed saves: " << WEXITSTATUS(status);
    }
    const QByteArray after = readAll(path);
    // Stops the test here on failure, as the next step cuts off the old part by its length and
    // would otherwise compare meaningless pieces.
    ASSERT_TRUE(after.startsWith(old)) << "the lines already there changed";
    QList<QByteArray> added = SplitLines(after.mid(old.size()));
    // The two programs may alternate in any way, so both lists are sorted. The order is by bytes,
    // with "A10" before "A2", but it is the same for both.
    std::sort(added.begin(), added.end());
    QList<QByteArray> expected;
    for (const char* name : {"A", "B"}) {
        for (int i = 0; i < kSaves; ++i)
            expected << QByteArray(name) + QByteArray::number(i);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(added, expected);
    // The last program to save must take its lock file away with it.
    EXPECT_FALSE(QFileInfo::exists(RecordLock::lockPath(path)));
}

TEST_F(ResultsLog, LockOfAProgramThatDiedIsTakenOver)
{
    writeAll(path, crlf({kHeader}));
    // A program that took the lock and died without giving it back.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit skips this object's destructor, which would release the lock, so the lock file
        // stays behind with the id of a process that is gone.
        QLockFile lock(RecordLock::lockPath(path));
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Besides fetching the status, waiting removes the ended child from the process table; until
    // then its id would still count as existing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(RecordLock::lockPath(path)));

    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({kHeader, kFirstLine}));
    EXPECT_TRUE(h.view.errors.empty());
}

// A living program's lock is waited for without freezing the window (the wait passes through
// the view's drawing and the injected sleep, never a blocking wait of its own), then the box
// names the holder; the log stays as it was, and the next try saves.
TEST_F(ResultsLog, LiveLockIsWaitedForWhileTheWindowDrawsThenNamed)
{
    const QByteArray old = crlf({kHeader});
    writeAll(path, old);
    // Held by the test program itself, so the holder is certainly alive and the process id
    // expected in the box is the test's own.
    QLockFile other(RecordLock::lockPath(path));
    ASSERT_TRUE(other.tryLock(0));

    const ExerciseState before = h.state;
    EXPECT_FALSE(h.exercise.saveIfCounted());
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(h.state.QuestionCount, before.QuestionCount);
    // One drawing for each poll, and one sleep for each as well: the wait is divided into steps
    // during which the window can be repainted.
    EXPECT_EQ(h.view.waitDraws, kLockWaitMs / kLockPollMs);
    EXPECT_EQ(std::count(h.journal.entries.begin(), h.journal.entries.end(), "sleep 50"), kLockWaitMs / kLockPollMs);
    // Nothing else may be journalled, so the size is the sleeps plus the single error box.
    EXPECT_EQ(h.journal.entries.size(), static_cast<std::size_t>(kLockWaitMs / kLockPollMs) + 1) << "and the box";
    ASSERT_EQ(h.view.errors.size(), 1u);
    const QString box = h.view.errors[0];
    EXPECT_TRUE(
        box.startsWith(QStringLiteral("Ne peut enregistrer dans le fichier %1 : un autre programme (").arg(path)))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("processus %1").arg(QCoreApplication::applicationPid())))
        << box.toStdString();

    // Once the holder lets go, the same exercise must save without being set up again, and the
    // failed try must have left no trace in the log.
    other.unlock();
    h.view.errors.clear();
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), old + crlf({kFirstLine}));
}

// Whatever stands where the lock goes and is not a living program's lock is taken over at
// once, with no wait; what cannot be taken over is named in the box, not "cannot open".
TEST_F(ResultsLog, LockThatIsNoLivingProgramsIsTakenOverOrNamed)
{
    const QString lock = RecordLock::lockPath(path);
    // A QLockFile begins with the process id, the program's name and the host name, one per line.
    // The host must be this machine's, since a process id says nothing about another computer.
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    struct Case {
        const char* what;
        // The assertions inside end only this function when they fail; the loop then continues
        // with the case as it stands.
        std::function<void()> make;
        bool saves;
        const char* boxContains;
    };
    // The rows differ in what can be learnt about a holder. Two name one that cannot be right, an
    // id with no process or an id whose process has another name. The unreadable file offers only
    // its age. A FIFO must not simply be opened for reading, as that would block until someone
    // writes.
    const Case cases[] = {
        {"an empty folder", [&] { ASSERT_TRUE(QDir().mkpath(lock)); }, true, nullptr},
        {"a folder with a file in it", [&] { writeAll(lock + QStringLiteral("/inside"), "x"); }, false,
         "est un dossier qui n'est pas vide"},
        {"a file the user cannot write, naming a dead program",
         [&] {
             // An id above the highest that Linux gives out, so no running process can happen to
             // have it.
             writeAll(lock, "2147483000\nsonavire\n" + host + "\n");
             ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0444), 0);
         },
         true, nullptr},
        {"a file nobody can read, a minute old",
         [&] {
             writeAll(lock, "");
             ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0), 0);
             // The first entry is the access time and the second the modification time, both put
             // 60 seconds into the past.
             const struct timeval old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
             ASSERT_EQ(::utimes(QFile::encodeName(lock).constData(), old), 0);
         },
         true, nullptr},
        {"a live process of another program under the id that was written",
         [&] { writeAll(lock, ownPid + "\nsonavire-that-died\n" + host + "\n"); }, true, nullptr},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); }, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is written afresh for each row, so the expected content does not depend on how
        // many rows have saved before.
        writeAll(path, crlf({kHeader}));
        c.make();
        h.view.errors.clear();
        h.journal.clear();
        EXPECT_EQ(h.exercise.Sauveresul(), c.saves);
        EXPECT_EQ(std::count(h.journal.entries.begin(), h.journal.entries.end(), "sleep 50"), 0) << "no wait";
        if (c.saves) {
            EXPECT_EQ(readAll(path), crlf({kHeader, kFirstLine}));
            EXPECT_TRUE(h.view.errors.empty());
            EXPECT_FALSE(QFileInfo::exists(lock));
        } else {
            EXPECT_EQ(readAll(path), crlf({kHeader}));
            ASSERT_EQ(h.view.errors.size(), 1u);
            EXPECT_TRUE(h.view.errors[0].contains(QString::fromUtf8(c.boxContains))) << h.view.errors[0].toStdString();
        }
        // Clears whatever the case left for the next one: the first call deals with a folder and
        // the second with anything else, and the one that does not fit has no effect.
        QDir(lock).removeRecursively();
        QFile::remove(lock);
    }
}

TEST_F(ResultsLog, LineWithAnAverage)
{
    h.state.QuestionOpen = false;
    h.state.QuestionCount = 3;
    // 16.666..., chosen because the log cuts after two decimals: rounding would give 16,67 where
    // 16,66 is expected.
    h.state.Average = 50.0 / 3.0;
    writeAll(path, crlf({kHeader}));
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({kHeader, "14/12/2024 10:35:07 Sonavire , Questions: 3, Note: 16,66"}));

    h.state.Average = 17.5625;
    // The locale decides both the form of the date and the decimal sign, so the same exercise now
    // writes a month name and a point instead of a comma.
    h.env.locale = QLocale::c();
    h.env.localNow = [] { return QDateTime(QDate(2024, 12, 14), QTime(9, 5, 1)); };
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_TRUE(readAll(path).endsWith("14 Dec 2024 09:05:01 Sonavire , Questions: 3, Note: 17.56\r\n"));
}

TEST_F(ResultsLog, OneClockReadingPerLine)
{
    int readings = 0;
    h.env.localNow = [&readings] {
        ++readings;
        // One second before midnight, where two separate readings could join the date of one day
        // to the time of the next.
        return QDateTime(QDate(2024, 12, 14), QTime(23, 59, 59));
    };
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readings, 1);
}

TEST(ResultsTimeStamp, DateAndTimeWithoutTimeZone)
{
    struct Case {
        const char* what;
        QLocale locale;
        QTime time;
        const char* stamp;
    };
    // At midnight the time is left out altogether, and milliseconds do not count: half a second
    // past gives the date alone, a whole second past gives 00:00:01. The order of the date, its
    // separators and the length of the year come from the locale.
    const Case cases[] = {
        {"French", QLocale(QLocale::French, QLocale::France), QTime(10, 35, 7), "14/12/2024 10:35:07"},
        {"French at midnight", QLocale(QLocale::French, QLocale::France), QTime(0, 0, 0), "14/12/2024"},
        {"French, midnight and a half second", QLocale(QLocale::French, QLocale::France), QTime(0, 0, 0, 500),
         "14/12/2024"},
        {"French, one second past midnight", QLocale(QLocale::French, QLocale::France), QTime(0, 0, 1),
         "14/12/2024 00:00:01"},
        {"French, noon", QLocale(QLocale::French, QLocale::France), QTime(12, 0, 0), "14/12/2024 12:00:00"},
        {"German", QLocale(QLocale::German, QLocale::Germany), QTime(10, 35, 7), "14.12.24 10:35:07"},
        {"US English", QLocale(QLocale::English, QLocale::UnitedStates), QTime(22, 35, 7), "12/14/24 10:35:07 PM"},
        {"time zone before the time", QLocale(QLocale::Chinese, QLocale::China), QTime(10, 35, 7),
         "2024/12/14 10:35:07"},
        {"time zone in brackets, native digits", QLocale(QLocale::Persian, QLocale::Iran), QTime(10, 35, 7),
         "2024/12/14 10:35:07"},
        // Characters Windows-1252 cannot hold: that part in plain digits instead of question marks.
        {"Japanese time units", QLocale(QLocale::Japanese, QLocale::Japan), QTime(10, 35, 7), "2024/12/14 10:35:07"},
        {"Arabic day-half and direction marks", QLocale(QLocale::Arabic, QLocale::Egypt), QTime(22, 35, 7),
         "14/12/2024 22:35:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The time carries an offset of one hour from UTC, so a locale whose time format includes
        // a zone has one to write; the expected stamps show none.
        const QDateTime when(QDate(2024, 12, 14), c.time, Qt::OffsetFromUTC, 3600);
        EXPECT_EQ(ResultsTimeStamp(when, c.locale).toStdString(), c.stamp);
    }
}

TEST_F(ResultsLog, MidnightStampIsTheDateAlone)
{
    h.env.localNow = [] { return QDateTime(QDate(2024, 12, 14), QTime(0, 0, 0)); };
    EXPECT_TRUE(h.exercise.Sauveresul());
    EXPECT_EQ(readAll(path), crlf({kHeader, "14/12/2024 Sonavire , Questions: 1, Pas de notation"}));
}

TEST(ResultsLogPlace, RelativeXdgFoldersAreIgnored)
{
    struct Variable {
        const char* name;
        QByteArray value;
        // The state expected after the call. Unset and empty are different results here, which is
        // why an optional is used rather than an empty array.
        std::optional<QByteArray> after;  // nullopt: unset
    };
    // Lists are filtered entry by entry: of three folders only the relative "share" goes, and the
    // E9 byte in the last one stays as it is. A variable with no absolute folder left is unset,
    // and so is an empty one.
    const Variable variables[] = {
        {"XDG_DATA_HOME", "data", std::nullopt},
        {"XDG_CACHE_HOME", "./cache", std::nullopt},
        {"XDG_CONFIG_HOME", "/somewhere/config", "/somewhere/config"},
        {"XDG_STATE_HOME", "", std::nullopt},
        {"XDG_DATA_DIRS", "/usr/share:share:/opt/caf\xE9/share", "/usr/share:/opt/caf\xE9/share"},
        {"XDG_CONFIG_DIRS", "etc/xdg", std::nullopt},
    };
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const Variable& v : variables) {
        // Remembers the values the test program was started with, including which were not set,
        // because later tests in this process see the same environment.
        saved.emplace_back(v.name, qEnvironmentVariableIsSet(v.name) ? std::optional(qgetenv(v.name)) : std::nullopt);
        qputenv(v.name, v.value);
    }
    DropRelativeXdgFolders();
    for (const Variable& v : variables) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(qEnvironmentVariableIsSet(v.name), v.after.has_value());
        if (v.after) {
            EXPECT_EQ(qgetenv(v.name), *v.after);
        }
    }
    // With the relative XDG_DATA_HOME gone, the log's default place must come from an absolute
    // folder and not depend on where the program was started.
    EXPECT_TRUE(QDir::isAbsolutePath(defaultResultsLogPath())) << defaultResultsLogPath().toStdString();
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

TEST(Windows1252, LatinOneTheExtrasAndQuestionMarks)
{
    struct Case {
        const char* what;
        QString text;
        QByteArray bytes;
    };
    // Windows-1252 puts its extras, such as the euro sign at 80, where Latin-1 has control
    // characters, so U+0081 and U+0090 have no byte of their own. The last row's note symbol takes
    // two UTF-16 units in a QString but must give one question mark.
    const Case cases[] = {
        {"ASCII and controls", QStringLiteral("a Z\t~"), "a Z\t~"},
        {"Latin-1", QStringLiteral("é à ÿ ß"), "\xE9 \xE0 \xFF \xDF"},
        {"no-break space", QStringLiteral("\u00A0"), "\xA0"},
        {"the extras", QStringLiteral("€ œ Œ ‰ … ’ Ÿ ™"), "\x80 \x9C \x8C \x89 \x85 \x92 \x9F \x99"},
        {"C1 controls have no byte", QStringLiteral("\u0081\u0090"), "??"},
        {"outside the code page", QStringLiteral("ā ٫ \u202F"), "? ? ?"},
        {"a character beyond the BMP is one question mark", QString::fromUtf8("x\xF0\x9F\x8E\xB5y"), "x?y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToWindows1252(c.text), c.bytes);
    }
}

TEST_F(ResultsLog, NothingIsWrittenWhenNoQuestionIsCounted)
{
    h.state.QuestionCount = 0;
    // Having nothing to save is reported as success, so a caller cannot mistake it for a failed
    // save; not even the folder is made.
    EXPECT_TRUE(h.exercise.saveIfCounted());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(h.view.errors.empty());
}

TEST_F(ResultsLog, FolderThatCannotBeMadeShowsAsAFileThatCannotBeCreated)
{
    // A regular file where the folder should be: no one, root included, can create the log.
    writeAll(folder, "not a folder");
    expectFailure(QStringLiteral("Ne peut créer le fichier %1.").arg(path));
    EXPECT_EQ(readAll(folder), "not a folder");
}

TEST_F(ResultsLog, FolderWhereTheFileShouldBeCannotBeCreated)
{
    // Makes a folder under the log's own name. The message is the one for creating, not for
    // opening, so a folder does not count as an existing log.
    ASSERT_TRUE(QDir().mkpath(path));
    expectFailure(QStringLiteral("Ne peut créer le fichier %1.").arg(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(QDir(path).isEmpty());
}

TEST_F(ResultsLog, FileThatCannotBeOpenedForReading)
{
    // A bound socket exists and is no folder, yet open() refuses it, even for root.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket path has to fit a small fixed array. The strict comparison leaves at least one of
    // the zeros from the initialisation as its end, and a very long temporary folder stops the
    // test here.
    ASSERT_LT(static_cast<std::size_t>(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding is what creates the entry in the folder. It stays there after the descriptor is
    // closed and goes with the temporary folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

    expectFailure(QStringLiteral("Ne peut ouvrir le fichier %1.").arg(path));
    ::close(fd);
}

// Lets files grow to a few bytes only, as a full disk would; writes beyond fail instead of
// raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Must come before the limit is lowered, because by default this signal ends the process;
        // when it is ignored, the write returns an error instead.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        // Only the soft limit is lowered. The hard one stays, so an ordinary user may raise the
        // soft limit again in the destructor.
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Undoes both in reverse order, the limit first, so no write can meet the small limit with the
    // signal's old handling back in place.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another object's life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};

TEST_F(ResultsLog, WriteStoppedShortLeavesTheOldFileWhole)
{
    const QByteArray old = crlf({kHeader, "13/12/2024 18:00:00 Sonavire , Questions: 2, Note: 19,5"});
    writeAll(path, old);
    {
        // Exactly the size of the old log: a full copy of the old lines still fits, but not the
        // new one. The block ends the limit before the later try, which has to succeed.
        const FileSizeLimit limit(static_cast<rlim_t>(old.size()));
        ASSERT_TRUE(limit.active());
        expectFailure(QStringLiteral("Erreur d'écriture dans le flux."));
    }
    EXPECT_EQ(readAll(path), old);
    // Listing hidden files too shows that neither a partly written copy nor a lock file is left
    // beside the log.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("Résultats.txt")});

    // Once there is room again, the user's next try succeeds.
    h.view.errors.clear();
    EXPECT_TRUE(h.exercise.saveIfCounted());
    EXPECT_EQ(readAll(path), old + crlf({kFirstLine}));
}

TEST_F(ResultsLog, HeaderThatCannotBeWrittenIsAWriteError)
{
    // The header needs 20 bytes with its line end, so a write stops inside it. No log may remain,
    // or the next save would find a file and leave the header out.
    const FileSizeLimit limit(4);
    ASSERT_TRUE(limit.active());
    expectFailure(QStringLiteral("Erreur d'écriture dans le flux."));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// An XDG_DATA_HOME whose bytes are not UTF-8 is the folder used, byte for byte: Qt alone would
// replace the bytes and send the log and the answer record to another folder.
TEST(DataFolder, XdgDataHomeThatIsNotUtf8KeepsItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The literal is split because a hexadecimal escape takes every hex digit that follows, and
    // the "e" of "es" would have become part of it.
    const QByteArray folder = QFile::encodeName(dir.path())
                              + "/donn\xE9"
                                "es"; // Latin-1
    // The folder is made through the system call with its raw bytes, since this test is about
    // paths that do not survive the usual conversion to text.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const bool testMode = QStandardPaths::isTestModeEnabled();
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray was = qgetenv("XDG_DATA_HOME");
    // In test mode QStandardPaths uses folders of its own and ignores XDG_DATA_HOME, so it has to
    // be off while the two paths are worked out.
    QStandardPaths::setTestModeEnabled(false);
    qputenv("XDG_DATA_HOME", folder);
    // Both paths are taken while the variable is set, and the environment is put back right after,
    // with no assertion in between that could leave the test early.
    const QString log = defaultResultsLogPath();
    const QString record = defaultHistoryPath();
    QStandardPaths::setTestModeEnabled(testMode);
    if (wasSet)
        qputenv("XDG_DATA_HOME", was);
    else
        qunsetenv("XDG_DATA_HOME");

    // The file name below the folder is UTF-8, é being C3 A9, while the folder keeps its single
    // E9: one path holds both encodings.
    const QByteArray logBytes = folder + "/Marvendo/R\xC3\xA9sultats.txt";
    const QByteArray recordBytes = folder + "/sonavire/history.csv";
    EXPECT_EQ(LocalPath(log).native(), logBytes.toStdString());
    EXPECT_EQ(LocalPath(record).native(), recordBytes.toStdString());

    EXPECT_EQ(AppendResultsLine(log, [] { return QByteArray("line"); }), SaveResult::Saved);
    {
        // The record is closed at the end of this block, before the system is asked for the file
        // and the row is read back.
        HistoryFile file(record);
        AnswerRow row;
        row.time = QDateTime(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::UTC);
        row.kind = 1;
        row.interval = QStringLiteral("Unisson");
        row.referenceHz = row.targetHz = row.answerHz = 220;
        file.append(row);
        EXPECT_TRUE(file.error().isEmpty()) << file.error().toStdString();
    }
    // stat is given the bytes directly, so it finds the files only if the writers used exactly
    // this folder and not a similar one with replaced characters.
    struct stat st { };
    EXPECT_EQ(::stat(logBytes.constData(), &st), 0) << "the log is not in the folder named";
    EXPECT_EQ(::stat(recordBytes.constData(), &st), 0) << "the answer record is not in the folder named";
    EXPECT_EQ(HistoryFile::read(record).summary.answers, 1);
    // QTemporaryDir cannot name it.
    std::filesystem::remove_all(std::filesystem::path(folder.toStdString()));
}

} // namespace
