// The answer record: one CSV row per validated answer, its reading back and what the progress
// window draws from it (sessions, running averages, figures per interval).
#pragma once

#include "exercise/PitchStandard.h"
#include "exercise/Tuning.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace exercise {

/// The French name of each interval, by semitones, as on its question button.
inline constexpr std::array<const char*, 13> kIntervalNames = {
    "Unisson",          "seconde mineure",  "seconde Majeure", "tierce mineure", "tierce Majeure",
    "quarte juste",     "quarte augmentée", "quinte juste",    "sixte mineure",  "sixte Majeure",
    "septième mineure", "septième Majeure", "octave juste",
};
/// The name the record gives the search for the A at 440 Hz.
inline constexpr const char* kA440Name = "LA 440";

/// The name of the interval a question asked: the A-440 search for kind 15, otherwise the
/// interval of `intervalIndex` semitones (for a random question, the one drawn).
QString IntervalName(std::int32_t kind, std::int32_t intervalIndex);

/// Which exercise gave an answer.
enum class AnswerExercise {
    Listening, ///< "ecoute": the main exercise, the upper note moved with buttons
    Singing, ///< "chant": the note sung or played by the user
    Partition, ///< "partition": a note of a phrase sung from a score
};

/// One validated answer.
struct AnswerRow {
    QDateTime time; ///< local time of the validation, with its offset from UTC
    std::int32_t kind = 0; ///< the question kind 1..15 as the button passed it
    QString interval; ///< IntervalName of the question
    double referenceHz = 0; ///< the reference note
    double targetHz = 0; ///< the exact upper note
    double answerHz = 0; ///< the upper note as the user left it
    double deviationCents = 0; ///< signed, positive when the answer is sharp
    double mark = 0; ///< out of 20
    std::int32_t program = 1; ///< the instrument 1..128
    bool simultaneous = false; ///< mode "simultanees" (true) or "successives"
    bool harmonic = false; ///< tuning "harmonique" (true) or "tempere"
    std::int32_t a4Tenths = kDefaultA4Tenths; ///< the pitch standard in tenths of a hertz; 440 Hz in older records
    QString temperament = QString::fromLatin1(kEqualTemperamentKey); ///< Tuning::recordName(); "egal" in older records
    /// Rows written before the column existed read as the main exercise's.
    AnswerExercise exercise = AnswerExercise::Listening;
};

/// The record's columns, in file order.
enum class HistoryColumn {
    Time, ///< "time": IsoLocalTime
    Kind, ///< "kind"
    Interval, ///< "interval"
    ReferenceHz, ///< "reference_hz"
    TargetHz, ///< "target_hz"
    AnswerHz, ///< "answer_hz"
    DeviationCents, ///< "deviation_cents"
    Mark, ///< "mark"
    Program, ///< "program"
    Mode, ///< "mode": "successives" or "simultanees"
    Tuning, ///< "tuning": "tempere" or "harmonique"
    A4Hz, ///< "a4_hz", added later: 440 Hz in older records
    Temperament, ///< "temperament", added later: "egal" in older records
    Exercise, ///< "exercise", added later: "ecoute" in older records
};

struct HistoryColumnSpec {
    HistoryColumn column;
    const char* name; ///< in the header
    bool required; ///< in every row; a row may lack the columns added later
};

/// The one table of the record's columns: the header names them, the writer writes them and the
/// reader reads them in this order.
inline constexpr std::array<HistoryColumnSpec, 14> kHistoryColumns = {{
    {HistoryColumn::Time, "time", true},
    {HistoryColumn::Kind, "kind", true},
    {HistoryColumn::Interval, "interval", true},
    {HistoryColumn::ReferenceHz, "reference_hz", true},
    {HistoryColumn::TargetHz, "target_hz", true},
    {HistoryColumn::AnswerHz, "answer_hz", true},
    {HistoryColumn::DeviationCents, "deviation_cents", true},
    {HistoryColumn::Mark, "mark", true},
    {HistoryColumn::Program, "program", true},
    {HistoryColumn::Mode, "mode", true},
    {HistoryColumn::Tuning, "tuning", true},
    {HistoryColumn::A4Hz, "a4_hz", false},
    {HistoryColumn::Temperament, "temperament", false},
    {HistoryColumn::Exercise, "exercise", false},
}};

