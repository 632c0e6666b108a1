// What the exercise logic may do to the main window: the only way it reaches the controls.
#pragma once

#include <QString>

namespace exercise {

/// Labels whose text the logic writes.
enum class Text { Label1, Label3, Label7, Label8, Label9 };

/// Controls the logic shows and hides.
enum class Control {
    Label1, Label9, BitBtn6,
    Button16, Button17, Button18,
    Button21, Button22, Button23, Button24, Button25, Button26,
};

class ExerciseView {
public:
    virtual ~ExerciseView() = default;
    virtual void setText(Text label, const QString& text) = 0;
    virtual void setVisible(Control control, bool visible) = 0;
    /// Moves the arrow BitBtn6 to this top, in window pixels.
    virtual void setArrowTop(int top) = 0;
    /// Timer1: the 800 ms listening-loop timer.
    virtual void startTimer() = 0;
    virtual void stopTimer() = 0;
    /// Lets pending window events (repaints, clicks, ticks) run, then returns.
    virtual void pumpEvents() = 0;
    /// Lets the window redraw during a wait, taking no click or key meanwhile: a wait that the
    /// user's input must not re-enter (a save waiting for another program's lock).
    virtual void drawWhileWaiting() { }
    /// The standard error box: an error icon, the text, one OK button; returns when dismissed.
    virtual void showError(const QString& text) = 0;
    /// The verdict's lines about the musician's tuning (what the answer was judged against, the
    /// pure and tempered sizes, the beats), shown under the verdict; an empty text hides them.
    /// Only a tuning other than A4 = 440 Hz in equal temperament uses it.
    virtual void showTuningVerdict(const QString& text) { (void)text; }
};

} // namespace exercise
