// How a session of the exercise ends: the quit button, a window closed by the window system or a
// signal, and the end of the desktop session; what each saves, shows, reports and sends.
#include "Harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace exercise;
using namespace exercise::testing;

namespace {

enum class Step { Quit, Close, SessionEnd, AnotherQuestion };

struct Expected {
    Step step;
    EndAction action; ///< what the window is told to do (ignored for AnotherQuestion)
};

struct Outcome {
    int linesWritten; ///< results lines in the log afterwards, header not counted
    int boxes; ///< error boxes shown
    int reported; ///< failures reported to the diagnostics
    int quitStepsSent; ///< times both bends were centred and both channels silenced
};

struct EndCase {
    const char* what;
    bool counted; ///< a question was counted before the first step
    bool logBroken; ///< every save fails
    std::vector<Expected> steps;
    Outcome outcome;
};

constexpr EndAction kClose = EndAction::Close;
constexpr EndAction kStay = EndAction::StayOpen;
constexpr Step kQuit = Step::Quit;
constexpr Step kClosed = Step::Close;
constexpr Step kSessionEnd = Step::SessionEnd;
constexpr Step kMore = Step::AnotherQuestion;

// A close from the window system never keeps the user in: a failed save shows its box and the
// program ends all the same. At the end of the desktop session a failed save is reported without
// a box, and the close that follows tries again, with the box; a score changed since that save ("more": another
// question counted) is saved again.
const EndCase kEndCases[] = {
    {"quit button, nothing counted", false, false, {{kQuit, kClose}}, {0, 0, 0, 1}},
    {"quit button, counted", true, false, {{kQuit, kClose}}, {1, 0, 0, 1}},
    {"quit button, save fails", true, true, {{kQuit, kStay}}, {0, 1, 0, 0}},
    {"quit button, then its close", true, false, {{kQuit, kClose}, {kClosed, kClose}}, {1, 0, 0, 1}},
    {"closed, nothing counted", false, false, {{kClosed, kClose}}, {0, 0, 0, 1}},
    {"closed, counted", true, false, {{kClosed, kClose}}, {1, 0, 0, 1}},
    {"closed, save fails: its box, then the end all the same",
     true,
     true,
     {{kClosed, kClose}, {kClosed, kClose}},
     {0, 1, 0, 1}},
    {"session end, nothing counted", false, false, {{kSessionEnd, kStay}, {kClosed, kClose}}, {0, 0, 0, 1}},
    {"session end, then closed", true, false, {{kSessionEnd, kStay}, {kClosed, kClose}}, {1, 0, 0, 1}},
    {"session end, more, closed", true, false, {{kSessionEnd, kStay}, {kMore, kStay}, {kClosed, kClose}}, {2, 0, 0, 1}},
    {"session end, save fails, closed", true, true, {{kSessionEnd, kStay}, {kClosed, kClose}}, {0, 1, 1, 1}},
};

// One exercise with its own results log and a record of what went to the diagnostics.
struct Session {
    QTemporaryDir dir;
    Harness h;
    std::vector<sound::Diagnostic> reported;

    explicit Session(bool logBroken)
    {
        h.env.resultsLogPath = dir.filePath(QStringLiteral("Marvendo/Résultats.txt"));
        h.env.diagnostics = [this](const sound::Diagnostic& diagnostic) { reported.push_back(diagnostic); };
        // A regular file where the log's folder should be: every save fails.
        if (logBroken) {
            QFile blocker(dir.filePath(QStringLiteral("Marvendo")));
            EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        h.exercise.FormCreate();
        h.journal.clear();
    }

    int linesWritten() const
    {
        QFile log(h.env.resultsLogPath);
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(log.readAll().count("\r\n")) - 1;
    }
};

TEST(SessionEnd, EachEndSavesOnceShowsOrReportsFailuresAndTellsTheWindow)
{
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.what);
        Session s(c.logBroken);
        ASSERT_TRUE(s.dir.isValid());
        Harness& h = s.h;
        if (c.counted)
            h.state.QuestionCount = 1;
        for (const Expected& step : c.steps) {
            switch (step.step) {
            case Step::Quit: EXPECT_EQ(h.exercise.endSession(EndReason::QuitButton), step.action); break;
            case Step::Close: EXPECT_EQ(h.exercise.endSession(EndReason::WindowClosed), step.action); break;
            case Step::SessionEnd: EXPECT_EQ(h.exercise.endSession(EndReason::SessionEnding), step.action); break;
            case Step::AnotherQuestion: ++h.state.QuestionCount; break;
            }
        }
        EXPECT_EQ(s.linesWritten(), c.outcome.linesWritten);
        EXPECT_EQ(static_cast<int>(h.view.errors.size()), c.outcome.boxes);
        ASSERT_EQ(static_cast<int>(s.reported.size()), c.outcome.reported);
        if (c.outcome.reported > 0) {
            EXPECT_EQ(s.reported[0].audience, sound::Audience::Log);
            EXPECT_EQ(s.reported[0].text, h.exercise.saveErrorText(SaveResult::CannotCreate).toStdString());
        }
        Lines quitSteps;
        for (int i = 0; i < c.outcome.quitStepsSent; ++i)
            quitSteps = join({quitSteps, centreBends(), {allOff(1), allOff(2)}});
        Lines sent;
        for (const std::string& entry : h.journal.entries) {
            if (!entry.starts_with("error "))
                sent.push_back(entry);
        }
        EXPECT_EQ(sent, quitSteps);
    }
}

} // namespace
