// Where the embedded synthesizer's sound goes: the desktop's sound server, a WAV file, one of
// FluidSynth's own drivers. Each pulls blocks from a render source on a thread of its own.
#pragma once

#include "sound/report/Diagnostics.h"
#include "sound/report/ThreadPriority.h"

#include <functional>
#include <string>

namespace sound {

/// Frames queued ahead of what is heard, the sink's own buffer included: 40 ms at 48 kHz. The
/// sound server's requests for more data pass through its main thread at normal priority, which
/// two busy processes delay by up to 20 ms, and 20 ms queued still broke up under that load
/// (bench/README.md); 40 ms is still far under what a listener notices as a late note.
inline constexpr int kAudioBufferFrames = 1920;
/// Rendered at a time: a message waits at most this long for its block (1.3 ms at 48 kHz).
inline constexpr int kAudioBlockFrames = 64;

struct AudioFormat {
    int sampleRateHz = 48000;
    int bufferFrames = kAudioBufferFrames;
    int blockFrames = kAudioBlockFrames;
};

/// Fills two buffers of frames samples each (left, right); called on the output's thread.
using RenderSource = std::function<void(float* left, float* right, int frames)>;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    /// The name the user chooses it by: "pulseaudio", "alsa", "jack", "fichier WAV"...
    virtual std::string name() const = 0;
    /// Starts pulling the source. False (and failure() says why) when the output cannot
    /// start. Once started, a failure on the way and what the output recovers from go to
    /// diagnostics: the user hears of a lost output, the log of underruns and of the thread's
    /// priority.
    virtual bool start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics) = 0;
    /// Stops pulling the source; safe to call twice. The source is not called after it returns.
    virtual void stop() = 0;
    /// Why the last start() failed.
    virtual Failure failure() const = 0;
    /// Times the output ran dry since start() (0 where the output cannot tell).
    virtual long long underruns() const { return 0; }
    /// False while what the source renders cannot be heard: the output's server is gone or does
    /// not answer yet, and is waited for.
    virtual bool playing() const { return true; }
};

/// The calling thread's scheduling.
ThreadPriority readThreadPriority() noexcept;
/// Asks SCHED_FIFO at priority for the calling thread (kept from its children). Refused without
/// the right (RLIMIT_RTPRIO): the thread keeps its own priority.
ThreadPriority raiseThreadPriority(int priority) noexcept;

} // namespace sound
