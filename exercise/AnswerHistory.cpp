// The answer record: row format, reading back, sessions and figures per interval.
#include "exercise/AnswerHistory.h"

#include <QHash>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace exercise {

namespace {

constexpr std::int32_t kA440Kind = 15;
constexpr int kColumns = 12;
// Rows written before the exercise column.
constexpr int kOldColumns = 11;

QByteArray fixed(double value, int decimals)
{
    QByteArray text = QByteArray::number(value, 'f', decimals);
    // -0.004 rounds to "-0.00": no sign on a zero.
    if (text.startsWith('-') && text.mid(1).count('0') + 1 == text.size() - 1)
        text.remove(0, 1);
    return text;
}

// A plain decimal number: optional '-', digits, optional '.' and digits. No exponent, no
// infinity, no locale.
bool readNumber(QByteArrayView text, double& out)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    const qsizetype digitsFrom = i;
    bool point = false;
    qsizetype digits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    if (digits == 0 || text[digitsFrom] == '.' || text.back() == '.')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

bool readInt(QByteArrayView text, std::int32_t low, std::int32_t high, std::int32_t& out)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return false;
    out = value;
    return true;
}

int twoDigits(QByteArrayView text, qsizetype at)
{
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// "yyyy-MM-ddTHH:mm:ss+hh:mm" exactly, as IsoLocalTime writes it. Parsed by hand: Qt's ISO
// parser costs several microseconds a row, which shows at 100,000 rows.
bool readTime(QByteArrayView text, QDateTime& out)
{
    if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || (text[19] != '+' && text[19] != '-') || text[22] != ':')
        return false;
    const int century = twoDigits(text, 0);
    const int year = twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    const int hour = twoDigits(text, 11);
    const int minute = twoDigits(text, 14);
    const int second = twoDigits(text, 17);
    const int offsetHours = twoDigits(text, 20);
    const int offsetMinutes = twoDigits(text, 23);
    if (century < 0 || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || offsetHours < 0
        || offsetMinutes < 0 || offsetHours > 14 || offsetMinutes > 59)
        return false;
    const QDate date(century * 100 + year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    const int offset = (text[19] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    out = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    return out.isValid();
}

// The same few names come back on every row: each is decoded once.
class Names {
public:
    const QString& operator()(QByteArrayView bytes)
    {
        const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
        auto found = m_names.constFind(key);
        if (found != m_names.constEnd())
            return found.value();
        return m_names.insert(QByteArray(bytes.data(), bytes.size()), QString::fromUtf8(bytes)).value();
    }

private:
    QHash<QByteArray, QString> m_names;
};

bool readRow(QByteArrayView line, AnswerRow& row, Names& names)
{
    std::array<QByteArrayView, kColumns> fields;
    qsizetype start = 0;
    int count = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != ',')
            continue;
        if (count == kColumns)
            return false;
        fields[static_cast<std::size_t>(count++)] = line.sliced(start, i - start);
        start = i + 1;
    }
    if (count != kColumns && count != kOldColumns)
        return false;

    if (!readTime(fields[0], row.time) || !readInt(fields[1], 1, 15, row.kind))
        return false;
    row.interval = names(fields[2]);
    if (row.interval.isEmpty() || row.interval.contains(QChar::ReplacementCharacter))
        return false;
    if (!readNumber(fields[3], row.referenceHz) || !readNumber(fields[4], row.targetHz)
        || !readNumber(fields[5], row.answerHz) || !readNumber(fields[6], row.deviationCents)
        || !readNumber(fields[7], row.mark))
        return false;
    if (row.referenceHz < 0 || row.targetHz <= 0 || row.answerHz <= 0 || row.mark < 0 || row.mark > 20)
        return false;
    if (!readInt(fields[8], 1, 128, row.program))
        return false;
    if (fields[9] == "successives")
        row.simultaneous = false;
    else if (fields[9] == "simultanees")
        row.simultaneous = true;
    else
        return false;
    if (fields[10] == "tempere")
        row.harmonic = false;
    else if (fields[10] == "harmonique")
        row.harmonic = true;
    else
        return false;
    row.exercise = AnswerExercise::Listening;
    if (count == kColumns) {
        if (fields[11] == "chant")
            row.exercise = AnswerExercise::Singing;
        else if (fields[11] != "ecoute")
            return false;
    }
    return true;
}

} // namespace

