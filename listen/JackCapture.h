// Capture from a JACK server: a client of its own with one input port, connected to the
// capture port chosen (by default the first physical one).
#pragma once

#include "listen/AudioInput.h"

#include <memory>

namespace listen {

class JackCapture : public AudioInput {
public:
    struct Settings {
        /// The client's name as patchbays show it; the server adds a number when it is taken.
        std::string clientName = "Sonavire entrée";
        /// The ring holds this much unread sound; older input is dropped past it.
        int ringFrames = 1 << 18;
    };

    JackCapture();
    explicit JackCapture(const Settings& settings);
    ~JackCapture() override;
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    /// sourceName: a JACK output port ("system:capture_1", another client's output); empty: the
    /// first physical capture port.
    bool start(const std::string& sourceName) override;
    void stop() override;
    std::size_t read(std::span<float> out) override;
    void discard() override;
    InputState state() const override;
    CaptureFailure failure() const override;
    /// The server's rate once started (48 kHz before).
    double sampleRateHz() const override;

    /// Times the server reported an xrun (any client late, the outputs included) since start().
    long long xruns() const;
    /// The full name of this client's input port once started ("Sonavire entrée:entrée").
    std::string portName() const;

    /// The server's physical capture ports, or none when no server runs (none is started).
    static std::vector<InputSource> listSources();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace listen
