// The answer record on disk: rows appended to sonavire/history.csv under a lock file.
#pragma once

#include "exercise/AnswerHistory.h"
#include "sound/Diagnostics.h"

#include <QString>

namespace exercise {

/// Appends rows to the history file. Each append takes the lock file beside it ("….lock"), waits
/// for it at most `lockWaitMs` and takes over a lock left by a program that died (or one older
/// than `staleLockMs`). A missing or empty file is created whole with its header row through a
/// temporary file; otherwise the row is written in one piece at the end, after a line end when
/// a torn last line lacks one, and a write that stops short is cut back off.
class HistoryFile : public AnswerSink {
public:
    explicit HistoryFile(QString path, int lockWaitMs = 1000, int staleLockMs = 10000);

    void append(const AnswerRow& row) override;
    QString error() const override { return m_error; }

    /// Appends one row's bytes; returns the error text, empty on success.
    QString appendLine(const QByteArray& line);

    /// Where a failure is told, once a run, for the terminal only (the progress window shows
    /// error()); none: one line on stderr.
    sound::Diagnostics diagnostics;

private:
    QString m_path;
    int m_lockWaitMs;
    int m_staleLockMs;
    QString m_error;
    bool m_reported = false;
};

} // namespace exercise