QString IntervalName(std::int32_t kind, std::int32_t intervalIndex)
{
    if (kind == kA440Kind)
        return QString::fromUtf8(kA440Name);
    if (intervalIndex < 0 || intervalIndex >= static_cast<std::int32_t>(kIntervalNames.size()))
        return QStringLiteral("?");
    return QString::fromUtf8(kIntervalNames[static_cast<std::size_t>(intervalIndex)]);
}

QString IsoLocalTime(const QDateTime& when)
{
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+')
           + QStringLiteral("%1:%2")
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray HistoryLine(const AnswerRow& row)
{
    QByteArray line = IsoLocalTime(row.time).toUtf8();
    line += ',' + QByteArray::number(row.kind);
    line += ',' + row.interval.toUtf8();
    line += ',' + fixed(row.referenceHz, 4);
    line += ',' + fixed(row.targetHz, 4);
    line += ',' + fixed(row.answerHz, 4);
    line += ',' + fixed(row.deviationCents, 2);
    line += ',' + fixed(row.mark, 2);
    line += ',' + QByteArray::number(row.program);
    line += row.simultaneous ? ",simultanees" : ",successives";
    line += row.harmonic ? ",harmonique" : ",tempere";
    line += row.exercise == AnswerExercise::Singing ? ",chant" : ",ecoute";
    return line;
}

HistoryData ParseHistory(const QByteArray& bytes)
{
    HistoryData data;
    Names names;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    bool first = true;
    while (start < size) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = size;
        QByteArrayView line(bytes.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const bool header = first && line.startsWith(QByteArrayView("time,kind,"));
        first = false;
        if (header || line.trimmed().isEmpty())
            continue;
        AnswerRow row;
        if (readRow(line, row, names))
            data.rows.push_back(std::move(row));
        else
            ++data.unreadable;
    }
    return data;
}

ProgressSummary Summarize(const std::vector<AnswerRow>& rows)
{
    ProgressSummary summary;
    summary.points.reserve(rows.size());

    struct Sums {
        int answers = 0;
        double deviation = 0;
        double absolute = 0;
        double marks = 0;
    };
    QHash<QString, qsizetype> slotOf;
    std::vector<std::pair<QString, Sums>> sums;
    for (std::size_t i = 0; i < kIntervalNames.size(); ++i) {
        sums.emplace_back(QString::fromUtf8(kIntervalNames[i]), Sums{});
        slotOf.insert(sums.back().first, static_cast<qsizetype>(i));
    }
    sums.emplace_back(QString::fromUtf8(kA440Name), Sums{});
    slotOf.insert(sums.back().first, static_cast<qsizetype>(sums.size() - 1));

    double sessionSum = 0;
    int sessionCount = 0;
    qint64 previous = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AnswerRow& row = rows[i];
        const qint64 seconds = row.time.toSecsSinceEpoch();
        if (i == 0 || seconds - previous >= kSessionGapSeconds || seconds < previous) {
            ++summary.sessions;
            summary.sessionFigures.push_back({row.time, 0, 0});
            sessionSum = 0;
            sessionCount = 0;
        }
        previous = seconds;
        sessionSum += row.mark;
        ++sessionCount;
        summary.sessionFigures.back().answers = sessionCount;
        summary.sessionFigures.back().meanMark = sessionSum / sessionCount;
        summary.points.push_back({row.mark, sessionSum / sessionCount, summary.sessions - 1});

        auto found = slotOf.constFind(row.interval);
        qsizetype slot = 0;
        if (found == slotOf.constEnd()) {
            sums.emplace_back(row.interval, Sums{});
            slot = static_cast<qsizetype>(sums.size() - 1);
            slotOf.insert(row.interval, slot);
        } else {
            slot = found.value();
        }
        Sums& s = sums[static_cast<std::size_t>(slot)].second;
        ++s.answers;
        s.deviation += row.deviationCents;
        s.absolute += std::fabs(row.deviationCents);
        s.marks += row.mark;
    }

    for (const auto& [name, s] : sums) {
        if (s.answers == 0)
            continue;
        summary.intervals.push_back(
            {name, s.answers, s.deviation / s.answers, s.absolute / s.answers, s.marks / s.answers});
    }
    return summary;
}

} // namespace exercise
