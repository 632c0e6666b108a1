// The results log: its line format, time stamp, byte encoding, line splitting and the save itself.
#pragma once

#include "exercise/RecordFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

namespace exercise {

/// First line of a log created by the program.
inline constexpr const char* kResultsLogHeader = "Résultat des tests";

/// The date in the locale's short format, then a space and the time in its long format
/// without any time-zone part; the time is left out when it is 00:00:00 to the second.
/// Digits are always ASCII so that the stamp survives the 8-bit log; a date or a time with
/// other characters that Windows-1252 cannot hold is written dd/MM/yyyy or HH:mm:ss instead.
QString ResultsTimeStamp(const QDateTime& when, const QLocale& locale);

/// One summary line: stamp, " Sonavire ", ", Questions: ", the count, then ", Pas de notation"
/// when there is no average (exactly 21) or ", Note: " and ScoreText(average).
QString ResultsLine(const QDateTime& when, const QLocale& locale, std::int32_t questionCount, double average);

/// Windows-1252 bytes: Latin-1, the extras of 0x80..0x9F, '?' for every other character.
QByteArray ToWindows1252(const QString& text);

/// Lines of a file's bytes, split at CR LF, a lone CR or a lone LF; a last line without a
/// line end still counts, an empty text has no line. The bytes are never decoded.
QList<QByteArray> SplitLines(const QByteArray& bytes);

/// What a save of the log came to.
enum class SaveResult {
    Saved,
    CannotCreate, ///< the log (or its folder) cannot be created or replaced
    CannotOpen, ///< the log cannot be opened or read
    WriteFailed, ///< writing stopped short, as on a full disk
    Locked, ///< the lock beside it could not be taken: another program holds it, or it is stuck
};

/// Appends one line to the log at logPath, creating its folder and the file (with the header
/// line) when they are missing. The lines already there are written back in order, each
/// ended by CR LF. makeLine is called once, after the old content was read. A failure leaves
/// the log as it was.
/// Another program's save is waited for as `wait` says; when the lock still cannot be taken the
/// result is Locked and `lockProblem` (when given) says why (RecordLock::problem). A lock that
/// is no living program's is taken over. The path may hold bytes that are not UTF-8
/// (PathFromLocal).
SaveResult AppendResultsLine(const QString& logPath, const std::function<QByteArray()>& makeLine,
                             const LockWait& wait = {kLockWaitMs, {}}, QString* lockProblem = nullptr);

} // namespace exercise
