// Results-log line format, time stamp, Windows-1252 encoding, line splitting and the save.
#include "exercise/ResultsLog.h"

#include "exercise/ExerciseState.h"
#include "exercise/LockedFile.h"
#include "exercise/Marks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <vector>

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
constexpr qint64 kChunkBytes = 256 * 1024;

// Writes the whole of bytes, or says it stopped short.
bool writeAll(QSaveFile& file, const char* data, qint64 size)
{
    return size == 0 || file.write(data, size) == size;
}

// Commits a save file: its content is renamed over the target. The explicit flush matters:
// commit() flushes too, but Qt 6.4 does not report a write that stops short there and renames
// the cut file over the target.
SaveResult commit(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        return SaveResult::WriteFailed;
    }
    if (!file.commit())
        return file.error() == QFileDevice::WriteError ? SaveResult::WriteFailed : SaveResult::CannotCreate;
    return SaveResult::Saved;
}

// A new log holding the header line alone.
SaveResult createWithHeader(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveResult::CannotCreate;
    const QByteArray header = ToWindows1252(QString::fromUtf8(kResultsLogHeader)) + "\r\n";
    if (!writeAll(file, header.constData(), header.size())) {
        file.cancelWriting();
        return SaveResult::WriteFailed;
    }
    return commit(file);
}

// Copies the old log into out chunk by chunk, every line end (CR LF, lone CR, lone LF) written
// as CR LF and a last line without one given one; the bytes of the lines are never touched.
SaveResult copyWithCrLf(QFile& in, QSaveFile& out)
{
    std::vector<char> chunk(kChunkBytes);
    // At worst every byte is a lone line end that becomes two.
    std::vector<char> converted(2 * kChunkBytes);
    bool afterCr = false;    // the last byte read was a CR: an LF right after belongs to it
    bool lineOpen = false;   // bytes of a line were written and no line end yet
    for (;;) {
        const qint64 got = in.read(chunk.data(), kChunkBytes);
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
        if (!writeAll(out, converted.data(), to - converted.data()))
            return SaveResult::WriteFailed;
    }
    if (lineOpen && !writeAll(out, "\r\n", 2))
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

SaveResult AppendResultsLine(const QString& logPath, const std::function<QByteArray()>& makeLine, int lockWaitMs)
{
    const QString path = QFileInfo(logPath).absoluteFilePath();
    // A folder that cannot be made shows up below, when the file cannot be created.
    QDir().mkpath(QFileInfo(path).absolutePath());

    // Another program saving at the same time waits here until this save is renamed in place.
    const LockedFile lock(path, lockWaitMs);
    switch (lock.result()) {
    case LockResult::Locked:
        break;
    case LockResult::TimedOut:
        return SaveResult::CannotOpen;
    case LockResult::CannotCreate:
        return SaveResult::CannotCreate;
    case LockResult::WriteFailed:
        return SaveResult::WriteFailed;
    }

    const QFileInfo existing(path);
    if (!existing.exists() || existing.isDir()) {
        const SaveResult created = createWithHeader(path);
        if (created != SaveResult::Saved)
            return created;
    }

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return SaveResult::CannotOpen;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return SaveResult::CannotCreate;
    const SaveResult copied = copyWithCrLf(in, out);
    in.close();
    if (copied != SaveResult::Saved) {
        out.cancelWriting();
        return copied;
    }
    const QByteArray line = makeLine() + "\r\n";
    if (!writeAll(out, line.constData(), line.size())) {
        out.cancelWriting();
        return SaveResult::WriteFailed;
    }
    return commit(out);
}

} // namespace exercise
