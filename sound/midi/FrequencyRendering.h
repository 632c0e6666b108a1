// Any frequency sounded as the nearest MIDI note with a 14-bit pitch bend (41 units a cent).
#pragma once

#include "sound/midi/ShortMessage.h"

#include <cstdint>

class TMidi;

namespace sound {

struct NoteBend {
    int note = 0; ///< nearest MIDI note, 69 = A 440 Hz
    int bend = kBendCentre; ///< 14-bit bend; always within 6142..10242
    std::uint8_t lsb = bendLsb(kBendCentre);
    std::uint8_t msb = bendMsb(kBendCentre);
};

NoteBend FrequencyToNote(double frequencyHz);

/// TMidi's NoteOn and NoteOff send one less than the velocity they are given: this one sends kVelocity.
inline constexpr std::int32_t kVelocityArgument = static_cast<std::int32_t>(kVelocity) + 1;

/// Pitch bend, then note on (kVelocityArgument) on the 1-based channel.
void StartFrequency(TMidi& midi, std::int32_t channel, double frequencyHz);
/// Pitch bend again, then note off (kVelocityArgument) for the note nearest the frequency.
void StopFrequency(TMidi& midi, std::int32_t channel, double frequencyHz);
/// Pitch bend on channel 1, then PlayNote: blocks for durationMs.
void PlayFrequency(TMidi& midi, double frequencyHz, std::int32_t durationMs);

} // namespace sound
