// Note-ons kept back while the output does not pull, and the notes ended meanwhile cut short.
#include "sound/synth/StallGuard.h"

#include "sound/midi/ShortMessage.h"

#include <algorithm>

namespace sound {

// Sorts messages on their way to the synthesizer into those that go on now and the note-ons that
// wait for the output. admit() compares the time of the last block, left in an atomic by pulled(),
// with its own, and fills the kept list, the held velocities and the bits of channels where a note
// ended. It raises m_waiting when something is pending; pulled() then announces the replay, and
// sendWaiting() sends and empties it all under the mutex admit() takes.
StallGuard::StallGuard(Clock::time_point start) : m_lastBlock(start.time_since_epoch().count())
{
    m_kept.reserve(static_cast<std::size_t>(kChannelCount) * 128);
}

bool StallGuard::admit(std::uint32_t word, Clock::time_point now)
{
    const ShortMessage message = decode(word);
    const std::uint32_t kind = message.kind();
    const std::uint32_t velocity = message.data2 & 0x7F;
    const bool noteOn = kind == kNoteOn && velocity != 0;
    const bool noteOff = kind == kNoteOff || (kind == kNoteOn && velocity == 0);
    const bool allOff
        = kind == kControlChange && ((message.data1 & 0x7F) == kAllNotesOff || (message.data1 & 0x7F) == kAllSoundOff);
    // Other messages, such as a pitch bend, go on without the lock, even during a stall.
    if (!noteOn && !noteOff && !allOff && kind != kSystemReset)
        return true;

    const std::lock_guard lock(m_mutex);
    const int channel = message.channel();
    const auto key = static_cast<std::size_t>(message.data1 & 0x7F);
    auto& held = m_held[static_cast<std::size_t>(channel)];
    const Clock::time_point last{Clock::duration(m_lastBlock.load(std::memory_order_acquire))};
    // Strictly greater: a gap of exactly 100 ms is no stall yet.
    const bool stalled = now - last > kStall;
    if (kind == kSystemReset) {
        // Every sound ends at once: nothing is left to cut short.
        m_kept.clear();
        // m_waiting may stay raised: a replay then finds nothing to send and lowers it.
        m_endedChannels = 0;
        for (auto& keys : m_held)
            keys.fill(0);
        return true;
    }
    if (!noteOn) {
        // The message still goes on: the same key may sound from before the stall.
        m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                    [&](std::uint32_t kept) {
                                        const ShortMessage k = decode(kept);
                                        return k.channel() == channel
                                               && (allOff || static_cast<std::size_t>(k.data1 & 0x7F) == key);
                                    }),
                     m_kept.end());
        if (allOff)
            held.fill(0);
        else
            held[key] = 0;
        // Raised even with no note-on kept, since pulled() would otherwise never ask for the
        // replay that cuts the ended notes.
        if (stalled) {
            m_endedChannels |= 1U << channel;
            m_waiting.store(true, std::memory_order_release);
        }
        return true;
    }
    // Noted for note-ons that go on too, so that sendWaiting() can strike them again at their own
    // velocity.
    held[key] = static_cast<std::uint8_t>(velocity);
    // Once the output pulls again, a new note-on still waits until the pending ones are sent, or
    // it would overtake them.
    if (!stalled && m_kept.empty() && m_endedChannels == 0)
        return true;
    m_kept.push_back(word);
    m_waiting.store(true, std::memory_order_release);
    return false;
}

void StallGuard::sendWaiting(void (*emit)(void*, std::uint32_t), void* target)
{
    const std::lock_guard lock(m_mutex);
    const bool cutEnded = m_longStall.exchange(false, std::memory_order_relaxed);
    for (int channel = 0; cutEnded && channel < kChannelCount; ++channel) {
        if ((m_endedChannels & (1U << channel)) == 0)
            continue;
        // This silences the held keys too, hence the strikes below. With key 60 held at 90 from
        // before the stall, 64 ended and 67 kept, the channel gets all sound off, 60 at 90, then
        // 67 from the last loop.
        emit(target, channelMessage(kControlChange, channel + 1, kAllSoundOff));
        const auto& held = m_held[static_cast<std::size_t>(channel)];
        for (std::size_t key = 0; key < held.size(); ++key) {
            // A key with a note-on in the kept list is skipped here, or it would be struck twice.
            const bool kept = std::any_of(m_kept.begin(), m_kept.end(), [&](std::uint32_t word) {
                const ShortMessage k = decode(word);
                return k.channel() == channel && static_cast<std::size_t>(k.data1 & 0x7F) == key;
            });
            if (held[key] != 0 && !kept)
                emit(target, channelMessage(kNoteOn, channel + 1, static_cast<std::uint32_t>(key), held[key]));
        }
    }
    for (std::uint32_t word : m_kept)
        emit(target, word);
    m_kept.clear();
    m_endedChannels = 0;
    // Lowered under the lock, with the lists empty: admit() raises it under the same lock, so no
    // later note is missed.
    m_waiting.store(false, std::memory_order_release);
}

} // namespace sound
