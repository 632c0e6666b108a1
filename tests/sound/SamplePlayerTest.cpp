// Recorded sound mixed into the output: each clip heard whole and once, in place of the one before, taken over by a
// render thread that runs beside the player's caller.
#include "sound/audio/SamplePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

namespace {

/// A render thread pulling blocks of 64 frames as an output does, keeping what it rendered.
class Renderer {
public:
    // The thread starts in the constructor body, when the flag and the buffers it uses are already
    // initialised.
    explicit Renderer(sound::SamplePlayer& player) : m_player(player)
    {
        m_thread = std::thread([this] {
            std::vector<float> left(64), right(64);
            while (!m_stop.load()) {
                std::fill(left.begin(), left.end(), 0.0F);
                // The right channel starts 1.0 above the left, so the check below shows that
                // mixInto adds the same sample to both. A sample of 5 gives 5 and 6; overwriting
                // would give 5 and 5.
                std::fill(right.begin(), right.end(), 1.0F);
                m_player.mixInto(left.data(), right.data(), 64);
                for (std::size_t i = 0; i < 64; ++i) {
                    // Zero counts as silence and is dropped, so clips under test must hold no zero
                    // samples.
                    if (left[i] != 0.0F)
                        m_heard.push_back(left[i]);
                    if (right[i] - left[i] != 1.0F)
                        m_channelsDiffer = true;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~Renderer() { stop(); }
    // Joining the thread is what makes the unsynchronised results readable from the test's thread.
    // The joinable check lets the destructor call this again after a test already has.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    /// Only once stopped.
    const std::vector<float>& heard() const { return m_heard; }
    bool channelsDiffer() const { return m_channelsDiffer; }

private:
    sound::SamplePlayer& m_player;
    std::atomic<bool> m_stop{false};
    std::vector<float> m_heard;
    bool m_channelsDiffer = false;
    std::thread m_thread;
};

// Consecutive values, so a lost, repeated or misplaced sample shows: ramp(3, 5000) is 5000, 5001,
// 5002.
std::vector<float> ramp(std::size_t count, float from)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

// Polls every millisecond and gives up after ten seconds, so a clip that never ends fails the test
// instead of hanging it.
bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SamplePlayer, EachClipIsHeardWholeOnBothChannelsAndOnce)
{
    sound::SamplePlayer player;
    // Declared after the player and so destroyed before it: the thread is joined while the player
    // still exists, even when an ASSERT returns early.
    Renderer renderer(player);
    const std::vector<float> clip = ramp(1000, 1.0F);
    ASSERT_TRUE(player.play(clip));
    // The second clip must wait for the end of the first, or it would replace it.
    EXPECT_TRUE(waitUntil([&] { return !player.playing(); }));
    ASSERT_TRUE(player.play(ramp(300, 5000.0F)));
    EXPECT_TRUE(waitUntil([&] { return !player.playing(); }));
    renderer.stop();
    std::vector<float> expected = clip;
    const std::vector<float> second = ramp(300, 5000.0F);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(renderer.heard(), expected);
    EXPECT_FALSE(renderer.channelsDiffer());
}

TEST(SamplePlayer, AClipReplacesTheOnePlayingAndStopSilences)
{
    sound::SamplePlayer player;
    Renderer renderer(player);
    ASSERT_TRUE(player.play(std::vector<float>(480'000, 0.25F))); // ten seconds
    // With at least 200 microseconds between blocks, about 100 blocks or 6,400 samples can go by
    // here, far fewer than the clip holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(player.playing());
    ASSERT_TRUE(player.play(ramp(200, 1.0F)));
    EXPECT_TRUE(waitUntil([&] { return !player.playing(); }));
    ASSERT_TRUE(player.play(std::vector<float>(480'000, 0.5F)));
    player.stop();
    EXPECT_FALSE(player.playing());
    renderer.stop();
    const std::vector<float>& heard = renderer.heard();
    // 1.0 occurs only as the ramp's first sample, so it marks where the replacement took over.
    const auto firstOfRamp = std::find(heard.begin(), heard.end(), 1.0F);
    ASSERT_NE(firstOfRamp, heard.end());
    EXPECT_TRUE(std::all_of(heard.begin(), firstOfRamp, [](float x) { return x == 0.25F; }));
    EXPECT_EQ(std::vector<float>(firstOfRamp, firstOfRamp + 200), ramp(200, 1.0F));
    // The render thread may take some blocks before stop() comes, so the bound is a tenth of the
    // clip rather than zero.
    EXPECT_LT(static_cast<std::size_t>(std::count(heard.begin(), heard.end(), 0.5F)), 48'000u)
        << "stopped within a fraction of the clip";
}

TEST(SamplePlayer, WithNoOutputPullingPlaySaysSoAndNothingLeaks)
{
    sound::SamplePlayer player;
    // A false result does not discard the clip: it stays pending, and playing() stays true until
    // stop().
    EXPECT_FALSE(player.play(ramp(100, 1.0F)));
    EXPECT_TRUE(player.playing()) << "it waits for an output";
    EXPECT_FALSE(player.play(ramp(100, 1.0F)));
    player.stop();
    EXPECT_FALSE(player.playing());
}

} // namespace
