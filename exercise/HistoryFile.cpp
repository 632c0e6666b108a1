// The answer record on disk: rows appended to sonavire/history.csv under a lock file.
#include "exercise/HistoryFile.h"

#include "exercise/LockedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace exercise {

HistoryFile::HistoryFile(QString path, int lockWaitMs, int staleLockMs)
    : m_path(std::move(path)),
      m_lockWaitMs(lockWaitMs),
      m_staleLockMs(staleLockMs)
{
}

void HistoryFile::append(const AnswerRow& row)
{
    m_error = appendLine(HistoryLine(row));
    if (!m_error.isEmpty() && !m_reported) {
        m_reported = true;
        sound::report(diagnostics, {sound::Audience::Log, std::string(), m_error.toStdString()});
    }
}

QString HistoryFile::appendLine(const QByteArray& line)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    const QString cannotWrite = QStringLiteral("Impossible d'écrire l'historique des réponses %1").arg(shown);
    QDir().mkpath(QFileInfo(m_path).absolutePath());

    const LockedFile lock(m_path, m_lockWaitMs, m_staleLockMs);
    if (!lock.locked()) {
        if (lock.result() == LockResult::TimedOut)
            return QStringLiteral("L'historique des réponses %1 est verrouillé par un autre programme").arg(shown);
        return cannotWrite;
    }

    const QFileInfo info(m_path);
    if (!info.exists() || info.size() == 0) {
        // A new file appears whole, header included, or not at all.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return cannotWrite;
        const QByteArray bytes = QByteArray(kHistoryHeader) + '\n' + line + '\n';
        if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
            file.cancelWriting();
            return cannotWrite;
        }
        return {};
    }

    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite))
        return cannotWrite;
    const qint64 size = file.size();
    QByteArray bytes;
    // A row cut short by a crash is left as it is (the reader skips it), but ours starts on a line of its own.
    if (size > 0 && file.seek(size - 1)) {
        const QByteArray last = file.read(1);
        if (last != "\n")
            bytes += '\n';
    }
    bytes += line;
    bytes += '\n';
    if (!file.seek(size) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.resize(size);
        return cannotWrite;
    }
    return {};
}

} // namespace exercise
