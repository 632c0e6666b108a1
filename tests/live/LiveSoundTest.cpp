// The built program through real sound servers that the tests start and stop themselves: a
// private PulseAudio server with a null sink whose monitor is recorded, and a JACK server with its
// dummy back end recorded by a small client. A question is played on the church organ (its notes
// hold steady, so a gap shows) by mouse clicks under Xvfb;
// the recording is checked against the message log: sound is there, each sustained note sounds
// at the pitch its key and bend ask for, and none breaks up.
#include "tests/support/LiveRecording.h"
#include "tests/support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using testsupport::run;
using testsupport::stop;
using testsupport::VirtualDisplay;

/// Program 20, "Orgue d'église", on channel 1.
const std::vector<int> kOrganChoice{0xC0, 19};

constexpr int kWindowTimeoutMs = 60'000;
constexpr int kServerTimeoutMs = 10'000;
// The soundfont's keys after calibration sound within a few tenths of a cent; before it ends (a
// first start, calibration running in the background) within about 5. A wrong sample rate
// between synthesizer and server would be off by tens of cents, a wrong bend by up to 200.
constexpr double kPitchToleranceCents = 6.0;
// Below this median peak a note counts as not heard (-50 dBFS).
constexpr double kAudible = 0.003;

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QProcessEnvironment baseEnvironment(const QString& home)
{
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    environment.insert("HOME", home);
    return environment;
}

/// A pulseaudio of its own: its runtime folder, one null sink at 48 kHz, no system daemon, no
/// autospawn; it works as root too. Stopped when destroyed.
class PulseServer {
public:
    bool start(const QString& folder)
    {
        m_folder = folder;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = baseEnvironment(folder);
        environment.insert("XDG_RUNTIME_DIR", folder);
        environment.insert("PULSE_RUNTIME_PATH", folder);
        environment.insert("PULSE_STATE_PATH", folder);
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(QDir(folder).filePath("server.log"));
        m_server.start("pulseaudio", {"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                                      "--use-pid-file=no", "--log-target=stderr", "-L",
                                      "module-null-sink sink_name=test rate=48000", "-L",
                                      "module-native-protocol-unix socket=" + socket()});
        if (!m_server.waitForStarted(kServerTimeoutMs))
            return false;
        return waitUntil(
            [this] {
                return m_server.state() == QProcess::Running &&
                       run("pactl", {"--server=" + address(), "info"}, baseEnvironment(m_folder)).exitCode == 0;
            },
            kServerTimeoutMs);
    }

    ~PulseServer() { stop(m_server); }

    QString address() const { return "unix:" + socket(); }
    QString log() const
    {
        QFile file(QDir(m_folder).filePath("server.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QString socket() const { return QDir(m_folder).filePath("native"); }

    QString m_folder;
    QProcess m_server;
};

/// A JACK server with its dummy back end (no sound card) under a name of its own, so that it
/// never meets another one. Stopped when destroyed.
class JackServer {
public:
    bool start()
    {
        m_name = QStringLiteral("sonavire-test-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->bounded(1'000'000));
        QProcessEnvironment env = environment(QDir::tempPath());
        env.insert("JACK_NO_AUDIO_RESERVATION", "1");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start("jackd", {"-n", m_name, "-d", "dummy", "-r", "48000", "-p", "256"});
        return m_server.waitForStarted(kServerTimeoutMs);
    }

    ~JackServer() { stop(m_server); }

    /// What a client needs to find this server.
    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment environment = baseEnvironment(home);
        environment.insert("JACK_DEFAULT_SERVER", m_name);
        environment.insert("JACK_NO_START_SERVER", "1");
        return environment;
    }
    bool running() const { return m_server.state() == QProcess::Running; }
    QString output() { return QString::fromLocal8Bit(m_server.readAll()); }

private:
    QString m_name;
    QProcess m_server;
};

/// The JACK capture client of the tests: its audio inputs follow the program's outputs, its MIDI
/// input is the port "live-capture:midi_in".
class JackCapture {
public:
    bool start(const JackServer& server, const QString& folder, const QString& source)
    {
        m_audio = QDir(folder).filePath("jack-audio.raw");
        m_midi = QDir(folder).filePath("jack-midi.txt");
        m_client.setProcessEnvironment(server.environment(folder));
        QStringList arguments{"live-capture", m_audio, m_midi};
        if (!source.isEmpty())
            arguments << source;
        // The server accepts clients a moment after it starts.
        for (int attempt = 0; attempt < 50; ++attempt) {
            m_client.start(JACK_CAPTURE_BINARY, arguments);
            if (m_client.waitForStarted(kServerTimeoutMs) && m_client.waitForReadyRead(kServerTimeoutMs)) {
                const QString ready = QString::fromLatin1(m_client.readLine()).trimmed();
                if (ready.startsWith("ready ")) {
                    m_rateHz = ready.mid(6).toInt();
                    return true;
                }
            }
            m_client.waitForFinished(1'000);
            QThread::msleep(200);
        }
        return false;
    }

    ~JackCapture() { stop(m_client); }

    void finish() { stop(m_client); }
    live::Recording recording() const
    {
        QFile file(m_audio);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        return live::fromStereoS16(std::vector<char>(bytes.begin(), bytes.end()), m_rateHz);
    }
    /// Every MIDI message received, as upper-case hex bytes, in order.
    QStringList midiMessages() const
    {
        QFile file(m_midi);
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line).trimmed();
            if (!text.isEmpty())
                messages << text.mid(text.indexOf(' ') + 1);
        }
        return messages;
    }

private:
    QString m_audio;
    QString m_midi;
    int m_rateHz = 48000;
    QProcess m_client;
};

class LiveSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "pulseaudio", "pactl", "parec", "jackd"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(display.start()) << "no X display could be started";
    }

