#include "sound/audio/PulseAudioOutput.h"

#include "sound/report/AudioNotices.h"
#include "sound/report/Words.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sound {

namespace {

constexpr const char* kName = "pulseaudio";

// Underruns after the first are told at most this often, with their count.
constexpr auto kUnderrunReportInterval = std::chrono::seconds(10);

// How often the notices' thread looks at what the event thread raised, at the least.
constexpr auto kNoticePeriod = std::chrono::milliseconds(100);

} // namespace

// The library's event thread runs the write, underflow and state callbacks, which only render,
// count and raise flags. The notices' thread turns those flags into words, and connects, opens the
// stream and reconnects under the event loop's lock (so never while a block is being written).
struct PulseAudioOutput::Impl {
    Settings settings;
    AudioFormat format;
    RenderSource source;
    Diagnostics diagnostics;
    Failure error; // under the event loop's lock
    pa_threaded_mainloop* loop = nullptr;
    AudioNotices notices;

    // Under the event loop's lock.
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<float> left;
    std::vector<float> right;

    // Raised by the event thread's callbacks.
    std::atomic<bool> contextReady{false};
    std::atomic<bool> contextFailed{false};
    std::atomic<bool> streamReady{false};
    std::atomic<bool> streamFailed{false};
    std::atomic<int> failure{PA_OK}; // the library's error code of the last failure
    std::atomic<bool> playing{false};
    std::atomic<long long> underruns{0};
    bool priorityTried = false; // the event thread's own
    std::atomic<bool> priorityRead{false};
    ThreadPriority priority; // written once before priorityRead, by the event thread

    // start() waits until the stream plays, the connection fails or the answer is too late.
    std::atomic<bool> starting{false};
    std::atomic<bool> startFailed{false};

    // The notices' thread's own (and start()'s before that thread runs).
    bool everPlayed = false;
    bool lossReported = false;
    bool retrying = false;
    bool priorityTold = false;
    std::chrono::steady_clock::time_point retryAt{};
    long long underrunsTold = 0;
    std::chrono::steady_clock::time_point lastUnderrunReport{};
    std::vector<Diagnostic> toTell; // said once the event loop's lock is released

