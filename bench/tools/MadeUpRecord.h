// A made-up answer record for the benches: sessions of 20 to 60 answers some hours apart, every
// kind, both modes and tunings, each interval with its own tendency and errors narrowing over time.
#pragma once

#include <QByteArray>
#include <QDateTime>

namespace bench {

struct MadeUpRecordShape {
    double lowestReferenceHz = 220.0; ///< references rise from here by whole semitones
    int referenceSemitones = 12; ///< how many semitones of reference notes, from the lowest
    bool otherPrograms = false; ///< one session in six on another instrument
};

/// `rows` answer rows under the record's header, the same for the same arguments. `last`, when
/// given, receives the time of the last row.
QByteArray madeUpRecord(int rows, const MadeUpRecordShape& shape, QDateTime* last = nullptr);

} // namespace bench
