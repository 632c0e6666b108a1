// A private PulseAudio server for the live tests: its own runtime folder, one null sink at 48 kHz, no autospawn.
#pragma once

#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <functional>

#include <sys/types.h>

namespace testsupport {

inline constexpr int kServerTimeoutMs = 10'000;

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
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

inline QProcessEnvironment baseEnvironment(const QString& home)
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
        m_server.start("pulseaudio",
                       {"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--use-pid-file=no", "--log-target=stderr", "-L", "module-null-sink sink_name=test rate=48000",
                        "-L", "module-native-protocol-unix socket=" + socket()});
        if (!m_server.waitForStarted(kServerTimeoutMs))
            return false;
        return waitUntil(
            [this] {
                return m_server.state() == QProcess::Running
                       && run("pactl", {"--server=" + address(), "info"}, baseEnvironment(m_folder)).exitCode == 0;
            },
            kServerTimeoutMs);
    }

    ~PulseServer()
    {
        thaw();
        stop(m_server);
    }

    /// Stops the server, as a desktop's sound server stops or crashes; start(folder) brings it back.
    void halt()
    {
        thaw();
        stop(m_server);
    }
    void kill() { halt(); }
    /// Stops or continues the server's process: it keeps its socket, and answers nothing meanwhile.
    void freeze()
    {
        ::kill(static_cast<pid_t>(m_server.processId()), SIGSTOP);
        m_frozen = true;
    }
    void thaw()
    {
        if (m_frozen)
            ::kill(static_cast<pid_t>(m_server.processId()), SIGCONT);
        m_frozen = false;
    }
    /// Suspends or resumes the null sink, as a server does with an idle or a taken-away card.
    bool suspendSink(bool suspend)
    {
        return run("pactl", {"--server=" + address(), "suspend-sink", "test", suspend ? "1" : "0"},
                   baseEnvironment(m_folder))
                   .exitCode
               == 0;
    }

    /// A microphone of the test: a source (not a monitor) that hears what is played into the null
    /// sink, made the server's default input. removeMicrophone() unplugs it: the server's default
    /// input is then the null sink's monitor, what the loudspeakers play.
    bool addMicrophone()
    {
        const Outcome loaded
            = run("pactl",
                  {"--server=" + address(), "load-module", "module-remap-source", "master=test.monitor",
                   "source_name=mic", "source_properties=device.description=Micro"},
                  baseEnvironment(m_folder));
        m_microphoneModule = loaded.output.trimmed();
        return loaded.exitCode == 0
               && run("pactl", {"--server=" + address(), "set-default-source", "mic"}, baseEnvironment(m_folder))
                          .exitCode
                      == 0;
    }
    bool removeMicrophone()
    {
        return run("pactl", {"--server=" + address(), "unload-module", m_microphoneModule}, baseEnvironment(m_folder))
                   .exitCode
               == 0;
    }
    /// Suspends or resumes the microphone, as a server does with a card taken away.
    bool suspendMicrophone(bool suspend)
    {
        return run("pactl", {"--server=" + address(), "suspend-source", "mic", suspend ? "1" : "0"},
                   baseEnvironment(m_folder))
                   .exitCode
               == 0;
    }

    QString address() const { return "unix:" + socket(); }
    QString log() const
    {
        QFile file(QDir(m_folder).filePath("server.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QString socket() const { return QDir(m_folder).filePath("native"); }

    QString m_folder;
    QString m_microphoneModule;
    QProcess m_server;
    bool m_frozen = false;
};

} // namespace testsupport
