// sonavire --practice from outside: listed in --help, opens on the embedded synthesizer rendering
// into a file, and a termination signal closes it cleanly (notes off, exit status 0), a FIFO in
// the record's place included.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

TEST(PracticeProgram, ListedInHelp)
{
    QProcess process;
    process.start(SONAVIRE_BINARY, {"--help"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains("--practice"));
}

// With no record yet, and with a FIFO in the record's place (refused by the reader, never
// waited on): the window comes up and a termination signal ends the program at once.
TEST(PracticeProgram, OpensAloneAndEndsOnATerminationSignal)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO in the record's place" : "no record yet");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (fifo) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath("data/sonavire")));
            ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("data/sonavire/history.csv")).constData(), 0600), 0);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(env);
        const QString wav = dir.filePath("out.wav");
        process.start(SONAVIRE_BINARY, {"--practice", "--audio-file=" + wav});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Running, with its window up, until told to stop.
        EXPECT_FALSE(process.waitForFinished(3000)) << process.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(wav));
    }
}
