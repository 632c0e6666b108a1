// Packed short messages as bytes on the wire.
#include "sound/midi/ShortMessage.h"

namespace sound {

std::vector<std::uint8_t> unpack(std::uint32_t word)
{
    const ShortMessage m = decode(word);
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(m.status), static_cast<std::uint8_t>(m.data1)};
    if (m.dataBytes() == 2)
        bytes.push_back(static_cast<std::uint8_t>(m.data2));
    return bytes;
}

} // namespace sound
