// Which MIDI output the program uses: the embedded synthesizer, a system port, or none.
#pragma once

#include "sound/midi/MidiDevice.h"
#include "sound/synth/FluidSynthDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sound {

/// No output at all: count() is 0, so TMidi shows the no-device message and sends nothing.
class NoOutputDevice : public MidiDevice {
public:
    int count() override { return 0; }
    OpenStatus open() override { return {-1, {}, {FailureKind::NoMidiOutput}}; }
    SendResult send(std::uint32_t) override { return SendResult::NotOpen; }
    int close() override { return 0; }
};

/// What the command line asks for.
struct OutputOptions {
    /// Empty: the default choice. "synth", "none" (letter case ignored), a system port's number
    /// as --list-midi-outputs shows it, or part of its name (letter case ignored).
    std::string midiOutput;
    SynthConfig synth;
    /// midiOutput is the saved choice, not the command line's: a port that is absent now (a
    /// MIDI device unplugged since) gives the default output, with a warning, not silence.
    bool saved = false;
};

/// The back ends a selection can build. systemBackends() gives the real ones; tests give fakes.
struct OutputBackends {
    std::function<std::unique_ptr<MidiDevice>(const SynthConfig&)> makeSynth;
    std::function<std::vector<std::string>()> portNames;
    std::function<std::unique_ptr<MidiDevice>(unsigned port)> makePort;
};

/// FluidSynthDevice and RtMidiDevice.
OutputBackends systemBackends();

/// The system's MIDI output ports by name, in their numbers' order, as --list-midi-outputs shows them.
std::vector<std::string> systemPortNames();

/// What kind of output a choice holds.
enum class OutputKind {
    None, ///< a NoOutputDevice: nothing sounds
    Synth, ///< the embedded synthesizer
    Port, ///< a system MIDI port
};

struct OutputChoice {
    std::unique_ptr<MidiDevice> device;  ///< never null; a NoOutputDevice when nothing serves
    std::string description;             ///< what was chosen, in French, for messages
    Failure warning{}; ///< why the requested output is not used; none if it is
    /// Without a device: each output looked at and why it cannot serve (describe() words each).
    std::vector<Failure> tried;
    /// The saved port was absent and the default output took its place: `warning` says so, to
    /// the user.
    bool fellBack = false;
    OutputKind kind = OutputKind::None;
};

/// The default is the embedded synthesizer when it can play, else the first system port that is
/// not a "Midi Through" loop-back (which makes no sound), else no device. "synth" and a named port
/// give exactly that output or, when it cannot be used, no device and a warning. "none" gives no
/// device and builds nothing.
OutputChoice selectOutput(const OutputOptions& options, const OutputBackends& backends = systemBackends());

struct OutputEntry {
    std::string id;    ///< what --midi-output accepts: "synth" or the port number
    std::string name;  ///< a description for people
};

/// The outputs usable now: the embedded synthesizer when it can play, then the system ports.
std::vector<OutputEntry> listOutputs(const SynthConfig& synth, const OutputBackends& backends = systemBackends());

/// The kernel's loop-back port ("Midi Through"): listed on most Linux systems, it sounds nothing.
bool isLoopBackPort(const std::string& name);

/// The port `wanted` names among `names`: a number is a port number (empty when out of range),
/// anything else the first port whose name contains it, letter case ignored.
std::optional<unsigned> findPort(const std::vector<std::string>& names, const std::string& wanted);

} // namespace sound
