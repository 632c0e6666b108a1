// The answer record: row format, reading back, sessions and figures per interval.
#include "exercise/AnswerHistory.h"

#include "exercise/ExerciseState.h"
#include "exercise/Tuning.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace exercise {

namespace {

constexpr int kKnownColumns = static_cast<int>(kHistoryColumns.size());
// Every row has these; the ones after were added later.
constexpr int kFirstColumns = [] {
    int n = 0;
    while (n < kKnownColumns && kHistoryColumns[static_cast<std::size_t>(n)].required)
        ++n;
    return n;
}();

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

// Each name is decoded once; a file full of different names stops being remembered past this.
constexpr qsizetype kMostNamesKept = 4096;

QString nameOf(QByteArrayView bytes, QHash<QByteArray, QString>& names)
{
    const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
    auto found = names.constFind(key);
    if (found != names.constEnd())
        return found.value();
    QString name = QString::fromUtf8(bytes);
    if (names.size() < kMostNamesKept)
        names.insert(QByteArray(bytes.data(), bytes.size()), name);
    return name;
}

// "442.5" or "442": the pitch standard in tenths, within the range the program offers.
bool readA4(QByteArrayView text, std::int32_t& tenths)
{
    const qsizetype point = text.indexOf('.');
    const QByteArrayView whole = point < 0 ? text : text.first(point);
    const QByteArrayView fraction = point < 0 ? QByteArrayView() : text.sliced(point + 1);
    std::int32_t hz = 0;
    std::int32_t tenth = 0;
    if (!readInt(whole, kLowestA4Tenths / 10, kHighestA4Tenths / 10, hz)
        || (point >= 0 && (fraction.size() != 1 || !readInt(fraction, 0, 9, tenth))))
        return false;
    tenths = hz * 10 + tenth;
    return tenths >= kLowestA4Tenths && tenths <= kHighestA4Tenths;
}

bool readName(QByteArrayView text, QString& out, QHash<QByteArray, QString>& names)
{
    out = nameOf(text, names);
    return !out.isEmpty() && !out.contains(QChar::ReplacementCharacter);
}

bool readChoice(QByteArrayView text, const char* no, const char* yes, bool& out)
{
    if (text == no)
        out = false;
    else if (text == yes)
        out = true;
    else
        return false;
    return true;
}

constexpr const char* kSuccessive = "successives";
constexpr const char* kSimultaneous = "simultanees";
constexpr const char* kTempered = "tempere";
constexpr const char* kHarmonic = "harmonique";
constexpr const char* kListening = "ecoute";
constexpr const char* kSinging = "chant";
constexpr const char* kScore = "partition";

bool readField(HistoryColumn column, QByteArrayView text, AnswerRow& row, QHash<QByteArray, QString>& names)
{
    switch (column) {
    case HistoryColumn::Time: return readTime(text, row.time);
    case HistoryColumn::Kind: return readInt(text, 1, kA440Question, row.kind);
    case HistoryColumn::Interval: return readName(text, row.interval, names);
    case HistoryColumn::ReferenceHz: return readNumber(text, row.referenceHz) && row.referenceHz >= 0;
    case HistoryColumn::TargetHz: return readNumber(text, row.targetHz) && row.targetHz > 0;
    case HistoryColumn::AnswerHz: return readNumber(text, row.answerHz) && row.answerHz > 0;
    case HistoryColumn::DeviationCents: return readNumber(text, row.deviationCents);
    case HistoryColumn::Mark: return readNumber(text, row.mark) && row.mark >= 0 && row.mark <= 20;
    case HistoryColumn::Program: return readInt(text, 1, 128, row.program);
    case HistoryColumn::Mode: return readChoice(text, kSuccessive, kSimultaneous, row.simultaneous);
    case HistoryColumn::Tuning: return readChoice(text, kTempered, kHarmonic, row.harmonic);
    case HistoryColumn::A4Hz: return readA4(text, row.a4Tenths);
    case HistoryColumn::Temperament: return readName(text, row.temperament, names);
    case HistoryColumn::Exercise:
        if (text == kListening)
            row.exercise = AnswerExercise::Listening;
        else if (text == kSinging)
            row.exercise = AnswerExercise::Singing;
        else if (text == kScore)
            row.exercise = AnswerExercise::Partition;
        else
            return false;
        return true;
    }
    return false;
}

void writeField(HistoryColumn column, const AnswerRow& row, QByteArray& line)
{
    switch (column) {
    case HistoryColumn::Time: line += IsoLocalTime(row.time).toUtf8(); return;
    case HistoryColumn::Kind: line += QByteArray::number(row.kind); return;
    case HistoryColumn::Interval: line += row.interval.toUtf8(); return;
    case HistoryColumn::ReferenceHz: line += fixed(row.referenceHz, 4); return;
    case HistoryColumn::TargetHz: line += fixed(row.targetHz, 4); return;
    case HistoryColumn::AnswerHz: line += fixed(row.answerHz, 4); return;
    case HistoryColumn::DeviationCents: line += fixed(row.deviationCents, 2); return;
    case HistoryColumn::Mark: line += fixed(row.mark, 2); return;
    case HistoryColumn::Program: line += QByteArray::number(row.program); return;
    case HistoryColumn::Mode: line += row.simultaneous ? kSimultaneous : kSuccessive; return;
    case HistoryColumn::Tuning: line += row.harmonic ? kHarmonic : kTempered; return;
    case HistoryColumn::A4Hz:
        line += QByteArray::number(row.a4Tenths / 10) + '.' + QByteArray::number(row.a4Tenths % 10);
        return;
    case HistoryColumn::Temperament: line += row.temperament.toUtf8(); return;
    case HistoryColumn::Exercise:
        line += row.exercise == AnswerExercise::Singing     ? kSinging
                : row.exercise == AnswerExercise::Partition ? kScore
                                                            : kListening;
        return;
    }
}

// A row holds the required columns and any of the later ones, in the table's order; the columns
// a row lacks keep AnswerRow's defaults, their old meaning.
bool readRow(QByteArrayView line, AnswerRow& row, QHash<QByteArray, QString>& names)
{
    std::array<QByteArrayView, kKnownColumns> fields;
    qsizetype start = 0;
    int count = 0;
    for (qsizetype i = 0; i <= line.size() && count < kKnownColumns; ++i) {
        if (i < line.size() && line[i] != ',')
            continue;
        fields[static_cast<std::size_t>(count++)] = line.sliced(start, i - start);
        start = i + 1;
    }
    if (count < kFirstColumns)
        return false;
    for (int c = 0; c < count; ++c) {
        if (!readField(kHistoryColumns[static_cast<std::size_t>(c)].column, fields[static_cast<std::size_t>(c)], row,
                       names))
            return false;
    }
    return true;
}

} // namespace

