// The program's own JACK client: the process callback only renders; the loss of the server, its
// return and the xruns are turned into words on the notices' thread, which also reconnects.
#include "sound/audio/JackOutput.h"

#include "sound/report/AudioNotices.h"
#include "sound/report/Words.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace sound {

namespace {

constexpr const char* kName = "jack";
constexpr auto kXrunReportInterval = std::chrono::seconds(10);

} // namespace

struct JackOutput::Impl {
    Settings settings;
    AudioFormat format;
    RenderSource source;
    Diagnostics diagnostics;
    AudioNotices notices;

    // The client and its ports: made and closed by start(), stop() and the notices' thread, one
    // at a time under clientMutex; read by the process callback only while the client is active.
    std::mutex clientMutex;
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    Failure error; // under clientMutex

    // Raised by JACK's threads.
    std::atomic<bool> playing{false};
    std::atomic<bool> shutDown{false};
    std::atomic<long long> xruns{0};
    std::atomic<bool> priorityRead{false};
    ThreadPriority priority; // written once before priorityRead, by the process thread

    // The notices' thread's own.
    bool lossReported = false;
    bool priorityTold = false;
    long long xrunsTold = 0;
    std::chrono::steady_clock::time_point lastXrunReport{};
    std::chrono::steady_clock::time_point nextAttempt{};

    static int process(jack_nframes_t frames, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (!d.priorityRead.load(std::memory_order_relaxed)) {
            d.priority = readThreadPriority();
            d.priorityRead.store(true, std::memory_order_release);
            d.notices.wake();
        }
        auto* left = static_cast<float*>(jack_port_get_buffer(d.left, frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(d.right, frames));
        d.source(left, right, static_cast<int>(frames));
        return 0;
    }

    static int xrun(void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        d.xruns.fetch_add(1, std::memory_order_relaxed);
        d.notices.wake();
        return 0;
    }

    // On a thread of JACK's: the client may no longer be used, and is closed by the notices' thread.
    static void shutdown(jack_status_t, const char*, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        d.playing.store(false);
        d.shutDown.store(true);
        d.notices.wake();
    }

    static Failure stepFailed(Failure step)
    {
        return {FailureKind::AudioOutputFailed, kName, {}, 0, 0, {std::move(step)}};
    }

    // Under clientMutex. False (and error says why) when no server answers or it cannot play.
    bool connect()
    {
        jack_status_t status{};
        client = jack_client_open(settings.clientName.c_str(), JackNoStartServer, &status);
        if (client == nullptr) {
            error = stepFailed({FailureKind::JackServerSilent});
            return false;
        }
        const auto rate = static_cast<int>(jack_get_sample_rate(client));
        if (rate != format.sampleRateHz) {
            Failure differs{FailureKind::JackRateDiffers, {}, {}, rate};
            differs.expected = format.sampleRateHz;
            error = stepFailed(std::move(differs));
            disconnect();
            return false;
        }
        left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (left == nullptr || right == nullptr || jack_set_process_callback(client, process, this) != 0
            || jack_set_xrun_callback(client, xrun, this) != 0) {
            error = stepFailed({FailureKind::JackPortsRefused});
            disconnect();
            return false;
        }
        jack_on_info_shutdown(client, shutdown, this);
        shutDown = false;
        if (jack_activate(client) != 0) {
            error = stepFailed({FailureKind::JackActivationRefused});
            disconnect();
            return false;
        }
        connectToPlayback();
        playing = true;
        return true;
    }

    // As a user who chose JACK expects: heard without a patchbay.
    void connectToPlayback()
    {
        const char** playback
            = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
        if (playback == nullptr)
            return;
        if (playback[0] != nullptr) {
            jack_connect(client, jack_port_name(left), playback[0]);
            jack_connect(client, jack_port_name(right), playback[playback[1] != nullptr ? 1 : 0]);
        }
        jack_free(playback);
    }

    // Under clientMutex.
    void disconnect()
    {
        playing = false;
        if (client != nullptr)
            jack_client_close(client);
        client = nullptr;
        left = nullptr;
        right = nullptr;
    }

    // The notices' thread: words for what JACK's threads raised, and the reconnection.
    void poll()
    {
        tellPriority();
        tellXruns();
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(clientMutex);
        if (shutDown.exchange(false)) {
            disconnect();
            if (!lossReported) {
                lossReported = true;
                report(diagnostics,
                       {Audience::User, kAudioOutputSource, {}, {FailureKind::JackServerStopped}, kAudioOutputTopic});
            }
            nextAttempt = now + std::chrono::milliseconds(settings.retryMs);
            return;
        }
        if (client != nullptr || now < nextAttempt)
            return;
        if (!connect()) {
            nextAttempt = now + std::chrono::milliseconds(settings.retryMs);
            return;
        }
        if (lossReported) {
            lossReported = false;
            report(diagnostics,
                   {Audience::User, kAudioOutputSource, {}, {FailureKind::JackServerBack}, kAudioOutputTopic});
        }
    }

    void tellPriority()
    {
        if (priorityTold || !priorityRead.load(std::memory_order_acquire))
            return;
        priorityTold = true;
        report(diagnostics, {Audience::Log, audioOutputSource(kName), describe(priority)});
    }

    void tellXruns()
    {
        const long long count = xruns.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (count == xrunsTold || (xrunsTold > 0 && now - lastXrunReport < kXrunReportInterval))
            return;
        xrunsTold = count;
        lastXrunReport = now;
        report(diagnostics, {Audience::Log, audioOutputSource(kName), {}, {FailureKind::JackUnderruns, {}, {}, count}});
    }
};

JackOutput::JackOutput() : JackOutput(Settings{}) { }

JackOutput::JackOutput(Settings settings) : m_impl(std::make_unique<Impl>()) { m_impl->settings = std::move(settings); }

JackOutput::~JackOutput() { stop(); }

bool JackOutput::start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics)
{
    stop();
    Impl& d = *m_impl;
    d.format = format;
    d.source = std::move(source);
    d.diagnostics = std::move(diagnostics);
    d.xruns = 0;
    d.xrunsTold = 0;
    d.priorityRead = false;
    d.priorityTold = false;
    d.lossReported = false;
    {
        const std::lock_guard lock(d.clientMutex);
        d.error = {};
        if (!d.connect())
            return false;
    }
    d.notices.start([&d] { d.poll(); }, std::chrono::milliseconds(std::max(50, std::min(d.settings.retryMs, 1000))));
    return true;
}

void JackOutput::stop()
{
    Impl& d = *m_impl;
    d.notices.stop();
    const std::lock_guard lock(d.clientMutex);
    d.disconnect();
}

Failure JackOutput::failure() const
{
    const std::lock_guard lock(m_impl->clientMutex);
    return m_impl->error;
}

long long JackOutput::underruns() const { return m_impl->xruns.load(); }

bool JackOutput::playing() const { return m_impl->playing.load(); }

} // namespace sound
