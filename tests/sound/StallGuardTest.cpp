// Note-ons sent while the audio output does not pull wait for its next block; notes that end
// meanwhile are never played, so that nothing starts all at once when it pulls again.
#include "sound/synth/StallGuard.h"
#include "sound/midi/ShortMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sound::channelMessage;
using sound::StallGuard;

const StallGuard::Clock::time_point t0{};

std::uint32_t on(int channel, int key)
{
    return channelMessage(sound::kNoteOn, channel, static_cast<std::uint32_t>(key), 95);
}
std::uint32_t off(int channel, int key)
{
    return channelMessage(sound::kNoteOff, channel, static_cast<std::uint32_t>(key), 0);
}

std::vector<std::uint32_t> pull(StallGuard& guard, StallGuard::Clock::time_point now)
{
    std::vector<std::uint32_t> sent;
    guard.pulled(now);
    guard.replay([&](std::uint32_t word) { sent.push_back(word); });
    return sent;
}

TEST(StallGuard, WhileTheOutputPullsEveryMessageGoesOnAtOnce)
{
    StallGuard guard(t0);
    for (int block = 1; block <= 100; ++block) {
        const auto now = t0 + block * 40ms;
        EXPECT_TRUE(pull(guard, now).empty());
        EXPECT_TRUE(guard.admit(on(1, 60), now + 1ms));
        EXPECT_TRUE(guard.admit(off(1, 60), now + 2ms));
    }
    // The limit itself is no stall yet.
    EXPECT_TRUE(guard.admit(on(2, 64), t0 + 100 * 40ms + StallGuard::kStall));
}

std::uint32_t allSoundOff(int channel) { return channelMessage(sound::kControlChange, channel, sound::kAllSoundOff); }

TEST(StallGuard, DuringAStallOnlyTheNotesStillHeldPlayAndInOrder)
{
    StallGuard guard(t0);
    pull(guard, t0);
    const auto stalled = t0 + 10s;
    // Notes begun and ended while nothing was rendered, on both channels, with a held one between.
    EXPECT_FALSE(guard.admit(on(1, 60), stalled));
    EXPECT_FALSE(guard.admit(on(2, 67), stalled));
    EXPECT_FALSE(guard.admit(on(1, 62), stalled));
    EXPECT_TRUE(guard.admit(off(1, 60), stalled)) << "a note-off always goes on: the key may sound from before";
    EXPECT_TRUE(guard.admit(channelMessage(sound::kNoteOn, 2, 67, 0), stalled))
        << "a note-on of velocity 0 is a note-off";
    // What is not a note goes on at once: the channel is right when the held note starts.
    EXPECT_TRUE(guard.admit(channelMessage(sound::kPitchBend, 1, 0, 0x50), stalled));
    EXPECT_TRUE(guard.admit(channelMessage(sound::kProgramChange, 1, 19), stalled));
    EXPECT_FALSE(guard.admit(on(1, 64), stalled));

    // The channels where a note ended are silenced first, whatever of it sounded before.
    EXPECT_EQ(pull(guard, stalled + 1ms),
              (std::vector<std::uint32_t>{allSoundOff(1), allSoundOff(2), on(1, 62), on(1, 64)}));
    EXPECT_TRUE(pull(guard, stalled + 2ms).empty()) << "each is sent once";
    EXPECT_TRUE(guard.admit(on(1, 65), stalled + 3ms)) << "pulling again ends the stall";
}

