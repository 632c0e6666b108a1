// Capture from the desktop's sound server: the read callback copies into a ring, nothing else.
#include "listen/PulseCapture.h"

#include "listen/CaptureRing.h"
#include "sound/report/PulseErrors.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace listen {

namespace {

InputState stateForError(int error)
{
    switch (error) {
    case PA_ERR_NOENTITY: return InputState::NoDevice;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY: return InputState::NoPermission;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED: return InputState::NoServer;
    default: return InputState::Failed;
    }
}

} // namespace

struct PulseCapture::Impl {
    explicit Impl(const Settings& chosen) : settings(chosen), ring(static_cast<std::size_t>(chosen.ringFrames)) { }

    Settings settings;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    // Written by the event thread, read by read().
    CaptureRing ring;
    std::atomic<InputState> state{InputState::Stopped};
    std::atomic<bool> running{false};

    // What follows the French sentence: the library's words for an error code, or the name of
    // the step that failed. Both are set without a lock or an allocation (the callbacks run on
    // the event thread), before the state that publishes them.
    std::atomic<int> detailCode{PA_OK};
    std::atomic<const char*> detailStep{nullptr};
    std::atomic<CaptureCause> cause{CaptureCause::None};
    // The source asked for, then the one the server gave; set before the stream runs.
    std::string sourceName;

    void setFailure(InputState s, int code, const char* step = nullptr, CaptureCause why = CaptureCause::None)
    {
        detailCode.store(code, std::memory_order_relaxed);
        detailStep.store(step, std::memory_order_relaxed);
        cause.store(step != nullptr ? CaptureCause::LibraryStep : why, std::memory_order_relaxed);
        state.store(s, std::memory_order_release);
    }

    int contextErrno() const { return context ? pa_context_errno(context) : PA_ERR_UNKNOWN; }

    static void onContextState(pa_context* c, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        const pa_context_state_t s = pa_context_get_state(c);
        if (d.running && (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED)) {
            d.running = false;
            d.setFailure(InputState::ServerGone, pa_context_errno(c));
        }
        pa_threaded_mainloop_signal(d.loop, 0);
    }

    static void onStreamState(pa_stream* st, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (d.running && pa_stream_get_state(st) == PA_STREAM_FAILED) {
            d.running = false;
            // The source was unplugged or removed while listening, unless the whole server went.
            const bool serverUp = d.context && PA_CONTEXT_IS_GOOD(pa_context_get_state(d.context));
            d.setFailure(serverUp ? InputState::NoDevice : InputState::ServerGone, d.contextErrno(), nullptr,
                         serverUp ? CaptureCause::SourceGone : CaptureCause::None);
        }
        pa_threaded_mainloop_signal(d.loop, 0);
    }

    // A suspended source delivers nothing until it is resumed; the stream itself stays.
    static void onSuspended(pa_stream* st, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (!d.running)
            return;
        const bool suspended = pa_stream_is_suspended(st) == 1;
        InputState expected = suspended ? InputState::Running : InputState::Suspended;
        d.state.compare_exchange_strong(expected, suspended ? InputState::Suspended : InputState::Running);
    }

    // Real-time rule: no allocation, no lock, no I/O here; copy and return.
    static void onRead(pa_stream* st, std::size_t, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        const void* buffer = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(st) > 0) {
            if (pa_stream_peek(st, &buffer, &bytes) < 0 || bytes == 0)
                return;
            // A hole (no buffer) reads as silence.
            d.ring.write(static_cast<const float*>(buffer), bytes / sizeof(float));
            pa_stream_drop(st);
        }
    }

    bool waitForContext()
    {
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (s == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(s)) {
                const int e = contextErrno();
                setFailure(e == PA_ERR_ACCESS || e == PA_ERR_AUTHKEY ? InputState::NoPermission : InputState::NoServer,
                           e);
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
    }

    bool waitForStream()
    {
        for (;;) {
            const pa_stream_state_t s = pa_stream_get_state(stream);
            if (s == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(s)) {
                const int e = contextErrno();
                setFailure(stateForError(e), e);
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
    }

    bool startLocked(const std::string& sourceName)
    {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Sonavire");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "sonavire");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Sonavire", properties);
        pa_proplist_free(properties);
        if (!context) {
            setFailure(InputState::Failed, PA_OK, "pa_context_new");
            return false;
        }
        pa_context_set_state_callback(context, onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            setFailure(InputState::NoServer, contextErrno());
            return false;
        }
        if (!waitForContext())
            return false;

        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(settings.sampleRateHz), 1};
        pa_proplist* streamProperties = pa_proplist_new();
        pa_proplist_sets(streamProperties, PA_PROP_MEDIA_ROLE, "production");
        stream = pa_stream_new_with_proplist(context, "Sonavire : écoute", &format, nullptr, streamProperties);
        pa_proplist_free(streamProperties);
        if (!stream) {
            setFailure(InputState::Failed, contextErrno());
            return false;
        }
        pa_stream_set_state_callback(stream, onStreamState, this);
        pa_stream_set_read_callback(stream, onRead, this);
        pa_stream_set_suspended_callback(stream, onSuspended, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(settings.fragmentFrames * sizeof(float));
        // Never moved: when the source goes away the server would move the stream to its new
        // default, often what the loudspeakers play; the stream fails instead and is told.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, sourceName.empty() ? nullptr : sourceName.c_str(), &attributes, flags)
            < 0) {
            setFailure(stateForError(contextErrno()), contextErrno());
            return false;
        }
        if (!waitForStream())
            return false;
        const bool chosen = !sourceName.empty();
        if (const char* device = pa_stream_get_device_name(stream))
            this->sourceName = device;
        // The server's default may be an output's monitor (a machine without a microphone, or
        // one just unplugged): that is listened to only when chosen by name.
        if (!chosen && isMonitor(pa_stream_get_device_index(stream))) {
            setFailure(InputState::MonitorOnly, PA_OK);
            return false;
        }
        if (pa_stream_is_suspended(stream) == 1)
            state = InputState::Suspended;
        return true;
    }

    bool isMonitor(std::uint32_t sourceIndex)
    {
        struct Answer {
            Impl* impl;
            bool done = false;
            bool monitor = false;
        } answer{this};
        pa_operation* operation = pa_context_get_source_info_by_index(
            context, sourceIndex,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto& a = *static_cast<Answer*>(data);
                if (eol != 0) {
                    a.done = true;
                } else if (info != nullptr) {
                    a.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                }
                pa_threaded_mainloop_signal(a.impl->loop, 0);
            },
            &answer);
        if (operation == nullptr)
            return false;
        while (!answer.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(operation);
        return answer.monitor;
    }

    void release()
    {
        running = false;
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }
};

