// The built program in a real X server: one unison question by mouse clicks, then quit; the
// message log, the results log and a screenshot are checked afterwards.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>


#include <memory>
#include <optional>

namespace {

constexpr int kWindowTimeoutMs = 60'000;

struct Outcome {
    int exitCode = -1;
    QString output;
};

/// Runs a short command to its end.
Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5'000)) {
        process.kill();
        process.waitForFinished();
    }
}

/// An Xvfb server of its own. The server picks the first display number whose lock file and
/// sockets it can take itself (-displayfd), so parallel runs and servers in other mount
/// namespaces sharing the abstract socket names are never mistaken for it.
class VirtualDisplay {
public:
    /// `screen`: Xvfb's WIDTHxHEIGHTxDEPTH.
    bool start(const QString& screen = QStringLiteral("1024x768x24"))
    {
        m_server = std::make_unique<QProcess>();
        m_server->setStandardErrorFile(QProcess::nullDevice());
        m_server->start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
        if (!m_server->waitForStarted(5'000))
            return false;
        // The number is written once the server accepts connections.
        QElapsedTimer waited;
        waited.start();
        QByteArray printed;
        while (!printed.contains('\n') && waited.elapsed() < 20'000 && m_server->state() == QProcess::Running) {
            m_server->waitForReadyRead(500);
            printed += m_server->readAllStandardOutput();
        }
        bool ok = false;
        const int number = printed.trimmed().toInt(&ok);
        if (!printed.contains('\n') || !ok)
            return false;
        m_name = QStringLiteral(":%1").arg(number);
        return true;
    }

    ~VirtualDisplay()
    {
        if (m_server)
            stop(*m_server);
    }

    /// A small environment of its own: whatever the calling shell or CI sets (session buses,
    /// platform themes, Qt variables) must not change what the program does here.
    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        return environment;
    }

private:
    std::unique_ptr<QProcess> m_server;
    QString m_name;
};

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

    /// The top-left corner of the visible window with this exact title.
    std::optional<QPoint> findWindow(const QString& title)
    {
        const std::optional<QRect> found = findWindowGeometry(title);
        return found ? std::optional<QPoint>(found->topLeft()) : std::nullopt;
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

    QString screenSize = QStringLiteral("1024x768x24");
    QTemporaryDir work;
    VirtualDisplay display;
    QProcess program;
};

// The sound settings saved by the "Son" dialog choose the output at the next start, and the
// command line overrides them.
TEST_F(EndToEnd, SavedSoundSettingsApplyAtStartAndTheCommandLineOverridesThem)
{
    ASSERT_TRUE(QDir().mkpath(path("config/sonavire")));
    QFile settings(path("config/sonavire/sonavire.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[son]\nsortie_midi=none\n");
    settings.close();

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
    while (!log.atEnd() && (log.peek().status() == "E1" || log.peek().status() == "E0")) {
        const bool referenceTick = ticks % 2 == 0;
        if (referenceTick) {
            log.take("E1");
            log.take("81");
            log.take("B1 7B 00");
            log.take("E0");
            const QString on = log.take("90");
            if (ticks == 0)
                referenceNote = on.mid(3, 2);
            EXPECT_EQ(on.mid(3, 2), referenceNote);
        } else {
            log.take("E0");
            EXPECT_EQ(log.take("80").mid(3, 2), referenceNote) << "the reference note stops as it started";
            log.take("B0 7B 00");
            log.take("E1");
            log.take("91");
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
}

} // namespace
