// A MIDI short message: the packed word handed to an output, its bytes, and the channels of the
// exercise. Every encode and decode of the program goes through here.
#pragma once

#include <cstdint>
#include <vector>

namespace sound {

/// Status bytes of the messages the program meets: the kind in the high nibble, the 0-based
/// channel in the low nibble of the channel messages.
inline constexpr std::uint32_t kNoteOff = 0x80;
inline constexpr std::uint32_t kNoteOn = 0x90;
inline constexpr std::uint32_t kKeyPressure = 0xA0;
inline constexpr std::uint32_t kControlChange = 0xB0;
inline constexpr std::uint32_t kProgramChange = 0xC0;
inline constexpr std::uint32_t kChannelPressure = 0xD0;
inline constexpr std::uint32_t kPitchBend = 0xE0;
inline constexpr std::uint32_t kSystemReset = 0xFF;

/// Controller numbers.
inline constexpr std::uint32_t kAllSoundOff = 120;
inline constexpr std::uint32_t kResetAllControllers = 121;
inline constexpr std::uint32_t kAllNotesOff = 123;

inline constexpr int kChannelCount = 16;

/// A data byte holds 7 bits.
inline constexpr std::uint32_t kDataMask = 0x7F;
/// The velocity of every note the program plays, and of the release of a played frequency.
inline constexpr std::uint32_t kVelocity = 95;
/// The 14-bit pitch-bend value of no bend.
inline constexpr int kBendCentre = 8192;

/// The data bytes of a 14-bit pitch-bend value: the low 7 bits first, then the high 7 bits.
constexpr std::uint32_t bendLsb(int bend) { return static_cast<std::uint32_t>(bend) & kDataMask; }
constexpr std::uint32_t bendMsb(int bend) { return static_cast<std::uint32_t>(bend) >> 7 & kDataMask; }
/// The 14-bit value of a pitch bend's two data bytes.
constexpr int bendValue(std::uint32_t lsb, std::uint32_t msb)
{
    return static_cast<int>((lsb & kDataMask) | (msb & kDataMask) << 7);
}

/// The two channels of the exercise, 1-based as at every interface of TMidi: channel 1 carries
/// the reference note, channel 2 the upper note.
inline constexpr int kReferenceChannel = 1;
inline constexpr int kUpperChannel = 2;
/// A question holding a chord sounds its other notes steady on channels 3 and 4, one note each.
inline constexpr int kFirstChordChannel = 3;
inline constexpr int kChordChannelCount = 2;

/// The 0-based channel number of a status nibble (and of FluidSynth's calls).
constexpr int channelIndex(int channel) { return channel - 1; }

/// status | data1 << 8 | data2 << 16. No masking: callers keep every byte in range, as the
/// message format expects.
constexpr std::uint32_t pack(std::uint32_t status, std::uint32_t data1, std::uint32_t data2 = 0)
{
    return status + (data1 << 8) + (data2 << 16);
}

/// A channel message: status kind + (channel - 1), 1-based channel.
constexpr std::uint32_t channelMessage(std::uint32_t kind, int channel, std::uint32_t data1,
                                       std::uint32_t data2 = 0)
{
    return pack(kind + static_cast<std::uint32_t>(channelIndex(channel)), data1, data2);
}

/// The fields of a packed word.
struct ShortMessage {
    std::uint32_t status = 0;
    std::uint32_t data1 = 0;
    std::uint32_t data2 = 0;

    /// The high nibble of a channel message (kNoteOn, ...), or the whole status of a system one.
    constexpr std::uint32_t kind() const { return status >= 0xF0 ? status : status & 0xF0; }
    /// The 0-based channel of a channel message.
    constexpr int channel() const { return static_cast<int>(status & 0x0F); }
    /// The 14-bit pitch-bend value of a kPitchBend message (kBendCentre: no bend).
    constexpr int bend() const { return bendValue(data1, data2); }
    /// How many data bytes go on the wire: one for program change and channel pressure.
    constexpr int dataBytes() const
    {
        return kind() == kProgramChange || kind() == kChannelPressure ? 1 : 2;
    }
};

constexpr ShortMessage decode(std::uint32_t word)
{
    return {word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF};
}

/// The 2 or 3 bytes a packed short message puts on the wire, status first.
std::vector<std::uint8_t> unpack(std::uint32_t word);

} // namespace sound
