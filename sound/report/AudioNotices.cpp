// The ordinary thread behind an audio output's notices.
#include "sound/report/AudioNotices.h"

#include <cerrno>
#include <ctime>

namespace sound {

// Runs a poll function on its own thread, at each wake-up or when the period runs out. wake() only
// posts a semaphore that run() waits on with a deadline, and several posts may be answered by one
// poll. start() first stops a running thread, so m_poll and m_period change only while none reads
// them.
AudioNotices::AudioNotices() { sem_init(&m_wake, 0, 0); }

AudioNotices::~AudioNotices()
{
    stop();
    sem_destroy(&m_wake);
}

void AudioNotices::start(std::function<void()> poll, std::chrono::milliseconds period)
{
    stop();
    m_poll = std::move(poll);
    m_period = period;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void AudioNotices::stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the post, so the woken thread finds it and leaves without polling.
    m_stopping = true;
    sem_post(&m_wake);
    m_thread.join();
    while (sem_trywait(&m_wake) == 0) {
    }
}

void AudioNotices::wake() noexcept { sem_post(&m_wake); }

bool AudioNotices::onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

void AudioNotices::run()
{
    while (!m_stopping.load()) {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(m_period).count();
        until.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        until.tv_nsec += static_cast<long>(ns % 1'000'000'000);
        // Carries into seconds: 0.7 s plus 1500 ms gives 1,200,000,000 ns, hence 200,000,000 and
        // one more second.
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        // The deadline is absolute, so retrying after a signal does not lengthen the wait.
        while (sem_clockwait(&m_wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        // Wake-ups that came meanwhile are answered by this one poll.
        while (sem_trywait(&m_wake) == 0) {
        }
        if (m_stopping.load())
            break;
        m_poll();
    }
}

} // namespace sound
