// Audio to a JACK server through its own client library: the synthesizer is rendered in the
// server's process cycle into two ports connected to the system's playback ports. A server that
// goes away (stopped, crashed) is told to the user once, reached again by itself as soon as it is
// back (the synthesizer keeps its bends, programs and tuning: only the client is new), and its
// return is told.
#pragma once

#include "sound/audio/AudioOutput.h"

#include <memory>
#include <string>

namespace sound {

class JackOutput : public AudioOutput {
public:
    struct Settings {
        std::string clientName = "Sonavire";
        /// Between two attempts to reach a server that went away.
        int retryMs = 1000;
    };

    JackOutput();
    explicit JackOutput(Settings settings);
    ~JackOutput() override;
    JackOutput(const JackOutput&) = delete;
    JackOutput& operator=(const JackOutput&) = delete;

    std::string name() const override { return "jack"; }
    /// Connects to the default JACK server (never starting one) and plays the source. False (and
    /// failure() says why) when no server answers or it runs at another sample rate.
    bool start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics) override;
    void stop() override;
    Failure failure() const override;
    /// The server's xruns since start().
    long long underruns() const override;
    /// False while a server that went away is waited for.
    bool playing() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
