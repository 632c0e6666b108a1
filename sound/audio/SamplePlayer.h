// Recorded sound played through the program's own output, mixed into what the synthesizer renders: the singer's
// voice replayed. The render thread takes each clip through a lock-free hand-over and never allocates or frees.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace sound {

class SamplePlayer {
public:
    SamplePlayer() = default;
    ~SamplePlayer();
    SamplePlayer(const SamplePlayer&) = delete;
    SamplePlayer& operator=(const SamplePlayer&) = delete;

    /// Plays mono samples at the output's rate, in place of what plays now; an empty clip stops.
    /// Called from one ordinary thread; waits at most a few blocks for the render thread to take
    /// the clip before, and returns false when it did not (the output does not pull).
    bool play(std::vector<float> samples);
    void stop() { play({}); }
    /// Whether a clip sounds now or waits to.
    bool playing() const;
    /// The rate of the output it plays through (set by the output's owner before it plays).
    double sampleRateHz() const { return m_rateHz.load(std::memory_order_relaxed); }
    void setSampleRateHz(double hz) { m_rateHz.store(hz, std::memory_order_relaxed); }

    /// The render thread: adds the clip's next samples to both channels.
    void mixInto(float* left, float* right, int frames);

private:
    struct Clip {
        std::vector<float> samples;
        std::atomic<std::size_t> at{0};
    };
    void freeRetired();

    std::atomic<Clip*> m_pending{nullptr}; ///< handed to the render thread
    std::atomic<Clip*> m_current{nullptr}; ///< playing (the render thread's; read for playing())
    std::atomic<Clip*> m_retired{nullptr}; ///< handed back, freed by the ordinary thread
    std::atomic<double> m_rateHz{48000.0};
};

} // namespace sound