// A note heard before the stall and ended during it would play its release after it: its channel
// is silenced, and a key held there since before the stall is struck again.
TEST(StallGuard, NotesEndedDuringAStallAreCutShortAndHeldOnesStruckAgain)
{
    StallGuard guard(t0);
    pull(guard, t0);
    EXPECT_TRUE(guard.admit(on(1, 60), t0 + 1ms));
    EXPECT_TRUE(guard.admit(on(1, 67), t0 + 1ms));
    EXPECT_TRUE(guard.admit(on(2, 64), t0 + 1ms));
    pull(guard, t0 + 2ms);
    const auto stalled = t0 + 10s;
    EXPECT_TRUE(guard.admit(off(1, 60), stalled));
    EXPECT_FALSE(guard.admit(on(1, 72), stalled));
    EXPECT_EQ(pull(guard, stalled + 1ms), (std::vector<std::uint32_t>{allSoundOff(1), on(1, 67), on(1, 72)}))
        << "channel 2 lost nothing and is left alone";

    // Ended within the limit, a note is no stall's.
    EXPECT_TRUE(guard.admit(off(1, 67), stalled + 1ms + StallGuard::kStall));
    EXPECT_TRUE(pull(guard, stalled + 2ms + StallGuard::kStall).empty());

    // A gap shorter than a long stall (a late sound server) keeps the held notes whole.
    const auto late = stalled + 2ms + StallGuard::kStall + StallGuard::kLongStall / 2;
    EXPECT_TRUE(guard.admit(off(1, 72), late));
    EXPECT_FALSE(guard.admit(on(1, 74), late));
    EXPECT_EQ(pull(guard, late + 1ms), (std::vector<std::uint32_t>{on(1, 74)}));
}

TEST(StallGuard, AllNotesOffAndSystemResetEndTheNotesKeptBack)
{
    struct Case {
        const char* what;
        std::uint32_t message;
        std::vector<std::uint32_t> left;
    };
    const Case cases[] = {
        {"all notes off on channel 1",
         channelMessage(sound::kControlChange, 1, sound::kAllNotesOff),
         {allSoundOff(1), on(2, 67)}},
        {"all sound off on channel 2", allSoundOff(2), {allSoundOff(2), on(1, 60)}},
        {"system reset", sound::kSystemReset, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StallGuard guard(t0);
        EXPECT_FALSE(guard.admit(on(1, 60), t0 + 1s)) << "the output's start counts as its first block";
        EXPECT_FALSE(guard.admit(on(2, 67), t0 + 1s));
        EXPECT_TRUE(guard.admit(c.message, t0 + 1s));
        EXPECT_EQ(pull(guard, t0 + 1s), c.left);
    }
}

} // namespace

// The output's thread only raises a flag; another thread replays. Pulls, replays and the sender
// racing: a held note still starts, once.
TEST(StallGuard, PullsReplaysAndTheSenderRacingStartTheHeldNoteExactlyOnce)
{
    StallGuard guard(t0);
    pull(guard, t0);
    const auto stalled = t0 + 10s;
    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    const std::uint32_t held = on(2, 70);
    std::thread output([&] {
        while (!done.load())
            guard.pulled(t0);
    });
    std::thread replayer([&] {
        while (!done.load())
            guard.replay([&](std::uint32_t word) { started += word == held ? 1 : 0; });
    });
    for (int i = 0; i < 5000; ++i) {
        guard.admit(on(1, 60 + i % 12), stalled);
        guard.admit(off(1, 60 + i % 12), stalled);
    }
    if (guard.admit(held, stalled))
        ++started;
    done = true;
    output.join();
    replayer.join();
    for (std::uint32_t word : pull(guard, t0))
        started += word == held ? 1 : 0;
    EXPECT_EQ(started.load(), 1);
    EXPECT_TRUE(pull(guard, t0).empty());
}

// Nothing is replayed before the output pulls again, and its pull only says that replay is due.
TEST(StallGuard, ReplayWaitsForTheOutputsPullWhichOnlySaysSo)
{
    StallGuard guard(t0);
    pull(guard, t0);
    const auto stalled = t0 + 10s;
    EXPECT_FALSE(guard.admit(on(1, 60), stalled));
    std::vector<std::uint32_t> sent;
    guard.replay([&](std::uint32_t word) { sent.push_back(word); });
    EXPECT_TRUE(sent.empty()) << "the output has not pulled yet";
    EXPECT_TRUE(guard.pulled(stalled + 1ms)) << "notes wait: the caller wakes the replaying thread";
    EXPECT_FALSE(guard.pulled(stalled + 2ms)) << "said once";
    guard.replay([&](std::uint32_t word) { sent.push_back(word); });
    EXPECT_EQ(sent, std::vector<std::uint32_t>{on(1, 60)});
    EXPECT_FALSE(guard.pulled(stalled + 3ms)) << "nothing left to replay";
}
