// The built program in a real X server: one unison question by mouse clicks, then quit; the
// message log, the results log and a screenshot are checked afterwards. Then the other ways a
// session ends (a close request of the window system, termination signals, a file-size limit),
// two programs saving at once, and the Linux conventions of the command line and environment.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "exercise/AnswerHistory.h"
#include "exercise/Preferences.h"
#include "exercise/Tuning.h"
#include "sound/midi/FrequencyRendering.h"
#include "tests/support/PulseServer.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using testsupport::describeStuckProgram;
using testsupport::Outcome;
using testsupport::run;
using testsupport::stop;
using testsupport::VirtualDisplay;

constexpr int kWindowTimeoutMs = 60'000;

struct Message {
    QString bytes;
    QString status() const { return bytes.left(2); }
};

/// The message log: "milliseconds BYTES" a line.
std::vector<Message> readMessageLog(const QString& path)
{
    QFile file(path);
    std::vector<Message> messages;
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        if (text.isEmpty())
            continue;
        const qsizetype space = text.indexOf(' ');
        messages.push_back({text.mid(space + 1)});
    }
    return messages;
}

/// Walks the log in order, checking each expected message.
class LogReader {
public:
    explicit LogReader(const std::vector<Message>& messages) : m_messages(messages) {}

    bool atEnd() const { return m_next >= m_messages.size(); }
    const Message& peek() const { return m_messages[m_next]; }

