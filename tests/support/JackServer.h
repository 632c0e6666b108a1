// A JACK server for the live tests and benchmarks: the dummy back end (no sound card), under a
// name of its own so that it never meets another one.
#pragma once

#include "tests/support/PulseServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

namespace testsupport {

/// Stopped when destroyed.
class JackServer {
public:
    /// realTime false: jackd -r. A real-time jackd ends a cycle after one period (5.3 ms here)
    /// without the clients not done by then ("subgraph starting at ... timed out"), and stops
    /// running cycles altogether after a run of cycles that began late ("too many consecutive
    /// interrupt delays ... engine pausing"); a machine that wakes threads late, a busy or a
    /// virtual one, makes both happen. Without real time a cycle waits up to 500 ms for its
    /// clients and a late cycle is only late: the dummy back end has no deadline of its own.
    bool start(bool realTime = true)
    {
        m_name = QStringLiteral("sonavire-test-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->bounded(1'000'000));
        QProcessEnvironment env = environment(QDir::tempPath());
        env.insert("JACK_NO_AUDIO_RESERVATION", "1");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{"-n", m_name};
        if (!realTime)
            arguments << "-r";
        arguments << QStringList{"-d", "dummy", "-r", "48000", "-p", "256"};
        m_server.start("jackd", arguments);
        return m_server.waitForStarted(kServerTimeoutMs);
    }

    ~JackServer() { stop(m_server); }
    /// Stops the server, as a JACK server quits or crashes.
    void halt() { stop(m_server); }

    /// What a client needs to find this server.
    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment environment = baseEnvironment(home);
        environment.insert("JACK_DEFAULT_SERVER", m_name);
        environment.insert("JACK_NO_START_SERVER", "1");
        return environment;
    }
    QString name() const { return m_name; }
    bool running() const { return m_server.state() == QProcess::Running; }
    QString output() { return QString::fromLocal8Bit(m_server.readAll()); }

private:
    QString m_name;
    QProcess m_server;
};

} // namespace testsupport
