// An audio input the singing exercise listens to: mono samples captured on the input's own thread, read without
// waiting.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace listen {

/// Where an input stands; a failure keeps its French message in error().
enum class InputState {
    Stopped,
    Running,
    NoServer, ///< no sound server answers
    NoDevice, ///< the server has no input (no microphone, or the one named is gone)
    NoPermission, ///< the server or the system refused the input
    ServerGone, ///< the server went away while listening
    Failed, ///< anything else
};

/// One source of the sound server, as the input list shows it.
struct InputSource {
    std::string name; ///< the server's name, what is remembered
    std::string description; ///< what the user reads
};

/// Captures mono float samples. The capture thread only copies into a ring; read() takes what
/// arrived since, never blocks, and is called from one thread.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    /// Starts capturing from the named source (empty: the server's default). False when it
    /// cannot: state() and error() say why.
    virtual bool start(const std::string& sourceName) = 0;
    virtual void stop() = 0;
    /// Up to out.size() samples captured since the last read; 0 when none.
    virtual std::size_t read(std::span<float> out) = 0;
    /// Forgets what was captured and not read (the reference's tail, a replay).
    virtual void discard() = 0;
    virtual InputState state() const = 0;
    /// In French, empty when running.
    virtual std::string error() const = 0;
    virtual double sampleRateHz() const = 0;
};

/// The French sentence for a state (empty for Stopped and Running).
std::string stateText(InputState state);

} // namespace listen
