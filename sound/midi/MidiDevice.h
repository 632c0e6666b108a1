// One MIDI output behind the four platform operations: count, open, send a packed word, close.
#pragma once

#include "sound/midi/ShortMessage.h"
#include "sound/report/Failure.h"

#include <cstdint>
#include <string>

namespace sound {

class SamplePlayer;

/// What open() reports. `code` is 0 on success, else an error code of the back end; `failure`
/// names the failing step (worded by describe()), or `error` in words a user can act on.
struct OpenStatus {
    int code = 0;
    std::string error;
    Failure failure{};
};

/// What a send did. Delivered is 0: TMidi hands the value on as its result code.
enum class SendResult {
    Delivered = 0,
    NotOpen,  ///< no output is open: nothing to send to
    Failed,   ///< the output refused or lost the message
};

/// One MIDI output. Implementations: FluidSynthDevice, RtMidiDevice, MidiLogDevice (a wrapper),
/// RecordingDevice (tests).
class MidiDevice {
public:
    virtual ~MidiDevice() = default;
    /// Outputs available now; never throws. 0 selects the no-device path.
    virtual int count() = 0;
    /// Opens the chosen output; on failure it is left closed.
    virtual OpenStatus open() = 0;
    /// Sends one short message at once: status | data1 << 8 | data2 << 16.
    virtual SendResult send(std::uint32_t shortMessage) = 0;
    /// Safe to call twice or when never opened. Returns 0 on success.
    virtual int close() = 0;
    /// False while what is sent cannot be heard now: the embedded synthesizer's sound server is
    /// gone or does not answer yet. From the thread that sends.
    virtual bool audible() { return true; }
    /// Recorded sound played through this output's own audio (the singer's voice replayed);
    /// nullptr when the output renders no sound of its own (a MIDI port) or cannot mix it in.
    virtual SamplePlayer* samplePlayer() { return nullptr; }
};

} // namespace sound
