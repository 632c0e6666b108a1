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
    EndAction action;  ///< what the window is told to do (ignored for AnotherQuestion)
};

struct EndCase {
    const char* what;
    bool counted;    ///< a question was counted before the first step
    bool logBroken;  ///< every save fails
    std::vector<Expected> steps;
    int linesWritten;   ///< results lines in the log afterwards, header not counted
    int boxes;          ///< error boxes shown
    int reported;       ///< failures reported to the diagnostics
    int quitStepsSent;  ///< times both bends were centred and both channels silenced
};

constexpr EndAction kClose = EndAction::Close;
constexpr EndAction kStay = EndAction::StayOpen;

const EndCase kEndCases[] = {
    {"quit button, nothing counted", false, false, {{Step::Quit, kClose}}, 0, 0, 0, 1},
    {"quit button, a question counted", true, false, {{Step::Quit, kClose}}, 1, 0, 0, 1},
    {"quit button, the save fails", true, true, {{Step::Quit, kStay}}, 0, 1, 0, 0},
    {"quit button, then the close it makes", true, false, {{Step::Quit, kClose}, {Step::Close, kClose}}, 1, 0, 0, 1},
    {"window closed, nothing counted", false, false, {{Step::Close, kClose}}, 0, 0, 0, 1},
    {"window closed, a question counted", true, false, {{Step::Close, kClose}}, 1, 0, 0, 1},
    {"window closed, the save fails, closed again", true, true, {{Step::Close, kStay}, {Step::Close, kStay}}, 0, 2, 0, 0},
    {"session ends, nothing counted", false, false, {{Step::SessionEnd, kStay}, {Step::Close, kClose}}, 0, 0, 0, 1},
    {"session ends, then the window closes: one line", true, false,
     {{Step::SessionEnd, kStay}, {Step::Close, kClose}}, 1, 0, 0, 1},
    {"session ends, another question, then the window closes: the new score saved too", true, false,
     {{Step::SessionEnd, kStay}, {Step::AnotherQuestion, kStay}, {Step::Close, kClose}}, 2, 0, 0, 1},
    {"session ends with a failed save: reported without a box; the close tries again with the box", true, true,
     {{Step::SessionEnd, kStay}, {Step::Close, kStay}}, 0, 1, 1, 0},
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
        EXPECT_EQ(s.linesWritten(), c.linesWritten);
        EXPECT_EQ(static_cast<int>(h.view.errors.size()), c.boxes);
        ASSERT_EQ(static_cast<int>(s.reported.size()), c.reported);
        if (c.reported > 0) {
            EXPECT_EQ(s.reported[0].audience, sound::Audience::Log);
            EXPECT_EQ(s.reported[0].text, h.exercise.saveErrorText(SaveResult::CannotCreate).toStdString());
        }
        Lines quitSteps;
        for (int i = 0; i < c.quitStepsSent; ++i)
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
