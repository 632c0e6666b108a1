// The private sound servers of the live fixtures, each started and made the one this process's own
// clients find (the windows' inputs, the synthesizer's outputs), as the program finds the user's.
#pragma once

#include "tests/support/JackServer.h"
#include "tests/support/PulseServer.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace testsupport {

/// A private pulseaudio, its folder and log in `work`. A fixture built on it returns from its
/// SetUp when this one skipped or failed.
class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"pulseaudio", "pactl", "pacat", "parec"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is missing (pulseaudio, pulseaudio-utils; scripts/setup installs them)";
        }
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(server.start(work.filePath("pulse"))) << "the private pulseaudio did not start:\n"
                                                          << server.log().toStdString();
    }
    bool setUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    QTemporaryDir work;
    PulseServer server;
};

/// The same with a microphone of its own beside the null sink "test" (the windows listen to a
/// microphone, never to the loudspeakers' monitor), reached through PULSE_SERVER until TearDown.
class PulseMicrophoneTest : public PulseServerTest {
protected:
    void SetUp() override
    {
        PulseServerTest::SetUp();
        if (setUpStopped())
            return;
        ASSERT_TRUE(server.addMicrophone()) << server.log().toStdString();
        qputenv("PULSE_SERVER", server.address().toUtf8());
    }
    void TearDown() override { qunsetenv("PULSE_SERVER"); }
};

/// A private jackd on its dummy back end, reached through JACK_DEFAULT_SERVER (never starting one
/// of its own) until TearDown.
class JackServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty())
            GTEST_SKIP() << "jackd is not installed (scripts/setup installs it)";
        // As the program does: a server gone leaves closed sockets, whose writes must fail
        // instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(server.start()) << "jackd did not start";
        qputenv("JACK_DEFAULT_SERVER", server.name().toUtf8());
        qputenv("JACK_NO_START_SERVER", "1");
    }
    void TearDown() override
    {
        qunsetenv("JACK_DEFAULT_SERVER");
        qunsetenv("JACK_NO_START_SERVER");
    }
    bool setUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    QTemporaryDir work;
    JackServer server;
};

} // namespace testsupport
