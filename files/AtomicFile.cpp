// Temporary file, fsync, rename, fsync of the folder: the POSIX way to replace a file whole; regular
// files opened without blocking; QLockFile-compatible lock files taken without waiting.
#include "files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Up to `most` bytes of a small regular file, without following a link or waiting on a FIFO.
std::string readSmallFile(const std::filesystem::path& path, std::size_t most)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string text(most, '\0');
    text.resize(static_cast<std::size_t>(std::max(readFully(fd.get(), text.data(), most), 0LL)));
    return text;
}

std::string firstLine(const std::filesystem::path& path)
{
    std::string text = readSmallFile(path, 256);
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

// The name of a process's executable, as Qt's QLockFile writes and compares it; empty when it
// cannot be read (the process is gone, or belongs to someone else).
std::string processName(long long pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string machineId() { return firstLine("/etc/machine-id"); }
std::string bootId() { return firstLine("/proc/sys/kernel/random/boot_id"); }

std::chrono::milliseconds ageOf(const struct stat& st)
{
    const auto changed = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::abs(std::chrono::duration_cast<std::chrono::milliseconds>(now - changed));
}

bool sameEntry(const std::filesystem::path& path, const struct stat& seen)
{
    struct stat now { };
    return ::lstat(path.c_str(), &now) == 0 && now.st_ino == seen.st_ino && now.st_dev == seen.st_dev
           && now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

// A lock file whose content is being written this instant reads as empty: it is left alone
// for this long.
constexpr std::chrono::milliseconds kUnreadableLockGrace{1000};

} // namespace

long long readFully(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

bool writeFully(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

OpenedFile openRegularFile(const std::filesystem::path& path, bool forWriting)
{
    OpenedFile opened;
    // O_NONBLOCK only for the open itself: a FIFO then opens at once (and is refused below)
    // instead of waiting for a writer that may never come.
    const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    UniqueFd owned(fd);
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(st.st_mode))
        return opened;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        return opened;
    }
    opened.fd = std::move(owned);
    return opened;
}

AtomicWriter::AtomicWriter(std::filesystem::path target) : m_target(std::move(target))
{
    if (m_target.empty() || !m_target.has_filename()) {
        m_error = EINVAL;
        return;
    }
    // A file reached through a symbolic link is replaced where it is; the link stays a link.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st { };
        if (::lstat(m_target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(m_target.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            break;
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        m_target = next.is_absolute() ? next : m_target.parent_path() / next;
    }
    // Made with open(O_EXCL) rather than mkstemp so that a new file gets the usual 0666 less the
    // umask; a file replaced keeps its own permissions.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%08x", static_cast<long>(::getpid()),
                      counter.fetch_add(1, std::memory_order_relaxed), static_cast<unsigned>(random()));
        m_temporary = m_target.native() + suffix;
        const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd.reset(fd);
            struct stat existing { };
            if (::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
                ::fchmod(fd, existing.st_mode & 07777);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    m_error = errno;
    m_temporary.clear();
}

AtomicWriter::~AtomicWriter() { cancel(); }

bool AtomicWriter::write(const void* data, std::size_t size)
{
    if (!m_fd || m_error != 0)
        return false;
    if (!writeFully(m_fd.get(), data, size)) {
        m_error = errno;
        return false;
    }
    return true;
}

bool AtomicWriter::commit()
{
    if (!m_fd || m_error != 0) {
        cancel();
        return false;
    }
    if (::fsync(m_fd.get()) != 0 || ::close(m_fd.release()) != 0
        || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
        cancel();
        return false;
    }
    m_temporary.clear();
    // The rename itself reaches the disk with the folder's own entry.
    const std::filesystem::path folder
        = m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path(".");
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return true;
}

void AtomicWriter::cancel()
{
    m_fd.reset();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const unsigned char> bytes)
{
    AtomicWriter writer(path);
    return writer.write(bytes.data(), bytes.size()) && writer.commit();
}

FileLock::FileLock(std::filesystem::path lockPath, std::chrono::milliseconds staleAfter)
    : m_path(std::move(lockPath)),
      m_staleAfter(staleAfter)
{
}

LockStatus FileLock::tryLock()
{
    if (m_locked)
        return LockStatus::Locked;
    m_holder = {};
    m_error = 0;
    // A few rounds: what is taken over may be taken by another program in between.
    for (int round = 0; round < 3; ++round) {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            UniqueFd owned(fd);
            const std::string content = std::to_string(::getpid()) + '\n' + processName(::getpid()) + '\n' + hostName()
                                        + '\n' + machineId() + '\n' + bootId() + '\n';
            if (!writeFully(fd, content.data(), content.size()) || ::close(owned.release()) != 0) {
                m_error = errno;
                ::unlink(m_path.c_str());
                return LockStatus::WriteFailed;
            }
            m_locked = true;
            return LockStatus::Locked;
        }
        if (errno != EEXIST) {
            m_error = errno;
            return LockStatus::CannotCreate;
        }
        struct stat st { };
        if (::lstat(m_path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue; // given back meanwhile
            m_error = errno;
            return LockStatus::CannotCreate;
        }
        m_holder.age = ageOf(st);
        if (S_ISDIR(st.st_mode)) {
            if (::rmdir(m_path.c_str()) == 0 || errno == ENOENT)
                continue;
            if (errno == ENOTEMPTY || errno == EEXIST)
                return LockStatus::FolderInPlace;
            m_error = errno;
            return LockStatus::CannotRemove;
        }
        bool live = false;
        if (S_ISREG(st.st_mode)) {
            const std::string content = readSmallFile(m_path, 4096);
            std::vector<std::string> lines;
            std::size_t start = 0;
            while (start < content.size() && lines.size() < 5) {
                const auto end = content.find('\n', start);
                if (end == std::string::npos)
                    break;
                lines.push_back(content.substr(start, end - start));
                start = end + 1;
            }
            long long pid = 0;
            const bool named = !lines.empty() && !lines[0].empty() && lines[0].size() < 12
                               && lines[0].find_first_not_of("0123456789") == std::string::npos
                               && (pid = std::stoll(lines[0])) > 0 && pid <= std::numeric_limits<pid_t>::max();
            if (!named) {
                live = m_holder.age < kUnreadableLockGrace;
            } else {
                m_holder.pid = pid;
                m_holder.program = lines.size() > 1 ? lines[1] : std::string();
                m_holder.host = lines.size() > 2 ? lines[2] : std::string();
                const bool thisMachine = m_holder.host.empty() || m_holder.host == hostName();
                if (!thisMachine) {
                    live = m_holder.age <= m_staleAfter;
                } else if (lines.size() > 4 && lines[3] == machineId() && !lines[4].empty() && lines[4] != bootId()) {
                    live = false; // written before the machine last started
                } else {
                    const bool running = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
                    const std::string name = running ? processName(pid) : std::string();
                    // Another program now wears the id of the one that died; a name that cannot
                    // be read (someone else's process) counts as the holder.
                    const bool holder
                        = running && (m_holder.program.empty() || name.empty() || name == m_holder.program);
                    live = holder && m_holder.age <= m_staleAfter;
                }
            }
        }
        if (live)
            return LockStatus::Busy;
        // Not a living program's lock: a dead one's, a link, a FIFO, a file of another kind.
        if (!sameEntry(m_path, st))
            continue;
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
            m_error = errno;
            return LockStatus::CannotRemove;
        }
    }
    return LockStatus::Busy;
}

void FileLock::unlock()
{
    if (!m_locked)
        return;
    ::unlink(m_path.c_str());
    m_locked = false;
}

} // namespace files
