// What runs on an audio output's thread, run on a thread of the test: the stall guard's pull, the
// synthesizer's block, the wake-up of the thread that replays the notes kept back and of the one
// that words what the audio thread raised. In the plain build this executable counts, per
// thread, every allocation, every free and every blocking mutex lock (malloc, free and
// pthread_mutex_lock interposed); the audio thread must make none. Under the sanitizers, which
// own malloc themselves, it checks the same threads for races only.
#include "sound/audio/AudioOutput.h"
#include "sound/midi/ShortMessage.h"
#include "sound/report/AudioNotices.h"
#include "sound/synth/FluidSynthDevice.h"
#include "sound/synth/StallGuard.h"
#include "sound/synth/SynthEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONAVIRE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SONAVIRE_SANITIZED 1
#endif
#endif
#ifdef SONAVIRE_SANITIZED
#define SONAVIRE_COUNTS_ALLOCATIONS 0
#else
#define SONAVIRE_COUNTS_ALLOCATIONS 1
#endif

namespace {

thread_local bool t_audioThread = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};
std::atomic<long> g_locks{0};

} // namespace

#if SONAVIRE_COUNTS_ALLOCATIONS
#include <dlfcn.h>
#include <pthread.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size)
{
    if (t_audioThread)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (t_audioThread)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    if (t_audioThread)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void free(void* p)
{
    if (t_audioThread && p != nullptr)
        g_frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}

// A lock that can block. A try-lock cannot, and is not counted.
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static Lock real = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (t_audioThread)
        g_locks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
}
#endif

namespace {

using namespace std::chrono_literals;

TEST(AudioThread, RendersThroughAStallAndItsReplayWithoutAllocatingOrWaiting)
{
    const std::string soundfont = sound::FluidSynthDevice::defaultSoundfont();
    if (soundfont.empty())
        GTEST_SKIP() << "no General MIDI soundfont installed (timgm6mb-soundfont)";
    sound::SynthEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.error();
    ASSERT_TRUE(engine.loadSoundfont(soundfont)) << engine.error();
    sound::StallGuard guard;
    std::atomic<int> replayed{0};
    sound::AudioNotices replayer;
    replayer.start(
        [&] {
            guard.replay([&](std::uint32_t word) {
                engine.send(word);
                ++replayed;
            });
        },
        100ms);
    sound::AudioNotices notices;
    std::atomic<int> told{0};
    std::atomic<bool> priorityRead{false};
    notices.start(
        [&] {
            if (priorityRead.load())
                ++told;
        },
        100ms);

    std::atomic<bool> pulling{true};
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<float> peakAfterStall{0.0F};
    std::atomic<bool> stallEnded{false};
    std::thread audio([&] {
        std::vector<float> left(sound::kAudioBlockFrames);
        std::vector<float> right(left.size());
        // A first block, so that what is made once per thread is made before counting.
        engine.render(left.data(), right.data(), static_cast<int>(left.size()));
        t_audioThread = true;
        const sound::ThreadPriority priority = sound::readThreadPriority();
        priorityRead = priority.policy >= 0;
        notices.wake();
        while (!done.load()) {
            if (pulling.load()) {
                if (guard.pulled())
                    replayer.wake();
                engine.render(left.data(), right.data(), static_cast<int>(left.size()));
                blocks.fetch_add(1);
                if (stallEnded.load()) {
                    float peak = peakAfterStall.load();
                    for (std::size_t i = 0; i < left.size(); ++i)
                        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
                    peakAfterStall.store(peak);
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        t_audioThread = false;
    });

    // Notes sent while the output pulls, from this thread, contending for the synthesizer.
    for (int i = 0; i < 20; ++i) {
        const auto key = static_cast<std::uint32_t>(60 + i % 12);
        if (guard.admit(sound::channelMessage(sound::kNoteOn, 1, key, 90)))
            engine.send(sound::channelMessage(sound::kNoteOn, 1, key, 90));
        std::this_thread::sleep_for(5ms);
        if (guard.admit(sound::channelMessage(sound::kNoteOff, 1, key, 0)))
            engine.send(sound::channelMessage(sound::kNoteOff, 1, key, 0));
    }
    // A stall: the note sent meanwhile is kept back, and replayed once the output pulls again.
    pulling = false;
    std::this_thread::sleep_for(sound::StallGuard::kStall + 50ms);
    const std::uint32_t held = sound::channelMessage(sound::kNoteOn, 1, 67, 100);
    EXPECT_FALSE(guard.admit(held)) << "a note sent during a stall waits for the output";
    stallEnded = true;
    pulling = true;
    for (int waited = 0; waited < 2000 && replayed.load() == 0; waited += 10)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    done = true;
    audio.join();
    replayer.stop();
    notices.stop();

    EXPECT_GT(blocks.load(), 50);
    EXPECT_EQ(replayed.load(), 1) << "the held note, replayed off the audio thread";
    EXPECT_GT(peakAfterStall.load(), 0.01F) << "the note replayed is heard";
    EXPECT_GE(told.load(), 1) << "what the audio thread read reached the notices' thread";
#if SONAVIRE_COUNTS_ALLOCATIONS
    EXPECT_EQ(g_allocations.load(), 0) << "allocations on the audio thread";
    EXPECT_EQ(g_frees.load(), 0) << "frees on the audio thread";
    EXPECT_EQ(g_locks.load(), 0) << "blocking mutex locks on the audio thread";
#endif
}

} // namespace
