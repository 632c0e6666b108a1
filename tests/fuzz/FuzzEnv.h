// The fuzz targets' environment: instant sleeps, a fixed stamp, the log in a temporary folder.
#pragma once

#include "exercise/Env.h"

#include <QDateTime>
#include <QDir>

#include <cstdint>

namespace fuzzsupport {

/// clockMs is the time-of-day clock: it ticks at every reading, because the score reset
/// re-seeds until the clock moves.
inline exercise::Env fuzzEnv(const QString& folder, std::uint32_t& clockMs)
{
    exercise::Env env;
    env.sleep = [](int) {};
    env.timeOfDayMsUtc = [&clockMs] { return ++clockMs; };
    env.localNow = [] { return QDateTime(QDate(2024, 12, 14), QTime(10, 35, 7)); };
    env.locale = QLocale(QLocale::French, QLocale::France);
    env.resultsLogPath = QDir(folder).filePath(QStringLiteral("Marvendo/Résultats.txt"));
    return env;
}

} // namespace fuzzsupport
