// Audio to the desktop's sound server through its own client library (PulseAudio, or PipeWire's
// PulseAudio server): the synthesizer is rendered on demand, in small blocks, on the client's
// event thread, which runs at real-time priority where the system allows it. A server that goes
// away (restarted, crashed) is told to the user once and reached again as soon as it is back; a
// server that accepts the connection but does not answer is waited for in the background.
#pragma once

#include "sound/audio/AudioOutput.h"

#include <memory>
#include <string>

namespace sound {

class PulseAudioOutput : public AudioOutput {
public:
    struct Settings {
        /// SCHED_FIFO priority of the event thread (0: none); when refused, it keeps its own.
        int realtimePriority = 60;
        /// How long start() waits for the server's answer. A server that is not there refuses
        /// the connection at once; one that has not answered by then (frozen, or a machine under
        /// a very heavy load) is waited for in the background and plays when it answers, instead
        /// of holding the program's start for the client library's 30 s.
        int answerTimeoutMs = 500;
        /// Between two attempts to reach a server that went away.
        int retryMs = 1000;
    };

    PulseAudioOutput();
    explicit PulseAudioOutput(Settings settings);
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    std::string name() const override { return "pulseaudio"; }
    /// Connects to the default server and starts playing the source. False (and failure() says
    /// why) when no server is there or it refuses the stream.
    bool start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics) override;
    /// Stops the stream and disconnects; safe to call twice.
    void stop() override;
    Failure failure() const override;
    long long underruns() const override;
    /// True while the stream plays: false while a frozen or lost server is waited for.
    bool playing() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
