// What a sound server played, recorded from its output, checked against the program's message log:
// which notes sounded, at what pitch, with what level and whether they broke up.
#pragma once

#include "sound/midi/ShortMessage.h"

#include <optional>
#include <string>
#include <vector>

namespace live {

/// A 16-bit PCM WAV, or raw 16-bit stereo frames behind a WAV header whose sizes were never filled
/// in (a recorder stopped by a signal): the data runs to the end of the file.
struct Recording {
    int rateHz = 0;
    std::vector<float> mono;  ///< (left + right) / 2, 1.0 = full scale
    std::vector<float> peak;  ///< per frame, the larger magnitude of the two channels
    double ms(std::size_t frames) const { return static_cast<double>(frames) * 1000.0 / rateHz; }
};
std::optional<Recording> readWav(const std::string& path);
/// Raw interleaved s16le stereo frames, as `parec --raw` or a JACK capture client writes them.
Recording fromStereoS16(const std::vector<char>& bytes, int rateHz);

/// One line of a --midi-log file: milliseconds since the program's start and the message's bytes.
struct LoggedMessage {
    long long ms = 0;
    std::vector<int> bytes;
};
std::vector<LoggedMessage> readMessageLog(const std::string& path);

/// A note as the log asked for it: its key, the pitch bend of its channel when it started, and
/// when it started and stopped (a note-off of its key, an all-notes-off or another note on its
/// channel; the end of the log otherwise).
struct AskedNote {
    int channel = 0;  ///< 0-based
    int key = 0;
    int bend = sound::kBendCentre;
    long long onMs = 0;
    long long offMs = 0;
    /// The frequency the key and bend ask for, with the default bend range of +/-2 semitones.
    double hz() const;
};
std::vector<AskedNote> askedNotes(const std::vector<LoggedMessage>& log);

/// Where the recording's first frame lies on the log's clock, when the first note of the log
/// started out of silence: its first sound is placed `latencyMs` after its message.
std::optional<double> alignOnFirstNote(const Recording& recording, const std::vector<AskedNote>& notes,
                                       double latencyMs = 0.0);

/// Milliseconds from the note's message to the first sound above -60 dBFS in the recording, when
/// the 200 ms before it were that quiet (a note out of silence), else nothing.
std::optional<double> latencyFromSilence(const Recording& recording, double recordingStartInLogMs,
                                         const AskedNote& note);

/// What one sustained note sounded like between `fromMs` and `toMs` after its message.
struct NoteReading {
    bool inRecording = false;
    double medianLevel = 0;   ///< median of the 1 ms frames' peaks
    double peakLevel = 0;     ///< largest sample magnitude
    int dropouts = 0;         ///< 1 ms frames below 20 % of medianLevel
    std::vector<double> dropoutsAtMs;  ///< where, after the message
    bool pitchMeasured = false;
    double measuredHz = 0;
    double centsOff = 0;      ///< measured against asked
};
NoteReading readNote(const Recording& recording, double recordingStartInLogMs, const AskedNote& note,
                     double fromMs = 100.0, double toMs = 700.0);

} // namespace live
