// A score to sing from: its parts and their notes, read from a Standard MIDI File or a MusicXML file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace exercise {

/// One note of a part. Time is counted in quarter notes from the start of the score.
struct ScoreNote {
    int key = 60; ///< MIDI key, 60 = middle C
    double startBeats = 0;
    double lengthBeats = 1;

    double endBeats() const { return startBeats + lengthBeats; }
    bool operator==(const ScoreNote&) const = default;
};

/// One part (a voice, an instrument): its notes in order of their start.
struct ScorePart {
    QString name;
    std::vector<ScoreNote> notes;
    int program = 1; ///< the General MIDI instrument 1..128 it asks for, the piano when none

    int lowestKey() const;
    int highestKey() const;
    /// The line a voice sings: where notes start together the highest is kept, and a note is cut
    /// where the next one starts.
    std::vector<ScoreNote> line() const;
};

/// A key signature: sharps (positive) or flats (negative), and the mode.
struct KeySignature {
    int fifths = 0; ///< -7..7
    bool minor = false;

    /// The tonic's pitch class, 0 = C.
    int tonicPitchClass() const;
    bool operator==(const KeySignature&) const = default;
};

struct Score {
    QString title;
    std::vector<ScorePart> parts;
    /// The file's own key signature, when it gives one.
    std::optional<KeySignature> key;
    double tempoBpm = 100; ///< quarter notes a minute, the file's first tempo

    /// The key signature, or the key whose scale holds most of the notes (weighted by length),
    /// the tonic of the final bass note breaking ties.
    KeySignature keyOrInferred() const;
};

/// A score read, or the French sentence that says what is wrong with the file.
struct ScoreRead {
    std::optional<Score> score;
    QString error;
};

/// The largest score file read: real scores of a few parts stay far under it.
inline constexpr qsizetype kLargestScoreBytes = 8 * 1024 * 1024;
/// The most notes a score may hold, all parts together.
inline constexpr std::size_t kMostScoreNotes = 50'000;
inline constexpr std::size_t kMostScoreParts = 64;

/// A Standard MIDI File of format 0 or 1: each track (format 1) or each channel (format 0) with
/// notes is a part; channel 10, the drums, is left out.
ScoreRead ParseMidiScore(const QByteArray& bytes, const QString& fileName);
/// An uncompressed MusicXML "score-partwise" document.
ScoreRead ParseMusicXml(const QByteArray& bytes, const QString& fileName);
/// A compressed MusicXML file (.mxl): a zip container whose META-INF/container.xml names the score.
ScoreRead ParseMxl(const QByteArray& bytes, const QString& fileName);
/// Whichever of the three the bytes are (told by their first bytes, not the name).
ScoreRead ParseScore(const QByteArray& bytes, const QString& fileName);
/// Reads the file at `path` (a regular file, at most kLargestScoreBytes).
ScoreRead ReadScoreFile(const QString& path);

/// "do", "do♯", "si♭": a pitch class's French name, spelled with flats when `flats`.
QString PitchClassName(int pitchClass, bool flats = false);
/// "do 3", "la 3": a key's name with its octave as French musicians number them (69 = la 3).
QString KeyName(int key, bool flats = false);

} // namespace exercise
