// The analysis thread of the singing exercise: reads the capture ring hop by hop, runs the steady-pitch detector,
// keeps the take, watches the input, and posts what it heard; the window only shows it.
#pragma once

#include "listen/AudioInput.h"
#include "listen/SteadyPitch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace listen {

/// A note as it was heard: its samples around the part read, the tracker's readings over them,
/// and the part read, all counted from the take's first sample.
struct Take {
    double sampleRateHz = 48000.0;
    std::vector<float> samples;
    std::vector<TracePoint> trace;
    std::size_t readBegin = 0; ///< first sample of the part read
    std::size_t readEnd = 0; ///< one past its last
    double seconds() const { return sampleRateHz > 0 ? static_cast<double>(samples.size()) / sampleRateHz : 0.0; }
};

/// What a take keeps around the part read: the attack before it, the release after it, and
/// at most this much in all (a take store's memory is bounded by it).
inline constexpr double kTakeLeadSeconds = 0.3;
inline constexpr double kTakeTailSeconds = 0.2;
inline constexpr double kTakeLongestSeconds = 6.0;
static_assert(kTakeLeadSeconds <= kTraceLeadSeconds, "the detector reads every hop of the take");

/// The take of a decided note, cut from everything heard since listening (re)started: the part
/// read with kTakeLeadSeconds before it and kTakeTailSeconds after, at most kTakeLongestSeconds
/// (the part read's start kept), the trace points within it moved to its first sample.
Take cutTake(std::span<const float> heard, std::span<const TracePoint> trace, std::size_t readBegin,
             std::size_t readEnd, double sampleRateHz);

/// What the window is asked to listen for.
struct ListenRequest {
    std::string source; ///< the input chosen (empty: the server's default)
    SteadyPitchOptions options; ///< its sample rate is the input's, set by the listener
    double settleSeconds = 0.0; ///< dropped when listening starts (the reference's release, its echo)
    std::uint64_t serial = 0; ///< tags every event of this request
};

/// Posted while listening, about every Settings::postMs: the level since the last one and the
/// tracker's new readings, counted from the start of the current try.
struct Heard {
    std::uint64_t serial = 0;
    Level level; ///< the loudest hop since the last event (clipped: any hop clipped)
    std::vector<TracePoint> trace;
    double sampleRateHz = 48000.0; ///< the input's, which the trace counts in
};
/// The detector decided: the listener waits for goOn(), listen() or pause().
struct Decided {
    std::uint64_t serial = 0;
    SteadyPitchResult result;
    double loudestDbfs = -120.0; ///< the loudest hop of the try
    Take take;
};
/// The input stopped delivering, or could not start: the listener waits, trying again, and
/// says when it is back.
struct InputLost {
    std::uint64_t serial = 0;
    CaptureFailure failure;
};
/// The input delivers again after InputLost: listening goes on from a fresh note.
struct InputBack {
    std::uint64_t serial = 0;
};
using ListenerEvent = std::variant<Heard, Decided, InputLost, InputBack>;

/// Owns the input and a thread of its own. Commands come from one thread (the window's) and
/// never wait for audio; events go to `post` from the analysis thread, which must hand them on
/// (a queued call) and return.
class Listener {
public:
    using Post = std::function<void(ListenerEvent)>;
    struct Settings {
        int idleMs = 20; ///< the thread's sleep between reads (the capture delivers every 10 ms)
        int postMs = 40; ///< at most this often a Heard event
        int retryMs = 500; ///< a failed input is started again this often
        /// A running input that delivers nothing this long is said lost (a frozen server, a
        /// source suspended without a word).
        int silentInputMs = 1000;
    };

    Listener(std::unique_ptr<AudioInput> input, Post post);
    Listener(std::unique_ptr<AudioInput> input, Post post, const Settings& settings);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    /// Listens for a new note: the input is started (or started again on another source), what
    /// it captured before is dropped, then settleSeconds of it.
    void listen(const ListenRequest& request);
    /// After a Decided that gave no verdict: listens on for another note, nothing dropped.
    void goOn();
    /// Stops listening; the input stays open, its sound dropped when listening starts again.
    void pause();
    /// Stops listening and closes the input.
    void close();

    /// CPU time the analysis thread has used so far, in seconds.
    double cpuSeconds() const { return m_cpuSeconds.load(std::memory_order_relaxed); }

private:
    enum class Command { Listen, GoOn, Pause, Close, Quit };
    struct Order {
        Command command;
        ListenRequest request;
    };

    void send(Order order);
    void run();
    void apply(const Order& order);
    void turn();
    bool ensureInput();
    void startTry();
    void feedHops();
    void postHeard(bool force);
    void lose(const CaptureFailure& failure);
    void measureCpu();

    // Shared with the window's thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Order> m_orders;
    std::atomic<double> m_cpuSeconds{0.0};

    // The analysis thread's own.
    std::unique_ptr<AudioInput> m_input;
    Post m_post;
    Settings m_settings;
    ListenRequest m_request;
    bool m_active = false; ///< listening for the request
    bool m_awaiting = false; ///< decided; waits for the window's word
    bool m_needTry = false; ///< a new note is to be listened for once the input runs
    bool m_sourceStarted = false; ///< the input was started on m_request.source
    bool m_lost = false; ///< InputLost was posted and InputBack not yet
    CaptureFailure m_lastLoss;
    std::chrono::steady_clock::time_point m_lastTry{};
    std::chrono::steady_clock::time_point m_lastSound{};
    std::chrono::steady_clock::time_point m_lastPost{};
    std::unique_ptr<SteadyPitchDetector> m_detector;
    std::size_t m_settleFrames = 0;
    std::vector<float> m_block;
    std::vector<float> m_carry; ///< read, not yet fed (less than a hop, or after a decision)
    std::vector<float> m_heard; ///< fed since the try started
    std::size_t m_tracePosted = 0; ///< the detector's live trace posted so far
    Level m_level; ///< loudest since the last Heard
    double m_loudestDbfs = -120.0;

    std::thread m_thread; // last: started once everything above exists
};

} // namespace listen