namespace detail {

constexpr std::size_t nameLength(const char* name)
{
    std::size_t n = 0;
    while (name[n] != '\0')
        ++n;
    return n;
}

constexpr std::size_t headerLength()
{
    std::size_t n = 0;
    for (const HistoryColumnSpec& c : kHistoryColumns)
        n += nameLength(c.name) + 1; // its comma, or the final NUL
    return n;
}

constexpr std::array<char, headerLength()> header()
{
    std::array<char, headerLength()> text{};
    std::size_t at = 0;
    for (const HistoryColumnSpec& c : kHistoryColumns) {
        if (at > 0)
            text[at++] = ',';
        for (std::size_t i = 0; c.name[i] != '\0'; ++i)
            text[at++] = c.name[i];
    }
    text[at] = '\0';
    return text;
}

inline constexpr std::array<char, headerLength()> kHeaderText = header();

} // namespace detail

/// The first line of the file: the columns' names, from kHistoryColumns.
inline constexpr const char* kHistoryHeader = detail::kHeaderText.data();

/// "2026-12-16T14:03:27+01:00": ISO 8601 to the second with the offset from UTC, "+00:00" for UTC.
QString IsoLocalTime(const QDateTime& when);

/// One row in UTF-8 without its line end: frequencies with 4 decimals, cents and mark with 2,
/// always a point; a deviation that rounds to zero is written "0.00", never "-0.00".
QByteArray HistoryLine(const AnswerRow& row);

/// Where the answers go. The exercise hands each validated answer to it and never waits on
/// its outcome.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    virtual void append(const AnswerRow& row) = 0;
    /// Why the last append failed, empty when it succeeded or none was made.
    virtual QString error() const { return {}; }
};

/// The rows of a history file and how many lines could not be read.
struct HistoryData {
    std::vector<AnswerRow> rows;
    int unreadable = 0; ///< lines that are not a well-formed row (the header and blank lines excepted)
    int impossible = 0; ///< well-formed rows dated before 2000 or more than a day after the reading
};

/// A row dated before this year cannot be true: the program did not exist.
inline constexpr int kEarliestRecordYear = 2000;
/// Whether a row's time can be true when the record is read at `now`: from kEarliestRecordYear
/// on, and no more than a day ahead (a clock a little off, a zone crossed).
bool PlausibleTime(const QDateTime& time, const QDateTime& now);

/// Reads the bytes of a history file. Lines end with LF (a CR before it is dropped); a first line
/// that starts with "time," is the header, whichever columns it names. A line is skipped and
/// counted when it has fewer than the eleven first columns or when any field is out of its range
/// or format. The columns added later (a4_hz, temperament, exercise) take their old meaning
/// (440 Hz, equal temperament, the main exercise's listening) when a row lacks them; columns
/// after the known ones are skipped, so that records of later versions still read. A row whose
/// time cannot be true at `now` (PlausibleTime) is skipped and counted apart; an invalid `now`
/// is the current time.
HistoryData ParseHistory(const QByteArray& bytes, const QDateTime& now = {});

/// The same reading, fed piece by piece, each row handed on as soon as its line is whole: memory
/// stays the same whatever the file's size. A line longer than kLongestLineBytes is no row; it is
/// counted unreadable without being kept.
class HistoryParser {
public:
    static constexpr qsizetype kLongestLineBytes = 64 * 1024;

    /// `now`: when the record is read (PlausibleTime); invalid: the current time.
    explicit HistoryParser(std::function<void(AnswerRow&&)> onRow, const QDateTime& now = {});
    void feed(QByteArrayView bytes);
    /// The last line, when the file does not end with a line end.
    void finish();
    int unreadable() const { return m_unreadable; }
    int impossible() const { return m_impossible; }

private:
    void line(QByteArrayView line);

    std::function<void(AnswerRow&&)> m_onRow;
    QByteArray m_partial; ///< the start of a line not yet ended
    bool m_overlong = false;
    bool m_first = true;
    int m_unreadable = 0;
    int m_impossible = 0;
    qint64 m_latestSeconds = 0; ///< the latest time a row can be true at, since the epoch
    QHash<QByteArray, QString> m_names; ///< the same few names come back on every row
};

/// Answers closer together than this belong to one session.
inline constexpr qint64 kSessionGapSeconds = 30 * 60;

/// One answer as the progress chart places it.
struct MarkPoint {
    double mark = 0;
    double runningAverage = 0; ///< the average of the marks of its session so far
    int session = 0; ///< 0-based, in the order of the rows
};