    /// The next message, which must start with `prefix`.
    QString take(const QString& prefix)
    {
        if (atEnd()) {
            ADD_FAILURE() << "the log ends where " << prefix.toStdString() << " was due";
            return {};
        }
        const QString bytes = m_messages[m_next++].bytes;
        EXPECT_TRUE(bytes.startsWith(prefix)) << "message " << m_next << ": " << bytes.toStdString() << ", "
                                              << prefix.toStdString() << " expected";
        return bytes;
    }

private:
    const std::vector<Message>& m_messages;
    std::size_t m_next = 0;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(display.start(screenSize)) << "no X display could be started";
    }

    void TearDown() override { stop(program); }

    QString path(const char* name) const { return QDir(work.path()).filePath(QString::fromUtf8(name)); }

    Outcome xdotool(const QStringList& arguments) { return run("xdotool", arguments, display.environment(work.path())); }

    void click(int x, int y)
    {
        ASSERT_EQ(xdotool({"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"}).exitCode, 0);
    }

    std::optional<QPoint> findWindow(const QString& title)
    {
        return testsupport::findWindow(title, program, display.environment(work.path()), kWindowTimeoutMs);
    }

    /// Whether a visible window has this exact title now.
    bool findWindowNow(const QString& title)
    {
        const Outcome found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        return found.exitCode == 0 && !found.output.trimmed().isEmpty();
    }

    /// The place and size of the visible window with this exact title.
    std::optional<QRect> findWindowGeometry(const QString& title)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWindowTimeoutMs && program.state() == QProcess::Running) {
            const Outcome found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            const QString id = found.output.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
            if (found.exitCode == 0 && !id.isEmpty()) {
                const Outcome geometry = xdotool({"getwindowgeometry", "--shell", id});
                const QRegularExpressionMatch x = QRegularExpression("X=(-?\\d+)").match(geometry.output);
                const QRegularExpressionMatch y = QRegularExpression("Y=(-?\\d+)").match(geometry.output);
                const QRegularExpressionMatch w = QRegularExpression("WIDTH=(\\d+)").match(geometry.output);
                const QRegularExpressionMatch h = QRegularExpression("HEIGHT=(\\d+)").match(geometry.output);
                if (x.hasMatch() && y.hasMatch() && w.hasMatch() && h.hasMatch())
                    return QRect(x.captured(1).toInt(), y.captured(1).toInt(), w.captured(1).toInt(),
                                 h.captured(1).toInt());
            }
            QThread::msleep(200);
        }
        return std::nullopt;
    }

    /// What the program printed so far (its output goes to a file: a pipe is only read when waited on).
    QString programOutput() const
    {
        QFile file(path("program.out"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    /// The titles of the visible windows, to tell what showed instead of the expected one.
    QString visibleWindows()
    {
        QStringList titles;
        const Outcome found = xdotool({"search", "--onlyvisible", "--name", "."});
        for (const QString& id : found.output.split('\n', Qt::SkipEmptyParts))
            titles << "« " + xdotool({"getwindowname", id.trimmed()}).output.trimmed() + " »";
        return titles.join(", ");
    }

    /// Where each of the program's threads waits, for a program that stopped making progress.
    QString stacks()
    {
        const QString pid = QString::number(program.processId());
        if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()) {
            QString waits;
            for (const QString& task : QDir("/proc/" + pid + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile wchan("/proc/" + pid + "/task/" + task + "/wchan");
                QFile comm("/proc/" + pid + "/task/" + task + "/comm");
                if (wchan.open(QIODevice::ReadOnly) && comm.open(QIODevice::ReadOnly))
                    waits += comm.readAll().trimmed() + " waits in " + wchan.readAll() + "\n";
            }
            return waits;
        }
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start("gdb", {"-p", pid, "-batch", "-ex", "thread apply all bt"});
        gdb.waitForFinished(30'000);
        return QString::fromLocal8Bit(gdb.readAll());
    }

    /// The environment of a run: fresh data and cache folders under the test's own, French locale.
    QProcessEnvironment programEnvironment()
    {
        QProcessEnvironment environment = display.environment(work.path());
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", work.path());
        environment.insert("LC_ALL", "fr_FR.UTF-8");
        return environment;
    }

    QString resultsLogPath() const { return QDir(path("data")).filePath(QStringLiteral("Marvendo/Résultats.txt")); }

    QByteArray readFile(const QString& name) const
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    /// Starts the program with its sound in a WAV file and its messages in a message log.
    void launch(QProcess& process, const QString& tag, const QProcessEnvironment& environment,
                const QString& wrapper = {}, const QStringList& wrapperArguments = {})
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(path("program.out"), QIODevice::Append);
        const QStringList arguments{"--audio-file=" + path(qPrintable(tag + ".wav")),
                                    "--midi-log=" + path(qPrintable(tag + ".midi.log"))};
        if (wrapper.isEmpty())
            process.start(SONAVIRE_BINARY, arguments);
        else
            process.start(wrapper, wrapperArguments + QStringList{SONAVIRE_BINARY} + arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    /// The ids of the visible windows of this process with this exact title.
    QStringList windowsOf(const QProcess& process, const QString& title)
    {
        const Outcome found = xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(process.processId()),
                                       "--name", "^" + title + "$"});
        QStringList ids;
        for (const QString& id : found.output.split('\n', Qt::SkipEmptyParts))
            ids << id.trimmed();
        return ids;
    }

    /// Waits for the process's main window; its id and top-left corner.
    std::optional<std::pair<QString, QPoint>> mainWindowOf(const QProcess& process)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWindowTimeoutMs && process.state() == QProcess::Running) {
            const QString id = windowsOf(process, "Sonavire").value(0);
            if (!id.isEmpty()) {
                const Outcome geometry = xdotool({"getwindowgeometry", "--shell", id});
                const QRegularExpressionMatch x = QRegularExpression("X=(-?\\d+)").match(geometry.output);
                const QRegularExpressionMatch y = QRegularExpression("Y=(-?\\d+)").match(geometry.output);
                if (x.hasMatch() && y.hasMatch())
                    return std::pair(id, QPoint(x.captured(1).toInt(), y.captured(1).toInt()));
            }
            QThread::msleep(200);
        }
        return std::nullopt;
    }

    /// Starts a question: waits for the main window, clicks "Unisson", lets the loop tick.
    /// With `place`, the window is first moved there, out of another program's window's way.
    std::optional<std::pair<QString, QPoint>> startQuestion(const QProcess& process,
                                                            std::optional<QPoint> place = std::nullopt)
    {
        auto window = mainWindowOf(process);
        if (!window) {
            ADD_FAILURE() << "the main window never appeared; the program printed:\n"
                          << programOutput().toStdString()
                          << describeStuckProgram(process, display.environment(work.path())).toStdString();
            return std::nullopt;
        }
        if (place) {
            xdotool({"windowmove", "--sync", window->first, QString::number(place->x()), QString::number(place->y())});
            window->second = *place;
        }
        // The pointer may still be where an earlier run clicked, and --sync would wait for a move.
        xdotool({"mousemove", "0", "0"});
        click(window->second.x() + 213 + 100, window->second.y() + 328 + 12);  // "Unisson"
        QThread::msleep(1'000);
        return window;
    }

    /// The results log holds what it held before and one line more, of an open question.
    void expectOneLineAdded(const QByteArray& before, int lines = 1)
    {
        const QByteArray after = readFile(resultsLogPath());
        ASSERT_TRUE(after.startsWith(before)) << after.left(200).toStdString();
        const QList<QByteArray> added = after.mid(before.size()).split('\n');
        ASSERT_EQ(added.size(), lines + 1) << after.mid(before.size()).toStdString();
        for (int i = 0; i < lines; ++i) {
            EXPECT_TRUE(added[i].endsWith(" Sonavire , Questions: 1, Pas de notation\r")) << added[i].toStdString();
        }
        EXPECT_EQ(added.last(), "");
    }

    /// The message log ends with the quit steps, then the end's 16 all-notes-off.
    void expectQuitStepsThenEnd(const QString& messageLog)
    {
        const std::vector<Message> messages = readMessageLog(messageLog);
        QStringList expected{"E0 00 40", "E1 00 40", "B0 7B 00", "B1 7B 00"};
        for (int channel = 0; channel < 16; ++channel)
            expected << QStringLiteral("B%1 7B 00").arg(channel, 0, 16).toUpper();
        ASSERT_GE(messages.size(), static_cast<std::size_t>(expected.size()));
        QStringList tail;
        for (std::size_t i = messages.size() - static_cast<std::size_t>(expected.size()); i < messages.size(); ++i)
            tail << messages[i].bytes;
        EXPECT_EQ(tail, expected);
    }

    QImage screenshot()
    {
        QProcess shot;
        shot.setProcessEnvironment(display.environment(work.path()));
        shot.start("sh", {"-c", "xwd -root -silent | convert xwd:- png:" + path("screen.png")});
        shot.waitForFinished(20'000);
        return QImage(path("screen.png"));
    }

    /// Starts the program with the synthesizer playing into a file and a results log of its own.
    void startProgram(QProcessEnvironment environment, QStringList arguments = {})
    {
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", work.path());
        environment.insert("LC_ALL", "fr_FR.UTF-8");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(path("program.out"));
        arguments << "--audio-file=" + path("out.wav");
        program.start(SONAVIRE_BINARY, arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    /// The settings file the next start reads.
    void writeSettings(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(path("config/sonavire")));
        QFile settings(path("config/sonavire/sonavire.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(content);
    }

    QString screenSize = QStringLiteral("1024x768x24");
    QTemporaryDir work;
    VirtualDisplay display;
    QProcess program;
};

// The sound settings saved by the "Son" dialog choose the output at the next start, and the
// command line overrides them.
TEST_F(EndToEnd, SavedSoundSettingsApplyAtStartAndTheCommandLineOverridesThem)
{
    writeSettings("[son]\nsortie_midi=none\n");

    startProgram(display.environment(work.path()));
    EXPECT_TRUE(findWindow("Sortie MIDI").has_value()) << "the saved output \"none\" gives the no-device box; "
                                                       << "visible windows: " << visibleWindows().toStdString();
    stop(program);

    startProgram(display.environment(work.path()), {"--midi-output=synth"});
    EXPECT_TRUE(findWindow("Sonavire").has_value()) << "visible windows: " << visibleWindows().toStdString()
                                                    << "; the program printed:\n" << programOutput().toStdString();
    EXPECT_FALSE(findWindowNow("Sortie MIDI")) << "the command line's output is used";
}

/// A 2560 x 1600 screen, where the main window at twice its size fits.
class EndToEndLargeScreen : public EndToEnd {
public:
    EndToEndLargeScreen() { screenSize = QStringLiteral("2560x1600x24"); }
};

// At a scale of 2 every length doubles: the window is 1280 x 960 device pixels, centred, and
// its controls stand at twice their places, where clicks reach them.
TEST_F(EndToEndLargeScreen, ScaleTwoDoublesTheWindowWithEveryControlInPlace)
{
    QProcessEnvironment environment = display.environment(work.path());
    environment.insert("QT_SCALE_FACTOR", "2");
    startProgram(environment);
    const std::optional<QRect> window = findWindowGeometry("Sonavire");
    ASSERT_TRUE(window.has_value()) << "the main window never appeared; visible windows: "
                                    << visibleWindows().toStdString() << "; the program printed:\n"
                                    << programOutput().toStdString();
    EXPECT_EQ(window->size(), QSize(1280, 960));
    EXPECT_EQ(window->topLeft(), QPoint((2560 - 1280) / 2, (1600 - 960) / 2));
    const auto at = [&window](int x, int y) { return window->topLeft() + QPoint(2 * x, 2 * y); };

    click(at(213 + 100, 328 + 12).x(), at(213 + 100, 328 + 12).y());  // "Unisson"
    QThread::msleep(500);
    const QImage screen = screenshot();
    ASSERT_FALSE(screen.isNull());
    screen.save(path("scale2.png"));
    const struct {
        const char* what;
        QPoint point;  ///< in the window's own pixels
        QColor colour;
    } spots[] = {
        {"the window's colour", {100, 60}, QColor(0x40, 0x00, 0x80)},
        {"the title's red ground", {11, 118}, QColor(0xFF, 0x00, 0x00)},
        {"the quit cross's dark red body", {616, 22}, QColor(0x80, 0x00, 0x00)},
        {"the arrow's cyan field beside Unisson", {176, 330}, QColor(0xC0, 0xFF, 0xFF)},
    };
    for (const auto& spot : spots)
        EXPECT_EQ(screen.pixelColor(at(spot.point.x(), spot.point.y())), spot.colour) << spot.what;

    click(at(605 + 12, 11 + 12).x(), at(605 + 12, 11 + 12).y());  // the quit button
    ASSERT_TRUE(program.waitForFinished(20'000)) << "the quit button did not end the program";
    EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();
}

TEST_F(EndToEnd, UnisonQuestionValidatedThenQuit)
{
    QProcessEnvironment environment = display.environment(work.path());
    environment.insert("XDG_DATA_HOME", path("data"));
    environment.insert("XDG_CACHE_HOME", path("cache"));
    environment.insert("XDG_RUNTIME_DIR", work.path());
    environment.insert("LC_ALL", "fr_FR.UTF-8");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(path("program.out"));
    program.start(SONAVIRE_BINARY, {"--audio-file=" + path("out.wav"), "--midi-log=" + path("midi.log")});
    ASSERT_TRUE(program.waitForStarted());

    const std::optional<QPoint> corner = findWindow("Sonavire");
    ASSERT_TRUE(corner.has_value()) << "the main window never appeared; visible windows: "
                                    << visibleWindows().toStdString() << "; the program printed:\n"
                                    << programOutput().toStdString() << "\nits threads:\n"
                                    << stacks().toStdString();
    // Centred on the 1024 x 768 screen.
    EXPECT_EQ(*corner, QPoint((1024 - 640) / 2, (768 - 480) / 2));
    const int left = corner->x();
    const int top = corner->y();

    click(left + 213 + 100, top + 328 + 12);  // "Unisson"
    QThread::msleep(1'800);                   // two ticks of the listening loop
    const QImage screen = screenshot();
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.pixelColor(left + 100, top + 60), QColor(0x40, 0x00, 0x80)) << "the window's colour";
    EXPECT_EQ(screen.pixelColor(left + 176, top + 330), QColor(0xC0, 0xFF, 0xFF)) << "the arrow beside Unisson";
    click(left + 452 + 79, top + 304 + 14);   // "Validation-Abandon"
    click(left + 605 + 12, top + 11 + 12);    // the quit button

    ASSERT_TRUE(program.waitForFinished(20'000)) << "the program did not end after the quit button";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();

    const std::vector<Message> messages = readMessageLog(path("midi.log"));
    LogReader log(messages);
    for (int channel = 0; channel < 16; ++channel)
        log.take(QStringLiteral("B%1 7B 00").arg(channel, 0, 16).toUpper());

    // Alternating ticks: first the reference note on channel 1, then the upper note on channel 2.
    // Each tick stops the other channel's note; a late third tick, if any, follows the same rule.
    int ticks = 0;
    QString referenceNote;
    QString referenceBend;
    QString upperBend;
    QString upperOn;
    while (!log.atEnd() && (log.peek().status() == "E1" || log.peek().status() == "E0")) {
        const bool referenceTick = ticks % 2 == 0;
        if (referenceTick) {
            log.take("E1");
            log.take("81");
            log.take("B1 7B 00");
            referenceBend = log.take("E0");
            const QString on = log.take("90");
            if (ticks == 0)
                referenceNote = on.mid(3, 2);
            EXPECT_EQ(on.mid(3, 2), referenceNote);
        } else {
            log.take("E0");
            EXPECT_EQ(log.take("80").mid(3, 2), referenceNote) << "the reference note stops as it started";
            log.take("B0 7B 00");
            upperBend = log.take("E1");
            upperOn = log.take("91");
        }
        ++ticks;
    }
    EXPECT_GE(ticks, 2);

    // Validation silences both channels; only an exact answer then plays the success motif.
    log.take("B0 7B 00");
    log.take("B1 7B 00");
    while (!log.atEnd() && log.peek().bytes.startsWith("90 5")) {
        log.take("90");
        log.take("80");
    }

    // The quit button centres both bends and silences both channels; the end silences all 16.
    log.take("E0 00 40");
    log.take("E1 00 40");
    log.take("B0 7B 00");
    log.take("B1 7B 00");
    for (int channel = 0; channel < 16; ++channel)
        log.take(QStringLiteral("B%1 7B 00").arg(channel, 0, 16).toUpper());
    EXPECT_TRUE(log.atEnd());

    QFile results(QDir(path("data")).filePath(QStringLiteral("Marvendo/Résultats.txt")));
    ASSERT_TRUE(results.open(QIODevice::ReadOnly)) << "no results log";
    const QByteArray content = results.readAll();
    const QStringList lines = QString::fromLatin1(content).split("\r\n");
    ASSERT_EQ(lines.size(), 3) << content.toStdString();
    EXPECT_EQ(lines[0], QString::fromUtf8("Résultat des tests"));
    EXPECT_TRUE(QRegularExpression("^\\S.* Sonavire , Questions: 1, Note: \\d+(,\\d+)?$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "") << "every line ends with CR LF";

    // The answer record: its header and one row, whose frequencies are those the message log
    // sounded (the program's own note and bend for them, give or take the bend unit that the
    // record's four decimals may tip) and whose mark is the one the results log averaged.
    QFile history(QDir(path("data")).filePath(QStringLiteral("sonavire/history.csv")));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly)) << "no answer record";
    const QStringList rows = QString::fromUtf8(history.readAll()).split(u'\n');
    ASSERT_EQ(rows.size(), 3) << rows.join(u'|').toStdString();
    EXPECT_EQ(rows[0], "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning,"
                       "a4_hz,temperament,exercise");
    EXPECT_EQ(rows[2], "") << "every row ends with LF";
    const QStringList fields = rows[1].split(u',');
    ASSERT_EQ(fields.size(), 14) << rows[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$").match(fields[0]).hasMatch())
        << fields[0].toStdString();
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[2], "Unisson");
    // Note and bend as sent: "E0 LL MM" then "90 NN VV".
    auto soundedAs = [](double hz, const QString& bend, const QString& on) {
        const int value = bend.mid(6, 2).toInt(nullptr, 16) * 128 + bend.mid(3, 2).toInt(nullptr, 16);
        const int note = on.mid(3, 2).toInt(nullptr, 16);
        const sound::NoteBend expected = sound::FrequencyToNote(hz);
        return expected.note == note && std::abs(expected.bend - value) <= 1;
    };
    auto cents = [](double a, double b) { return 1200.0 * std::log2(a / b); };
    EXPECT_TRUE(soundedAs(fields[3].toDouble(), referenceBend, "90 " + referenceNote))
        << fields[3].toStdString() << " against " << referenceBend.toStdString();
    EXPECT_TRUE(soundedAs(fields[5].toDouble(), upperBend, upperOn))
        << fields[5].toStdString() << " against " << upperBend.toStdString() << ", " << upperOn.toStdString();
    EXPECT_EQ(fields[3], fields[4]) << "a unison's target is its reference";
    const double deviation = cents(fields[5].toDouble(), fields[4].toDouble());
    EXPECT_NEAR(fields[6].toDouble(), deviation, 0.006);
    const QString average = lines[1].section(QStringLiteral("Note: "), 1).replace(u',', u'.');
    EXPECT_NEAR(fields[7].toDouble(), average.toDouble(), 0.01) << "the mark of the only question is the average";
    EXPECT_EQ(fields[8], "1");
    EXPECT_EQ(fields[9], "successives");
    EXPECT_EQ(fields[10], "tempere");
    EXPECT_EQ(fields[11], "440.0");
    EXPECT_EQ(fields[12], "egal");
    EXPECT_EQ(fields[13], "ecoute");
}

// A musician's tuning from the command line: the sounded reference is a key of Werckmeister III
// at A = 415, the upper note a whole number of hertz above it, and the record keeps the tuning.
TEST_F(EndToEnd, TuningFromTheCommandLineMovesEverySoundedNote)
{
    startProgram(display.environment(work.path()),
                 {"--midi-log=" + path("midi.log"), "--a4=415", "--temperament=werckmeister3"});
    const std::optional<QPoint> corner = findWindow("Sonavire");
    ASSERT_TRUE(corner.has_value()) << programOutput().toStdString();
    click(corner->x() + 213 + 100, corner->y() + 328 + 12); // "Unisson"
    QThread::msleep(1'800);
    click(corner->x() + 452 + 79, corner->y() + 304 + 14); // "Validation-Abandon"
    click(corner->x() + 605 + 12, corner->y() + 11 + 12); // the quit button
    ASSERT_TRUE(program.waitForFinished(20'000));
    EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();

    // Every bend then note-on on channels 1 and 2, as "E0 LL MM" and "90 NN VV".
    const std::vector<Message> messages = readMessageLog(path("midi.log"));
    std::vector<std::pair<int, sound::NoteBend>> started;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        const QString& bend = messages[i].bytes;
        const QString& on = messages[i + 1].bytes;
        for (const int channel : {0, 1}) {
            if (bend.startsWith(QStringLiteral("E%1").arg(channel))
                && on.startsWith(QStringLiteral("9%1").arg(channel))) {
                sound::NoteBend nb;
                nb.note = on.mid(3, 2).toInt(nullptr, 16);
                nb.bend = bend.mid(6, 2).toInt(nullptr, 16) * 128 + bend.mid(3, 2).toInt(nullptr, 16);
                started.emplace_back(channel + 1, nb);
            }
        }
    }
    ASSERT_GE(started.size(), 2u);
    const exercise::Tuning world = exercise::Tuning::builtIn(exercise::TemperamentId::WerckmeisterIII, 4150);
    std::optional<int> key;
    for (int k = 57; k < 69; ++k) {
        const sound::NoteBend expected = sound::FrequencyToNote(world.keyHz(k));
        if (started[0].first == 1 && expected.note == started[0].second.note && expected.bend == started[0].second.bend)
            key = k;
    }
    ASSERT_TRUE(key.has_value()) << "the reference is no key of Werckmeister III at 415 Hz";
    for (const auto& [channel, nb] : started) {
        if (channel == 1) {
            EXPECT_EQ(nb.bend, sound::FrequencyToNote(world.keyHz(*key)).bend);
            continue;
        }
        bool found = false;
        for (int n = 0; n < 300 && !found; ++n) {
            const sound::NoteBend expected = sound::FrequencyToNote(world.keyHz(*key) + n);
            found = expected.note == nb.note && expected.bend == nb.bend;
        }
        EXPECT_TRUE(found) << "an upper note no whole number of hertz above the reference";
    }

    QFile history(QDir(path("data")).filePath(QStringLiteral("sonavire/history.csv")));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(history.readAll()).split(u'\n');
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",415.0,werckmeister3,ecoute"))) << rows[1].toStdString();
}

// One tuning per run: --a4 and --temperament reach the singing and the practice windows opened
// alone as they reach the main one; their first reference is a key of that world.
TEST_F(EndToEnd, TheCommandLinesTuningReachesEveryWindowOpenedAlone)
{
    struct Case {
        const char* option;
        const char* title;
    };
    const Case cases[] = {
        // xdotool matches the titles' bytes: a pattern for the letters beyond ASCII.
        {"--sing", "Sonavire .* Chanter ou jouer"},
        {"--practice", "Sonavire .* Entra.*nement du jour"},
    };
    const exercise::Tuning world = exercise::Tuning::builtIn(exercise::TemperamentId::WerckmeisterIII, 4150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        QFile::remove(path("midi.log"));
        // The practice plans from the record: one answer already given in this world.
        ASSERT_TRUE(QDir().mkpath(path("data/sonavire")));
        QFile record(path("data/sonavire/history.csv"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(QByteArray(exercise::kHistoryHeader)
                     + "\n2026-10-30T18:00:00+01:00,8,quinte juste,220.0000,329.6276,329.6276,0.00,20.00,1,successives,"
                       "tempere,415.0,werckmeister3,ecoute\n");
        record.close();
        startProgram(display.environment(work.path()), {QString::fromLatin1(c.option), "--midi-log=" + path("midi.log"),
                                                        "--a4=415", "--temperament=werckmeister3"});
        ASSERT_TRUE(findWindow(QString::fromUtf8(c.title)).has_value()) << programOutput().toStdString();
        // Return: the first question, its reference on channel 1.
        ASSERT_EQ(
            xdotool({"search", "--name", "^" + QString::fromUtf8(c.title) + "$", "windowfocus", "--sync"}).exitCode, 0);
        ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
        std::optional<sound::NoteBend> reference;
        for (int waited = 0; waited < 10'000 && !reference; waited += 100) {
            QThread::msleep(100);
            const std::vector<Message> messages = readMessageLog(path("midi.log"));
            for (std::size_t i = 0; i + 1 < messages.size() && !reference; ++i) {
                if (messages[i].bytes.startsWith(QStringLiteral("E0 ")) && messages[i + 1].bytes.startsWith("90 ")) {
                    sound::NoteBend nb;
                    nb.note = messages[i + 1].bytes.mid(3, 2).toInt(nullptr, 16);
                    nb.bend = messages[i].bytes.mid(6, 2).toInt(nullptr, 16) * 128
                              + messages[i].bytes.mid(3, 2).toInt(nullptr, 16);
                    reference = nb;
                }
            }
        }
        ASSERT_TRUE(reference.has_value()) << programOutput().toStdString();
        bool onAKey = false;
        for (int key = 45; key < 69 && !onAKey; ++key) {
            const sound::NoteBend expected = sound::FrequencyToNote(world.keyHz(key));
            onAKey = expected.note == reference->note && expected.bend == reference->bend;
        }
        EXPECT_TRUE(onAKey) << "the reference (key " << reference->note << ", bend " << reference->bend
                            << ") is no key of Werckmeister III at 415 Hz";
        stop(program);
    }
}

// The progress window opened alone reaches "Entraînement du jour" itself (Ctrl+J, as its tab's
// button does): the output starts only then, a question sounds, and a termination signal ends
// the program with the question dropped (bends centred, both channels silenced), then the 16
// all-notes-off, status 0.
TEST_F(EndToEnd, TheProgressWindowAloneOpensThePracticeAndEndsOnASignal)
{
    ASSERT_TRUE(QDir().mkpath(path("data/sonavire")));
    QFile record(path("data/sonavire/history.csv"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(QByteArray(exercise::kHistoryHeader)
                 + "\n2026-10-30T18:00:00+01:00,8,quinte juste,261.6256,391.9954,393.8100,8.00,15.00,1,successives,"
                   "tempere,440.0,egal,ecoute\n");
    record.close();
    startProgram(display.environment(work.path()), {"--progress", "--midi-log=" + path("midi.log")});
    // xdotool matches the titles' bytes: a pattern for the letters beyond ASCII.
    const QString progress = QStringLiteral("Sonavire .* Progr.*s");
    const QString practice = QStringLiteral("Sonavire .* Entra.*nement du jour");
    ASSERT_TRUE(findWindow(progress).has_value()) << programOutput().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("midi.log"))) << "the output started before anything was to sound";
    ASSERT_EQ(xdotool({"search", "--name", "^" + progress + "$", "windowfocus", "--sync"}).exitCode, 0);
    ASSERT_EQ(xdotool({"key", "ctrl+j"}).exitCode, 0);
    ASSERT_TRUE(findWindow(practice).has_value()) << visibleWindows().toStdString() << "\n"
                                                  << programOutput().toStdString();
    ASSERT_EQ(xdotool({"search", "--name", "^" + practice + "$", "windowfocus", "--sync"}).exitCode, 0);
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    bool sounded = false;
    for (int waited = 0; waited < 10'000 && !sounded; waited += 100) {
        QThread::msleep(100);
        for (const Message& message : readMessageLog(path("midi.log")))
            sounded = sounded || message.status() == "90";
    }
    ASSERT_TRUE(sounded) << "no reference note; the program printed:\n" << programOutput().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(20'000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();
    expectQuitStepsThenEnd(path("midi.log"));
}

struct EndCase {
    const char* what;
    int signal;  ///< 0: a close request of the window system
};

// However the session ends, the counted question is saved, both bends are centred and both
// channels silenced, then the end silences all 16.
TEST_F(EndToEnd, CloseRequestAndTerminationSignalsSaveAndSilence)
{
    const EndCase cases[] = {
        {"close request (Alt+F4, task bar)", 0},
        {"SIGTERM", SIGTERM},
        {"SIGINT (Ctrl-C)", SIGINT},
        {"SIGHUP (logout)", SIGHUP},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("data")).removeRecursively();
        QProcess process;
        const auto stopIt = qScopeGuard([&] { stop(process); });
        launch(process, c.what, programEnvironment());
        const auto window = startQuestion(process);
        ASSERT_TRUE(window.has_value());
        if (c.signal == 0)
            ASSERT_EQ(run(CLOSE_REQUEST_BINARY, {window->first}, display.environment(work.path())).exitCode, 0);
        else
            ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
        ASSERT_TRUE(process.waitForFinished(20'000)) << "the program did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << programOutput().toStdString();
        expectOneLineAdded("R\xE9sultat des tests\r\n");
        expectQuitStepsThenEnd(path(qPrintable(QString::fromUtf8(c.what) + ".midi.log")));
    }
}

// While the first signal's save waits for another program's lock, a second signal ends the
// program at once, and the log is left as it was.
TEST_F(EndToEnd, SecondSignalEndsAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(resultsLogPath()).absolutePath()));
    const QByteArray before = "R\xE9sultat des tests\r\n";
    {
        QFile log(resultsLogPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(before);
    }
    launch(program, "second", programEnvironment());
    ASSERT_TRUE(startQuestion(program).has_value());
    QLockFile otherProgram(resultsLogPath() + ".lock");
    ASSERT_TRUE(otherProgram.tryLock(0));

    const pid_t pid = static_cast<pid_t>(program.processId());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    QThread::msleep(1'000);
    EXPECT_EQ(program.state(), QProcess::Running) << "the first signal waits for the save";
    QElapsedTimer ending;
    ending.start();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(5'000));
    EXPECT_LT(ending.elapsed(), 3'000);
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << "ended by the signal itself";
    EXPECT_EQ(readFile(resultsLogPath()), before);
}

// Two programs that end at the same moment over one large log: both lines are there, after the
// old content unchanged.
TEST_F(EndToEnd, TwoProgramsEndingAtOnceBothSave)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(resultsLogPath()).absolutePath()));
    QByteArray before = "R\xE9sultat des tests\r\n";
    const QByteArray old = "13/12/2024 18:00:00 Sonavire , Questions: 2, Note: 19,5\r\n";
    before.reserve(20'100'000);
    while (before.size() < 20'000'000)
        before += old;
    {
        QFile log(resultsLogPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        ASSERT_EQ(log.write(before), before.size());
    }
    QProcess first;
    QProcess second;
    const auto stopBoth = qScopeGuard([&] {
        stop(first);
        stop(second);
    });
    // Both windows come up centred: the second is moved aside.
    launch(first, "first", programEnvironment());
    ASSERT_TRUE(startQuestion(first).has_value());
    launch(second, "second", programEnvironment());
    ASSERT_TRUE(startQuestion(second, QPoint(0, 0)).has_value());
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), SIGTERM), 0);
    for (QProcess* process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(30'000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << programOutput().toStdString();
    }
    const auto noteOns = [this](const char* log) {
        int count = 0;
        for (const Message& message : readMessageLog(path(log)))
            count += message.status() == "90" || message.status() == "91";
        return count;
    };
    SCOPED_TRACE(QStringLiteral("note-ons: first %1, second %2; the programs printed:\n%3")
                     .arg(noteOns("first.midi.log"))
                     .arg(noteOns("second.midi.log"))
                     .arg(programOutput())
                     .toStdString());
    expectOneLineAdded(before, 2);
}

// A file-size limit (prlimit --fsize) makes the save fail as a write: the error box shows, the
// program goes on and the log stays whole.
TEST_F(EndToEnd, FileSizeLimitShowsTheWriteErrorAndKeepsRunning)
{
    if (QStandardPaths::findExecutable("prlimit").isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(resultsLogPath()).absolutePath()));
    QByteArray before = "R\xE9sultat des tests\r\n";
    while (before.size() < 4'000'000)
        before += "13/12/2024 18:00:00 Sonavire , Questions: 2, Note: 19,5\r\n";
    {
        QFile log(resultsLogPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        ASSERT_EQ(log.write(before), before.size());
    }
    // Room for the WAV and the message log of a short run, not for the log with one more line.
    launch(program, "limited", programEnvironment(), "prlimit",
           {"--fsize=" + QString::number(before.size() + 20), "--"});
    const auto window = startQuestion(program);
    ASSERT_TRUE(window.has_value());
    click(window->second.x() + 605 + 12, window->second.y() + 11 + 12);  // the quit button

    QElapsedTimer waited;
    waited.start();
    while (windowsOf(program, "Sonavire").size() < 2 && waited.elapsed() < 10'000 && program.state() == QProcess::Running)
        QThread::msleep(200);
    EXPECT_EQ(program.state(), QProcess::Running) << "killed instead of reporting the failed write";
    EXPECT_EQ(windowsOf(program, "Sonavire").size(), 2) << "the error box beside the main window";
    EXPECT_EQ(readFile(resultsLogPath()), before);
    program.kill();
    program.waitForFinished();
}

// Without a session bus nothing is forked to start one: libdbus would fork the program, every
// thread's locks as they stand, to run dbus-launch and wait for its answer, and a child forked
// while another thread held a lock never answered. Here a dbus-launch that never answers stands
// first on the PATH, and must never run.
TEST_F(EndToEnd, WithoutASessionBusNoneIsStarted)
{
    const QString bin = path("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString ran = path("dbus-launch-ran");
    {
        QFile script(bin + "/dbus-launch");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\ntouch '" + ran + "'\nexec sleep 15\n").toUtf8());
    }
    ASSERT_TRUE(QFile::setPermissions(bin + "/dbus-launch", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = programEnvironment();
    ASSERT_FALSE(environment.contains("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert("PATH", bin + ':' + environment.value("PATH"));
    launch(program, "nobus", environment);
    EXPECT_TRUE(mainWindowOf(program).has_value()) << programOutput().toStdString();
    EXPECT_FALSE(QFile::exists(ran)) << "dbus-launch was run";
    stop(program);
}

// A relative XDG_DATA_HOME is ignored; a file name that is not UTF-8 keeps its bytes; Qt's own
// options are accepted; a Japanese time stamp is written in digits.
TEST_F(EndToEnd, LinuxConventions)
{
    ASSERT_TRUE(QDir().mkpath(path("cwd")));
    QProcessEnvironment environment = programEnvironment();
    const QString displayName = environment.value("DISPLAY");
    environment.remove("DISPLAY");
    environment.insert("XDG_DATA_HOME", "relative-data");
    environment.insert("LC_ALL", "ja_JP.UTF-8");
    program.setWorkingDirectory(path("cwd"));
    // A shell passes the name's bytes: QProcess could only pass text.
    const QString script = QStringLiteral("exec \"$0\" -platform xcb -display \"$1\" --audio-file=\"$2\" "
                                          "--midi-log=\"$(printf '%s/caf\\351.log' \"$3\")\"");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(path("program.out"), QIODevice::Append);
    program.start("sh", {"-c", script, SONAVIRE_BINARY, displayName, path("conventions.wav"), work.path()});
    ASSERT_TRUE(program.waitForStarted());
    const auto window = startQuestion(program);
    ASSERT_TRUE(window.has_value());
    click(window->second.x() + 605 + 12, window->second.y() + 11 + 12);  // the quit button
    ASSERT_TRUE(program.waitForFinished(20'000));
    EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();

    EXPECT_FALSE(QFileInfo::exists(path("cwd/relative-data"))) << "the log went under the current folder";
    const QString log = QDir(work.path()).filePath(QStringLiteral(".local/share/Marvendo/Résultats.txt"));
    const QList<QByteArray> lines = readFile(log).split('\n');
    ASSERT_EQ(lines.size(), 3) << readFile(log).toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d[\\d/ :]*\\d Sonavire , Questions: 1, Pas de notation\r$")
                    .match(QString::fromLatin1(lines[1]))
                    .hasMatch())
        << lines[1].toStdString();
    const QByteArray midiLog = QFile::encodeName(work.path()) + "/caf\xE9.log";
    EXPECT_EQ(::access(midiLog.constData(), F_OK), 0) << "the message log's name lost its bytes";
    // A name that is not UTF-8 cannot be removed through QDir.
    ::unlink(midiLog.constData());
}

} // namespace

namespace {

// A click on "−" leaves the focus on it; Return then validates, as the tooltip says, instead of
// lowering the note once more: the answer record gains its row.
TEST_F(EndToEnd, ReturnAfterAClickOnMinusValidates)
{
    startProgram(display.environment(work.path()), {"--midi-log=" + path("midi.log")});
    const std::optional<QPoint> corner = findWindow("Sonavire");
    ASSERT_TRUE(corner.has_value()) << "visible windows: " << visibleWindows().toStdString()
                                    << "; the program printed:\n"
                                    << programOutput().toStdString();
    click(corner->x() + 213 + 100, corner->y() + 328 + 12); // "Unisson"
    QThread::msleep(1'000);
    click(corner->x() + 511 + 20, corner->y() + 220 + 12); // "-": 1 Hz lower
    QThread::msleep(300);
    const std::size_t before = readMessageLog(path("midi.log")).size();
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    QThread::msleep(1'000);

    const QStringList rows
        = QString::fromUtf8(readFile(QDir(path("data")).filePath(QStringLiteral("sonavire/history.csv")))).split(u'\n');
    EXPECT_EQ(rows.size(), 3) << "the header, one answer and the last line's end: " << rows.join(u'|').toStdString();
    // Validation silences both channels at once (a tick silences one channel at a time).
    const std::vector<Message> messages = readMessageLog(path("midi.log"));
    bool validated = false;
    for (std::size_t i = before; i + 1 < messages.size(); ++i)
        validated = validated || (messages[i].bytes == "B0 7B 00" && messages[i + 1].bytes == "B1 7B 00");
    EXPECT_TRUE(validated);
    EXPECT_EQ(program.state(), QProcess::Running);
}

// "Tous les exercices", saved once, enables the other questions at every start: a click on the
// fifth opens its question.
TEST_F(EndToEnd, SavedAllExercisesEnablesTheOtherQuestions)
{
    writeSettings("[exercices]\ntous_les_exercices=true\n");
    startProgram(display.environment(work.path()));
    const std::optional<QPoint> corner = findWindow("Sonavire");
    ASSERT_TRUE(corner.has_value()) << "visible windows: " << visibleWindows().toStdString();
    click(corner->x() + 213 + 100, corner->y() + 160 + 12); // "quinte juste"
    QThread::msleep(1'000);
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    QThread::msleep(1'000);
    const QStringList rows
        = QString::fromUtf8(readFile(QDir(path("data")).filePath(QStringLiteral("sonavire/history.csv")))).split(u'\n');
    ASSERT_EQ(rows.size(), 3) << rows.join(u'|').toStdString();
    EXPECT_EQ(rows[1].section(u',', 1, 1), "8") << rows[1].toStdString();
}

// Under a window manager that takes over a move (openbox, as on many light desktops), a short
// click on the background used to glue the window to the pointer. A click moves nothing; a drag
// moves the window by the whole way the pointer went.
TEST_F(EndToEnd, ShortClickOnTheBackgroundMovesNothingUnderAWindowManager)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    QProcess windowManager;
    const auto stopIt = qScopeGuard([&] { stop(windowManager); });
    windowManager.setProcessEnvironment(display.environment(work.path()));
    windowManager.setProcessChannelMode(QProcess::MergedChannels);
    windowManager.setStandardOutputFile(path("openbox.out"));
    windowManager.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(windowManager.waitForStarted());
    QThread::msleep(1'500);

    startProgram(display.environment(work.path()));
    const std::optional<QRect> before = findWindowGeometry("Sonavire");
    ASSERT_TRUE(before.has_value()) << "visible windows: " << visibleWindows().toStdString();
    const QPoint background = before->topLeft() + QPoint(330, 440);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(xdotool({"mousemove", "--sync", QString::number(background.x()), QString::number(background.y()),
                           "mousedown", "1", "sleep", "0.02", "mouseup", "1"})
                      .exitCode,
                  0);
        QThread::msleep(300);
        // The pointer goes on with no button held: a glued window would follow it.
        xdotool({"mousemove", QString::number(background.x() - 200), QString::number(background.y() - 300)});
        QThread::msleep(500);
        EXPECT_EQ(findWindowGeometry("Sonavire"), before);
    }
    // A drag of 60 x 40 pixels moves the window by as much: the point grabbed stays under the
    // pointer, the way to the drag distance included.
    QStringList drag{"mousemove", "--sync", QString::number(background.x()), QString::number(background.y()),
                     "mousedown", "1"};
    for (int step = 1; step <= 6; ++step)
        drag << "mousemove"
             << "--sync" << QString::number(background.x() + 10 * step)
             << QString::number(background.y() + 40 * step / 6) << "sleep"
             << "0.05";
    drag << "mouseup"
         << "1";
    ASSERT_EQ(xdotool(drag).exitCode, 0);
    QThread::msleep(500);
    const std::optional<QRect> after = findWindowGeometry("Sonavire");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->topLeft() - before->topLeft(), QPoint(60, 40));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A saved audio driver that cannot play here: the no-device box, its causes in French, the
// "Son" dialog opened from the box, another driver chosen there, and the synthesizer playing
// through the sound server at once, in the same run.
TEST_F(EndToEnd, BadDriverIsExplainedInFrenchAndTheSoundDialogMendsItWithoutARestart)
{
    for (const char* tool : {"pulseaudio", "pactl"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    }
    testsupport::PulseServer server;
    ASSERT_TRUE(server.start(path("pulse")));
    writeSettings("[son]\npilote_audio=oss\n");

    QProcessEnvironment environment = programEnvironment();
    environment.insert("XDG_CONFIG_HOME", path("config"));
    environment.insert("PULSE_SERVER", server.address());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(path("program.out"));
    program.start(SONAVIRE_BINARY, {"--midi-log=" + path("midi.log")});
    ASSERT_TRUE(program.waitForStarted());

    ASSERT_TRUE(findWindow("Sortie MIDI").has_value())
        << "visible windows: " << visibleWindows().toStdString() << "; the program printed:\n"
        << programOutput().toStdString();
    const QString output = programOutput();
    EXPECT_TRUE(output.contains(QString::fromUtf8("Le pilote audio « oss » ne peut pas jouer ici : choisissez un "
                                                  "autre pilote audio dans la boîte « Son »")))
        << output.toStdString();
    EXPECT_FALSE(output.contains("Failed")) << output.toStdString();
    const auto sinkInputs = [&server] {
        return run("pactl", {"--server=" + server.address(), "list", "short", "sink-inputs"},
                   testsupport::baseEnvironment(QDir::tempPath()))
            .output.trimmed();
    };
    EXPECT_TRUE(sinkInputs().isEmpty());

    // "Ouvrir « Son »…" by its key (Alt+O), then the audio driver (Alt+P) back to the default, and
    // Return saves.
    const QString box = xdotool({"search", "--onlyvisible", "--name", "^Sortie MIDI$"}).output.split('\n').value(0);
    xdotool({"windowfocus", "--sync", box});
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "alt+o"}).exitCode, 0);
    ASSERT_TRUE(findWindow("Son").has_value()) << "visible windows: " << visibleWindows().toStdString();
    QThread::msleep(500);
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "alt+p", "Home", "Return"}).exitCode, 0);

    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        QThread::msleep(100);
        closed = !findWindowNow("Son");
    }
    EXPECT_TRUE(closed) << "the dialog stayed open; the program printed:\n" << programOutput().toStdString();
    EXPECT_TRUE(findWindowNow("Sonavire"));
    EXPECT_FALSE(sinkInputs().isEmpty()) << "the synthesizer does not play through the sound server";
    EXPECT_EQ(exercise::loadPreferences(path("config/sonavire/sonavire.conf")).audioDriver, "");
    EXPECT_EQ(program.state(), QProcess::Running) << "no restart";
}

} // namespace

namespace {

/// The hertz a bend and a note-on sound, as the program renders a frequency: "E1 LL MM", "91 NN VV".
double soundedHz(const QString& bend, const QString& on)
{
    const int value = bend.mid(6, 2).toInt(nullptr, 16) * 128 + bend.mid(3, 2).toInt(nullptr, 16);
    const double semitones = on.mid(3, 2).toInt(nullptr, 16) + (value - 8192) / 41.0 / 100.0;
    return 55.0 * std::pow(2.0, (semitones - 33) / 12.0);
}

/// The last upper note the message log sounded, in hertz; 0 when none yet.
double lastUpperHz(const std::vector<Message>& messages)
{
    for (std::size_t i = messages.size(); i-- > 1;) {
        if (messages[i].status() == "91" && messages[i - 1].status() == "E1")
            return soundedHz(messages[i - 1].bytes, messages[i].bytes);
    }
    return 0;
}

/// Every window the settings menu's last entry leads to, in its order.
struct Reached {
    const char* title;
    const char* pattern; ///< the title for xdotool, whose patterns take no letter beyond ASCII
};
const Reached kReached[] = {
    {"Sonavire — Chanter ou jouer", "^Sonavire .+ Chanter ou jouer$"},
    {"Sonavire — Entraînement du jour", "^Sonavire .+ Entra.+nement du jour$"},
    {"Sonavire — Accord", "^Sonavire .+ Accord$"},
    {"Sonavire — Partition", "^Sonavire .+ Partition$"},
    {"Sonavire — Progrès", "^Sonavire .+ Progr.+s$"},
    {"Son", "^Son$"},
};

/// The main window's menus driven with the mouse, at a scale of 1 on a 1366 x 768 screen.
class EveryWindowWithinReach : public EndToEnd {
public:
    EveryWindowWithinReach() { screenSize = QStringLiteral("1366x768x24"); }

protected:
    /// The visible windows of the program that are not `known` (the menus that opened).
    std::vector<QRect> windowsBut(const std::vector<QRect>& known)
    {
        std::vector<QRect> found;
        const Outcome ids
            = xdotool({"search", "--onlyvisible", "--pid", QString::number(program.processId()), "--name", ""});
        for (const QString& id : ids.output.split('\n', Qt::SkipEmptyParts)) {
            const Outcome geometry = xdotool({"getwindowgeometry", "--shell", id.trimmed()});
            const auto number = [&geometry](const char* key) {
                return QRegularExpression(QString::fromLatin1(key) + "=(-?\\d+)")
                    .match(geometry.output)
                    .captured(1)
                    .toInt();
            };
            const QRect rect(number("X"), number("Y"), number("WIDTH"), number("HEIGHT"));
            if (rect.size() != screen && std::find(known.begin(), known.end(), rect) == known.end())
                found.push_back(rect);
        }
        return found;
    }

    /// The visible window whose title matches `pattern`, once it shows.
    std::optional<QRect> windowMatching(const QString& pattern, int timeoutMs = 10'000)
    {
        QElapsedTimer waited;
        waited.start();
        do {
            const Outcome found = xdotool({"search", "--onlyvisible", "--name", pattern});
            const QString id = found.output.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
            if (found.exitCode == 0 && !id.isEmpty()) {
                const Outcome geometry = xdotool({"getwindowgeometry", "--shell", id});
                const auto number = [&geometry](const char* key) {
                    return QRegularExpression(QString::fromLatin1(key) + "=(-?\\d+)")
                        .match(geometry.output)
                        .captured(1)
                        .toInt();
                };
                return QRect(number("X"), number("Y"), number("WIDTH"), number("HEIGHT"));
            }
            QThread::msleep(100);
        } while (waited.elapsed() < timeoutMs);
        return std::nullopt;
    }

    /// Waits for one more window of the program than `known`.
    std::optional<QRect> waitForAnother(const std::vector<QRect>& known)
    {
        for (int i = 0; i < 50; ++i) {
            const std::vector<QRect> found = windowsBut(known);
            if (!found.empty())
                return found.front();
            QThread::msleep(100);
        }
        return std::nullopt;
    }

    /// "Paramètres", its last entry, and the row-th entry of the submenu, with the mouse.
    void chooseInSubmenu(const QRect& main, int row, bool lastRow = false)
    {
        xdotool({"mousemove", "0", "0"});
        click(main.x() + scale * (23 + 37), main.y() + scale * (343 + 11)); // "Paramètres"
        const std::optional<QRect> menu = waitForAnother({main});
        ASSERT_TRUE(menu.has_value()) << "the settings menu did not open";
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(*menu)) << "the menu fits on the screen";
        // The last entry, then along it into the submenu that opens beside it.
        const int entry = menu->bottom() - 3 * scale - 10 * scale;
        ASSERT_EQ(
            xdotool({"mousemove", "--sync", QString::number(menu->center().x()), QString::number(entry)}).exitCode, 0);
        const std::optional<QRect> submenu = waitForAnother({main, *menu});
        ASSERT_TRUE(submenu.has_value()) << "the submenu did not open";
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(*submenu)) << "the submenu fits on the screen";
        xdotool({"mousemove", "--sync", QString::number(submenu->x() + 20 * scale), QString::number(entry)});
        const int y = lastRow ? submenu->bottom() - 3 * scale - 10 * scale
                              : submenu->y() + 3 * scale + entryHeight() / 2 + row * entryHeight();
        click(submenu->x() + submenu->width() / 3, y);
    }

    /// The height of one submenu entry: the submenu holds six entries and a separator, the menu
    /// thirteen and one.
    int entryHeight() const { return 22 * scale; }

    /// Opens each window through the menu, checks that it fits the screen, and closes it with Escape.
    void reachEveryWindow(const QRect& main)
    {
        for (int row = 0; row < static_cast<int>(std::size(kReached)); ++row) {
            SCOPED_TRACE(kReached[row].title);
            const QString title = QString::fromLatin1(kReached[row].pattern);
            chooseInSubmenu(main, row);
            const std::optional<QRect> window = windowMatching(title);
            ASSERT_TRUE(window.has_value())
                << "visible windows: " << visibleWindows().toStdString() << "; the program printed:\n"
                << programOutput().toStdString();
            EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(*window))
                << window->x() << "," << window->y() << " " << window->width() << " x " << window->height();
            // Keys go to the window under the pointer when no window manager gives the focus.
            xdotool({"mousemove", "--sync", QString::number(window->x() + 10 * scale),
                     QString::number(window->y() + 10 * scale)});
            ASSERT_EQ(xdotool({"key", "Escape"}).exitCode, 0);
            bool closed = false;
            for (int i = 0; i < 50 && !closed; ++i) {
                QThread::msleep(100);
                closed = !windowMatching(title, 0);
            }
            EXPECT_TRUE(closed) << "Escape did not close it";
        }
    }

    QSize screen{1366, 768};
    int scale = 1;
};

// On a 1366 x 768 screen at scale 1: each window opened from the menu with the mouse fits and
// closes with Escape; "Tous les exercices" from the menu enables the fifth; quick presses of
// the arrow keys each move the upper note by one step, and a held key repeats.
TEST_F(EveryWindowWithinReach, EachWindowFromTheMenuKeysCountedAndEscape)
{
    startProgram(display.environment(work.path()), {"--midi-log=" + path("midi.log")});
    const std::optional<QRect> main = findWindowGeometry("Sonavire");
    ASSERT_TRUE(main.has_value()) << "visible windows: " << visibleWindows().toStdString() << "; the program printed:\n"
                                  << programOutput().toStdString();
    reachEveryWindow(*main);

    chooseInSubmenu(*main, 0, true); // "Tous les exercices"
    QThread::msleep(300);
    EXPECT_TRUE(exercise::loadPreferences(path("config/sonavire/sonavire.conf")).allExercises);
    click(main->x() + 213 + 100, main->y() + 160 + 12); // "quinte juste", enabled at once
    QThread::msleep(1'800);
    const double before = lastUpperHz(readMessageLog(path("midi.log")));
    ASSERT_GT(before, 0) << "no upper note sounded";
    // Twenty presses 50 ms apart: twenty steps of 1 Hz, as the next upper note sounds.
    xdotool({"mousemove", "--sync", QString::number(main->x() + 330), QString::number(main->y() + 440)});
    ASSERT_EQ(xdotool(QStringList{"key", "--delay", "50"} + QStringList(20, "Down")).exitCode, 0);
    QThread::msleep(1'800);
    const double after = lastUpperHz(readMessageLog(path("midi.log")));
    EXPECT_NEAR(after - before, -20, 0.05) << before << " Hz, then " << after << " Hz";
    // Up held for a second: the keyboard's repeats each raise it by 1 Hz.
    ASSERT_EQ(xdotool({"keydown", "Up", "sleep", "1.2", "keyup", "Up"}).exitCode, 0);
    QThread::msleep(1'800);
    const double held = lastUpperHz(readMessageLog(path("midi.log")));
    EXPECT_GE(held - after, 3 - 0.05) << "a held key moves the note more than once";
    EXPECT_NEAR(held - after, std::round(held - after), 0.05) << "whole steps of 1 Hz";
    EXPECT_EQ(program.state(), QProcess::Running);
}

/// The cents of the last upper note the message log sounded; 0 when none yet.
double lastUpperCents(const std::vector<Message>& messages)
{
    const double hz = lastUpperHz(messages);
    return hz > 0 ? 1200.0 * std::log2(hz / 440.0) : 0;
}

// In fine steps, bursts of twenty Down presses 50, 100 and 200 ms apart each lower the upper note
// by twenty steps of 0.5 cent, as the message log sounds it.
TEST_F(EveryWindowWithinReach, FineStepsEveryPressOfABurstIsOneStep)
{
    writeSettings("[accord]\npas_fins=true\n");
    startProgram(display.environment(work.path()), {"--midi-log=" + path("midi.log")});
    const std::optional<QRect> main = findWindowGeometry("Sonavire");
    ASSERT_TRUE(main.has_value()) << "visible windows: " << visibleWindows().toStdString();
    click(main->x() + 213 + 100, main->y() + 328 + 12); // "Unisson"
    QThread::msleep(1'800);
    xdotool({"mousemove", "--sync", QString::number(main->x() + 330), QString::number(main->y() + 440)});
    for (const char* delayMs : {"50", "100", "200"}) {
        SCOPED_TRACE(delayMs);
        const double before = lastUpperCents(readMessageLog(path("midi.log")));
        ASSERT_NE(before, 0) << "no upper note sounded";
        ASSERT_EQ(xdotool(QStringList{"key", "--delay", delayMs} + QStringList(20, "Down")).exitCode, 0);
        QThread::msleep(1'800);
        const double after = lastUpperCents(readMessageLog(path("midi.log")));
        // The bend's resolution is 1/41 cent.
        EXPECT_NEAR(after - before, -10, 0.05) << before << " c, then " << after << " c";
    }
    EXPECT_EQ(program.state(), QProcess::Running);
}

/// The same on a 2560 x 1600 screen at scale 2 (1280 x 800 logical pixels).
class EveryWindowWithinReachAtScaleTwo : public EveryWindowWithinReach {
public:
    EveryWindowWithinReachAtScaleTwo()
    {
        screenSize = QStringLiteral("2560x1600x24");
        screen = QSize(2560, 1600);
        scale = 2;
    }
};

// Each window fits and closes with Escape.
TEST_F(EveryWindowWithinReachAtScaleTwo, EachWindowFitsAndClosesWithEscape)
{
    QProcessEnvironment environment = display.environment(work.path());
    environment.insert("QT_SCALE_FACTOR", "2");
    startProgram(environment);
    const std::optional<QRect> main = findWindowGeometry("Sonavire");
    ASSERT_TRUE(main.has_value()) << "visible windows: " << visibleWindows().toStdString();
    reachEveryWindow(*main);
    EXPECT_EQ(program.state(), QProcess::Running);
}

} // namespace

namespace {

// "Chanter ou jouer" alone with nothing to sound: the box says so without naming a MIDI
// instrument, its "Ouvrir « Son »…" opens the dialog there and then, and the window follows.
TEST_F(EndToEnd, SingingAloneWithoutSoundOpensSonFromTheBox)
{
    writeSettings("[son]\nsortie_midi=none\n");
    startProgram(display.environment(work.path()), {"--sing"});
    ASSERT_TRUE(findWindow("Sortie MIDI").has_value()) << "visible windows: " << visibleWindows().toStdString();
    const QString box = xdotool({"search", "--onlyvisible", "--name", "^Sortie MIDI$"}).output.split('\n').value(0);
    xdotool({"windowfocus", "--sync", box});
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "alt+o"}).exitCode, 0);
    ASSERT_TRUE(findWindow("Sonavire .+ Son").has_value()) << "visible windows: " << visibleWindows().toStdString();
    const QString dialog
        = xdotool({"search", "--onlyvisible", "--name", "^Sonavire .+ Son$"}).output.split('\n').value(0);
    xdotool({"windowfocus", "--sync", dialog});
    QThread::msleep(500);
    ASSERT_EQ(xdotool({"key", "Escape"}).exitCode, 0);
    EXPECT_TRUE(findWindow("Sonavire .+ Chanter ou jouer").has_value())
        << "visible windows: " << visibleWindows().toStdString();
    EXPECT_TRUE(programOutput().contains(QString::fromUtf8("Aucune sortie n'est demandée (« none »)")))
        << programOutput().toStdString();
}

} // namespace
