// Recorded sound played through the program's own output.
#include "sound/audio/SamplePlayer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sound {

namespace {

// How long play() waits for the render thread to take the clip before: a few blocks.
constexpr auto kHandOverWait = std::chrono::milliseconds(200);

} // namespace

SamplePlayer::~SamplePlayer()
{
    // The output has stopped pulling by now: nothing else touches the clips.
    delete m_pending.exchange(nullptr);
    delete m_current.exchange(nullptr);
    delete m_retired.exchange(nullptr);
}

void SamplePlayer::freeRetired() { delete m_retired.exchange(nullptr, std::memory_order_acq_rel); }

bool SamplePlayer::play(std::vector<float> samples)
{
    // One clip waits at a time: the render thread hands the one it replaces back into the
    // single retired slot, which must be free when it does.
    const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    while (m_pending.load(std::memory_order_acquire) != nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Not pulled: the waiting clip is replaced here, never seen by the render thread.
            delete m_pending.exchange(nullptr, std::memory_order_acq_rel);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    freeRetired();
    auto* clip = new Clip;
    clip->samples = std::move(samples);
    delete m_pending.exchange(clip, std::memory_order_acq_rel);
    // Taken within a few blocks when the output pulls.
    const auto taken = std::chrono::steady_clock::now() + kHandOverWait;
    while (m_pending.load(std::memory_order_acquire) != nullptr && std::chrono::steady_clock::now() < taken) {
        freeRetired();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    freeRetired();
    return m_pending.load(std::memory_order_acquire) == nullptr;
}

bool SamplePlayer::playing() const
{
    if (const Clip* waiting = m_pending.load(std::memory_order_acquire))
        return !waiting->samples.empty();
    const Clip* clip = m_current.load(std::memory_order_acquire);
    return clip != nullptr && clip->at.load(std::memory_order_relaxed) < clip->samples.size();
}

// Real-time rule: no allocation, no lock, no freeing; pointer swaps and a copy.
void SamplePlayer::mixInto(float* left, float* right, int frames)
{
    // A clip is taken only when the slot for the one it replaces is free (play() frees it).
    if (m_retired.load(std::memory_order_acquire) == nullptr) {
        if (Clip* next = m_pending.exchange(nullptr, std::memory_order_acq_rel))
            m_retired.store(m_current.exchange(next, std::memory_order_acq_rel), std::memory_order_release);
    }
    Clip* clip = m_current.load(std::memory_order_relaxed);
    if (clip == nullptr)
        return;
    const std::size_t at = clip->at.load(std::memory_order_relaxed);
    const std::size_t count = std::min(static_cast<std::size_t>(frames), clip->samples.size() - at);
    for (std::size_t i = 0; i < count; ++i) {
        left[i] += clip->samples[at + i];
        right[i] += clip->samples[at + i];
    }
    clip->at.store(at + count, std::memory_order_relaxed);
}

} // namespace sound
