// The synthesizer's own voices and instruments rendered offline as a singer's or player's notes.
#include "tests/support/SynthMaterial.h"

#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/ShortMessage.h"
#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace material {

namespace {

constexpr int kChannel = sound::kReferenceChannel;
// One bend unit is 200/8192 cent with the program's corrections (41 units a cent): the centre
// bend's distance to either end is 200 cents.
constexpr double kBendUnitsPerCent = sound::kBendCentre / 200.0;

void bend(sound::SynthEngine& engine, int value)
{
    value = std::clamp(value, 0, 16383);
    engine.send(sound::channelMessage(sound::kPitchBend, kChannel, static_cast<std::uint32_t>(value & 0x7F),
                                      static_cast<std::uint32_t>(value >> 7)));
}

void append(std::vector<float>& out, const std::vector<float>& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

std::vector<float> render(sound::SynthEngine& engine, const sound::NoteBend& nb, double vibratoCents, double vibratoHz,
                          int leadMs, int heldMs, int tailMs, std::size_t& steadyEnd)
{
    const double rate = engine.sampleRateHz();
    const auto frames = [rate](int ms) { return static_cast<int>(rate * ms / 1000.0); };
    engine.send(sound::channelMessage(sound::kControlChange, kChannel, sound::kAllSoundOff, 0));
    bend(engine, nb.bend);
    std::vector<float> out = engine.renderMono(frames(leadMs));
    engine.send(sound::channelMessage(sound::kNoteOn, kChannel, static_cast<std::uint32_t>(nb.note), 100));
    const int step = frames(5);
    for (int done = 0; done < frames(heldMs); done += step) {
        if (vibratoCents != 0.0) {
            const double t = done / rate;
            bend(engine, nb.bend
                             + static_cast<int>(std::lround(kBendUnitsPerCent * vibratoCents
                                                            * std::sin(2.0 * std::numbers::pi * vibratoHz * t))));
        }
        append(out, engine.renderMono(step));
    }
    steadyEnd = out.size();
    engine.send(sound::channelMessage(sound::kNoteOff, kChannel, static_cast<std::uint32_t>(nb.note), 0));
    append(out, engine.renderMono(frames(tailMs)));
    bend(engine, sound::kBendCentre);
    return out;
}

} // namespace

InstrumentNote renderInstrumentNote(sound::SynthEngine& engine, int program, double hz, double vibratoCents,
                                    double vibratoHz, int leadMs, int heldMs, int tailMs)
{
    InstrumentNote note;
    engine.selectPreset(sound::channelIndex(kChannel), {0, program});
    const sound::NoteBend nb = sound::FrequencyToNote(hz);
    std::size_t plainEnd = 0;
    const std::vector<float> plain = render(engine, nb, 0.0, vibratoHz, leadMs, heldMs, tailMs, plainEnd);
    // The held part from 300 ms after the note-on, past any attack, to its end.
    const auto from = static_cast<std::size_t>(engine.sampleRateHz() * (leadMs + 300) / 1000.0);
    const std::span<const float> held(plain.data() + from, plainEnd - from);
    const sound::PitchReading reading = sound::measureHeardPitch(held, engine.sampleRateHz(), hz);
    note.soundedHz = reading.frequencyHz;
    note.soundedSpreadCents = reading.spreadCents;
    if (vibratoCents == 0.0) {
        note.samples = plain;
        note.steadyEnd = plainEnd;
    } else {
        note.samples = render(engine, nb, vibratoCents, vibratoHz, leadMs, heldMs, tailMs, note.steadyEnd);
    }
    return note;
}

} // namespace material
