// An audio input the singing exercise listens to: mono samples captured on the input's own thread, read without
// waiting; its failures typed, with what the user needs to act on them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace listen {

/// Where an input stands.
enum class InputState {
    Stopped,
    Running,
    NoServer, ///< no sound server answers
    NoDevice, ///< the server has no input (no microphone, or the one named is gone)
    NoPermission, ///< the server or the system refused the input
    ServerGone, ///< the server went away while listening
    Failed, ///< anything else
    /// The server suspended the input (an idle or taken-away card): it delivers nothing until
    /// it is resumed, and then goes on by itself.
    Suspended,
    /// No input was named and the server's default one is an output's monitor: what the
    /// loudspeakers play, never listened to unless chosen by name.
    MonitorOnly,
};

/// What went wrong, finer than the state: the step or the event, for the words shown.
enum class CaptureCause {
    None,
    NoJackServer, ///< no JACK server runs
    ServerStopped, ///< the server stopped, or closed the client
    NoCapturePort, ///< the JACK server has no physical capture port
    PortMissing, ///< the port named does not exist (or is not an output)
    PortGone, ///< the port listened to went away
    SourceGone, ///< the source listened to went away (unplugged, removed)
    ClientRefused, ///< the server refused our client, port or activation
    ConnectRefused, ///< the server refused the connection to the source
    LibraryStep, ///< a library call failed: `step` names it
};

/// A failure of an input, as data; the words are made above this layer.
struct CaptureFailure {
    InputState state = InputState::Stopped;
    CaptureCause cause = CaptureCause::None;
    std::string source; ///< the input named or listened to (empty: the server's default)
    std::string step; ///< the library call that failed, for LibraryStep
    std::string library; ///< the sound library's own words (PulseAudio's error text), when it gave some
    friend bool operator==(const CaptureFailure&, const CaptureFailure&) = default;
};

/// One source of the sound server, as the input list shows it.
struct InputSource {
    std::string name; ///< the server's name, what is remembered
    std::string description; ///< what the user reads
    /// What an output plays (a sink's monitor): listened to only when chosen by name.
    bool monitor = false;
};

/// Captures mono float samples. The capture thread only copies into a ring; start(), stop(),
/// read() and discard() are called from one thread (the analysis thread).
class AudioInput {
public:
    virtual ~AudioInput() = default;
    /// Starts capturing from the named source (empty: the server's default). False when it
    /// cannot: failure() says why.
    virtual bool start(const std::string& sourceName) = 0;
    virtual void stop() = 0;
    /// Up to out.size() samples captured since the last read; 0 when none.
    virtual std::size_t read(std::span<float> out) = 0;
    /// Forgets what was captured and not read (the reference's tail, a replay).
    virtual void discard() = 0;
    virtual InputState state() const = 0;
    /// Why the input does not run (state Stopped and cause None when it was only stopped).
    virtual CaptureFailure failure() const = 0;
    virtual double sampleRateHz() const = 0;
};

/// Whether the state is a failure (neither stopped, running nor merely suspended).
constexpr bool isFailure(InputState state)
{
    return state != InputState::Stopped && state != InputState::Running && state != InputState::Suspended;
}

} // namespace listen
