#include "sound/audio/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace sound {

namespace {

constexpr const char* kSource = "sortie audio pulseaudio";

// Underruns after the first are told at most this often, with their count.
constexpr auto kUnderrunReportInterval = std::chrono::seconds(10);

} // namespace

// Everything below runs on the event thread, or under its lock.
struct PulseAudioOutput::Impl {
    Settings settings;
    AudioFormat format;
    RenderSource source;
    Diagnostics diagnostics;
    std::string error;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* retry = nullptr;
    pa_time_event* deadline = nullptr;
    std::vector<float> left;
    std::vector<float> right;
    bool priorityTried = false;

    // start() waits until the stream plays, the connection fails or the deadline passes.
    bool starting = false;
    bool startFailed = false;
    bool deadlinePassed = false;
    // Once started: whether the stream ever played, and whether its loss was told.
    bool everPlayed = false;
    bool lossReported = false;
    std::atomic<bool> playing{false};
    std::atomic<long long> underruns{0};
    std::chrono::steady_clock::time_point lastUnderrunReport{};

    bool fail(const std::string& what)
    {
        error = std::string(kSource) + " : " + what;
        return false;
    }

    std::string contextError() const { return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN); }

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    pa_time_event* timer(int ms, void (*callback)(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*))
    {
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
        return api()->time_new(api(), &when, callback, this);
    }

    static void onContextState(pa_context* c, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (c != d.context)
            return;
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY)
            d.openStream();
        else if (!PA_CONTEXT_IS_GOOD(state))
            d.lost("aucun serveur de son ne répond (" + d.contextError() + ")");
    }

    static void onStreamState(pa_stream* s, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (s != d.stream)
            return;
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) {
            d.playing = true;
            d.everPlayed = true;
            if (d.lossReported) {
                d.lossReported = false;
                report(d.diagnostics, {Audience::Log, kSource, "le serveur de son est de retour, le son reprend"});
            }
            pa_threaded_mainloop_signal(d.loop, 0);
        } else if (state == PA_STREAM_FAILED) {
            d.lost("le flux de sortie s'est arrêté (" + d.contextError() + ")");
        }
    }

    // The event thread asks for nbytes: each block is rendered now, just before it is queued.
    static void onWrite(pa_stream* stream, std::size_t nbytes, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (!d.priorityTried) {
            d.priorityTried = true;
            // Other processes at normal priority, however many, must not delay the next block:
            // on a busy machine a thread at normal priority waits tens of milliseconds for a core.
            report(d.diagnostics, {Audience::Log, kSource, raiseThreadPriority(d.settings.realtimePriority)});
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
        const long long count = ++d.underruns;
        const auto now = std::chrono::steady_clock::now();
        if (count > 1 && now - d.lastUnderrunReport < kUnderrunReportInterval)
            return;
        d.lastUnderrunReport = now;
        report(d.diagnostics, {Audience::Log, kSource,
                               "le serveur de son a manqué de son à jouer (" + std::to_string(count)
                                   + (count > 1 ? " fois depuis le départ)" : " fois)")});
    }

    static void onDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        api->time_free(event);
        d.deadline = nullptr;
        d.deadlinePassed = true;
        pa_threaded_mainloop_signal(d.loop, 0);
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        api->time_free(event);
        d.retry = nullptr;
        d.disconnect();
        d.connect();
    }

    // The connection or the stream is gone. While start() waits, it fails; afterwards the user
    // hears of it once, and the server is tried again until it answers. Nothing is released
    // here, inside the library's own callback: the next attempt does it.
    void lost(const std::string& why)
    {
        playing = false;
        if (starting) {
            startFailed = true;
            fail(why);
            pa_threaded_mainloop_signal(loop, 0);
            return;
        }
        if (retry != nullptr)
            return;
        if (!lossReported) {
            lossReported = true;
            report(diagnostics,
                   {Audience::User, "sortie audio",
                    everPlayed
                        ? "le serveur de son s'est arrêté ; le son reviendra de lui-même dès qu'il sera de retour"
                        : "le serveur de son ne répond pas ; le son viendra de lui-même dès qu'il répondra"});
        }
        retry = timer(settings.retryMs, onRetry);
    }

    // False when the connection failed at once (no server there).
    bool connect()
    {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Sonavire");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "sonavire");
        context = pa_context_new_with_proplist(api(), "Sonavire", properties);
        pa_proplist_free(properties);
        if (!context) {
            lost("contexte impossible à créer");
            return false;
        }
        pa_context_set_state_callback(context, onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            lost("aucun serveur de son ne répond (" + contextError() + ")");
            return false;
        }
        return true;
    }

    void openStream()
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRateHz), 2};
        stream = pa_stream_new(context, "Sonavire", &sampleFormat, nullptr);
        if (!stream) {
            lost("flux impossible à créer (" + contextError() + ")");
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
            lost("le flux de sortie n'a pas démarré (" + contextError() + ")");
    }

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
    }

    void release()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_stop(loop);
        for (pa_time_event** event : {&retry, &deadline}) {
            if (*event != nullptr)
                api()->time_free(*event);
            *event = nullptr;
        }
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
    d.error.clear();
    d.left.assign(static_cast<std::size_t>(std::max(1, format.blockFrames)), 0.0F);
    d.right.assign(d.left.size(), 0.0F);
    d.starting = true;
    d.startFailed = false;
    d.deadlinePassed = false;
    d.everPlayed = false;
    d.lossReported = false;
    d.underruns = 0;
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
    if (d.connect()) {
        d.deadline = d.timer(d.settings.answerTimeoutMs, Impl::onDeadline);
        while (!d.playing && !d.startFailed && !d.deadlinePassed)
            pa_threaded_mainloop_wait(d.loop);
    }
    d.starting = false;
    if (d.deadline != nullptr) {
        d.api()->time_free(d.deadline);
        d.deadline = nullptr;
    }
    const bool started = !d.startFailed;
    if (started && !d.playing)
        report(d.diagnostics,
               {Audience::Log, kSource, "le serveur de son ne répond pas encore ; le son suivra dès qu'il répondra"});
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

long long PulseAudioOutput::underruns() const { return m_impl->underruns; }

bool PulseAudioOutput::playing() const { return m_impl->playing; }

} // namespace sound
