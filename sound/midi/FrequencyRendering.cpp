// Frequency to nearest MIDI note and pitch bend, and the three ways of sounding a frequency.
#include "sound/midi/FrequencyRendering.h"

#include "sound/midi/Umidi.h"

#include <cmath>

namespace sound {

namespace {

// Nearest integer, an exact half to the even neighbour.
double roundHalfEven(double x)
{
    const double r = std::round(x);  // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5)
        return 2.0 * std::round(x / 2.0);
    return r;
}

} // namespace

NoteBend FrequencyToNote(double frequencyHz)
{
    const double p = std::log(frequencyHz / 55.0) / std::log(2.0) * 12.0 + 33.0;
    const double note = roundHalfEven(p);
    const double cents = (p - note) * 100.0;
    const int bend = static_cast<int>(roundHalfEven(kBendCentre + cents * 41.0));
    NoteBend result;
    result.note = static_cast<int>(note);
    result.bend = bend;
    result.msb = static_cast<std::uint8_t>(bendMsb(bend));
    result.lsb = static_cast<std::uint8_t>(bendLsb(bend));
    return result;
}

void StartFrequency(TMidi& midi, std::int32_t channel, double frequencyHz)
{
    const NoteBend nb = FrequencyToNote(frequencyHz);
    midi.PitchBend(static_cast<std::uint8_t>(channel), nb.lsb, nb.msb);
    midi.NoteOn(channel, nb.note, kVelocityArgument);
}

void StopFrequency(TMidi& midi, std::int32_t channel, double frequencyHz)
{
    const NoteBend nb = FrequencyToNote(frequencyHz);
    midi.PitchBend(static_cast<std::uint8_t>(channel), nb.lsb, nb.msb);
    midi.NoteOff(channel, nb.note, kVelocityArgument);
}

void PlayFrequency(TMidi& midi, double frequencyHz, std::int32_t durationMs)
{
    const NoteBend nb = FrequencyToNote(frequencyHz);
    midi.PitchBend(1, nb.lsb, nb.msb);
    midi.PlayNote(static_cast<std::uint8_t>(nb.note), durationMs);
}

} // namespace sound
