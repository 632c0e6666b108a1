// The built program through real sound servers that the tests start and stop themselves: a
// private PulseAudio server with a null sink whose monitor is recorded, and a JACK server with its
// dummy back end recorded by a small client. A question is played on the church organ (its notes
// hold steady, so a gap shows) by mouse clicks under Xvfb;
// the recording is checked against the message log: sound is there, each sustained note sounds
// at the pitch its key and bend ask for, and none breaks up.
#include "sound/midi/ShortMessage.h"
#include "sound/report/Diagnostics.h"
#include "sound/synth/FluidSynthDevice.h"
#include "tests/support/LiveRecording.h"
#include "tests/support/LiveServers.h"
#include "tests/support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using testsupport::baseEnvironment;
using testsupport::JackServer;
using testsupport::kServerTimeoutMs;
using testsupport::PulseServer;
using testsupport::run;
using testsupport::stop;
using testsupport::VirtualDisplay;
using testsupport::waitUntil;

/// Program 20, "Orgue d'église", on channel 1.
const std::vector<int> kOrganChoice{0xC0, 19};

constexpr int kWindowTimeoutMs = 60'000;
// The soundfont's keys after calibration sound within a few tenths of a cent; before it ends (a
// first start, calibration running in the background) within about 5. A wrong sample rate
// between synthesizer and server would be off by tens of cents, a wrong bend by up to 200.
constexpr double kPitchToleranceCents = 6.0;
// Below this median peak a note counts as not heard (-50 dBFS).
constexpr double kAudible = 0.003;

/// parec on the null sink's monitor, into a raw file.
class SinkRecorder {
public:
    bool start(const PulseServer& server, const QString& file, const QString& home)
    {
        m_file = file;
        m_recorder.setProcessEnvironment(baseEnvironment(home));
        m_recorder.setStandardOutputFile(file);
        m_recorder.start("parec", {"--server=" + server.address(), "-d", "test.monitor", "--raw", "--format=s16le",
                                   "--rate=48000", "--channels=2", "--latency-msec=5"});
        return m_recorder.waitForStarted();
    }
    ~SinkRecorder() { stop(m_recorder); }
    void finish() { stop(m_recorder); }
    /// Frames recorded so far.
    std::size_t frames() const { return static_cast<std::size_t>(QFileInfo(m_file).size() / 4); }
    live::Recording recording() const
    {
        QFile raw(m_file);
        raw.open(QIODevice::ReadOnly);
        const QByteArray bytes = raw.readAll();
        return live::fromStereoS16(std::vector<char>(bytes.begin(), bytes.end()), 48000);
    }

private:
    QString m_file;
    QProcess m_recorder;
};

/// The loudest 50 ms of a stretch of a recording, and its samples at full scale.
struct Loudest {
    bool heard = false;
    double peakDbfs = -200.0; ///< the largest sample magnitude of the loudest 50 ms
    double rmsDbfs = -200.0; ///< the mono level of the loudest 50 ms
    long long clipped = 0; ///< frames at full scale in the whole stretch
};

double dbfs(double level) { return 20.0 * std::log10(std::max(level, 1e-10)); }

// The level of play is taken after the first half second: the first note out of a fresh
// stream can start a couple of decibels louder, which has nothing to do with a stall.
constexpr std::size_t kSettledFrames = 24'000;

Loudest loudest50Ms(const live::Recording& recording, std::size_t from, std::size_t to)
{
    Loudest loudest;
    to = std::min(to, recording.mono.size());
    const auto window = static_cast<std::size_t>(recording.rateHz / 20);
    for (std::size_t at = from; at < to; ++at) {
        if (recording.peak[at] >= 32767.0F / 32768.0F)
            ++loudest.clipped;
    }
    for (std::size_t at = from; at + window <= to; at += window / 5) {
        double peak = 0.0;
        double sum = 0.0;
        for (std::size_t i = at; i < at + window; ++i) {
            peak = std::max(peak, static_cast<double>(recording.peak[i]));
            sum += static_cast<double>(recording.mono[i]) * recording.mono[i];
        }
        loudest.heard = true;
        loudest.peakDbfs = std::max(loudest.peakDbfs, dbfs(peak));
        loudest.rmsDbfs = std::max(loudest.rmsDbfs, dbfs(std::sqrt(sum / static_cast<double>(window))));
    }
    return loudest;
}