QString IntervalName(std::int32_t kind, std::int32_t intervalIndex)
{
    if (kind == kA440Question)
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
    QByteArray line;
    for (const HistoryColumnSpec& c : kHistoryColumns) {
        if (c.column != kHistoryColumns.front().column)
            line += ',';
        writeField(c.column, row, line);
    }
    return line;
}

namespace {

constexpr qint64 kDaySeconds = 24 * 3600;

// Seconds since the epoch: a row's time carries its offset, so this costs no look at the time zone.
bool plausible(const QDateTime& time, qint64 latestSeconds)
{
    return time.date().year() >= kEarliestRecordYear && time.toSecsSinceEpoch() <= latestSeconds;
}

} // namespace

bool PlausibleTime(const QDateTime& time, const QDateTime& now)
{
    return plausible(time, now.toSecsSinceEpoch() + kDaySeconds);
}

HistoryData ParseHistory(const QByteArray& bytes, const QDateTime& now)
{
    HistoryData data;
    HistoryParser parser([&data](AnswerRow&& row) { data.rows.push_back(std::move(row)); }, now);
    parser.feed(bytes);
    parser.finish();
    data.unreadable = parser.unreadable();
    data.impossible = parser.impossible();
    return data;
}

HistoryParser::HistoryParser(std::function<void(AnswerRow&&)> onRow, const QDateTime& now)
    : m_onRow(std::move(onRow)),
      m_latestSeconds((now.isValid() ? now : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch() + kDaySeconds)
{
}

void HistoryParser::feed(QByteArrayView bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            // The rest is the start of a line that a later piece ends.
            if (m_overlong || m_partial.size() + (bytes.size() - start) > kLongestLineBytes) {
                m_overlong = true;
                m_partial.clear();
            } else {
                m_partial.append(bytes.sliced(start));
            }
            return;
        }
        const QByteArrayView piece = bytes.sliced(start, end - start);
        start = end + 1;
        if (m_overlong || m_partial.size() + piece.size() > kLongestLineBytes) {
            m_overlong = false;
            m_partial.clear();
            m_first = false;
            ++m_unreadable;
            continue;
        }
        if (m_partial.isEmpty()) {
            line(piece);
        } else {
            m_partial.append(piece);
            line(m_partial);
            m_partial.clear();
        }
    }
}

void HistoryParser::finish()
{
    if (m_overlong) {
        ++m_unreadable;
    } else if (!m_partial.isEmpty()) {
        line(m_partial);
    }
    m_overlong = false;
    m_partial.clear();
}

void HistoryParser::line(QByteArrayView text)
{
    if (text.endsWith('\r'))
        text.chop(1);
    // A first line naming the columns is the header, of this version or any other.
    const bool header = m_first && text.startsWith(QByteArray(kHistoryColumns.front().name) + ',');
    m_first = false;
    if (header || text.trimmed().isEmpty())
        return;
    AnswerRow row;
    if (!readRow(text, row, m_names))
        ++m_unreadable;
    else if (!plausible(row.time, m_latestSeconds))
        ++m_impossible;
    else
        m_onRow(std::move(row));
}

ProgressSummary Summarize(const std::vector<AnswerRow>& rows)
{
    SummaryBuilder builder;
    for (const AnswerRow& row : rows)
        builder.add(row);
    return builder.finish();
}

