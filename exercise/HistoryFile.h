// The answer record on disk: rows appended to sonavire/history.csv under a lock file, and its
// reading back for the progress window.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/RecordFile.h"
#include "sound/report/Diagnostics.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <limits>
#include <vector>

namespace exercise {

/// What reading the answer record came to.
struct HistoryRead {
    ProgressSummary summary; ///< every row
    WorldsProgress worlds; ///< each world's rows apart, keeping as many points as `summary`
    int unreadable = 0; ///< lines that are no well-formed row
    int impossible = 0; ///< rows dated before 2000 or more than a day ahead (PlausibleTime), skipped
    QString error; ///< why it could not be read, empty when it was (or is not there yet)
};

/// What the reading skipped, one French sentence each, for the window that shows the record:
/// "3 lignes illisibles de l'historique ignorées" and "1 ligne datée d'avant 2000 ou de plus
/// d'un jour dans l'avenir ignorée"; none when nothing was skipped.
QStringList SkippedLinesText(int unreadable, int impossible);

/// Appends rows to the history file. Each write takes the lock file beside it without waiting:
/// a row that cannot be written now (another program holds the lock, the disk refuses it) is
/// kept and written, in order, with the next one that can, or when the file is closed. A
/// missing or empty file is created whole with its header row; otherwise the rows are written
/// in one piece at the end, after a line end when a torn last line lacks one, and a write that
/// stops short is cut back off.
class HistoryFile : public AnswerSink {
public:
    explicit HistoryFile(QString path);
    /// Writes the rows still kept, waiting for the lock at most kClosingWaitMs; rows lost even
    /// so are told on stderr.
    ~HistoryFile() override;
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    void append(const AnswerRow& row) override;
    /// Why the rows kept could not be written yet; empty once every row is on disk.
    QString error() const override { return m_error; }
    /// Rows validated and not yet on disk.
    std::size_t pendingRows() const { return m_pending.size(); }
    /// Writes the rows kept; returns the error text, empty on success.
    QString flush(const LockWait& wait = {});

    static constexpr int kClosingWaitMs = 2000;

    /// Reads the record at `path` piece by piece, in memory that does not grow with it, keeping
    /// the points of the latest `keptPoints` answers (SummaryBuilder). Only a regular file is
    /// read: a FIFO or a device in its place is refused, never waited on. Stops early, with an
    /// empty result, once `cancel` is true. A record not there yet is no error. Each row read is
    /// handed to `each` as well, in file order; rows that cannot be true at `now` (invalid: the
    /// current time) are skipped and counted.
    static HistoryRead read(const QString& path, std::size_t keptPoints = std::numeric_limits<std::size_t>::max(),
                            const std::atomic<bool>* cancel = nullptr,
                            const std::function<void(const AnswerRow&)>& each = {}, const QDateTime& now = {});

    /// Where a failure is told, once a run, for the terminal only (the progress window shows
    /// error()); none: one line on stderr.
    sound::Diagnostics diagnostics;

private:
    QString m_path;
    std::vector<QByteArray> m_pending;
    QString m_error;
    QString m_cause; ///< the last failure's cause alone
    bool m_reported = false;
};

} // namespace exercise
