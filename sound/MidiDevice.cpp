// Packed short messages as bytes on the wire.
#include "sound/MidiDevice.h"

namespace sound {

std::vector<std::uint8_t> unpack(std::uint32_t shortMessage)
{
    const auto status = static_cast<std::uint8_t>(shortMessage & 0xFF);
    const auto data1 = static_cast<std::uint8_t>((shortMessage >> 8) & 0xFF);
    const auto data2 = static_cast<std::uint8_t>((shortMessage >> 16) & 0xFF);
    const unsigned kind = status & 0xF0u;
    if (kind == 0xC0u || kind == 0xD0u)  // program change, channel pressure: one data byte
        return {status, data1};
    return {status, data1, data2};
}

} // namespace sound
