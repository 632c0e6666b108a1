// A file that several programs read, change and write back: each holds a lock file beside it
// for the whole read-modify-write, so that no program's change is lost to another's.
#pragma once

#include <QLockFile>
#include <QString>

namespace exercise {

/// How long a program waits for another one's save before it gives up and says so.
inline constexpr int kLockWaitMs = 10'000;
/// A save takes well under a second even on a large file: a lock this old belongs to a program
/// that hangs, or to a machine that shares the folder and cannot be asked whether its holder
/// still runs.
inline constexpr int kStaleLockMs = 60'000;

enum class LockResult {
    Locked,
    TimedOut,      ///< another living program held the lock for the whole wait
    CannotCreate,  ///< the lock file cannot be made there (no folder, no right to write)
    WriteFailed,   ///< the lock file could not be written whole, as on a full disk
};

/// Holds "<file>.lock" beside the file from construction to destruction. A lock left by a
/// program that died is taken over at once (same machine: its process is gone), one older than
/// staleMs too; one that a living program holds is waited for, at most waitMs.
class LockedFile {
public:
    explicit LockedFile(const QString& filePath, int waitMs = kLockWaitMs, int staleMs = kStaleLockMs);
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    LockResult result() const { return m_result; }
    bool locked() const { return m_result == LockResult::Locked; }

    static QString lockPath(const QString& filePath) { return filePath + QStringLiteral(".lock"); }

private:
    QLockFile m_lock;
    LockResult m_result = LockResult::CannotCreate;
};

} // namespace exercise
