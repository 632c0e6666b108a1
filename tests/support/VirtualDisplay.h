// The built program under test in an X server of its own: short commands, stopping a process,
// and the Xvfb server with a small environment for the program.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>

namespace testsupport {

struct Outcome {
    int exitCode = -1;
    QString output;
};

/// Runs a short command to its end.
inline Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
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

inline void stop(QProcess& process)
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
/// namespaces sharing the abstract socket names are never mistaken for it. -noreset: without it
/// the server resets whenever its last client leaves and refuses connections meanwhile, so a
/// program started right after another one ended ("could not connect to display") fails now and then.
class VirtualDisplay {
public:
    /// `screen`: Xvfb's WIDTHxHEIGHTxDEPTH.
    bool start(const QString& screen = QStringLiteral("1024x768x24"))
    {
        m_server = std::make_unique<QProcess>();
        m_server->setStandardErrorFile(QProcess::nullDevice());
        m_server->start(QStringLiteral("Xvfb"),
                        {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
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

/// What a program that shows no window is doing, for a failure's message: every X window of its
/// process with its name, each thread's state and kernel wait, and each thread's stack when gdb
/// may attach. A start-up that hangs is then told by where it waits, not only by its silence.
inline QString describeStuckProgram(const QProcess& program, const QProcessEnvironment& environment)
{
    const QString pid = QString::number(program.processId());
    QString text = QStringLiteral("X windows of process %1:\n").arg(pid);
    const Outcome windows = run("xdotool", {"search", "--all", "--pid", pid, "--name", ""}, environment);
    for (const QString& id : windows.output.split('\n', Qt::SkipEmptyParts)) {
        const Outcome name = run("xdotool", {"getwindowname", id.trimmed()}, environment);
        text += QStringLiteral("  %1 \"%2\"\n").arg(id.trimmed(), name.output.trimmed());
    }
    text += QStringLiteral("threads (name, state, kernel wait):\n");
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto read = [&](const char* file) {
            QFile f(tasks + '/' + task + '/' + QString::fromLatin1(file));
            return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
        };
        const QString stat = read("stat");
        const QString state = stat.section(')', -1).trimmed().section(' ', 0, 0);
        text += QStringLiteral("  %1 %2 %3 %4\n").arg(task, read("comm"), state, read("wchan"));
    }
    if (!QStandardPaths::findExecutable("gdb").isEmpty())
        text += run("gdb", {"-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 20"}, environment).output;
    return text;
}

/// The top-left corner of the visible window with this exact title, once it shows, or nothing
/// when the program ends or timeoutMs passes first.
inline std::optional<QPoint> findWindow(const QString& title, const QProcess& program,
                                        const QProcessEnvironment& environment, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        const Outcome found = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, environment);
        const QString id = found.output.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
        if (found.exitCode == 0 && !id.isEmpty()) {
            const Outcome geometry = run("xdotool", {"getwindowgeometry", "--shell", id}, environment);
            const QRegularExpressionMatch x = QRegularExpression("X=(-?\\d+)").match(geometry.output);
            const QRegularExpressionMatch y = QRegularExpression("Y=(-?\\d+)").match(geometry.output);
            if (x.hasMatch() && y.hasMatch())
                return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
        }
        QThread::msleep(200);
    }
    return std::nullopt;
}

} // namespace testsupport
