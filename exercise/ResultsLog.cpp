// Results-log line format, time stamp, Windows-1252 encoding, line splitting and the save.
#include "exercise/ResultsLog.h"

#include "exercise/ExerciseState.h"
#include "exercise/Marks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>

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

// Writes every line followed by CR LF to a temporary file renamed over the log at the end,
// so that a failure leaves the old log as it was.
SaveResult writeLines(const QString& path, const QList<QByteArray>& lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveResult::CannotCreate;
    QByteArray bytes;
    for (const QByteArray& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    // The explicit flush matters: commit() flushes too, but Qt 6.4 does not report a write
    // that stops short there and renames the cut file over the log.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return SaveResult::WriteFailed;
    }
    if (!file.commit())
        return file.error() == QFileDevice::WriteError ? SaveResult::WriteFailed : SaveResult::CannotCreate;
    return SaveResult::Saved;
}

} // namespace

QString ResultsTimeStamp(const QDateTime& when, const QLocale& locale)
{
    QString stamp = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime time = when.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        stamp += u' ' + locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return asciiDigits(stamp, locale);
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

SaveResult AppendResultsLine(const QString& logPath, const std::function<QByteArray()>& makeLine)
{
    const QString path = QFileInfo(logPath).absoluteFilePath();
    // A folder that cannot be made shows up below, when the file cannot be created.
    QDir().mkpath(QFileInfo(path).absolutePath());

    const QFileInfo existing(path);
    if (!existing.exists() || existing.isDir()) {
        const SaveResult created = writeLines(path, {ToWindows1252(QString::fromUtf8(kResultsLogHeader))});
        if (created != SaveResult::Saved)
            return created;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SaveResult::CannotOpen;
    const QByteArray content = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed)
        return SaveResult::CannotOpen;

    QList<QByteArray> lines = SplitLines(content);
    lines.append(makeLine());
    return writeLines(path, lines);
}

} // namespace exercise
