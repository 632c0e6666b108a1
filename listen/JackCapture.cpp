// Capture from a JACK server: the process callback copies the port's buffer into a ring,
// nothing else.
#include "listen/JackCapture.h"

#include "listen/CaptureRing.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace listen {

namespace {

constexpr const char* kPortName = "entrée";

} // namespace

struct JackCapture::Impl {
    explicit Impl(const Settings& chosen) : settings(chosen), ring(static_cast<std::size_t>(chosen.ringFrames)) { }

    Settings settings;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_port_t* source = nullptr; ///< the port listened to, as the server gives it
    std::string sourceName;
    double rateHz = 48000.0;

    // Written by the process callback, read by read().
    CaptureRing ring;
    std::atomic<InputState> state{InputState::Stopped};
    std::atomic<CaptureCause> cause{CaptureCause::None};
    std::atomic<bool> running{false};
    std::atomic<long long> xruns{0};

    void setFailure(InputState s, CaptureCause why)
    {
        cause.store(why, std::memory_order_relaxed);
        state.store(s, std::memory_order_release);
    }

    // Real-time thread: no allocation, no lock, no system call; copy and return.
    static int onProcess(jack_nframes_t frames, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(d.port, frames));
        if (in == nullptr || !d.running.load(std::memory_order_relaxed))
            return 0;
        d.ring.write(in, frames);
        return 0;
    }

    static int onXrun(void* data)
    {
        static_cast<Impl*>(data)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // The server's thread, or a signal-like context: atomics only.
    static void onShutdown(jack_status_t, const char*, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (d.running.exchange(false))
            d.setFailure(InputState::ServerGone, CaptureCause::ServerStopped);
    }

    // Not the real-time thread, but the same rule is kept: the listened port going away is
    // told by a pointer compared and an atomic set.
    static void onPortRegistration(jack_port_id_t id, int registered, void* data)
    {
        auto& d = *static_cast<Impl*>(data);
        if (registered != 0 || d.client == nullptr || d.source == nullptr)
            return;
        if (jack_port_by_id(d.client, id) == d.source && d.running.exchange(false))
            d.setFailure(InputState::NoDevice, CaptureCause::PortGone);
    }

    bool open(const std::string& name)
    {
        jack_status_t status{};
        client = jack_client_open(settings.clientName.c_str(), JackNoStartServer, &status);
        if (client == nullptr) {
            const bool noServer = (status & (JackServerFailed | JackServerError)) != 0;
            setFailure(noServer ? InputState::NoServer : InputState::Failed,
                       noServer ? CaptureCause::NoJackServer : CaptureCause::ClientRefused);
            return false;
        }
        rateHz = static_cast<double>(jack_get_sample_rate(client));
        port = jack_port_register(client, kPortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
        if (port == nullptr) {
            setFailure(InputState::Failed, CaptureCause::ClientRefused);
            return false;
        }
        sourceName = name;
        if (name.empty()) {
            const char** physical
                = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
            if (physical != nullptr && physical[0] != nullptr)
                sourceName = physical[0];
            if (physical != nullptr)
                jack_free(physical);
            if (sourceName.empty()) {
                setFailure(InputState::NoDevice, CaptureCause::NoCapturePort);
                return false;
            }
        }
        source = jack_port_by_name(client, sourceName.c_str());
        if (source == nullptr || (jack_port_flags(source) & JackPortIsOutput) == 0) {
            setFailure(InputState::NoDevice, CaptureCause::PortMissing);
            return false;
        }
        jack_set_process_callback(client, onProcess, this);
        jack_set_xrun_callback(client, onXrun, this);
        jack_set_port_registration_callback(client, onPortRegistration, this);
        jack_on_info_shutdown(client, onShutdown, this);
        running = true;
        if (jack_activate(client) != 0) {
            running = false;
            setFailure(InputState::Failed, CaptureCause::ClientRefused);
            return false;
        }
        if (jack_connect(client, sourceName.c_str(), jack_port_name(port)) != 0) {
            running = false;
            setFailure(InputState::Failed, CaptureCause::ConnectRefused);
            return false;
        }
        return true;
    }

    void release()
    {
        running = false;
        if (client != nullptr) {
            jack_deactivate(client);
            jack_client_close(client);
        }
        client = nullptr;
        port = nullptr;
        source = nullptr;
    }
};

JackCapture::JackCapture() : JackCapture(Settings{}) { }

JackCapture::JackCapture(const Settings& settings) : m_impl(std::make_unique<Impl>(settings)) { }

JackCapture::~JackCapture() { stop(); }

bool JackCapture::start(const std::string& sourceName)
{
    Impl& d = *m_impl;
    stop();
    d.ring.reset();
    d.xruns = 0;
    d.sourceName = sourceName;
    d.setFailure(InputState::Stopped, CaptureCause::None);
    if (!d.open(sourceName)) {
        const InputState failure = d.state;
        d.release();
        d.state = failure;
        return false;
    }
    d.state.store(InputState::Running, std::memory_order_release);
    return true;
}

void JackCapture::stop()
{
    Impl& d = *m_impl;
    const InputState now = d.state;
    d.release();
    if (now == InputState::Running || now == InputState::Stopped)
        d.state = InputState::Stopped;
}

std::size_t JackCapture::read(std::span<float> out) { return m_impl->ring.read(out); }

void JackCapture::discard() { m_impl->ring.discard(); }

InputState JackCapture::state() const { return m_impl->state.load(std::memory_order_acquire); }

CaptureFailure JackCapture::failure() const
{
    CaptureFailure f;
    f.state = state();
    f.cause = m_impl->cause.load(std::memory_order_relaxed);
    f.source = m_impl->sourceName;
    return f;
}

double JackCapture::sampleRateHz() const { return m_impl->rateHz; }

long long JackCapture::xruns() const { return m_impl->xruns.load(std::memory_order_relaxed); }

std::string JackCapture::portName() const
{
    return m_impl->port != nullptr ? std::string(jack_port_name(m_impl->port)) : std::string();
}

std::vector<InputSource> JackCapture::listSources()
{
    std::vector<InputSource> sources;
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Sonavire-entrees", JackNoStartServer, &status);
    if (client == nullptr)
        return sources;
    if (const char** ports
        = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput)) {
        for (const char** p = ports; *p != nullptr; ++p)
            sources.push_back({*p, *p});
        jack_free(ports);
    }
    jack_client_close(client);
    return sources;
}

} // namespace listen
