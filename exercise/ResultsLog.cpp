// Results-log line format, time stamp, Windows-1252 encoding, line splitting and the save.
#include "exercise/ResultsLog.h"

#include "exercise/ExerciseState.h"
#include "exercise/Marks.h"
#include "exercise/RecordFile.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace exercise {

namespace {

// Removes every time-zone field ('t', 'tt', ...) outside quoted text, with the spaces and
// the brackets that only framed it ("HH:mm:ss t", "t HH:mm:ss", "H:mm:ss (t)").
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    if (out == format)
        return format;
    out.replace(QStringLiteral("()"), QString());
    out.replace(QStringLiteral("[]"), QString());
    return out.simplified();
}

// The locale's own digits (Arabic-Indic, Persian...) become ASCII ones.
QString asciiDigits(QString text, const QLocale& locale)
{
    const QString zero = locale.zeroDigit();
    if (zero == QStringLiteral("0"))
        return text;
    const char32_t zeroCode = zero.toUcs4().value(0, U'0');
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c >= zeroCode && c <= zeroCode + 9)
            out += QChar(static_cast<char16_t>(u'0' + (c - zeroCode)));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Bytes read at a time from the old log: memory stays the same whatever its size.
constexpr std::size_t kChunkBytes = 256 * 1024;

// What a failed write or commit comes to: the disk refused bytes, or the file could not be put in place.
SaveResult failureOf(const files::AtomicWriter& file)
{
    switch (file.error()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return SaveResult::WriteFailed;
    default: return SaveResult::CannotCreate;
    }
}

// A new log holding the header line alone.
SaveResult createWithHeader(const std::filesystem::path& path)
{
    files::AtomicWriter file(path);
    if (!file.isOpen())
        return SaveResult::CannotCreate;
    const QByteArray header = ToWindows1252(QString::fromUtf8(kResultsLogHeader)) + "\r\n";
    if (!file.write(header.constData(), static_cast<std::size_t>(header.size())))
        return SaveResult::WriteFailed;
    return file.commit() ? SaveResult::Saved : failureOf(file);
}

// Copies the old log into out chunk by chunk, every line end (CR LF, lone CR, lone LF) written
// as CR LF and a last line without one given one; the bytes of the lines are never touched.
SaveResult copyWithCrLf(int in, files::AtomicWriter& out)
{
    std::vector<char> chunk(kChunkBytes);
    // At worst every byte is a lone line end that becomes two.
    std::vector<char> converted(2 * kChunkBytes);
    bool afterCr = false;    // the last byte read was a CR: an LF right after belongs to it
    bool lineOpen = false;   // bytes of a line were written and no line end yet
    for (;;) {
        const long long got = files::readFully(in, chunk.data(), kChunkBytes);
        if (got < 0)
            return SaveResult::CannotOpen;
        if (got == 0)
            break;
        char* to = converted.data();
        const char* p = chunk.data();
        const char* const end = p + got;
        while (p < end) {
            const char* run = p;
            while (p < end && *p != '\r' && *p != '\n')
                ++p;
            if (p > run) {
                to = std::copy(run, p, to);
                afterCr = false;
                lineOpen = true;
            }
            if (p == end)
                break;
            if (*p == '\r' || !afterCr) {
                *to++ = '\r';
                *to++ = '\n';
            }
            afterCr = *p == '\r';
            lineOpen = false;
            ++p;
        }
        if (!out.write(converted.data(), static_cast<std::size_t>(to - converted.data())))
            return SaveResult::WriteFailed;
    }
    if (lineOpen && !out.write("\r\n", 2))
        return SaveResult::WriteFailed;
    return SaveResult::Saved;
}

// Whether every character has a byte of its own in Windows-1252.
bool fitsWindows1252(const QString& text)
{
    return ToWindows1252(text).count('?') == text.count(u'?');
}

} // namespace

