// The answer record on disk: rows appended to sonavire/history.csv under a lock file, and read back.
#include "exercise/HistoryFile.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace exercise {

namespace {

// Bytes read at a time: memory stays the same whatever the size of the record.
constexpr std::size_t kReadChunkBytes = 1 << 20;

// Appends `lines` (each with its LF) to the record under its lock; returns the cause of a
// failure, empty on success.
QString appendUnderLock(const std::filesystem::path& path, const QByteArray& lines)
{
    // Only a regular file of size 0 counts as empty. A FIFO or a device can report size 0 too, so
    // the type test sends it on to openRegularFile below, which refuses it. When stat fails, the
    // creating branch runs and AtomicWriter's error tells the cause.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) {
        // A new file appears whole, header included, or not at all.
        files::AtomicWriter file(path);
        // The header constant carries no line end of its own, so one is added here. The waiting
        // rows go in the same write, which spares a second pass through the append branch.
        const QByteArray bytes = QByteArray(kHistoryHeader) + '\n' + lines;
        if (!file.write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.commit())
            return SystemCause(file.error());
        return {};
    }
    const files::OpenedFile opened = files::openRegularFile(path, true);
    if (!opened.fd)
        return opened.notRegular() ? QStringLiteral("ce n'est pas un fichier ordinaire") : SystemCause(opened.error);
    const int fd = opened.fd.get();
    // The size found here is both the place to write and the length to cut back to. It stays true
    // for the rest of the function because the caller holds the lock.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        return SystemCause(errno);
    QByteArray bytes;
    // A row cut short by a crash is left as it is (the reader skips it), but ours starts on a line of its own.
    char last = '\n';
    // With a file ending in "…;12" and no line end, the bytes become a line end followed by the
    // rows. pread leaves the file offset alone.
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
        bytes += '\n';
    bytes += lines;
    if (::lseek(fd, size, SEEK_SET) != size
        || !files::writeFully(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
        // Saved first, since ftruncate may overwrite errno and the cause told must be that of the
        // write.
        const int error = errno;
        // Cutting back to the old size also drops rows that did get through. The caller keeps its
        // whole batch after a failure, so any row left here would be written twice by the next
        // attempt.
        if (::ftruncate(fd, size) != 0) {
            // Nothing more can be done: the reader skips a torn row.
        }
        return SystemCause(error);
    }
    return {};
}

} // namespace

HistoryFile::HistoryFile(QString path) : m_path(std::move(path)) { }

HistoryFile::~HistoryFile()
{
    if (m_pending.empty())
        return;
    const std::size_t kept = m_pending.size();
    // A failed flush leaves its reason in m_cause. The message below is built from that and not
    // from m_error, whose text says the rows are still waiting to be written.
    if (flush({kClosingWaitMs, {}}).isEmpty())
        return;
    // Straight to the terminal: whatever `diagnostics` reached may be gone by now.
    sound::report({}, {sound::Audience::Log, std::string(),
                       QStringLiteral("Impossible d'écrire l'historique des réponses %1 : %2 ; %3.")
                           .arg(ShownPath(m_path), m_cause,
                                kept == 1 ? QStringLiteral("1 réponse perdue")
                                          : QStringLiteral("%1 réponses perdues").arg(kept))
                           .toStdString()});
}

// The row joins the queue before the flush, so a failure keeps it behind the older ones and the
// next append retries them all in order.
void HistoryFile::append(const AnswerRow& row)
{
    m_pending.push_back(HistoryLine(row));
    m_error = flush();
    // m_reported is never reset, so one object reports a single failure here, while m_error keeps
    // following the latest state.
    if (!m_error.isEmpty() && !m_reported) {
        m_reported = true;
        sound::report(diagnostics, {sound::Audience::Log, std::string(), m_error.toStdString()});
    }
}

