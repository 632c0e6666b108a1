// The lock file beside a shared file.
#include "exercise/LockedFile.h"

#include <QFileInfo>

namespace exercise {

LockedFile::LockedFile(const QString& filePath, int waitMs, int staleMs) : m_lock(lockPath(filePath))
{
    m_lock.setStaleLockTime(staleMs);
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
