// Singing a part of a score ("Sonavire — Partition"): the score and the choices, the first note or the
// accompaniment, the take judged note by note and recorded.
#pragma once

#include "exercise/Env.h"
#include "exercise/Phrase.h"
#include "exercise/Score.h"
#include "exercise/ScoreTargets.h"
#include "exercise/Sing.h"
#include "listen/PhraseNotes.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

class TMidi;

namespace exercise {

struct PartitionSettings {
    std::size_t part = 0; ///< the part to sing
    TargetMode mode = TargetMode::Just;
    Tuning tuning; ///< the pitch standard and temperament of "Accord"
    /// "accompagné": a count-in, then the other parts played at the tempo while the voice sings;
    /// else "a cappella": the first note given, then silence, the voice free in time.
    bool accompanied = false;
    double tempoBpm = 100; ///< quarter notes a minute; the file's own when it is opened
    int octaveShift = 0; ///< the voice's octave against the part as written
    bool octaveCounts
        = false; ///< as in the singing window: by default a note an octave off is judged by its pitch class
    int program = 53; ///< the voice's instrument for the first note ("Choir Aahs")
};

/// One note-on or note-off of the accompaniment, at its time from the start.
struct AccompanimentEvent {
    int atMs = 0;
    int channel = 1; ///< 1-based
    double hz = 0; ///< the note's frequency (a click of the count-in: 0)
    bool on = true;
};

/// The logic of the window; it only maps controls to these calls.
class PartitionExercise {
public:
    PartitionExercise(TMidi& midi, const Env& env);

    /// Reads a score file; the French reason when it cannot. The part to sing is the first, the
    /// tempo the file's.
    QString open(const QString& path);
    void setScore(Score score, QString fileName);
    const std::optional<Score>& score() const { return m_score; }
    const QString& fileName() const { return m_fileName; }
    PartitionSettings& settings() { return m_settings; }
    const PartitionSettings& settings() const { return m_settings; }
    /// "Soprano — do 3 à sol 4 (24 notes)".
    QString partText(std::size_t part) const;
    /// "Clé : fa majeur (armure)", "Clé : la mineur (déduite des notes)".
    QString keyText() const;

    /// The sung part's targets under the current settings.
    std::vector<NoteTarget> targets() const;
    TargetOptions targetOptions() const;

    /// A cappella: the first note's target sounds for durationMs on the voice's instrument
    /// (blocking), then silence.
    void giveFirstNote(int durationMs = 1500);
    /// Accompanied: a bar's count-in on the first note's pitch class, then every other part (up
    /// to three, on channels 2 to 4, each note at its target) at the tempo; times in ms from the
    /// start of the count-in. The sung part starts at countInMs().
    std::vector<AccompanimentEvent> accompaniment() const;
    int countInMs() const;
    /// The length of the part at the tempo, in ms, from its first note.
    int partMs() const;
    /// The instruments: the voice's on channel 1, each accompanying part's own on its channel.
    void prepareSound();
    void play(const AccompanimentEvent& event);
    /// Every accompaniment note silenced, the bends centred.
    void silence();

    /// The take: cut into notes, matched to the part, judged; every note heard is one row of the
    /// answer record.
    PhraseVerdict judgeTake(std::span<const float> take, double sampleRateHz);
    const std::vector<HeardNote>& heard() const { return m_heard; }
    const std::vector<NoteTarget>& judgedTargets() const { return m_judgedTargets; }
    const std::optional<PhraseVerdict>& lastVerdict() const { return m_verdict; }

    /// The last take judged, kept as it was heard (until another is judged or a score opened).
    const std::vector<float>& take() const { return m_take; }
    double takeRateHz() const { return m_takeRateHz; }
    /// The last take through the output's own sound, as it was sung; a cappella after the first
    /// note as it was given. Returns while the voice sounds: a phrase is long.
    VoiceReplay replayVoice();
    /// The voice replayed is silenced (a take starts, the window closes).
    void stopVoice();

private:
    TMidi& m_midi;
    const Env& m_env;
    std::optional<Score> m_score;
    QString m_fileName;
    PartitionSettings m_settings;
    std::vector<HeardNote> m_heard;
    std::vector<NoteTarget> m_judgedTargets;
    std::optional<PhraseVerdict> m_verdict;
    std::vector<float> m_take;
    double m_takeRateHz = 48000.0;
    bool m_takeAccompanied = false; ///< the take was sung with the accompaniment, not after the first note
};

/// The notes of a take sung from `targets`: listen::FindPhraseNotes, then, where a note of the
/// part is missed beside a note heard that was matched, that note heard is cut again more finely
/// (a step of a semitone sung narrow, legato, reads as one note to the pitch alone); the finer cut
/// is kept when it finds a missed note and adds none too many. Then pieces heard in a row between
/// the notes heard for a note's neighbours, each near that note (a wide vibrato sung legato is cut
/// into pieces), are read again as one note at its centre, kept when fewer notes are then missed or
/// too many and none more missed.
std::vector<HeardNote> HearPhrase(std::span<const float> take, double sampleRateHz,
                                  const std::vector<NoteTarget>& targets, bool octaveCounts);

/// What the window says once a take is judged: nothing heard, a microphone that seems to hear
/// the accompaniment (accompanied, more notes heard that belong to no note of the part than half
/// the part's notes), or the phrase heard.
QString TakeStatusText(const PhraseVerdict& verdict, std::size_t notesHeard, bool accompanied);

/// The phrases installed with the program (share/sonavire/partitions beside the program as
/// installed or built, else the data folder it was configured for), by file name.
std::vector<QString> InstalledPhrases(const QString& dataDir);

} // namespace exercise
