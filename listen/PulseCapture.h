// Capture from the desktop's sound server through PulseAudio's own client library (PipeWire's PulseAudio server too).
#pragma once

#include "listen/AudioInput.h"

#include <memory>

namespace listen {

class PulseCapture : public AudioInput {
public:
    struct Settings {
        int sampleRateHz = 48000;
        /// Delivered at a time: the capture's share of the verdict's latency.
        int fragmentFrames = 960;
        /// The ring holds this much unread sound; older input is dropped past it.
        int ringFrames = 1 << 18;
    };

    PulseCapture();
    explicit PulseCapture(const Settings& settings);
    ~PulseCapture() override;
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    bool start(const std::string& sourceName) override;
    void stop() override;
    std::size_t read(std::span<float> out) override;
    void discard() override;
    InputState state() const override;
    CaptureFailure failure() const override;
    double sampleRateHz() const override;

    /// The server's sources that are inputs (monitors of outputs left out unless
    /// withMonitors), or none when no server answers within a second.
    static std::vector<InputSource> listSources(bool withMonitors = false);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace listen
