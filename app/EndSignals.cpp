// Termination signals through a self-pipe: the handler only writes one byte.
#include "app/EndSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
// Set by the handler, cleared by the event loop when the program goes on: one atomic exchange
// decides which of two signals close together is the second, wherever each one lands.
std::atomic<bool> g_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

// Only async-signal-safe calls here: write, signal, raise, and the lock-free atomic.
void onEndSignal(int signal)
{
    if (g_pending.exchange(true)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

EndSignals::EndSignals(std::function<bool(int)> endRequested) : m_endRequested(std::move(endRequested))
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndSignals)
        ::sigaction(signal, &action, nullptr);
}

EndSignals::~EndSignals()
{
    // From here on a signal ends the program at once again.
    for (const int signal : kEndSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void EndSignals::readPipe()
{
    unsigned char byte = 0;
    int signal = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        signal = byte;
    if (signal == 0)
        return;
    if (!m_endRequested(signal))
        g_pending.store(false);
}

} // namespace app
