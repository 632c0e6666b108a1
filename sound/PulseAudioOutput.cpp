#include "sound/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace sound {

struct PulseAudioOutput::Impl {
    Settings settings;
    Source source;
    std::string error;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<float> left;
    std::vector<float> right;
    bool priorityTried = false;

    bool fail(const std::string& what)
    {
        error = "sortie audio pulseaudio : " + what;
        return false;
    }

    std::string contextError() const { return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN); }

    static void onContextState(pa_context*, void* data)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(data)->loop, 0);
    }

    static void onStreamState(pa_stream*, void* data)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(data)->loop, 0);
    }

    // The event thread asks for nbytes: each block is rendered now, just before it is queued.
    static void onWrite(pa_stream* stream, std::size_t nbytes, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (!d.priorityTried) {
            d.priorityTried = true;
            d.raisePriority();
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

    // Other processes at normal priority, however many, must not delay the next block: on a
    // busy machine a thread at normal priority waits tens of milliseconds for a core.
    void raisePriority()
    {
        if (settings.realtimePriority <= 0)
            return;
        sched_param param{};
        param.sched_priority = settings.realtimePriority;
        // Refused without the right (RLIMIT_RTPRIO): the thread keeps its own priority.
        pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
    }

    bool waitForContext()
    {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state))
                return fail("aucun serveur de son ne répond (" + contextError() + ")");
            pa_threaded_mainloop_wait(loop);
        }
    }

    bool waitForStream()
    {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(state))
                return fail("le flux de sortie n'a pas démarré (" + contextError() + ")");
            pa_threaded_mainloop_wait(loop);
        }
    }

    bool startLocked()
    {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Sonavire");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "sonavire");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Sonavire", properties);
        pa_proplist_free(properties);
        if (!context)
            return fail("contexte impossible à créer");
        pa_context_set_state_callback(context, onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail("aucun serveur de son ne répond (" + contextError() + ")");
        if (!waitForContext())
            return false;

        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(settings.sampleRateHz), 2};
        stream = pa_stream_new(context, "Sonavire", &format, nullptr);
        if (!stream)
            return fail("flux impossible à créer (" + contextError() + ")");
        pa_stream_set_state_callback(stream, onStreamState, this);
        pa_stream_set_write_callback(stream, onWrite, this);
        const auto frameBytes = static_cast<std::uint32_t>(2 * sizeof(float));
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(settings.bufferFrames) * frameBytes;
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(settings.blockFrames) * frameBytes;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // The buffer asked for is the whole latency, the sink's included.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            return fail("le flux de sortie n'a pas démarré (" + contextError() + ")");
        return waitForStream();
    }

    void release()
    {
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
        priorityTried = false;
    }
};

PulseAudioOutput::PulseAudioOutput() : m_impl(std::make_unique<Impl>()) {}

PulseAudioOutput::~PulseAudioOutput()
{
    stop();
}

bool PulseAudioOutput::start(const Settings& settings, Source source)
{
    Impl& d = *m_impl;
    stop();
    d.settings = settings;
    d.source = std::move(source);
    d.error.clear();
    d.left.assign(static_cast<std::size_t>(std::max(1, settings.blockFrames)), 0.0F);
    d.right.assign(d.left.size(), 0.0F);
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop)
        return d.fail("boucle d'événements impossible à créer");
    pa_threaded_mainloop_set_name(d.loop, "sonavire-audio");
    if (pa_threaded_mainloop_start(d.loop) < 0) {
        pa_threaded_mainloop_free(d.loop);
        d.loop = nullptr;
        return d.fail("boucle d'événements impossible à démarrer");
    }
    pa_threaded_mainloop_lock(d.loop);
    const bool started = d.startLocked();
    pa_threaded_mainloop_unlock(d.loop);
    if (!started)
        d.release();
    return started;
}

void PulseAudioOutput::stop()
{
    m_impl->release();
}

std::string PulseAudioOutput::error() const
{
    return m_impl->error;
}

} // namespace sound
