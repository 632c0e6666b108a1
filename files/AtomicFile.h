// The program's one home for files written safely: whole-file replacement, regular files opened
// without ever blocking, and the lock file that several programs take around a change.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace files {

/// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) { }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

/// Reads until `size` bytes are in or the file ends, through interruptions: how many, or -1 on
/// an error (errno set).
long long readFully(int fd, void* data, std::size_t size);
/// Writes all of it, through interruptions and short writes; false on an error (errno set).
bool writeFully(int fd, const void* data, std::size_t size);

/// What opening a file for reading came to.
struct OpenedFile {
    UniqueFd fd; ///< open, in blocking mode, when the path names a regular file
    int error = 0; ///< errno of the failure; 0 with no fd: not a regular file
    bool missing() const { return !fd && error == ENOENT; }
    bool notRegular() const { return !fd && error == 0; }
};

/// Opens path for reading (and writing with `forWriting`) only when it is a regular file. A FIFO,
/// a device or a socket in its place is refused without being waited on: opening a FIFO with
/// nobody at its other end would otherwise block for good.
OpenedFile openRegularFile(const std::filesystem::path& path, bool forWriting = false);

/// Writes bytes to a temporary file in path's folder, flushes it to the disk, then renames it
/// over path: a reader sees the old file or the new one, whole, even after a power cut. The
/// folder must exist. On failure nothing is left behind and path keeps its old content.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const unsigned char> bytes);

/// The same, written piece by piece: a unique temporary file beside the target (two programs
/// writing the same file at once each rename a whole file of their own), renamed over it by
/// commit(). Destroyed without a commit, the temporary file is removed and the target is left
/// as it was. A target reached through symbolic links is replaced where the links lead.
class AtomicWriter {
public:
    explicit AtomicWriter(std::filesystem::path target);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;

    /// Whether the temporary file was made; error() says why not.
    bool isOpen() const { return static_cast<bool>(m_fd); }
    /// Writes all of it, or returns false (error() set) and keeps failing until cancelled.
    bool write(const void* data, std::size_t size);
    /// Flushes to the disk and renames over the target; false (error() set) leaves it as it was.
    bool commit();
    void cancel();
    /// errno of the first failure, 0 when none.
    int error() const { return m_error; }

private:
    std::filesystem::path m_target;
    std::string m_temporary;
    UniqueFd m_fd;
    int m_error = 0;
};

/// The program that holds a lock file, as the file names it.
struct LockHolder {
    long long pid = 0;
    std::string program; ///< the name of its executable
    std::string host;
    std::chrono::milliseconds age{0}; ///< since the lock file was last changed
};

enum class LockStatus {
    Locked,
    Busy, ///< a living program holds it (or it is being made this instant)
    FolderInPlace, ///< a folder that is not empty stands where the lock file goes
    CannotCreate, ///< the lock file cannot be made there: error() says why
    CannotRemove, ///< what stands in its place is no living program's lock but cannot be removed
    WriteFailed, ///< it was made but could not be written whole, as on a full disk
};

/// A lock file beside a shared file ("<file>.lock"), in the layout Qt's QLockFile reads and
/// writes (process id, program name, host name, one a line), so that any program of ours that
/// locks the same file, whichever way, waits for the other. Taking it never blocks: each
/// tryLock() is one attempt. What is not a living program's lock is taken over at once: a lock
/// file naming a process that is gone, or another program in its place, or one whose content
/// cannot be read (once it is a second old: younger, it may be being written this instant), or
/// an empty folder. A lock of this machine that a living program holds is taken over once it is
/// staleAfter old; one of another machine sharing the folder, whose holder cannot be asked,
/// likewise.
class FileLock {
public:
    explicit FileLock(std::filesystem::path lockPath, std::chrono::milliseconds staleAfter = std::chrono::seconds(60));
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    LockStatus tryLock();
    void unlock();
    bool locked() const { return m_locked; }

    const std::filesystem::path& path() const { return m_path; }
    /// Who holds it, after Busy.
    const LockHolder& holder() const { return m_holder; }
    /// errno after CannotCreate or WriteFailed.
    int error() const { return m_error; }

private:
    std::filesystem::path m_path;
    std::chrono::milliseconds m_staleAfter;
    LockHolder m_holder;
    int m_error = 0;
    bool m_locked = false;
};

} // namespace files