PulseCapture::PulseCapture() : PulseCapture(Settings{}) { }

PulseCapture::PulseCapture(const Settings& settings) : m_impl(std::make_unique<Impl>(settings)) { }

PulseCapture::~PulseCapture() { stop(); }

bool PulseCapture::start(const std::string& sourceName)
{
    Impl& d = *m_impl;
    stop();
    d.ring.reset();
    d.setFailure(InputState::Stopped, PA_OK);
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) {
        d.setFailure(InputState::Failed, PA_OK, "pa_threaded_mainloop_new");
        return false;
    }
    pa_threaded_mainloop_set_name(d.loop, "sonavire-input");
    if (pa_threaded_mainloop_start(d.loop) < 0) {
        pa_threaded_mainloop_free(d.loop);
        d.loop = nullptr;
        d.setFailure(InputState::Failed, PA_OK, "pa_threaded_mainloop_start");
        return false;
    }
    pa_threaded_mainloop_lock(d.loop);
    d.sourceName = sourceName;
    const bool started = d.startLocked(sourceName);
    if (started) {
        d.running = true;
        InputState expected = InputState::Stopped;
        d.state.compare_exchange_strong(expected, InputState::Running);
    }
    pa_threaded_mainloop_unlock(d.loop);
    if (!started) {
        const InputState failure = d.state;
        d.release();
        d.state = failure;
    }
    return started;
}

void PulseCapture::stop()
{
    Impl& d = *m_impl;
    const bool wasFailed = isFailure(d.state);
    d.release();
    if (!wasFailed)
        d.state = InputState::Stopped;
}

std::size_t PulseCapture::read(std::span<float> out) { return m_impl->ring.read(out); }

void PulseCapture::discard() { m_impl->ring.discard(); }

InputState PulseCapture::state() const { return m_impl->state; }

CaptureFailure PulseCapture::failure() const
{
    const Impl& d = *m_impl;
    CaptureFailure f;
    f.state = d.state.load(std::memory_order_acquire);
    if (!isFailure(f.state))
        return f;
    f.cause = d.cause.load(std::memory_order_relaxed);
    f.source = d.sourceName;
    if (const char* step = d.detailStep.load(std::memory_order_relaxed))
        f.step = step;
    if (const int code = d.detailCode.load(std::memory_order_relaxed); code != PA_OK)
        f.library = sound::pulseErrorText(code);
    return f;
}

double PulseCapture::sampleRateHz() const { return m_impl->settings.sampleRateHz; }

std::vector<InputSource> PulseCapture::listSources(bool withMonitors)
{
    struct Query {
        pa_mainloop* loop = nullptr;
        std::vector<InputSource> sources;
        bool withMonitors = false;
        bool done = false;
    } q;
    q.withMonitors = withMonitors;
    q.loop = pa_mainloop_new();
    if (!q.loop)
        return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(q.loop), "Sonavire");
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (context)
            pa_context_unref(context);
        pa_mainloop_free(q.loop);
        return {};
    }
    pa_operation* operation = nullptr;
    // A server that accepts the connection and then answers nothing (frozen, or a machine under a
    // very heavy load) must not hold the "Son" dialog or the window: a second, then no list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!q.done && std::chrono::steady_clock::now() < deadline) {
        const pa_context_state_t s = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(s))
            break;
        if (s == PA_CONTEXT_READY && !operation) {
            operation = pa_context_get_source_info_list(
                context,
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto& query = *static_cast<Query*>(data);
                    if (eol != 0) {
                        query.done = true;
                        return;
                    }
                    const bool monitor = info != nullptr && info->monitor_of_sink != PA_INVALID_INDEX;
                    if (info && (query.withMonitors || !monitor))
                        query.sources.push_back(
                            {info->name ? info->name : "", info->description ? info->description : "", monitor});
                },
                &q);
            if (!operation)
                break;
        }
        if (pa_mainloop_iterate(q.loop, 0, nullptr) < 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (operation)
        pa_operation_unref(operation);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(q.loop);
    return q.sources;
}

} // namespace listen