std::ostream& operator<<(std::ostream& out, const Loudest& l)
{
    return out << "peak " << l.peakDbfs << " dBFS, rms " << l.rmsDbfs << " dBFS, " << l.clipped << " clipped frames";
}

/// The embedded synthesizer in this process, on the server PULSE_SERVER names (or the JACK server
/// JACK_DEFAULT_SERVER names), playing organ notes on channel 1 as the exercise does (400 ms each,
/// 100 ms apart; C, E, G over and over, so that any second and a half holds each key's level)
/// until stopped; what it reports to diagnostics is kept.
class SynthPlayer {
public:
    explicit SynthPlayer(const PulseServer& server) : SynthPlayer("pulseaudio")
    {
        qputenv("PULSE_SERVER", server.address().toUtf8());
    }

    explicit SynthPlayer(const char* driver)
    {
        sound::SynthConfig config;
        config.audioDriver = driver;
        config.calibration = false;
        m_device = std::make_unique<sound::FluidSynthDevice>(config, sound::FluidSynthDevice::kSynchronousLoadBytes,
                                                             [this](const sound::Diagnostic& diagnostic) {
                                                                 sound::printDiagnostic(diagnostic);
                                                                 const std::lock_guard lock(m_mutex);
                                                                 m_diagnostics.push_back(diagnostic);
                                                             });
    }
    ~SynthPlayer()
    {
        finish();
        qunsetenv("PULSE_SERVER");
    }

    /// Starts the synthesizer: what count() says, in how many milliseconds.
    int start(qint64* elapsedMs = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        const int count = m_device->count();
        if (elapsedMs != nullptr)
            *elapsedMs = timer.elapsed();
        if (count > 0)
            m_device->open();
        return count;
    }