    int contextError() const { return context ? pa_context_errno(context) : PA_ERR_UNKNOWN; }
    // A step of the library's that failed, with its error code.
    static Failure pulseStep(FailureKind kind, int code) { return {kind, {}, {}, code}; }

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    static void onContextState(pa_context* c, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (c != d.context)
            return;
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            d.contextReady.store(true);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            d.playing.store(false);
            d.failure.store(pa_context_errno(c));
            d.contextFailed.store(true);
        } else {
            return;
        }
        d.notices.wake();
    }

    static void onStreamState(pa_stream* s, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (s != d.stream)
            return;
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) {
            d.playing.store(true);
            d.streamReady.store(true);
        } else if (state == PA_STREAM_FAILED) {
            d.playing.store(false);
            d.failure.store(pa_context_errno(d.context));
            d.streamFailed.store(true);
        } else {
            return;
        }
        d.notices.wake();
    }

    // The event thread asks for nbytes: each block is rendered now, just before it is queued.
    static void onWrite(pa_stream* stream, std::size_t nbytes, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (!d.priorityTried) {
            d.priorityTried = true;
            // Other processes at normal priority, however many, must not delay the next block:
            // on a busy machine a thread at normal priority waits tens of milliseconds for a core.
            d.priority = raiseThreadPriority(d.settings.realtimePriority);
            d.priorityRead.store(true, std::memory_order_release);
            d.notices.wake();
        }
        constexpr std::size_t frameBytes = 2 * sizeof(float);
        std::size_t frames = nbytes / frameBytes;
        while (frames > 0) {
            void* buffer = nullptr;
            std::size_t bytes = frames * frameBytes;
            if (pa_stream_begin_write(stream, &buffer, &bytes) < 0 || buffer == nullptr)
                return;
            const std::size_t granted = std::min(frames, bytes / frameBytes);
            auto* out = static_cast<float*>(buffer);
            for (std::size_t done = 0; done < granted;) {
                const std::size_t block = std::min<std::size_t>(granted - done, d.left.size());
                d.source(d.left.data(), d.right.data(), static_cast<int>(block));
                for (std::size_t i = 0; i < block; ++i) {
                    out[2 * (done + i)] = d.left[i];
                    out[2 * (done + i) + 1] = d.right[i];
                }
                done += block;
            }
            if (pa_stream_write(stream, buffer, granted * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            frames -= granted;
        }
    }

    static void onUnderflow(pa_stream*, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        d.underruns.fetch_add(1, std::memory_order_relaxed);
        d.notices.wake();
    }

    // The notices' thread.
    void poll()
    {
        tellPriority();
        tellUnderruns();
        pa_threaded_mainloop_lock(loop);
        if (contextFailed.exchange(false))
            lost(pulseStep(FailureKind::PulseServerSilent, failure));
        else if (streamFailed.exchange(false))
            lost(pulseStep(FailureKind::PulseStreamStopped, failure));
        if (contextReady.exchange(false) && context != nullptr && stream == nullptr && !retrying)
            openStream();
        if (streamReady.exchange(false)) {
            everPlayed = true;
            if (lossReported) {
                lossReported = false;
                toTell.push_back(
                    {Audience::User, kAudioOutputSource, {}, {FailureKind::SoundServerBack}, kAudioOutputTopic});
            }
        }
        if (retrying && std::chrono::steady_clock::now() >= retryAt) {
            retrying = false;
            disconnect();
            connect();
        }
        std::vector<Diagnostic> told;
        told.swap(toTell);
        pa_threaded_mainloop_unlock(loop);
        for (const Diagnostic& diagnostic : told)
            report(diagnostics, diagnostic);
    }

    void tellPriority()
    {
        if (priorityTold || !priorityRead.load(std::memory_order_acquire))
            return;
        priorityTold = true;
        report(diagnostics, {Audience::Log, audioOutputSource(kName), describe(priority)});
    }

    void tellUnderruns()
    {
        const long long count = underruns.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (count == underrunsTold || (underrunsTold > 0 && now - lastUnderrunReport < kUnderrunReportInterval))
            return;
        underrunsTold = count;
        lastUnderrunReport = now;
        report(diagnostics,
               {Audience::Log, audioOutputSource(kName), {}, {FailureKind::SoundServerUnderruns, {}, {}, count}});
    }

    // Under the event loop's lock. The connection or the stream is gone. While start() waits, it
    // fails; afterwards the user hears of it once, and the server is tried again until it
    // answers.
    void lost(Failure why)
    {
        playing = false;
        contextReady = false;
        streamReady = false;
        if (starting) {
            error = {FailureKind::AudioOutputFailed, kName, {}, 0, 0, {std::move(why)}};
            startFailed = true;
            return;
        }
        if (retrying)
            return;
        if (!lossReported) {
            lossReported = true;
            const FailureKind kind
                = everPlayed ? FailureKind::SoundServerStopped : FailureKind::SoundServerNotAnswering;
            toTell.push_back({Audience::User, kAudioOutputSource, {}, {kind}, kAudioOutputTopic});
        }
        retrying = true;
        retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.retryMs);
    }

    // Under the event loop's lock.
    void connect()
    {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Sonavire");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "sonavire");
        context = pa_context_new_with_proplist(api(), "Sonavire", properties);
        pa_proplist_free(properties);
        if (!context) {
            lost({FailureKind::PulseContextNotCreated});
            return;
        }
        pa_context_set_state_callback(context, onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost(pulseStep(FailureKind::PulseServerSilent, contextError()));
    }

    // Under the event loop's lock.
    void openStream()
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRateHz), 2};
        stream = pa_stream_new(context, "Sonavire", &sampleFormat, nullptr);
        if (!stream) {
            lost(pulseStep(FailureKind::PulseStreamNotCreated, contextError()));
            return;
        }
        pa_stream_set_state_callback(stream, onStreamState, this);
        pa_stream_set_write_callback(stream, onWrite, this);
        pa_stream_set_underflow_callback(stream, onUnderflow, this);
        const auto frameBytes = static_cast<std::uint32_t>(2 * sizeof(float));
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(format.bufferFrames) * frameBytes;
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(format.blockFrames) * frameBytes;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // The buffer asked for is the whole latency, the sink's included.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            lost(pulseStep(FailureKind::PulseStreamNotStarted, contextError()));
    }

    // Under the event loop's lock.
    void disconnect()
    {
        playing = false;
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        contextReady = false;
        streamReady = false;
    }

    void release()
    {
        notices.stop();
        if (!loop)
            return;
        pa_threaded_mainloop_stop(loop);
        disconnect();
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        priorityTried = false;
    }
};