struct IntervalFigures {
    QString interval;
    int answers = 0;
    double meanDeviation = 0; ///< cents, positive: sharp on average
    double meanAbsoluteDeviation = 0; ///< cents
    double meanMark = 0;
};

struct SessionFigures {
    QDateTime start; ///< the time of its first answer
    int answers = 0;
    double meanMark = 0;
};

/// The answers given in one world: a pitch standard with a temperament.
struct WorldFigures {
    std::int32_t a4Tenths = kDefaultA4Tenths;
    QString temperament;
    int answers = 0;
    double meanMark = 0;
};

struct ProgressSummary {
    qsizetype answers = 0; ///< rows summarized
    double markSum = 0; ///< of all their marks
    /// One a row, in file order, the latest ones only when the summary keeps fewer (SummaryBuilder).
    std::vector<MarkPoint> points;
    qsizetype firstPoint = 0; ///< the row of points.front(), 0-based
    int sessions = 0;
    std::vector<SessionFigures> sessionFigures; ///< one a session, in order
    /// Known intervals from the unison to the octave, then "LA 440", then any other name
    /// met in the file, in the order met; only intervals with answers.
    std::vector<IntervalFigures> intervals;
    /// Each world (pitch standard and temperament) met in the rows, in the order met.
    std::vector<WorldFigures> worlds;
};

/// A world as the record names it: a pitch standard with a temperament's record name.
struct World {
    std::int32_t a4Tenths = kDefaultA4Tenths;
    QString temperament = QString::fromLatin1(kEqualTemperamentKey);
    friend bool operator==(const World&, const World&) = default;
};

/// The world an answer was given in.
inline World WorldOf(const AnswerRow& row) { return {row.a4Tenths, row.temperament}; }

/// The figures of the answers given in one world, as the progress window draws them.
struct WorldProgress {
    World world;
    ProgressSummary summary; ///< Summarize() of that world's rows alone (its own sessions too)
};

/// Each world's own progress, in the order the worlds are met.
struct WorldsProgress {
    std::vector<WorldProgress> worlds;
    /// The index in `worlds` of the world of the latest row; none without rows.
    std::optional<std::size_t> latest;
    /// Rows of worlds met after the kMostWorlds first ones: counted in the whole record's
    /// summary, charted in no world of their own.
    qsizetype uncharted = 0;
};

/// The world the progress window opens on: `current` (the one chosen in the settings) when the
/// record holds answers in it, else the world of the latest answer; none without answers.
std::optional<std::size_t> OpeningWorld(const WorldsProgress& progress, const World& current);

/// An entry of the progress window's list of worlds: "LA 415 Hz, Werckmeister III (12 réponses)".
QString WorldChoiceText(const WorldProgress& world, const QLocale& locale);

/// Sessions: a new one starts at the first row and wherever a row comes kSessionGapSeconds or
/// more after the one before it (or before it: a clock set back also starts one).
ProgressSummary Summarize(const std::vector<AnswerRow>& rows);

/// Summarize, one row at a time, keeping the points of the latest `keptPoints` rows only: what
/// the progress window draws from a record of any size.
class SummaryBuilder {
public:
    explicit SummaryBuilder(std::size_t keptPoints = std::numeric_limits<std::size_t>::max());
    void add(const AnswerRow& row);
    ProgressSummary finish();

private:
    struct Sums {
        int answers = 0;
        double deviation = 0;
        double absolute = 0;
        double marks = 0;
    };

    std::size_t m_keptPoints;
    ProgressSummary m_summary;
    std::deque<MarkPoint> m_points;
    QHash<QString, qsizetype> m_slotOf;
    std::vector<std::pair<QString, Sums>> m_sums;
    double m_sessionSum = 0;
    int m_sessionCount = 0;
    qint64 m_previous = 0;
};

/// SummaryBuilder for each world apart, one row at a time, each keeping the points of its own
/// latest `keptPoints` rows. At most kMostWorlds worlds are kept, so that memory stays bounded
/// whatever the record holds.
class WorldSummaryBuilder {
public:
    static constexpr std::size_t kMostWorlds = 100;

    explicit WorldSummaryBuilder(std::size_t keptPoints = std::numeric_limits<std::size_t>::max());
    void add(const AnswerRow& row);
    WorldsProgress finish();

private:
    std::size_t m_keptPoints;
    std::vector<std::pair<World, SummaryBuilder>> m_builders;
    std::optional<std::size_t> m_latest;
    qsizetype m_uncharted = 0;
};

} // namespace exercise
