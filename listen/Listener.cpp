// The analysis thread of the singing exercise: the capture ring read hop by hop, the detector run, results posted.
#include "listen/Listener.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <pthread.h>

namespace listen {

namespace {

using Clock = std::chrono::steady_clock;

// Read at a time from the ring: more than one wake-up's worth of sound at 48 kHz.
constexpr std::size_t kBlockFrames = 8192;

CaptureFailure suspended(const std::string& source)
{
    CaptureFailure f;
    f.state = InputState::Suspended;
    f.source = source;
    return f;
}

} // namespace

Take cutTake(std::span<const float> heard, std::span<const TracePoint> trace, std::size_t readBegin,
             std::size_t readEnd, double sampleRateHz)
{
    Take take;
    take.sampleRateHz = sampleRateHz;
    readEnd = std::min(readEnd, heard.size());
    readBegin = std::min(readBegin, readEnd);
    const auto lead = static_cast<std::size_t>(kTakeLeadSeconds * sampleRateHz);
    const auto tail = static_cast<std::size_t>(kTakeTailSeconds * sampleRateHz);
    const auto longest = static_cast<std::size_t>(kTakeLongestSeconds * sampleRateHz);
    const std::size_t first = readBegin > lead ? readBegin - lead : 0;
    const std::size_t last = std::min({heard.size(), readEnd + tail, first + longest});
    take.samples.assign(heard.begin() + static_cast<std::ptrdiff_t>(first),
                        heard.begin() + static_cast<std::ptrdiff_t>(last));
    for (const TracePoint& p : trace) {
        if (p.sample >= first && p.sample < last)
            take.trace.push_back({p.sample - first, p.hz});
    }
    take.readBegin = readBegin - first;
    take.readEnd = std::min(readEnd, last) - first;
    return take;
}

Listener::Listener(std::unique_ptr<AudioInput> input, Post post) : Listener(std::move(input), std::move(post), {}) { }

Listener::Listener(std::unique_ptr<AudioInput> input, Post post, const Settings& settings)
    : m_input(std::move(input)),
      m_post(std::move(post)),
      m_settings(settings),
      m_block(kBlockFrames)
{
    m_thread = std::thread([this] {
        // Named for top and the debugger, as the capture's own thread is ("sonavire-input").
        pthread_setname_np(pthread_self(), "sonavire-listen");
        run();
    });
}

Listener::~Listener()
{
    send({Command::Quit, {}});
    m_thread.join();
}

void Listener::listen(const ListenRequest& request) { send({Command::Listen, request}); }
void Listener::goOn() { send({Command::GoOn, {}}); }
void Listener::pause() { send({Command::Pause, {}}); }
void Listener::close() { send({Command::Close, {}}); }

void Listener::send(Order order)
{
    {
        const std::lock_guard lock(m_mutex);
        m_orders.push_back(std::move(order));
    }
    m_wake.notify_one();
}

void Listener::run()
{
    for (;;) {
        std::deque<Order> orders;
        {
            std::unique_lock lock(m_mutex);
            // Paused, nothing is read: the thread sleeps until told.
            const auto told = [this] { return !m_orders.empty(); };
            if (m_active)
                m_wake.wait_for(lock, std::chrono::milliseconds(m_settings.idleMs), told);
            else
                m_wake.wait(lock, told);
            orders.swap(m_orders);
        }
        for (const Order& order : orders) {
            if (order.command == Command::Quit) {
                if (m_input)
                    m_input->stop();
                return;
            }
            apply(order);
        }
        if (m_active)
            turn();
        measureCpu();
    }
}

void Listener::apply(const Order& order)
{
    switch (order.command) {
    case Command::Listen: {
        const bool otherSource = order.request.source != m_request.source;
        m_request = order.request;
        if (otherSource && m_input) {
            m_input->stop();
            m_sourceStarted = false;
        }
        m_active = true;
        m_awaiting = false;
        m_needTry = true;
        // A loss said before stands until the input delivers again (InputBack).
        m_lastTry = {};
        break;
    }
    case Command::GoOn:
        if (m_active && m_awaiting) {
            m_awaiting = false;
            m_detector->reset();
            m_heard.clear();
            m_tracePosted = 0;
            m_loudestDbfs = -120.0;
        }
        break;
    case Command::Pause:
        m_active = false;
        m_awaiting = false;
        break;
    case Command::Close:
        m_active = false;
        m_awaiting = false;
        if (m_input)
            m_input->stop();
        m_sourceStarted = false;
        break;
    case Command::Quit: break;
    }
}

// Whether the input runs on the request's source; starts it (at most every retryMs) when not.
bool Listener::ensureInput()
{
    if (!m_input)
        return false;
    const Clock::time_point now = Clock::now();
    if (m_sourceStarted) {
        const InputState state = m_input->state();
        if (state == InputState::Running || state == InputState::Suspended)
            return true;
        // It failed while running: said as it failed, then tried again after retryMs.
        m_sourceStarted = false;
        lose(m_input->failure());
        m_lastTry = now;
        return false;
    }
    if (m_lastTry != Clock::time_point{} && now - m_lastTry < std::chrono::milliseconds(m_settings.retryMs))
        return false;
    m_lastTry = now;
    if (m_input->start(m_request.source)) {
        m_sourceStarted = true;
        return true;
    }
    lose(m_input->failure());
    return false;
}

// A fresh try at a note: the input's past dropped, the detector made for its rate.
void Listener::startTry()
{
    m_needTry = false;
    m_awaiting = false;
    m_input->discard();
    SteadyPitchOptions options = m_request.options;
    options.sampleRateHz = m_input->sampleRateHz();
    m_detector = std::make_unique<SteadyPitchDetector>(options);
    m_settleFrames = static_cast<std::size_t>(std::max(0.0, m_request.settleSeconds) * options.sampleRateHz);
    m_carry.clear();
    m_heard.clear();
    m_heard.reserve(static_cast<std::size_t>(options.sampleRateHz * (options.giveUpMs / 1000.0 + 1.0)));
    m_tracePosted = 0;
    m_level = {};
    m_loudestDbfs = -120.0;
    m_lastSound = m_lastPost = Clock::now();
}

void Listener::lose(const CaptureFailure& failure)
{
    // Retries failing on the way say nothing new: the first word stands until the input is back.
    if (m_lost && (failure.state == m_lastLoss.state || isFailure(m_lastLoss.state)))
        return;
    m_lost = true;
    m_lastLoss = failure;
    m_post(InputLost{m_request.serial, failure});
}

void Listener::turn()
{
    if (!ensureInput())
        return;
    if (m_input->state() == InputState::Suspended) {
        lose(suspended(m_request.source));
        m_lastSound = Clock::now();
        return;
    }
    if (m_needTry)
        startTry();
    if (m_awaiting)
        return;
    std::size_t got = 0;
    for (;;) {
        const std::size_t count = m_input->read(m_block);
        if (count == 0)
            break;
        got += count;
        std::size_t from = 0;
        if (m_settleFrames > 0) {
            from = std::min(m_settleFrames, count);
            m_settleFrames -= from;
        }
        m_carry.insert(m_carry.end(), m_block.begin() + static_cast<std::ptrdiff_t>(from),
                       m_block.begin() + static_cast<std::ptrdiff_t>(count));
    }
    const Clock::time_point now = Clock::now();
    if (got > 0) {
        m_lastSound = now;
        if (m_lost) {
            // Back: the note is listened for afresh, the sound of the gap dropped.
            m_lost = false;
            m_lastLoss = {};
            m_post(InputBack{m_request.serial});
            startTry();
            return;
        }
    } else if (now - m_lastSound >= std::chrono::milliseconds(m_settings.silentInputMs)) {
        lose(suspended(m_request.source));
        return;
    }
    feedHops();
}

void Listener::feedHops()
{
    const auto hop = static_cast<std::size_t>(m_detector->options().hopFrames);
    std::size_t at = 0;
    while (m_carry.size() - at >= hop) {
        const std::span<const float> part(m_carry.data() + at, hop);
        at += hop;
        m_heard.insert(m_heard.end(), part.begin(), part.end());
        const bool decided = m_detector->feed(part);
        const Level level = m_detector->level();
        m_level.rmsDbfs = std::max(m_level.rmsDbfs, level.rmsDbfs);
        m_level.peak = std::max(m_level.peak, level.peak);
        m_level.clipped = m_level.clipped || level.clipped;
        m_loudestDbfs = std::max(m_loudestDbfs, level.rmsDbfs);
        if (decided) {
            postHeard(true);
            const SteadyPitchResult& result = m_detector->result();
            Decided event{m_request.serial, result, m_loudestDbfs, {}};
            if (result.rejection == Rejection::None)
                event.take = cutTake(m_heard, m_detector->liveTrace(), result.steadyStart, result.steadyEnd,
                                     m_detector->options().sampleRateHz);
            m_awaiting = true;
            m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(at));
            m_post(std::move(event));
            return;
        }
    }
    m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(at));
    postHeard(false);
}

void Listener::postHeard(bool force)
{
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastPost < std::chrono::milliseconds(m_settings.postMs))
        return;
    // The last hop's reading may yet be filled in by the next hop: it waits, but for a decision.
    const std::span<const TracePoint> trace = m_detector->liveTrace();
    const std::size_t ready = force || trace.empty() ? trace.size() : trace.size() - 1;
    if (m_level.rmsDbfs <= -120.0 && m_tracePosted >= ready)
        return;
    m_lastPost = now;
    Heard heard{m_request.serial, m_level, {}, m_detector->options().sampleRateHz};
    if (ready > m_tracePosted)
        heard.trace.assign(trace.begin() + static_cast<std::ptrdiff_t>(m_tracePosted),
                           trace.begin() + static_cast<std::ptrdiff_t>(ready));
    m_tracePosted = std::max(m_tracePosted, ready);
    m_level = {};
    m_post(std::move(heard));
}

void Listener::measureCpu()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        m_cpuSeconds.store(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9,
                           std::memory_order_relaxed);
}

} // namespace listen
