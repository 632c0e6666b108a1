// The real clock, sleep, locale and results-log location.
#include "exercise/Env.h"

#include "exercise/HistoryFile.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace exercise {

Env realEnv(const sound::Diagnostics& diagnostics)
{
    Env env;
    env.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    env.timeOfDayMsUtc = [] {
        return static_cast<std::uint32_t>(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
    };
    env.localNow = [] { return QDateTime::currentDateTime(); };
    env.locale = QLocale::system();
    env.resultsLogPath = defaultResultsLogPath();
    env.historyPath = defaultHistoryPath();
    env.diagnostics = diagnostics;
    auto history = std::make_shared<HistoryFile>(env.historyPath);
    history->diagnostics = diagnostics;
    env.answers = history;
    return env;
}

void DropRelativeXdgFolders()
{
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        if (qEnvironmentVariableIsSet(name) && !QDir::isAbsolutePath(qEnvironmentVariable(name)))
            qunsetenv(name);
    }
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
        if (!qEnvironmentVariableIsSet(name))
            continue;
        // Worked on as bytes, so that folder names that are not UTF-8 stay as they are.
        const QList<QByteArray> folders = qgetenv(name).split(':');
        QList<QByteArray> kept;
        for (const QByteArray& folder : folders) {
            if (folder.startsWith('/'))
                kept << folder;
        }
        if (kept.size() == folders.size())
            continue;
        if (kept.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, kept.join(':'));
    }
}

namespace {

QString dataFile(const QString& relativePath)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(relativePath);
}

} // namespace

QString defaultResultsLogPath()
{
    return dataFile(QStringLiteral("Marvendo/Résultats.txt"));
}

QString defaultHistoryPath()
{
    return dataFile(QStringLiteral("sonavire/history.csv"));
}

} // namespace exercise
