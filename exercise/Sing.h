// The singing exercise "Chanter ou jouer": questions, the reference note, the verdict on the note heard, score,
// replays.
#pragma once

#include "exercise/Env.h"
#include "exercise/Random.h"
#include "exercise/SingQuestion.h"
#include "exercise/SingTakes.h"
#include "exercise/Tuning.h"
#include "listen/Listener.h"
#include "listen/SteadyPitch.h"

#include <QString>

#include <array>
#include <cstdint>

class TMidi;

namespace exercise {

/// The verdict on sungHz for targetHz. With octaveCounts false a note one or more octaves off
/// is judged by its pitch class; with it true the octaves count in full.
SungVerdict JudgeSung(double targetHz, double sungHz, bool octaveCounts);

/// The French word shown instead of a verdict.
QString RejectionText(listen::Rejection rejection);
/// What follows that word: why no verdict was given and what to do, from " : " on.
QString RejectionHint(const listen::SteadyPitchResult& result);
/// The reason given for a note not judged: "Silence" only when nothing heard in the try rose
/// over the silence level (loudestDbfs, the loudest moment of it); sound that did is no silence.
listen::Rejection HeardRejection(const listen::SteadyPitchResult& result, double loudestDbfs, double silenceDbfs);

/// The musician's choices for this exercise.
struct SingSettings {
    std::int32_t ambitus = 2; ///< as the main exercise's register
    bool temperedReferences = true;
    bool justTargets = false; ///< just ratios instead of tempered intervals
    bool octaveCounts = false;
    std::int32_t program = 1; ///< the reference's instrument 1..128
    /// The reference keeps sounding while the user sings (simultaneous mode); by default it is
    /// silent while the program listens (successive mode).
    bool referenceHeld = false;
};

/// What a replay of the singer's voice did.
enum class VoiceReplay {
    Played,
    NoTake, ///< no note judged yet
    NoOutput, ///< the output plays no recorded sound (a MIDI port, FluidSynth's own drivers)
};

/// What a window says when its output cannot replay the singer's voice.
inline constexpr const char* kNoVoiceOutputText = "Votre voix ne peut être rejouée que par le synthétiseur intégré, "
                                                  "sur PulseAudio ou dans un fichier WAV (choisissez-le dans « Son »).";

/// What the window shows after a note was heard (or not).
struct SingAnswer {
    bool judged = false; ///< false: rejected, text is the reason
    bool silentReference = false; ///< not judged: the reference could not sound
    QString text; ///< verdict or reason
    SungVerdict verdict;
    double sungHz = 0;
};

/// The exercise's logic; the window maps its controls to these calls.
class SingExercise {
public:
    /// Notes played on the reference channel. The 13 intervals come in a random order drawn
    /// afresh after each round.
    SingExercise(TMidi& midi, const Env& env);

    SingSettings& settings() { return m_settings; }
    /// The pitch standard and temperament the questions are drawn in from the next one on:
    /// references on the tuning's keys, targets the intervals it makes on them (just intervals
    /// above the reference when those are asked, or in the just world). By default A4 = 440 Hz
    /// in equal temperament.
    void setTuning(const Tuning& tuning) { m_tuning = tuning; }
    const Tuning& tuning() const { return m_tuning; }
    /// Draws the next question and counts it.
    const SingQuestion& nextQuestion();
    const SingQuestion& question() const { return m_question; }
    bool questionOpen() const { return m_open; }
    /// Sounds the reference for referenceMs (blocking), then silence: the user's note is
    /// listened to after it. With the reference held it goes on sounding until stopReference(),
    /// a verdict, a replay or the next question.
    void playReference(int referenceMs = 1000);
    /// "référence : mi 3": the reference note's name, in the musician's pitch standard.
    QString referenceText() const;
    /// Silences a reference held; nothing when none sounds.
    void stopReference();
    bool referenceSounding() const { return m_sounding; }
    /// The reference last played could not be heard, or the one held can no longer be (the
    /// sound server is gone): no note is judged until it is played again with the sound back.
    bool referenceSilent() const;
    /// Whether what the exercise sends can be heard now.
    bool soundAudible() const;
    static constexpr const char* kSilentReferenceText
        = "Le son ne sort pas : la référence n'a pas pu sonner, la note n'est pas jugée. "
          "Réécoutez la référence (Espace) quand le son sera revenu.";
    /// How the note is to be listened for: the reference held is notched out of what is heard.
    listen::SteadyPitchOptions listeningOptions(double sampleRateHz) const;
    /// The detector's result for the open question: the verdict (recorded in the answer
    /// record, counted in the average) or the reason none was given (the question stays open).
    SingAnswer answer(const listen::SteadyPitchResult& result);
    /// The same, knowing the loudest moment heard in the try (for HeardRejection); a judged
    /// note's take is kept among the session's takes.
    SingAnswer answer(const listen::SteadyPitchResult& result, double loudestDbfs, listen::Take take = {});
    /// The session's judged takes, the latest 20.
    const TakeStore& takes() const { return m_takes; }
    /// The reference, then the latest take through the output's own sound: as it was sung, or
    /// brought onto its target (its deviation taken away, its vibrato and timbre kept). Blocks
    /// while it sounds, as the other replays do.
    VoiceReplay replayVoice(bool onTarget);
    /// The reference then the note as sung, moved to the target's octave when octaves are free.
    void replaySung();
    /// The reference then the exact target.
    void replayTarget();

    std::int32_t questions() const { return m_questions; }
    /// "Questions: N", "Note: 17.5", "Moyenne  : 16.25" as the main window writes them.
    QString questionsText() const;
    QString markText() const;
    QString averageText() const;

private:
    void replay(double upperHz);

    TMidi& m_midi;
    const Env& m_env;
    SingSettings m_settings;
    Tuning m_tuning;
    RandomGenerator m_random;
    std::array<std::int32_t, 13> m_order{};
    std::size_t m_next = 13;
    SingQuestion m_question;
    bool m_open = false;
    double m_sungHz = 0;
    bool m_answered = false;
    bool m_sounding = false; ///< the reference held sounds now
    bool m_referenceSilent = false; ///< the output could not sound while the reference was played
    TakeStore m_takes;
    std::int32_t m_questions = 0;
    std::int32_t m_marks = 0;
    double m_lastMark = 0;
    double m_markSum = 0;
};

} // namespace exercise
