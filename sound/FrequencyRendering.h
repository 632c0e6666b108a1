// Any frequency sounded as the nearest MIDI note with a 14-bit pitch bend (41 units a cent).
#pragma once

#include <cstdint>

class TMidi;

namespace sound {

struct NoteBend {
    int note = 0;        ///< nearest MIDI note, 69 = A 440 Hz
    int bend = 8192;     ///< 14-bit bend, 8192 = centre; always within 6142..10242
    std::uint8_t lsb = 0;
    std::uint8_t msb = 64;
};

NoteBend FrequencyToNote(double frequencyHz);

/// Pitch bend, then note on (velocity argument 96) on the 1-based channel.
void StartFrequency(TMidi& midi, std::int32_t channel, double frequencyHz);
/// Pitch bend again, then note off (velocity argument 96) for the note nearest the frequency.
void StopFrequency(TMidi& midi, std::int32_t channel, double frequencyHz);
/// Pitch bend on channel 1, then PlayNote: blocks for durationMs.
void PlayFrequency(TMidi& midi, double frequencyHz, std::int32_t durationMs);

} // namespace sound
