// Audio to the desktop's sound server through its own client library (PulseAudio, or PipeWire's
// PulseAudio server): the synthesizer is rendered on demand, in small blocks, on the client's
// event thread, which runs at real-time priority where the system allows it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sound {

class PulseAudioOutput {
public:
    using Source = std::function<void(float* left, float* right, int frames)>;

    struct Settings {
        int sampleRateHz = 48000;
        /// What the server keeps queued ahead of what is playing, the sink's own buffer
        /// included: the output latency, and the margin against a late thread.
        int bufferFrames = 960;
        /// Rendered at a time: a message waits at most this long for its block.
        int blockFrames = 64;
        /// SCHED_FIFO priority of the event thread (0: none); when refused, it keeps its own.
        int realtimePriority = 60;
    };

    PulseAudioOutput();
    ~PulseAudioOutput();
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    /// Connects to the default server and starts playing the source. False (and error() says
    /// why, in French) when no server answers or the stream cannot start.
    bool start(const Settings& settings, Source source);
    /// Stops the stream and disconnects; safe to call twice.
    void stop();
    std::string error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