QString ResultsTimeStamp(const QDateTime& when, const QLocale& locale)
{
    // A part with characters the 8-bit log cannot hold (Japanese time units, Arabic day-half
    // and direction marks...) would come out with '?': that part is written in plain digits.
    QString date = asciiDigits(locale.toString(when.date(), QLocale::ShortFormat), locale);
    if (!fitsWindows1252(date))
        date = when.date().toString(QStringLiteral("dd/MM/yyyy"));
    const QTime time = when.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    QString clock = asciiDigits(locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat))), locale);
    if (!fitsWindows1252(clock))
        clock = time.toString(QStringLiteral("HH:mm:ss"));
    return date + u' ' + clock;
}

QString ResultsLine(const QDateTime& when, const QLocale& locale, std::int32_t questionCount, double average)
{
    QString line = ResultsTimeStamp(when, locale) + QStringLiteral(" Sonavire ") + QStringLiteral(", Questions: ")
        + QString::number(questionCount);
    if (average == kNoAverage)
        line += QStringLiteral(", Pas de notation");
    else
        line += QStringLiteral(", Note: ") + ScoreText(average, locale);
    return line;
}

QByteArray ToWindows1252(const QString& text)
{
    // Code points of bytes 0x80..0x9F; 0 marks the five bytes that Windows-1252 leaves unassigned.
    static constexpr std::array<char32_t, 32> kHigh = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    QByteArray out;
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (std::size_t i = 0; i < kHigh.size(); ++i) {
            if (kHigh[i] != 0 && kHigh[i] == c) {
                byte = static_cast<char>(0x80 + i);
                break;
            }
        }
        out += byte;
    }
    return out;
}

QList<QByteArray> SplitLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype size = bytes.size();
    while (i < size) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.append(bytes.mid(start, i - start));
        ++i;
        if (c == '\r' && i < size && bytes[i] == '\n')
            ++i;
        start = i;
    }
    if (start < size)
        lines.append(bytes.mid(start));
    return lines;
}

SaveResult AppendResultsLine(const QString& logPath, const std::function<QByteArray()>& makeLine, const LockWait& wait,
                             QString* lockProblem)
{
    const QString shown = QFileInfo(logPath).absoluteFilePath();
    const std::filesystem::path path = LocalPath(shown);
    // A folder that cannot be made shows up below, when the file cannot be created.
    MakeFolderOf(path);

    // Another program saving at the same time waits here until this save is renamed in place.
    const RecordLock lock(shown, wait);
    switch (lock.status()) {
    case files::LockStatus::Locked: break;
    case files::LockStatus::Busy:
    case files::LockStatus::FolderInPlace:
    case files::LockStatus::CannotRemove:
        if (lockProblem != nullptr)
            *lockProblem = lock.problem();
        return SaveResult::Locked;
    case files::LockStatus::CannotCreate:
        // Nothing can be made in that folder: the log cannot be either.
        return SaveResult::CannotCreate;
    case files::LockStatus::WriteFailed: return SaveResult::WriteFailed;
    }

    struct stat existing { };
    if (::stat(path.c_str(), &existing) != 0 || S_ISDIR(existing.st_mode)) {
        const SaveResult created = createWithHeader(path);
        if (created != SaveResult::Saved)
            return created;
    }

    // A FIFO or a device in the log's place is refused, never waited on.
    const files::OpenedFile in = files::openRegularFile(path);
    if (!in.fd)
        return SaveResult::CannotOpen;
    files::AtomicWriter out(path);
    if (!out.isOpen())
        return SaveResult::CannotCreate;
    const SaveResult copied = copyWithCrLf(in.fd.get(), out);
    if (copied != SaveResult::Saved)
        return copied;
    const QByteArray line = makeLine() + "\r\n";
    if (!out.write(line.constData(), static_cast<std::size_t>(line.size())))
        return SaveResult::WriteFailed;
    return out.commit() ? SaveResult::Saved : failureOf(out);
}

} // namespace exercise