    void play()
    {
        m_device->send(sound::channelMessage(sound::kProgramChange, 1, 19, 0));
        m_thread = std::thread([this] {
            for (int i = 0; !m_stop; ++i) {
                const auto key = static_cast<std::uint32_t>(kKeys[i % 3]);
                m_device->send(sound::channelMessage(sound::kNoteOn, 1, key, 95));
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                m_device->send(sound::channelMessage(sound::kNoteOff, 1, key, 0));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_device)
            m_device->close();
    }

    /// Whether what it plays can be heard now, as the singing window asks.
    bool audible() { return m_device->audible(); }

    /// Waits up to timeoutMs for the user to have been told `count` things.
    std::vector<sound::Diagnostic> userDiagnostics(std::size_t count, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs && userDiagnostics().size() < count; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return userDiagnostics();
    }

    std::vector<sound::Diagnostic> userDiagnostics()
    {
        const std::lock_guard lock(m_mutex);
        std::vector<sound::Diagnostic> user;
        std::copy_if(m_diagnostics.begin(), m_diagnostics.end(), std::back_inserter(user),
                     [](const sound::Diagnostic& d) { return d.audience == sound::Audience::User; });
        return user;
    }

private:
    static constexpr int kKeys[3] = {60, 64, 67};
    std::unique_ptr<sound::FluidSynthDevice> m_device;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<sound::Diagnostic> m_diagnostics;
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
                    return m_rateHz > 0;
                }
            }
            m_client.waitForFinished(1'000);
            QThread::msleep(200);
        }
        return false;
    }

    ~JackCapture() { stop(m_client); }

    /// Stops the client, which says on its way out whether its recording can be trusted.
    void finish()
    {
        stop(m_client);
        m_summary = QString::fromLatin1(m_client.readAllStandardOutput()).trimmed();
    }
    /// Whether the recording is what the source played: each of the server's cycles recorded
    /// once and whole. Not so when the server ran a cycle before the previous one had ended (the
    /// client then reads the source's ports while it renders into them) or frames were lost.
    bool faithful() const { return m_summary == QLatin1String("overlaps 0 dropped 0"); }
    /// What the client said of its recording.
    QString summary() const { return m_summary; }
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
    QString m_summary;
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
        ASSERT_TRUE(corner.has_value())
            << "the main window never appeared; the program printed:\n"
            << programOutput().toStdString()
            << testsupport::describeStuckProgram(program, display.environment(work.path())).toStdString();
        // A sustained instrument, so that any gap shows: "Paramètres", then "Choix du timbre" (the
        // entry above the menu's last one, "Fenêtres et réglages"), then the organ's entry typed
        // into the instrument list's field.
        QProcessEnvironment x = display.environment(work.path());
        x.insert("LC_ALL", "C.UTF-8");  // xdotool reads the typed text in the locale's encoding
        // On a busy machine the menu can come up after the keys meant for it: the choice is
        // checked in the message log (program 20 on channel 1) and made again when it is missing.
        for (int attempt = 0; attempt < 3 && !organChosen(); ++attempt) {
            click(corner->x() + 23 + 37, corner->y() + 343 + 11);
            QThread::msleep(300 + 500 * attempt);
            ASSERT_EQ(run("xdotool", {"key", "Up", "Up", "Return"}, x).exitCode, 0);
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
            ASSERT_TRUE(reading.inRecording)
                << "the recording, from " << *start << " to " << *start + recording.ms(recording.mono.size())
                << " ms on the log's clock (its first sound taken for the first note's, at " << notes.front().onMs
                << " ms), does not hold the note";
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
    const QString jackd = server.output();
    // A recording of overlapping cycles holds gaps that the program never played.
    ASSERT_TRUE(capture.faithful()) << "the recording client said: " << capture.summary().toStdString()
                                    << "\njackd printed:\n"
                                    << jackd.toStdString();
    checkRecording(capture.recording());
    if (HasFailure())
        ADD_FAILURE() << "jackd printed:\n" << jackd.toStdString();
}

// A system MIDI port under JACK (where PipeWire also offers the desktop's ports): every message
// of a whole question arrives there, byte for byte and in order, as the message log has it.
TEST_F(LiveSound, JackMidiPortReceivesEveryMessageOfAQuestion)
{
    // A JACK port holds its MIDI events for one cycle: a cycle that jackd ended without the capture
    // client, or no cycle at all, would lose what the program sent, though it sent it. The test
    // server, without real time, runs every cycle through both clients, late if need be.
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
    const QString jackd = server.output();
    // Overlapping cycles would let the client read a MIDI port twice or not at all.
    ASSERT_TRUE(capture.faithful()) << "the recording client said: " << capture.summary().toStdString()
                                    << "\njackd printed:\n"
                                    << jackd.toStdString();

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
                                << logged.join('\n').toStdString() << "\njackd printed:\n"
                                << jackd.toStdString();
}

// Sound back at its level, and no louder: within 3 dB of the loudest 50 ms before, no clip.
// Both levels are kept as the test's properties, "normal" and `name`.
void expectNormal(const Loudest& normal, const Loudest& after, const char* name)
{
    ::testing::Test::RecordProperty("normal", testing::PrintToString(normal.peakDbfs));
    ::testing::Test::RecordProperty(name, testing::PrintToString(after.peakDbfs));
    ASSERT_TRUE(normal.heard && normal.peakDbfs > -50.0) << "no sound before: " << normal;
    ASSERT_TRUE(after.heard) << "nothing recorded after";
    EXPECT_LE(after.peakDbfs, normal.peakDbfs + 3.0) << "a burst: " << after << " against " << normal;
    EXPECT_GE(after.peakDbfs, normal.peakDbfs - 3.0)
        << "the sound did not come back: " << after << " against " << normal;
    EXPECT_EQ(after.clipped, 0) << after;
}

