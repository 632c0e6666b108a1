// A PulseAudio server of a test's own: its runtime folder, one null sink at 48 kHz named "test",
// no system daemon, no autospawn; it works as root too. Stopped when destroyed.
#pragma once

#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

namespace testsupport {

class PulseServer {
public:
    /// Starts the server in `folder` and waits until it answers (10 s at most).
    bool start(const QString& folder)
    {
        m_folder = folder;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        m_environment.insert("HOME", folder);
        m_environment.insert("XDG_RUNTIME_DIR", folder);
        m_environment.insert("PULSE_RUNTIME_PATH", folder);
        m_environment.insert("PULSE_STATE_PATH", folder);
        m_server.setProcessEnvironment(m_environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(QDir(folder).filePath("server.log"));
        m_server.start("pulseaudio",
                       {"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--use-pid-file=no", "--log-target=stderr", "-L", "module-null-sink sink_name=test rate=48000",
                        "-L", "module-native-protocol-unix socket=" + socket()});
        if (!m_server.waitForStarted(10'000))
            return false;
        for (int i = 0; i < 100 && m_server.state() == QProcess::Running; ++i) {
            if (pactl({"info"}).exitCode == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    ~PulseServer() { stop(m_server); }

    /// What PULSE_SERVER and --server take.
    QString address() const { return "unix:" + socket(); }
    Outcome pactl(const QStringList& arguments) const
    {
        return run("pactl", QStringList{"--server=" + address()} + arguments, m_environment);
    }

private:
    QString socket() const { return QDir(m_folder).filePath("native"); }

    QString m_folder;
    QProcessEnvironment m_environment;
    QProcess m_server;
};

} // namespace testsupport
