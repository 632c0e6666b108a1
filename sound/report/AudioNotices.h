// What an audio thread raises (a lost server, an underrun, the priority it got) reaches the user
// and the log through an ordinary thread: the audio thread only stores atomics and wakes it,
// which neither waits, nor allocates, nor formats.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sound {

class AudioNotices {
public:
    AudioNotices();
    ~AudioNotices();
    AudioNotices(const AudioNotices&) = delete;
    AudioNotices& operator=(const AudioNotices&) = delete;

    /// Starts the thread: poll runs there at each wake() and at least every period.
    void start(std::function<void()> poll, std::chrono::milliseconds period);
    /// Ends the thread; poll is not running once it returns. Safe to call twice.
    void stop();
    /// From any thread, audio threads and library callbacks included: async-signal-safe.
    void wake() noexcept;
    /// Whether the caller is the notices' thread.
    bool onThread() const;

private:
    void run();

    sem_t m_wake;
    std::atomic<bool> m_stopping{false};
    std::function<void()> m_poll;
    std::chrono::milliseconds m_period{1000};
    std::thread m_thread;
};

} // namespace sound
