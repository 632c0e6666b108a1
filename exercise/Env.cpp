// The real clock, sleep, locale and results-log location.
#include "exercise/Env.h"

#include "exercise/HistoryFile.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace exercise {

Env realEnv()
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
    env.answers = std::make_shared<HistoryFile>(env.historyPath);
    return env;
}

QString defaultResultsLogPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Marvendo/Résultats.txt"));
}

} // namespace exercise
