// The answer record: one CSV row per validated answer, its reading back and what the progress
// window draws from it (sessions, running averages, figures per interval).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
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
    Singing,   ///< "chant": the note sung or played by the user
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
    /// Rows written before the column existed read as the main exercise's.
    AnswerExercise exercise = AnswerExercise::Listening;
};

/// The first line of the file, the column names.
inline constexpr const char* kHistoryHeader
    = "time,kind,interval,reference_hz,target_hz,answer_hz,deviation_cents,mark,program,mode,tuning,exercise";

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
};

/// Reads the bytes of a history file. Lines end with LF (a CR before it is dropped); a first
/// line starting "time,kind," is a header (of this version or an earlier one). A line is
/// skipped and counted when it has neither eleven columns (written before the exercise column:
/// the main exercise's) nor twelve, or when any field is out of its range or format.
HistoryData ParseHistory(const QByteArray& bytes);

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

struct ProgressSummary {
    std::vector<MarkPoint> points; ///< one a row, in file order
    int sessions = 0;
    std::vector<SessionFigures> sessionFigures; ///< one a session, in order
    /// Known intervals from the unison to the octave, then "LA 440", then any other name
    /// met in the file, in the order met; only intervals with answers.
    std::vector<IntervalFigures> intervals;
};

/// Sessions: a new one starts at the first row and wherever a row comes kSessionGapSeconds or
/// more after the one before it (or before it: a clock set back also starts one).
ProgressSummary Summarize(const std::vector<AnswerRow>& rows);

} // namespace exercise
