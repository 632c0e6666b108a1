// The record files (results log, answer record) on disk: their paths as the bytes they are, the
// lock file taken around each change, and the French words for what stands in the way.
#pragma once

#include "files/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>

namespace exercise {

/// How long a save waits for another living program that holds the lock before it says so. The
/// wait passes through `pause`, so that the window can go on drawing meanwhile.
inline constexpr int kLockWaitMs = 10'000;
/// A save takes well under a second even on a large file: a lock this old belongs to a program
/// that hangs, or to a machine that shares the folder and cannot be asked whether its holder
/// still runs.
inline constexpr int kStaleLockMs = 60'000;
/// How often a lock held by another program is tried again.
inline constexpr int kLockPollMs = 50;

struct LockWait {
    int maxMs = 0; ///< 0: one attempt, no wait
    /// How each kLockPollMs of the wait passes; none: a plain sleep of the calling thread.
    std::function<void(int ms)> pause;
};

/// The bytes of a path for the system. A folder name that is not UTF-8 reaches the program as
/// text holding one lone surrogate U+DC80..U+DCFF for each byte that is not UTF-8 (as
/// PathFromLocal makes it); those become their bytes again, so a path goes back to the
/// system exactly as it came.
std::filesystem::path LocalPath(const QString& path);
/// Text for a path's bytes: UTF-8 decoded, every other byte kept as a lone surrogate.
QString PathFromLocal(const QByteArray& bytes);
/// A path as a message shows it: absolute, with native separators.
QString ShownPath(const QString& path);

/// Why a system call on a file failed, in French, from its errno (files::systemErrorText).
QString SystemCause(int error);

/// "<file>.lock" beside the file, held from construction to destruction (files::FileLock).
class RecordLock {
public:
    RecordLock(const QString& filePath, const LockWait& wait);
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    files::LockStatus status() const { return m_status; }
    bool locked() const { return m_status == files::LockStatus::Locked; }
    /// What keeps the lock from being taken, as the end of a French sentence ("un autre
    /// programme (sonavire, processus 1234) l'enregistre en ce moment"); empty when locked.
    QString problem() const;

    static QString lockPath(const QString& filePath) { return filePath + QStringLiteral(".lock"); }

private:
    QString m_lockPath;
    files::FileLock m_lock;
    files::LockStatus m_status = files::LockStatus::CannotCreate;
};

/// Makes the folders of a file's path; false with errno set when they cannot be made.
bool MakeFolderOf(const std::filesystem::path& file);

} // namespace exercise
