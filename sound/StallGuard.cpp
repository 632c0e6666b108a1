// Note-ons kept back while the output does not pull.
#include "sound/StallGuard.h"

#include "sound/ShortMessage.h"

#include <algorithm>

namespace sound {

StallGuard::StallGuard(Clock::time_point start) : m_lastBlock(start.time_since_epoch().count()) { }

bool StallGuard::admit(std::uint32_t word, Clock::time_point now)
{
    const ShortMessage message = decode(word);
    const std::uint32_t kind = message.kind();
    const bool noteOn = kind == kNoteOn && (message.data2 & 0x7F) != 0;
    const bool noteOff = kind == kNoteOff || (kind == kNoteOn && (message.data2 & 0x7F) == 0);
    const bool allOff
        = kind == kControlChange && ((message.data1 & 0x7F) == kAllNotesOff || (message.data1 & 0x7F) == kAllSoundOff);
    if (!noteOn && !noteOff && !allOff && kind != kSystemReset)
        return true;

    const std::lock_guard lock(m_mutex);
    // The notes kept back that this message ends.
    const auto ends = [&](std::uint32_t kept) {
        const ShortMessage k = decode(kept);
        if (kind == kSystemReset)
            return true;
        return k.channel() == message.channel() && (allOff || (k.data1 & 0x7F) == (message.data1 & 0x7F));
    };
    if (!noteOn) {
        // The message still goes on: the same key may sound from before the stall.
        m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(), ends), m_kept.end());
        return true;
    }
    const Clock::time_point last{Clock::duration(m_lastBlock.load(std::memory_order_acquire))};
    if (now - last <= kStall && m_kept.empty())
        return true;
    m_kept.push_back(word);
    m_keeping.store(true, std::memory_order_release);
    return false;
}

} // namespace sound
