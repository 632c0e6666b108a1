// The lock file beside a shared file.
#include "exercise/LockedFile.h"

#include <QFileInfo>

namespace exercise {

namespace {

// A save takes well under a second even on a large file: a lock this old belongs to a program
// that hangs or to a machine that shares the folder and cannot be asked whether its holder
// still runs.
constexpr int kStaleLockMs = 60'000;

} // namespace

LockedFile::LockedFile(const QString& filePath, int waitMs) : m_lock(lockPath(filePath))
{
    m_lock.setStaleLockTime(kStaleLockMs);
    if (m_lock.tryLock(waitMs)) {
        m_result = LockResult::Locked;
        return;
    }
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        m_result = LockResult::TimedOut;
        break;
    case QLockFile::PermissionError:
        m_result = LockResult::CannotCreate;
        break;
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        // Inside an existing folder the lock file was made but not written whole.
        m_result = QFileInfo(QFileInfo(filePath).absolutePath()).isDir() ? LockResult::WriteFailed
                                                                          : LockResult::CannotCreate;
        break;
    }
}

} // namespace exercise
