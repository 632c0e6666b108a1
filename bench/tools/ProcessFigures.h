// Figures the benches read from their own process: its peak memory, and how long its event loop
// goes without a tick while a window loads.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <sys/resource.h>

namespace bench {

/// The process's peak resident memory so far, in KiB: run one measure per process.
inline long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// A 10 ms timer on the calling thread's event loop, from construction until stop(): the longest
/// time between two of its ticks is how long that thread was held away from its events.
class TickGaps {
public:
    explicit TickGaps(const QElapsedTimer& clock) : m_clock(clock), m_lastTick(clock.elapsed())
    {
        m_ticks.setInterval(10);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestMs = std::max(m_longestMs, now - m_lastTick);
            m_lastTick = now;
        });
        m_ticks.start();
    }
    void stop() { m_ticks.stop(); }
    long long longestMs() const { return m_longestMs; }

private:
    const QElapsedTimer& m_clock;
    QTimer m_ticks;
    qint64 m_lastTick;
    qint64 m_longestMs = 0;
};

} // namespace bench
