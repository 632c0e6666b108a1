// Record-file paths as bytes, the lock taken around each change, and the words for its faults.
#include "exercise/RecordFile.h"

#include "files/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <system_error>
#include <thread>

namespace exercise {

std::filesystem::path LocalPath(const QString& path)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()) * 3);
    const auto put = [&bytes](char32_t c) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(u, path[i + 1].unicode()));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            bytes += static_cast<char>(u - 0xDC00);
        } else {
            put(u);
        }
    }
    return std::filesystem::path(std::move(bytes));
}

QString PathFromLocal(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        int length = 0;
        char32_t code = 0;
        char32_t lowest = 0;
        if (b < 0x80) {
            out += QChar(b);
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
            lowest = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
            lowest = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
            lowest = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char c = at(i + k);
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        valid = valid && code >= lowest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            out += QString::fromUcs4(&code, 1);
            i += length;
        } else {
            out += QChar(static_cast<char16_t>(0xDC00 + b));
            ++i;
        }
    }
    return out;
}

QString ShownPath(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

QString SystemCause(int error) { return QString::fromStdString(files::systemErrorText(error)); }

RecordLock::RecordLock(const QString& filePath, const LockWait& wait)
    : m_lockPath(lockPath(filePath)),
      m_lock(LocalPath(m_lockPath), std::chrono::milliseconds(kStaleLockMs))
{
    m_status = m_lock.tryLock();
    for (int waited = 0; m_status == files::LockStatus::Busy && waited < wait.maxMs; waited += kLockPollMs) {
        if (wait.pause)
            wait.pause(kLockPollMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
        m_status = m_lock.tryLock();
    }
}

QString RecordLock::problem() const
{
    const QString shown = ShownPath(m_lockPath);
    switch (m_status) {
    case files::LockStatus::Locked: return {};
    case files::LockStatus::Busy: {
        const files::LockHolder& holder = m_lock.holder();
        if (holder.pid == 0)
            return QStringLiteral("un autre programme est en train de prendre son verrou %1").arg(shown);
        QString who = QString::fromStdString(holder.program);
        if (who.isEmpty())
            who = QStringLiteral("programme");
        QString text = QStringLiteral("un autre programme (%1, processus %2").arg(who).arg(holder.pid);
        if (!holder.host.empty())
            text += QStringLiteral(", machine %1").arg(QString::fromStdString(holder.host));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(holder.age).count();
        text += QStringLiteral(") le tient verrouillé depuis %1 s").arg(seconds);
        return text;
    }
    case files::LockStatus::FolderInPlace:
        return QStringLiteral("son verrou %1 est un dossier qui n'est pas vide ; supprimez-le ou renommez-le")
            .arg(shown);
    case files::LockStatus::CannotCreate:
        return QStringLiteral("son verrou %1 ne peut être créé (%2)").arg(shown, SystemCause(m_lock.error()));
    case files::LockStatus::CannotRemove:
        return QStringLiteral("son verrou %1, laissé par un programme qui ne tourne plus, ne peut être supprimé (%2)")
            .arg(shown, SystemCause(m_lock.error()));
    case files::LockStatus::WriteFailed:
        return QStringLiteral("son verrou %1 ne peut être écrit (%2)").arg(shown, SystemCause(m_lock.error()));
    }
    return {};
}

bool MakeFolderOf(const std::filesystem::path& file)
{
    std::error_code error;
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        return true;
    std::filesystem::create_directories(folder, error);
    if (error) {
        errno = error.value();
        return false;
    }
    return true;
}

} // namespace exercise
