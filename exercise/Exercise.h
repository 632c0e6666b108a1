// The tuning exercise: reset, marks, question start, listening loop, validation, replays, log.
#pragma once

#include "exercise/Env.h"
#include "exercise/ExerciseState.h"
#include "exercise/ExerciseView.h"
#include "exercise/Marks.h"
#include "exercise/Random.h"
#include "exercise/ResultsLog.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

class TMidi;

namespace exercise {

/// What ends a session of the exercise.
enum class EndReason {
    QuitButton, ///< the quit cross: a failed save shows its box and the program goes on
    WindowClosed, ///< the window system or a termination signal closes the main window
    SessionEnding, ///< the desktop session ends (logout): the line is saved at once, without a box
};

/// What the window does once the exercise has decided.
enum class EndAction { Close, StayOpen };

/// The routines of the main window's unit, acting on the one ExerciseState. The window's
/// handlers are a line or two each that call these.
class Exercise {
public:
    Exercise(ExerciseState& state, ExerciseView& view, TMidi& midi, const Env& env);

    /// Default settings, score reset and an empty verdict label (the window sets its own size).
    void FormCreate();
    void init();
    void permute(std::int32_t count);

    void note();
    void affiche();

    /// kind 1..13: the intervals, 14: a random interval, 15: the A-440 search.
    void StartQuestion(std::int32_t kind);

    void Timer1Timer();
    void Button21Click();  ///< "---"
    void Button22Click();  ///< "--"
    void Button23Click();  ///< "-"
    void Button24Click();  ///< "+"
    void Button25Click();  ///< "++"
    void Button26Click();  ///< "+++"

    void Button16Click();  ///< "Validation-Abandon"
    void ValidateAnswer();
    void Button17Click();  ///< "Solution proposée"
    void Button18Click();  ///< "Solution exacte"

    /// The settings menu. Changing the register, the playing mode or resetting the score first
    /// saves when a question was counted; a failed save leaves everything as it was.
    void SetAmbitus(std::int32_t octaves);
    void SetSimultaneous(bool simultaneous);
    void ResetScore();
    /// Notes of the tempered system or outside it; either way the intervals are tempered again.
    void SetTemperedBase(bool tempered);
    void SetHarmonicIntervals();
    /// The musician's pitch standard and temperament, from the next question on.
    void SetTuning(const Tuning& tuning);
    /// Adjustment steps of 10, 2 and 0.5 cents (true) or 25, 5 and 1 Hz (false).
    void SetFineSteps(bool fine);
    /// From the next question on, an interval that is a note of this chord is asked inside it.
    void SetChord(std::optional<ChordKind> chord);
    /// From the next question on, the tuner's exercise: intervals beating `perSecond` times a
    /// second (0: off), wider or narrower than pure.
    void SetBeats(double perSecond, bool wide);
    /// The instrument list's entry (0-based) on both channels. Returns false when the list's
    /// text names no entry (index -1): nothing is sent.
    bool ChooseInstrument(int listIndex);

    /// The quit cross's steps before the window closes: save when a question was counted,
    /// centre both bends and silence both channels. Returns false, having sent nothing, when
    /// the save failed: the program goes on. Without `save` no line is written (the line of
    /// this very score was written already, at the end of the session).
    bool Quit(bool save = true);

    /// Decides how the session ends and takes its steps. The quit button saves when a question
    /// was counted; a window closed otherwise does the same, except that the line of a score
    /// written at the end of the desktop session is not written twice, and a window whose
    /// session has ended already just closes. A failed save shows its box and keeps the window
    /// open. At the end of the desktop session nobody may be there to answer a box: the line is
    /// saved when a question was counted, a failure is only reported to the diagnostics (the
    /// close that usually follows tries again, with the box), and the window stays as it is.
    EndAction endSession(EndReason reason);

    /// Appends the summary line to the results log. Returns false after showing the error box.
    bool Sauveresul();
    /// The same save without any box: what went wrong, if anything.
    SaveResult writeResultsLine();
    /// The text of the error box for a failed save, full stop included.
    QString saveErrorText(SaveResult result) const;
    /// Saves when a question was counted. Returns whether the caller may go on with its action.
    bool saveIfCounted();

    /// Ends the notes the listening loop has sounding, with the very messages its next tick
    /// would end them with; the loop goes on at that tick as usual. Nothing when no question is open.
    void endLoopNotes();

    /// Replaces the MIDI output without touching the exercise: silences and closes the output in
    /// use, calls `replace`, opens the new one and gives both channels the chosen instrument; a
    /// question that is open goes on at the next tick. Returns whether the new output opened.
    bool changeOutput(const std::function<void()>& replace);

    ExerciseState& state() { return m_state; }

private:
    /// Re-seeds the generator from the UTC time of day in milliseconds.
    void reseed();
    /// One adjustment button: moves CurrentFreq by stepHz, refused below 100 Hz when lowering
    /// and above 1200 Hz when raising.
    void adjust(double stepHz);
    /// The same with the fine steps: `size` 0, 1 or 2 for 10, 2 or 0.5 cents, `up` or down.
    void step(std::size_t size, bool up);
    /// The verdict's lines about the tuning, for a world other than the default.
    QString tuningVerdict() const;
    void showTuningVerdictIfChosen();
    /// The chord's other notes on channels 3 and 4, while a chord question sounds.
    void startChordNotes();
    void stopChordNotes();
    bool chordQuestion() const { return m_state.ChordHz[0] > 0; }
    /// "Solution proposée" and "Solution exacte": the reference note (if any) with this upper note.
    void replay(double upperFreq);
    /// Hands the validated answer to the answer record, with the deviation the verdict judged
    /// (0 for an exact answer).
    void recordAnswer(double deviationCents);
    /// The quit steps; Close once they were taken.
    EndAction finishSession(bool save);
    void saveAtSessionEnd();

    /// What a results line says: it is not written twice for the same score.
    struct Score {
        std::int32_t questionCount = 0;
        double average = 0;
        double markSum = 0;
        bool operator==(const Score&) const = default;
    };
    Score scoreNow() const;

    ExerciseState& m_state;
    ExerciseView& m_view;
    TMidi& m_midi;
    const Env& m_env;
    RandomGenerator m_random;
    bool m_sessionEnded = false;
    /// The score whose line the end of the desktop session wrote.
    std::optional<Score> m_savedAtSessionEnd;
    bool m_tuningVerdictShown = false;
    /// The world the open (or last) question was asked in: a change of setting meanwhile applies
    /// to the next question, never to the verdict and the record of this one.
    Tuning m_asked;
    /// The beat rate the open (or last) question asked for; 0: none.
    double m_askedBeats = 0;
    bool m_askedWide = false;
    /// A save is under way (its wait for another program's lock lets the window draw).
    bool m_saving = false;
    /// What kept the last save from taking the log's lock.
    QString m_lockProblem;
};

} // namespace exercise