    void TearDown() override { stop(program); }

    QString path(const char* name) const { return QDir(work.path()).filePath(QString::fromUtf8(name)); }

    QProcessEnvironment programEnvironment(QProcessEnvironment environment) const
    {
        const QProcessEnvironment x = display.environment(work.path());
        for (const QString& key : x.keys())
            environment.insert(key, x.value(key));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_RUNTIME_DIR", work.path());
        environment.insert("LC_ALL", "fr_FR.UTF-8");
        // A desktop session names its bus. Without an address the D-Bus library forks the program
        // to start one (dbus-launch) while the windows are being built; on a busy machine that
        // fork holds the program's memory map for tens of milliseconds, and the JACK client's
        // real-time thread, faulting a page meanwhile, misses the cycles that carried the first
        // MIDI messages. An address where no bus listens: D-Bus fails at once and nothing forks.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-session-bus"));
        return environment;
    }

    QString programOutput() const
    {
        QFile file(path("program.out"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    void click(int x, int y)
    {
        ASSERT_EQ(run("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"},
                      display.environment(work.path()))
                      .exitCode,
                  0);
    }

    /// Starts the program, chooses the church organ, plays a unison question for about four ticks,
    /// validates it and quits.
    void playQuestion(const QProcessEnvironment& environment, const QStringList& options)
    {
        program.setProcessEnvironment(programEnvironment(environment));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(path("program.out"));
        program.start(SONAVIRE_BINARY, QStringList{"--midi-log=" + path("midi.log")} + options);
        ASSERT_TRUE(program.waitForStarted());
        const std::optional<QPoint> corner =
            testsupport::findWindow("Sonavire", program, display.environment(work.path()), kWindowTimeoutMs);
        ASSERT_TRUE(corner.has_value()) << "the main window never appeared; the program printed:\n"
                                        << programOutput().toStdString();
        // A sustained instrument, so that any gap shows: "Paramètres", then "Choix du timbre" (the
        // menu's last entry), then the organ's entry typed into the instrument list's field.
        QProcessEnvironment x = display.environment(work.path());
        x.insert("LC_ALL", "C.UTF-8");  // xdotool reads the typed text in the locale's encoding
        // On a busy machine the menu can come up after the keys meant for it: the choice is
        // checked in the message log (program 20 on channel 1) and made again when it is missing.
        for (int attempt = 0; attempt < 3 && !organChosen(); ++attempt) {
            click(corner->x() + 23 + 37, corner->y() + 343 + 11);
            QThread::msleep(300 + 500 * attempt);
            ASSERT_EQ(run("xdotool", {"key", "Up", "Return"}, x).exitCode, 0);
            QThread::msleep(300 + 500 * attempt);
            click(corner->x() + 80, corner->y() + 19);
            ASSERT_EQ(run("xdotool", {"key", "ctrl+a", "BackSpace"}, x).exitCode, 0);
            ASSERT_EQ(run("xdotool", {"type", "--delay", "30", QString::fromUtf8(" 20 Orgue d'église")}, x).exitCode,
                      0);
            QThread::msleep(300 + 500 * attempt);
        }
        click(corner->x() + 213 + 100, corner->y() + 328 + 12);  // "Unisson"
        QThread::msleep(3'400);                                   // four ticks of the listening loop
        click(corner->x() + 452 + 79, corner->y() + 304 + 14);    // "Validation-Abandon"
        click(corner->x() + 605 + 12, corner->y() + 11 + 12);     // the quit button
        ASSERT_TRUE(program.waitForFinished(20'000)) << "the program did not end after the quit button";
        EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();
    }

    /// Whether the message log holds the organ's program change on channel 1.
    bool organChosen() const
    {
        const std::vector<live::LoggedMessage> log = live::readMessageLog(path("midi.log").toStdString());
        return std::any_of(log.begin(), log.end(), [](const live::LoggedMessage& m) { return m.bytes == kOrganChoice; });
    }

    /// What the recording must show: every note the log held for 700 ms or more heard whole, at
    /// its pitch.
    void checkRecording(const live::Recording& recording)
    {
        const std::vector<live::LoggedMessage> log = live::readMessageLog(path("midi.log").toStdString());
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const live::LoggedMessage& m) {
            return m.bytes == kOrganChoice;
        })) << "the organ was not chosen";
        const std::vector<live::AskedNote> notes = live::askedNotes(log);
        ASSERT_FALSE(notes.empty()) << "the question played no note";
        const std::optional<double> start = live::alignOnFirstNote(recording, notes);
        ASSERT_TRUE(start.has_value()) << "the server's output stayed silent; the program printed:\n"
                                       << programOutput().toStdString();
        int sustained = 0;
        for (const live::AskedNote& note : notes) {
            if (note.offMs - note.onMs < 700)
                continue;
            ++sustained;
            const live::NoteReading reading = live::readNote(recording, *start, note);
            SCOPED_TRACE(testing::Message() << "key " << note.key << " bend " << note.bend << " on channel "
                                            << note.channel + 1 << " at " << note.onMs << " ms");
            ASSERT_TRUE(reading.inRecording) << "the recording stops before the note ends";
            EXPECT_GT(reading.medianLevel, kAudible) << "the note is not heard";
            std::ostringstream where;
            for (double ms : reading.dropoutsAtMs)
                where << ms << ' ';
            EXPECT_EQ(reading.dropouts, 0) << "1 ms frames under 20 % of the note's level, at ms: " << where.str();
            ASSERT_TRUE(reading.pitchMeasured) << "no steady tone";
            EXPECT_LT(std::abs(reading.centsOff), kPitchToleranceCents)
                << "sounded " << reading.measuredHz << " Hz for " << note.hz() << " Hz";
        }
        EXPECT_GE(sustained, 2) << "fewer sustained notes than four ticks give";
    }

    QTemporaryDir work;
    VirtualDisplay display;
    QProcess program;
};

TEST_F(LiveSound, PulseAudioServerPlaysAQuestionWholeAndInTune)
{
    PulseServer server;
    ASSERT_TRUE(server.start(path("pulse"))) << "the private pulseaudio did not start:\n" << server.log().toStdString();
    QProcess recorder;
    recorder.setProcessEnvironment(baseEnvironment(work.path()));
    recorder.setStandardOutputFile(path("sink.raw"));
    recorder.start("parec", {"--server=" + server.address(), "-d", "test.monitor", "--raw", "--format=s16le",
                             "--rate=48000", "--channels=2", "--latency-msec=5"});
    ASSERT_TRUE(recorder.waitForStarted());

    QProcessEnvironment environment;
    environment.insert("PULSE_SERVER", server.address());
    playQuestion(environment, {});
    QThread::msleep(300);
    stop(recorder);
    if (HasFatalFailure())
        return;

    QFile raw(path("sink.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    checkRecording(live::fromStereoS16(std::vector<char>(bytes.begin(), bytes.end()), 48000));
}

TEST_F(LiveSound, JackServerPlaysAQuestionWholeAndInTune)
{
    JackServer server;
    ASSERT_TRUE(server.start()) << "jackd did not start";
    JackCapture capture;
    ASSERT_TRUE(capture.start(server, work.path(), "Sonavire[^:]*")) << "no JACK client could start:\n"
                                                                     << server.output().toStdString();
    playQuestion(server.environment(work.path()), {"--audio-driver=jack"});
    QThread::msleep(300);
    capture.finish();
    if (HasFatalFailure())
        return;
    checkRecording(capture.recording());
}

// A system MIDI port under JACK (where PipeWire also offers the desktop's ports): every message
// of a whole question arrives there, byte for byte and in order, as the message log has it.
TEST_F(LiveSound, JackMidiPortReceivesEveryMessageOfAQuestion)
{
    JackServer server;
    ASSERT_TRUE(server.start()) << "jackd did not start";
    JackCapture capture;
    ASSERT_TRUE(capture.start(server, work.path(), {})) << "no JACK client could start:\n"
                                                        << server.output().toStdString();
    const testsupport::Outcome listing = run(SONAVIRE_BINARY, {"--list-midi-outputs", "--midi-output=none"},
                                             programEnvironment(server.environment(work.path())));
    EXPECT_TRUE(listing.output.contains("live-capture:midi_in (JACK)")) << listing.output.toStdString();
    playQuestion(server.environment(work.path()), {"--midi-output=live-capture"});
    QThread::msleep(300);
    capture.finish();
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(programOutput().contains("aucune sortie")) << programOutput().toStdString();

    QStringList logged;
    for (const live::LoggedMessage& message : live::readMessageLog(path("midi.log").toStdString())) {
        QStringList bytes;
        for (int byte : message.bytes)
            bytes << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        logged << bytes.join(' ');
    }
    ASSERT_GT(logged.size(), 40) << "too short a log for a whole question";
    const QStringList received = capture.midiMessages();
    EXPECT_EQ(received, logged) << "received:\n"
                                << received.join('\n').toStdString() << "\nlogged:\n"
                                << logged.join('\n').toStdString();
}

} // namespace
