// System MIDI ports through RtMidi: never an exception, whatever the machine has.
#include "sound/midi/RtMidiDevice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Points ALSA at an empty configuration, which defines no sequencer: the situation of a
// headless machine, reproduced on any machine. The previous setting comes back afterwards.
class NoSequencer {
public:
    NoSequencer()
    {
        if (const char* old = std::getenv("ALSA_CONFIG_PATH"))
            m_old = old;
        const std::string config = m_dir.filePath("empty.conf").toStdString();
        std::ofstream{config};
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    ~NoSequencer()
    {
        if (m_old)
            ::setenv("ALSA_CONFIG_PATH", m_old->c_str(), 1);
        else
            ::unsetenv("ALSA_CONFIG_PATH");
    }

private:
    QTemporaryDir m_dir;
    std::optional<std::string> m_old;
};

TEST(RtMidiDevice, WithoutSequencerCountsZeroAndEveryCallFailsQuietly)
{
    const NoSequencer noSequencer;
    std::optional<sound::RtMidiDevice> device;
    ASSERT_NO_THROW(device.emplace());

    EXPECT_FALSE(device->available());
    EXPECT_TRUE(device->lastFailure());
    EXPECT_EQ(device->count(), 0);
    EXPECT_TRUE(device->portNames().empty());
    EXPECT_EQ(device->open().code, sound::RtMidiDevice::kNoMidiSystem);
    EXPECT_EQ(device->send(0x7BB0), sound::SendResult::NotOpen);
    EXPECT_EQ(device->close(), 0);
    EXPECT_EQ(device->close(), 0);
}

TEST(RtMidiDevice, APortThatIsNotListedFailsToOpenWithoutThrowing)
{
    std::optional<sound::RtMidiDevice> device;
    ASSERT_NO_THROW(device.emplace(100000));
    EXPECT_EQ(static_cast<std::size_t>(device->count()), device->portNames().size());

    sound::OpenStatus status;
    ASSERT_NO_THROW(status = device->open());
    EXPECT_NE(status.code, 0);
    EXPECT_TRUE(status.failure);
    EXPECT_NO_THROW(EXPECT_EQ(device->send(0x5F4391), sound::SendResult::NotOpen));
    EXPECT_EQ(device->close(), 0);
}

} // namespace
