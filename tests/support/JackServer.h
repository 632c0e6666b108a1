// A JACK server for the live tests and benchmarks: the dummy back end (no sound card), under a
// name of its own so that it never meets another one.
//
// It runs without real-time scheduling (-r). With it, jackd 0.126 waits for the chain of its
// clients one period and a millisecond at most (6 ms at 256 frames), and on a virtual machine a
// thread at SCHED_FIFO is now and then woken later than that: in the server's logs the recording
// client mostly, sometimes the program's client, never the program's client still rendering
// (whenever it was woken it had finished within a few tens of microseconds). The server then
// gives up on the cycle and leaves a byte behind in its wait FIFO ("pp: cannot clean up byte
// from graph wait fd"), after which it may take a cycle for finished before its clients are:
// cycles overlap, the recording client reads the program's port while FluidSynth's driver, which
// zeroes its ports before rendering into them, renders the next period, and the recording gets
// a period of zeros that the program never played. Without real time the server waits for its
// clients up to its default timeout (500 ms) and the dummy back end catches up on a late cycle:
// every client runs each cycle once and in order, so that a recording holds what the program
// rendered, period for period. A longer timeout at real time (-t 500) is no way out: after a
// slow cycle the server's estimate of its spare time drops to tens of microseconds, and eleven
// wake-ups later than that in a row stop it ("too many consecutive interrupt delays"). The live
// tests judge the sound, not its timing; the recording client says whether cycles overlapped all
// the same (JackCapture::faithful() in the live sound tests).

#pragma once

#include "tests/support/PulseServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <jack/jack.h>

namespace testsupport {

/// Stopped when destroyed.
class JackServer {
public:
    bool start()
    {
        m_name = QStringLiteral("sonavire-test-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->bounded(1'000'000));
        return launch();
    }

    ~JackServer() { stop(m_server); }
    /// Stops the server, as a JACK server quits or crashes.
    void halt() { stop(m_server); }
    /// Starts the server again under its name, as a user restarts it after halt().
    bool restart() { return launch(); }

private:
    bool launch()
    {
        QProcessEnvironment env = environment(QDir::tempPath());
        env.insert("JACK_NO_AUDIO_RESERVATION", "1");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start("jackd", {"-r", "-n", m_name, "-d", "dummy", "-r", "48000", "-p", "256"});
        return m_server.waitForStarted(kServerTimeoutMs) && backEndStarted();
    }

public:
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
    /// What jackd printed so far. The tests run no event loop while it runs, so its pipe is read
    /// here, until it has been quiet for 50 ms (for 2 s at the most).
    QString output()
    {
        for (int i = 0; i < 40 && m_server.state() == QProcess::Running && m_server.waitForReadyRead(50); ++i) {
        }
        return QString::fromLocal8Bit(m_server.readAll());
    }

private:
    /// jackd accepts clients a moment before its back end runs: until then its rate reads 0 and
    /// it has no physical ports. Waited for with a client of its own, so that the tests' clients
    /// and the program's meet a server that runs.
    bool backEndStarted() const
    {
        const QByteArray name = m_name.toUtf8();
        jack_client_t* probe = nullptr;
        const bool opened = waitUntil(
            [&] {
                probe = jack_client_open("sonavire-test-probe",
                                         static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                         name.constData());
                return probe != nullptr;
            },
            kServerTimeoutMs);
        const bool running = opened && waitUntil([&] { return jack_get_sample_rate(probe) != 0; }, kServerTimeoutMs);
        if (probe != nullptr)
            jack_client_close(probe);
        return running;
    }

    QString m_name;
    QProcess m_server;
};

} // namespace testsupport
