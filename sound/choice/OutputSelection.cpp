// Output selection: the requested output, else the synthesizer, a sounding port or none.
#include "sound/choice/OutputSelection.h"

#include "sound/midi/RtMidiDevice.h"
#include "sound/report/Words.h"
#include "sound/synth/SynthChoices.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace sound {

namespace {

// Turns a requested output name into a device built but not opened, with a description for
// messages. selectOutput() tries the candidates in a fixed order and notes in `tried` why each one
// is passed over, so a result without a device can explain itself. Devices and port names come
// only through OutputBackends, so the selection itself touches no MIDI library. A port number is
// an index into the list portNames() returned; selectOutput(), findPort() and listOutputs() all
// rely on this.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isNumber(const std::string& text)
{
    // all_of holds for an empty text, so emptiness is tested first; stoul throws when given no
    // digits. "2a" or "-1" is no number and is matched as part of a name.
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string synthName(const SynthConfig& config)
{
    // The same default as an unset soundfont gets, cut to its file name: "/a/b/x.sf2" shows as
    // "x.sf2".
    std::string soundfont = config.soundfont.empty() ? defaultSoundfont() : config.soundfont;
    if (const auto slash = soundfont.find_last_of('/'); slash != std::string::npos)
        soundfont.erase(0, slash + 1);
    std::string name = "synthétiseur intégré (FluidSynth";
    if (!soundfont.empty())
        name += ", " + soundfont;
    return name + ")";
}

std::string portDescription(unsigned port, const std::string& name)
{
    return "port MIDI " + std::to_string(port) + " (" + name + ")";
}

OutputChoice noDevice(Failure warning = {}, std::vector<Failure> tried = {})
{
    return {std::make_unique<NoOutputDevice>(), describe({FailureKind::NoMidiOutput}), std::move(warning),
            std::move(tried)};
}

// Why a synthesizer that does not count as an output cannot play: what its opening says.
Failure synthFailure(MidiDevice& synth, const SynthConfig& config)
{
    // The synthesizer is opened only to obtain its error; the caller then drops it.
    OpenStatus status = synth.open();
    Failure failure{FailureKind::OutputCannotPlay, synthName(config), std::move(status.error)};
    if (status.failure)
        failure.causes.push_back(std::move(status.failure));
    return failure;
}

} // namespace

// Only a prefix counts: "Midi Through Port-0" matches, a name with these words further on does
// not.
bool isLoopBackPort(const std::string& name) { return lowered(name).starts_with("midi through"); }

std::vector<std::string> systemPortNames() { return RtMidiDevice().portNames(); }

OutputBackends systemBackends()
{
    OutputBackends backends;
    backends.makeSynth = [](const SynthConfig& config) -> std::unique_ptr<MidiDevice> {
        return std::make_unique<FluidSynthDevice>(config);
    };
    backends.portNames = systemPortNames;
    backends.makePort = [](unsigned port) -> std::unique_ptr<MidiDevice> {
        return std::make_unique<RtMidiDevice>(port);
    };
    return backends;
}

std::optional<unsigned> findPort(const std::vector<std::string>& names, const std::string& wanted)
{
    // Digits alone always mean a port number, even when a port's name contains them.
    if (isNumber(wanted)) {
        // More digits than any port number has; checked first so that stoul cannot overflow.
        if (wanted.size() > 9)
            return std::nullopt;
        const auto port = static_cast<unsigned>(std::stoul(wanted));
        if (port < names.size())
            return port;
        return std::nullopt;
    }
    // find() locates an empty needle in any name, so without this test an empty request would give
    // port 0.
    if (wanted.empty())
        return std::nullopt;
    const std::string needle = lowered(wanted);
    for (unsigned port = 0; port < names.size(); ++port) {
        if (lowered(names[port]).find(needle) != std::string::npos)
            return port;
    }
    return std::nullopt;
}

OutputChoice selectOutput(const OutputOptions& options, const OutputBackends& backends)
{
    // Lowered for the keyword tests only; messages and findPort() get the user's own spelling.
    const std::string wanted = lowered(options.midiOutput);
    if (wanted == "none")
        return noDevice({}, {{FailureKind::NoOutputRequested}});

    std::vector<Failure> tried;
    if (wanted.empty() || wanted == "synth") {
        std::unique_ptr<MidiDevice> synth = backends.makeSynth(options.synth);
        if (synth->count() > 0)
            return {std::move(synth), synthName(options.synth), {}, {}, false, OutputKind::Synth};
        // Must come before the block ends, where the unused synthesizer is destroyed.
        tried.push_back(synthFailure(*synth, options.synth));
        if (wanted == "synth")
            return noDevice({FailureKind::SynthUnavailable}, std::move(tried));
    }

    const std::vector<std::string> names = backends.portNames();
    if (wanted.empty()) {
        // Taking the loop-back port by default would hide the no-device message from a user who
        // has no synthesizer.
        const auto sounding = std::find_if_not(names.begin(), names.end(), isLoopBackPort);
        if (sounding == names.end()) {
            if (names.empty())
                tried.push_back({FailureKind::NoSystemPorts});
            for (unsigned port = 0; port < names.size(); ++port)
                tried.push_back({FailureKind::LoopBackPortSkipped, portDescription(port, names[port])});
            return noDevice({}, std::move(tried));
        }
        // The position in the list is the port number: with "Midi Through Port-0" then "USB
        // Synth", the result is 1.
        const auto port = static_cast<unsigned>(sounding - names.begin());
        return {backends.makePort(port), portDescription(port, *sounding), {}, {}, false, OutputKind::Port};
    }

    const std::optional<unsigned> port = findPort(names, options.midiOutput);
    if (!port && options.saved) {
        // An empty request takes the default branch above, which returns on every path, so this
        // recursion goes one level deep.
        OutputOptions fallback = options;
        fallback.midiOutput.clear();
        fallback.saved = false;
        OutputChoice choice = selectOutput(fallback, backends);
        // With no fallback output either, the warning carries an empty description instead of
        // naming a replacement.
        const bool silent = dynamic_cast<NoOutputDevice*>(choice.device.get()) != nullptr;
        choice.warning
            = {FailureKind::SavedPortAbsent, options.midiOutput, silent ? std::string() : choice.description};
        choice.fellBack = true;
        return choice;
    }
    if (!port) {
        tried.push_back({FailureKind::NoPortMatches, options.midiOutput, {}, static_cast<long long>(names.size())});
        return noDevice({FailureKind::NoOutputMatches, options.midiOutput}, std::move(tried));
    }
    return {backends.makePort(*port), portDescription(*port, names[*port]), {}, {}, false, OutputKind::Port};
}

std::vector<OutputEntry> listOutputs(const SynthConfig& synth, const OutputBackends& backends)
{
    std::vector<OutputEntry> outputs;
    // The temporary synthesizer is gone after this line; it is asked for its count and not opened.
    if (backends.makeSynth(synth)->count() > 0)
        outputs.push_back({"synth", synthName(synth)});
    const std::vector<std::string> names = backends.portNames();
    // Loop-back ports are listed too: only the default choice skips them, and the index given as
    // id is what findPort() accepts.
    for (unsigned port = 0; port < names.size(); ++port)
        outputs.push_back({std::to_string(port), names[port]});
    return outputs;
}

} // namespace sound