// The loss and return of the sound server, and its stalls, heard through the embedded synthesizer
// itself. Levels are compared as the loudest 50 ms of what the sink played.
class SoundServerTrouble : public testsupport::PulseServerTest {
protected:
    QString path(const char* name) const { return QDir(work.path()).filePath(QString::fromUtf8(name)); }

    static void wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    /// Records the sink, starts the synthesizer on the server and plays for 3 s.
    void playAWhile()
    {
        ASSERT_TRUE(recorder.start(server, path("sink.raw"), work.path()));
        player = std::make_unique<SynthPlayer>(server);
        ASSERT_EQ(player->start(), 1);
        player->play();
        wait(3'000);
    }

    SinkRecorder recorder;
    std::unique_ptr<SynthPlayer> player;
};

TEST_F(SoundServerTrouble, AServerStoppedAndRestartedMidPlayIsToldOnceAndPlaysAgainAtItsLevel)
{
    ASSERT_NO_FATAL_FAILURE(playAWhile());
    recorder.finish();
    server.halt();
    wait(15'000);
    ASSERT_TRUE(server.start(path("pulse"))) << "the private pulseaudio did not start again";
    SinkRecorder after;
    ASSERT_TRUE(after.start(server, path("after.raw"), work.path()));
    wait(4'000);
    player->finish();
    after.finish();

    const std::vector<sound::Diagnostic> told = player->userDiagnostics();
    ASSERT_EQ(told.size(), 2u) << "the user must hear of the loss once, then of the return";
    EXPECT_NE(sound::diagnosticText(told[0]).find("serveur de son s'est arrêté"), std::string::npos)
        << sound::diagnosticText(told[0]);
    EXPECT_NE(sound::diagnosticText(told[1]).find("de retour"), std::string::npos) << sound::diagnosticText(told[1]);
    EXPECT_EQ(told[1].topic, told[0].topic) << "the return replaces the loss where it is shown";
    const live::Recording first = recorder.recording();
    const live::Recording second = after.recording();
    const Loudest normal = loudest50Ms(first, kSettledFrames, first.mono.size());
    const Loudest back = loudest50Ms(second, 0, second.mono.size());
    expectNormal(normal, back, "after_restart");
}

TEST_F(SoundServerTrouble, AfterASuspendedSinkTheNotesSentMeanwhileDoNotSoundAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(playAWhile());
    const std::size_t suspended = recorder.frames();
    ASSERT_TRUE(server.suspendSink(true));
    wait(10'000);
    ASSERT_TRUE(server.suspendSink(false));
    wait(3'000);
    player->finish();
    recorder.finish();

    EXPECT_TRUE(player->userDiagnostics().empty()) << "a suspended sink is no loss to tell";
    const live::Recording recording = recorder.recording();
    const Loudest normal = loudest50Ms(recording, kSettledFrames, suspended);
    const Loudest resumed = loudest50Ms(recording, suspended, recording.mono.size());
    expectNormal(normal, resumed, "after_suspend");
}

// A server that accepts the connection but answers nothing: the synthesizer starts without it
// and plays once it answers, the notes sent meanwhile not all at once.
TEST_F(SoundServerTrouble, AFrozenServerAtStartDoesNotHoldTheSynthesizerAndSoundFollows)
{
    ASSERT_TRUE(recorder.start(server, path("sink.raw"), work.path()));
    wait(300);
    server.freeze();
    player = std::make_unique<SynthPlayer>(server);
    qint64 startMs = 0;
    ASSERT_EQ(player->start(&startMs), 1) << "the synthesizer did not count as an output";
    RecordProperty("start_ms", testing::PrintToString(startMs));
    player->play();
    wait(6'000);
    server.thaw();
    wait(3'000);
    player->finish();
    recorder.finish();

    EXPECT_TRUE(player->userDiagnostics().empty()) << "the server answered in the end: nothing to tell";
    // Its last two seconds are the exercise as it sounds; before them, the first sound.
    const live::Recording recording = recorder.recording();
    const std::size_t steady = recording.mono.size() - std::min<std::size_t>(recording.mono.size(), 2 * 48'000);
    const Loudest normal = loudest50Ms(recording, steady, recording.mono.size());
    const Loudest first = loudest50Ms(recording, 0, steady);
    expectNormal(normal, first, "after_thaw");
}

// The JACK server stopped mid-play and started again: the loss is said once, the synthesizer's
// client comes back by itself with the same sound (its program, bends and tuning are the
// engine's, which the new client renders as before), and the return is said.
using JackServerTrouble = testsupport::JackServerTest;

TEST_F(JackServerTrouble, AServerStoppedAndRestartedMidPlayIsToldOnceAndPlaysAgainAtItsLevel)
{
    JackCapture before;
    ASSERT_TRUE(before.start(server, work.path(), "Sonavire[^:]*")) << server.output().toStdString();
    SynthPlayer player("jack");
    ASSERT_EQ(player.start(), 1) << "the synthesizer did not start on JACK";
    player.play();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(player.audible());
    before.finish();

    server.halt();
    const std::vector<sound::Diagnostic> lost = player.userDiagnostics(1, 5'000);
    ASSERT_EQ(lost.size(), 1u) << "the loss was not said";
    EXPECT_NE(sound::diagnosticText(lost[0]).find("serveur JACK s'est arrêté"), std::string::npos)
        << sound::diagnosticText(lost[0]);
    EXPECT_FALSE(player.audible()) << "a reference played now cannot be heard";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(player.userDiagnostics().size(), 1u) << "the loss is said once, not at each attempt";

    ASSERT_TRUE(server.restart()) << "jackd did not start again";
    JackCapture after;
    ASSERT_TRUE(after.start(server, work.path(), "Sonavire[^:]*")) << "the synthesizer's ports never came back:\n"
                                                                   << server.output().toStdString();
    const std::vector<sound::Diagnostic> told = player.userDiagnostics(2, 5'000);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(player.audible());
    player.finish();
    after.finish();

    ASSERT_EQ(told.size(), 2u) << "the return was not said";
    EXPECT_NE(sound::diagnosticText(told[1]).find("de retour"), std::string::npos) << sound::diagnosticText(told[1]);
    EXPECT_EQ(told[1].topic, told[0].topic) << "the return replaces the loss where it is shown";
    const live::Recording first = before.recording();
    const live::Recording second = after.recording();
    const Loudest normal = loudest50Ms(first, kSettledFrames, first.mono.size());
    const Loudest back = loudest50Ms(second, 0, second.mono.size());
    expectNormal(normal, back, "after_restart");
}

// The window does not wait for a frozen sound server (the client library would wait 30 s for it,
// and ALSA's pulse plugin another 30 s).
TEST_F(LiveSound, AFrozenSoundServerDoesNotHoldTheWindow)
{
    PulseServer server;
    ASSERT_TRUE(server.start(path("pulse"))) << "the private pulseaudio did not start:\n" << server.log().toStdString();
    server.freeze();
    QProcessEnvironment environment;
    environment.insert("PULSE_SERVER", server.address());
    program.setProcessEnvironment(programEnvironment(environment));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(path("program.out"));
    QElapsedTimer sinceStart;
    sinceStart.start();
    program.start(SONAVIRE_BINARY, {});
    ASSERT_TRUE(program.waitForStarted());
    const std::optional<QPoint> corner
        = testsupport::findWindow("Sonavire", program, display.environment(work.path()), 20'000);
    const qint64 windowMs = sinceStart.elapsed();
    server.thaw();
    ASSERT_TRUE(corner.has_value()) << "no window while the sound server was frozen; the program printed:\n"
                                    << programOutput().toStdString();
    RecordProperty("window_ms", testing::PrintToString(windowMs));
    click(corner->x() + 605 + 12, corner->y() + 11 + 12); // the quit button
    ASSERT_TRUE(program.waitForFinished(20'000)) << "the program did not end after the quit button";
    EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();
}

} // namespace