SummaryBuilder::SummaryBuilder(std::size_t keptPoints) : m_keptPoints(keptPoints)
{
    for (std::size_t i = 0; i < kIntervalNames.size(); ++i) {
        m_sums.emplace_back(QString::fromUtf8(kIntervalNames[i]), Sums{});
        m_slotOf.insert(m_sums.back().first, static_cast<qsizetype>(i));
    }
    m_sums.emplace_back(QString::fromUtf8(kA440Name), Sums{});
    m_slotOf.insert(m_sums.back().first, static_cast<qsizetype>(m_sums.size() - 1));
}

void SummaryBuilder::add(const AnswerRow& row)
{
    const qint64 seconds = row.time.toSecsSinceEpoch();
    if (m_summary.answers == 0 || seconds - m_previous >= kSessionGapSeconds || seconds < m_previous) {
        ++m_summary.sessions;
        m_summary.sessionFigures.push_back({row.time, 0, 0});
        m_sessionSum = 0;
        m_sessionCount = 0;
    }
    m_previous = seconds;
    m_sessionSum += row.mark;
    ++m_sessionCount;
    ++m_summary.answers;
    m_summary.markSum += row.mark;
    auto world = std::find_if(m_summary.worlds.begin(), m_summary.worlds.end(), [&row](const WorldFigures& w) {
        return w.a4Tenths == row.a4Tenths && w.temperament == row.temperament;
    });
    if (world == m_summary.worlds.end())
        world = m_summary.worlds.insert(world, {row.a4Tenths, row.temperament, 0, 0});
    world->meanMark = (world->meanMark * world->answers + row.mark) / (world->answers + 1);
    ++world->answers;
    m_summary.sessionFigures.back().answers = m_sessionCount;
    m_summary.sessionFigures.back().meanMark = m_sessionSum / m_sessionCount;
    if (m_keptPoints > 0) {
        if (m_points.size() == m_keptPoints) {
            m_points.pop_front();
            ++m_summary.firstPoint;
        }
        m_points.push_back({row.mark, m_sessionSum / m_sessionCount, m_summary.sessions - 1});
    } else {
        m_summary.firstPoint = m_summary.answers;
    }

    auto found = m_slotOf.constFind(row.interval);
    qsizetype slot = 0;
    if (found == m_slotOf.constEnd()) {
        m_sums.emplace_back(row.interval, Sums{});
        slot = static_cast<qsizetype>(m_sums.size() - 1);
        m_slotOf.insert(row.interval, slot);
    } else {
        slot = found.value();
    }
    Sums& s = m_sums[static_cast<std::size_t>(slot)].second;
    ++s.answers;
    s.deviation += row.deviationCents;
    s.absolute += std::fabs(row.deviationCents);
    s.marks += row.mark;
}

ProgressSummary SummaryBuilder::finish()
{
    ProgressSummary summary = std::move(m_summary);
    summary.points.assign(m_points.begin(), m_points.end());
    for (const auto& [name, s] : m_sums) {
        if (s.answers == 0)
            continue;
        summary.intervals.push_back(
            {name, s.answers, s.deviation / s.answers, s.absolute / s.answers, s.marks / s.answers});
    }
    return summary;
}

std::optional<std::size_t> OpeningWorld(const WorldsProgress& progress, const World& current)
{
    for (std::size_t i = 0; i < progress.worlds.size(); ++i) {
        if (progress.worlds[i].world == current)
            return i;
    }
    return progress.latest;
}

QString WorldChoiceText(const WorldProgress& world, const QLocale& locale)
{
    const auto answers = static_cast<qlonglong>(world.summary.answers);
    return WorldText(world.world.a4Tenths, world.world.temperament, locale) + QStringLiteral(" (")
           + locale.toString(answers) + (answers == 1 ? QStringLiteral(" réponse)") : QStringLiteral(" réponses)"));
}

WorldSummaryBuilder::WorldSummaryBuilder(std::size_t keptPoints) : m_keptPoints(keptPoints) { }

void WorldSummaryBuilder::add(const AnswerRow& row)
{
    const World world = WorldOf(row);
    // A record holds a few worlds: a look along the list costs less than hashing each row.
    auto found
        = std::find_if(m_builders.begin(), m_builders.end(), [&world](const auto& b) { return b.first == world; });
    if (found == m_builders.end()) {
        if (m_builders.size() == kMostWorlds) {
            ++m_uncharted;
            return;
        }
        m_builders.emplace_back(world, SummaryBuilder(m_keptPoints));
        found = m_builders.end() - 1;
    }
    found->second.add(row);
    m_latest = static_cast<std::size_t>(found - m_builders.begin());
}

WorldsProgress WorldSummaryBuilder::finish()
{
    WorldsProgress progress;
    for (auto& [world, builder] : m_builders)
        progress.worlds.push_back({world, builder.finish()});
    progress.latest = m_latest;
    progress.uncharted = m_uncharted;
    return progress;
}

} // namespace exercise
