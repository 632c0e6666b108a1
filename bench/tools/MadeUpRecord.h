// A made-up answer record for the benches: sessions of 20 to 60 answers some hours apart, every
// kind, both modes and tunings, each interval with its own tendency and errors narrowing over time.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <functional>

namespace bench {

struct MadeUpRecordShape {
    double lowestReferenceHz = 220.0; ///< references rise from here by whole semitones
    int referenceSemitones = 12; ///< how many semitones of reference notes, from the lowest
    bool otherPrograms = false; ///< one session in six on another instrument
    int answerGapSeconds[2] = {15, 90}; ///< between the answers of a session
    int sessionGapSeconds[2] = {4 * 3600, 48 * 3600}; ///< between sessions
    QDate firstDay = QDate(2024, 1, 8);
};

/// `rows` answer rows under the record's header, the same for the same arguments. `last`, when
/// given, receives the time of the last row.
QByteArray madeUpRecord(int rows, const MadeUpRecordShape& shape, QDateTime* last = nullptr);

/// The same record handed out a piece at a time (the header first, then about a megabyte of
/// rows each), for records too large to hold: stops once `piece` returns false or `rows` are out.
void madeUpRecord(long long rows, const MadeUpRecordShape& shape, const std::function<bool(const QByteArray&)>& piece,
                  QDateTime* last = nullptr);

} // namespace bench
