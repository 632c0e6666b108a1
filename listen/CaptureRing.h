// The ring between an input's capture thread and the one thread that reads it: one writer, one
// reader, no lock and no allocation once made. Sound the reader leaves unread past the ring's
// size is dropped as it arrives.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace listen {

class CaptureRing {
public:
    /// Holds `frames` unread samples, 4096 at the least.
    explicit CaptureRing(std::size_t frames) : m_samples(std::max<std::size_t>(frames, 4096), 0.0F) { }

    /// The capture thread: copies up to `frames` samples from `in` (nullptr: a hole, read as
    /// silence) as far as there is room, and returns how many.
    std::size_t write(const float* in, std::size_t frames)
    {
        const std::size_t size = m_samples.size();
        std::size_t at = m_written.load(std::memory_order_relaxed);
        const std::size_t count = std::min(frames, size - (at - m_consumed.load(std::memory_order_acquire)));
        for (std::size_t i = 0; i < count; ++i, ++at)
            m_samples[at % size] = in != nullptr ? in[i] : 0.0F;
        m_written.store(at, std::memory_order_release);
        return count;
    }

    /// The reading thread: up to out.size() samples written since the last read.
    std::size_t read(std::span<float> out)
    {
        const std::size_t size = m_samples.size();
        std::size_t at = m_consumed.load(std::memory_order_relaxed);
        const std::size_t count = std::min(m_written.load(std::memory_order_acquire) - at, out.size());
        for (std::size_t i = 0; i < count; ++i, ++at)
            out[i] = m_samples[at % size];
        m_consumed.store(at, std::memory_order_release);
        return count;
    }

    /// The reading thread: forgets what was written and not read.
    void discard() { m_consumed.store(m_written.load(std::memory_order_acquire), std::memory_order_release); }

    /// Empties the ring; only while no capture thread writes.
    void reset()
    {
        m_written.store(0, std::memory_order_relaxed);
        m_consumed.store(0, std::memory_order_relaxed);
    }

private:
    std::vector<float> m_samples;
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> m_consumed{0};
};

} // namespace listen