PulseAudioOutput::PulseAudioOutput() : PulseAudioOutput(Settings{}) { }

PulseAudioOutput::PulseAudioOutput(Settings settings) : m_impl(std::make_unique<Impl>())
{
    m_impl->settings = settings;
}

PulseAudioOutput::~PulseAudioOutput()
{
    stop();
}

bool PulseAudioOutput::start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics)
{
    Impl& d = *m_impl;
    stop();
    d.format = format;
    d.source = std::move(source);
    d.diagnostics = std::move(diagnostics);
    d.error = {};
    d.left.assign(static_cast<std::size_t>(std::max(1, format.blockFrames)), 0.0F);
    d.right.assign(d.left.size(), 0.0F);
    d.starting = true;
    d.startFailed = false;
    d.everPlayed = false;
    d.lossReported = false;
    d.retrying = false;
    d.priorityRead = false;
    d.priorityTold = false;
    d.underruns = 0;
    d.underrunsTold = 0;
    d.toTell.clear();
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) {
        d.error = {FailureKind::AudioOutputFailed, kName, {}, 0, 0, {{FailureKind::PulseLoopNotCreated}}};
        return false;
    }
    pa_threaded_mainloop_set_name(d.loop, "sonavire-audio");
    if (pa_threaded_mainloop_start(d.loop) < 0) {
        pa_threaded_mainloop_free(d.loop);
        d.loop = nullptr;
        d.error = {FailureKind::AudioOutputFailed, kName, {}, 0, 0, {{FailureKind::PulseLoopNotStarted}}};
        return false;
    }
    pa_threaded_mainloop_lock(d.loop);
    d.connect();
    pa_threaded_mainloop_unlock(d.loop);
    d.notices.start([&d] { d.poll(); }, kNoticePeriod);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.settings.answerTimeoutMs);
    while (!d.playing && !d.startFailed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pa_threaded_mainloop_lock(d.loop);
    d.starting = false;
    const bool started = !d.startFailed;
    pa_threaded_mainloop_unlock(d.loop);
    if (!started) {
        d.release();
        return false;
    }
    if (!d.playing)
        report(d.diagnostics, {Audience::Log, audioOutputSource(kName), {}, {FailureKind::SoundServerNotYet}});
    return true;
}

void PulseAudioOutput::stop()
{
    m_impl->release();
}

Failure PulseAudioOutput::failure() const
{
    Impl& d = *m_impl;
    if (d.loop == nullptr)
        return d.error;
    pa_threaded_mainloop_lock(d.loop);
    Failure copy = d.error;
    pa_threaded_mainloop_unlock(d.loop);
    return copy;
}

long long PulseAudioOutput::underruns() const { return m_impl->underruns; }

bool PulseAudioOutput::playing() const { return m_impl->playing; }

} // namespace sound
