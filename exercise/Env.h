// The clock, sleep, locale and file location the exercise uses, injectable for tests.
#pragma once

#include "sound/report/Diagnostics.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace exercise {

class AnswerSink;

struct Env {
    /// Blocking wait of the calling thread.
    std::function<void(int ms)> sleep;
    /// UTC time of day in milliseconds: what the random generator re-seeds from.
    std::function<std::uint32_t()> timeOfDayMsUtc;
    /// Local date and time, read once per results-log line.
    std::function<QDateTime()> localNow;
    /// Decimal separator of marks; short date and long time of the results log.
    QLocale locale;
    /// Full path of the results log.
    QString resultsLogPath;
    /// Receives one row for every validated answer; none: the answers are not recorded.
    std::shared_ptr<AnswerSink> answers;
    /// Full path of the answer record, which the progress window reads.
    QString historyPath;
    /// Failures met where nobody may be there to answer a box; none: they are printed.
    sound::Diagnostics diagnostics;
};

/// The real clock, sleep and the user's locale; the log and the answer record under the user's
/// data folder. A failure to record an answer goes to `diagnostics`.
Env realEnv(const sound::Diagnostics& diagnostics = {});

/// Unsets XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR
/// when they hold a relative path, and drops the relative entries of XDG_DATA_DIRS and
/// XDG_CONFIG_DIRS: such paths are invalid and the defaults apply, instead of folders under
/// whatever the current folder happens to be.
void DropRelativeXdgFolders();

/// Marvendo/Résultats.txt under QStandardPaths::GenericDataLocation; an XDG_DATA_HOME that is
/// not UTF-8 is kept as its bytes (PathFromLocal in exercise/RecordFile.h).
QString defaultResultsLogPath();
/// The answer record, sonavire/history.csv under the same folder.
QString defaultHistoryPath();

} // namespace exercise
