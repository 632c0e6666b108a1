// Notes sent while the audio output does not pull (a suspended sink, a sound server gone or not
// answering yet): FluidSynth takes every message at once but renders nothing, so each note begun
// meanwhile would start with the next block, all of them together, and each note ended meanwhile
// would play its release then. The guard keeps those note-ons back until the output pulls again:
// a note ended before then is never played, and the notes that ended during the stall are cut
// short when it pulls, their time long past.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

namespace sound {

class StallGuard {
public:
    using Clock = std::chrono::steady_clock;
    /// A gap this long since the output's last block means it stopped pulling: two and a half
    /// times what the outputs leave between two blocks at most (40 ms, the sound server's
    /// queue). A note-on kept back because a thread was late goes on with the very block that
    /// FluidSynth would have started it in anyway, so the limit can be short.
    static constexpr std::chrono::milliseconds kStall{100};
    /// Only after a gap this long are the notes that ended during it cut short: a sound server
    /// late on a loaded machine must not silence the notes still held, and the release of a
    /// note under the next after a shorter gap is what a legato gives anyway.
    static constexpr std::chrono::milliseconds kLongStall{1000};

    /// `start` counts as the output's first block.
    explicit StallGuard(Clock::time_point start = Clock::now());

    /// A message on its way to the synthesizer, from any thread: true when it goes on now, false
    /// for a note-on kept back during a stall. A note-off (or all notes off, a system reset)
    /// ends the notes kept back that it names, unheard, and goes on.
    bool admit(std::uint32_t word, Clock::time_point now = Clock::now());

    /// The output pulls a block, on its own thread: only atomics are touched there, nothing waits,
    /// allocates or reaches the synthesizer. True when notes kept back are now to be replayed
    /// (once, until replay() has run): the caller wakes the thread that calls replay().
    bool pulled(Clock::time_point now = Clock::now()) noexcept
    {
        const Clock::rep last = m_lastBlock.exchange(now.time_since_epoch().count(), std::memory_order_acq_rel);
        if (!m_waiting.load(std::memory_order_acquire))
            return false;
        if (now - Clock::time_point(Clock::duration(last)) >= kLongStall)
            m_longStall.store(true, std::memory_order_relaxed);
        return !m_resumed.exchange(true, std::memory_order_acq_rel);
    }

    /// On an ordinary thread, once pulled() said so (nothing before the output pulls again):
    /// send is given what must go to the synthesizer, in order. After a stall: each note-on kept
    /// back and still held; after a long one, first all sound off on each channel where a note
    /// ended during it and the keys still held there struck again. Messages admitted meanwhile
    /// wait behind those, so that their order stays.
    template <typename Send>
    void replay(Send&& send)
    {
        if (!m_resumed.exchange(false, std::memory_order_acq_rel))
            return;
        using Target = std::remove_reference_t<Send>;
        sendWaiting([](void* target, std::uint32_t word) { (*static_cast<Target*>(target))(word); },
                    const_cast<void*>(static_cast<const void*>(&send)));
    }

private:
    void sendWaiting(void (*emit)(void*, std::uint32_t), void* target);

    std::atomic<Clock::rep> m_lastBlock;
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_longStall{false}; // a long stall ended and its notes are not cut short yet
    std::atomic<bool> m_resumed{false}; // the output pulled again and the notes kept wait for replay()
    // Guards the three below. replay() sends under it, so that a message admitted meanwhile
    // goes after the notes replayed; admit() takes nothing else while it holds it.
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_kept; // room for one note a key and channel, made at the start
    std::uint32_t m_endedChannels = 0; // one bit a channel where a note ended during a stall
    std::array<std::array<std::uint8_t, 128>, 16> m_held{}; // velocity of each key held (0: none)
};

} // namespace sound
