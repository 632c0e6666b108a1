// One MIDI output behind the four platform operations: count, open, send a packed word, close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound {

/// Status bytes of the messages the program meets: the kind in the high nibble, channel - 1 in
/// the low nibble of the channel messages.
inline constexpr std::uint32_t kNoteOff = 0x80;
inline constexpr std::uint32_t kNoteOn = 0x90;
inline constexpr std::uint32_t kKeyPressure = 0xA0;
inline constexpr std::uint32_t kControlChange = 0xB0;
inline constexpr std::uint32_t kProgramChange = 0xC0;
inline constexpr std::uint32_t kChannelPressure = 0xD0;
inline constexpr std::uint32_t kPitchBend = 0xE0;
inline constexpr std::uint32_t kSystemReset = 0xFF;

/// What open() reports. `code` is 0 on success, else an error code of the back end;
/// `error` names the failing step in words a user can act on.
struct OpenStatus {
    int code = 0;
    std::string error;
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
    /// Sends one short message at once: status | data1 << 8 | data2 << 16. Returns 0 when delivered.
    virtual int send(std::uint32_t shortMessage) = 0;
    /// Safe to call twice or when never opened. Returns 0 on success.
    virtual int close() = 0;
};

/// The 1 to 3 bytes a packed short message puts on the wire (program change and channel
/// pressure carry one data byte, the other channel messages two).
std::vector<std::uint8_t> unpack(std::uint32_t shortMessage);

} // namespace sound