// All or nothing: the queue is emptied only after the whole batch is written, and each failure
// leaves it untouched for the next call.
QString HistoryFile::flush(const LockWait& wait)
{
    if (m_pending.empty())
        return {};
    const QString absolute = QFileInfo(m_path).absoluteFilePath();
    const QString shown = ShownPath(m_path);
    const std::filesystem::path path = LocalPath(absolute);
    const auto failed = [&](const QString& cause) {
        m_cause = cause;
        m_error
            = QStringLiteral("Impossible d'écrire l'historique des réponses %1 : %2 ; %3")
                  .arg(shown, cause,
                       m_pending.size() == 1
                           ? QStringLiteral("1 réponse en attente, écrite dès que possible")
                           : QStringLiteral("%1 réponses en attente, écrites dès que possible").arg(m_pending.size()));
        return m_error;
    };
    // The folder comes before the lock, because the lock file is made beside the record.
    if (!MakeFolderOf(path))
        return failed(SystemCause(errno));
    // Held until the function returns, so the size check, the write and a possible cut back happen
    // under one lock.
    const RecordLock lock(absolute, wait);
    if (!lock.locked())
        return failed(lock.problem());
    QByteArray lines;
    for (const QByteArray& line : m_pending)
        lines += line + '\n';
    const QString cause = appendUnderLock(path, lines);
    if (!cause.isEmpty())
        return failed(cause);
    m_pending.clear();
    m_error.clear();
    return {};
}

QStringList SkippedLinesText(int unreadable, int impossible)
{
    const QLocale locale;
    QStringList lines;
    if (unreadable > 0)
        lines << locale.toString(unreadable)
                     + (unreadable == 1 ? QStringLiteral(" ligne illisible de l'historique ignorée")
                                        : QStringLiteral(" lignes illisibles de l'historique ignorées"));
    if (impossible > 0)
        lines << locale.toString(impossible)
                     + (impossible == 1
                            ? QStringLiteral(" ligne datée d'avant 2000 ou de plus d'un jour dans l'avenir ignorée")
                            : QStringLiteral(
                                " lignes datées d'avant 2000 ou de plus d'un jour dans l'avenir ignorées"));
    return lines;
}

// Each chunk goes to the parser, which hands its rows to both summary builders and then to the
// caller's function.
HistoryRead HistoryFile::read(const QString& path, std::size_t keptPoints, const std::atomic<bool>* cancel,
                              const std::function<void(const AnswerRow&)>& each, const QDateTime& now)
{
    HistoryRead result;
    const QString shown = ShownPath(path);
    const files::OpenedFile opened = files::openRegularFile(LocalPath(QFileInfo(path).absoluteFilePath()));
    if (!opened.fd) {
        if (opened.notRegular())
            result.error
                = QStringLiteral("Impossible de lire l'historique des réponses %1 : ce n'est pas un fichier ordinaire.")
                      .arg(shown);
        else if (!opened.missing())
            result.error = QStringLiteral("Impossible de lire l'historique des réponses %1.").arg(shown);
        return result;
    }
    // Declared before the parser, whose callback holds references to both builders.
    SummaryBuilder builder(keptPoints);
    WorldSummaryBuilder worlds(keptPoints);
    HistoryParser parser(
        [&builder, &worlds, &each](AnswerRow&& row) {
            builder.add(row);
            worlds.add(row);
            // Calling an empty std::function would throw, hence the test.
            if (each)
                each(row);
        },
        now);
    std::vector<char> chunk(kReadChunkBytes);
    for (;;) {
        // Checked before each chunk, so a cancellation waits for one chunk at most. The partial
        // result is dropped, but rows already handed to `each` are not taken back.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return {};
        const long long got = files::readFully(opened.fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            result.error = QStringLiteral("Impossible de lire l'historique des réponses %1.").arg(shown);
            return result;
        }
        if (got == 0)
            break;
        parser.feed(QByteArrayView(chunk.data(), static_cast<qsizetype>(got)));
    }
    // The parser ends before the builders do, so that a row it still hands over is counted in both
    // summaries.
    parser.finish();
    result.summary = builder.finish();
    result.worlds = worlds.finish();
    result.unreadable = parser.unreadable();
    result.impossible = parser.impossible();
    return result;
}

} // namespace exercise
