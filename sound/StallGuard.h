// Notes sent while the audio output does not pull (a suspended sink, a sound server gone or not
// answering yet): FluidSynth takes every message at once but renders nothing, so each note begun
// meanwhile would start with the next block, all of them together. The guard keeps those
// note-ons back until the output pulls again; a note ended before then is never played.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sound {

class StallGuard {
public:
    using Clock = std::chrono::steady_clock;
    /// A gap this long since the output's last block means it stopped pulling: many times what
    /// any output leaves between two blocks (40 ms at most), and shorter than the notes of an
    /// exercise.
    static constexpr std::chrono::milliseconds kStall{250};

    /// From the output's start, which counts as its first block.
    explicit StallGuard(Clock::time_point start = Clock::now());

    /// A message on its way to the synthesizer, from any thread: true when it goes on now, false
    /// for a note-on kept back during a stall. A note-off (or all notes off, a system reset)
    /// ends the notes kept back that it names, unheard, and goes on.
    bool admit(std::uint32_t word, Clock::time_point now = Clock::now());

    /// The output pulls a block (on its own thread): send is given each note-on kept back and
    /// still held, in order, to go to the synthesizer before the block.
    template <typename Send>
    void pulled(Send&& send, Clock::time_point now = Clock::now())
    {
        m_lastBlock.store(now.time_since_epoch().count(), std::memory_order_release);
        if (!m_keeping.load(std::memory_order_acquire))
            return;
        std::vector<std::uint32_t> kept;
        {
            const std::lock_guard lock(m_mutex);
            kept.swap(m_kept);
            m_keeping.store(false, std::memory_order_release);
        }
        for (std::uint32_t word : kept)
            send(word);
    }

private:
    std::atomic<Clock::rep> m_lastBlock;
    std::atomic<bool> m_keeping{false};
    std::mutex m_mutex; // guards m_kept; nothing else is taken while it is held
    std::vector<std::uint32_t> m_kept;
};

} // namespace sound
