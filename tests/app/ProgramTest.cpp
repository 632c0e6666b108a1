// The built program's informational options, run as a user would run them.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList& arguments)
{
    QProcess process;
    process.start(SONAVIRE_BINARY, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(Program, HelpListsEveryOption)
{
    const ProgramRun run = runProgram({"--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* option : {"--help", "--version", "--list-midi-outputs", "--midi-output", "--soundfont",
                               "--audio-driver", "--audio-file", "--midi-log", "--no-calibration",
                               "--all-exercises"}) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(run.out.contains(option)) << run.out.toStdString();
    }
}

TEST(Program, ListingOutputsExitsCleanlyAndNamesTheSynthesizerWhenItCanPlay)
{
    const ProgramRun plain = runProgram({"--list-midi-outputs"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProgramRun toFile = runProgram({"--list-midi-outputs", "--audio-file=" + dir.filePath("out.wav")});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_TRUE(toFile.out.startsWith("synth\t")) << toFile.out.toStdString();
}

TEST(Program, UnknownOptionIsRefused)
{
    for (const QStringList& arguments : {QStringList{"--no-such-option"}, QStringList{"-platform", "offscreen", "--no-such-option"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun run = runProgram(arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains("no-such-option")) << run.err.toStdString();
    }
}

// Qt's own options, with a single dash as Qt writes them, are accepted beside the program's.
// (A whole window run with -platform and -display is in the end-to-end tests.)
TEST(Program, QtOptionsAreAccepted)
{
    const ProgramRun run = runProgram({"-platform", "offscreen", "--version", "-reverse"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.isEmpty());
}

} // namespace
