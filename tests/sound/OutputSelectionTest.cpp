// Which output the program takes from --midi-output and from what the machine offers.
#include "sound/choice/OutputSelection.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "sound/report/Words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kPorts = {
    "Midi Through:Midi Through Port-0 14:0",
    "FLUID Synth (1234):Synth input port (1234:0) 128:0",
    "USB Keyboard:USB Keyboard MIDI 1 20:0",
};

// Fake back ends that remember what the selection built.
struct FakeBackends {
    int synthOutputs = 1;
    std::vector<std::string> ports = kPorts;
    int synthsBuilt = 0;
    sound::MidiDevice* synth = nullptr;
    std::vector<unsigned> portsBuilt;
    sound::MidiDevice* port = nullptr;

    sound::OutputBackends get()
    {
        sound::OutputBackends backends;
        backends.makeSynth = [this](const sound::SynthConfig&) -> std::unique_ptr<sound::MidiDevice> {
            ++synthsBuilt;
            auto device = std::make_unique<sound::RecordingDevice>();
            device->outputs = synthOutputs;
            synth = device.get();
            return device;
        };
        backends.portNames = [this] { return ports; };
        backends.makePort = [this](unsigned number) -> std::unique_ptr<sound::MidiDevice> {
            portsBuilt.push_back(number);
            auto device = std::make_unique<sound::RecordingDevice>();
            port = device.get();
            return device;
        };
        return backends;
    }
};

bool isNoDevice(const sound::OutputChoice& choice)
{
    return dynamic_cast<sound::NoOutputDevice*>(choice.device.get()) != nullptr && choice.device->count() == 0;
}

TEST(OutputSelection, NoneBuildsNothingAndTakesTheNoDevicePath)
{
    for (const char* none : {"none", "NONE"}) {
        SCOPED_TRACE(none);
        FakeBackends fake;
        const sound::OutputChoice choice = sound::selectOutput({none, {}}, fake.get());
        EXPECT_TRUE(isNoDevice(choice));
        EXPECT_FALSE(choice.warning);
        EXPECT_EQ(fake.synthsBuilt, 0);
        EXPECT_TRUE(fake.portsBuilt.empty());
    }
}

TEST(OutputSelection, NoneWithTheRealBackEndsGivesTheNoDeviceMessage)
{
    sound::OutputChoice choice = sound::selectOutput({"none", {}});
    ASSERT_TRUE(isNoDevice(choice));
    std::vector<std::string> messages;
    TMidi midi(*choice.device, nullptr, [&](const std::string& text) { messages.push_back(text); });
    EXPECT_EQ(midi.OpenResult, -1);
    EXPECT_EQ(messages.size(), 1u);
}

TEST(OutputSelection, PicksWhatIsAskedOrFallsBackInOrder)
{
    enum class Expect { Synth, Port, NoDevice };
    struct Case {
        const char* what;
        std::string option;
        int synthOutputs;
        std::vector<std::string> ports;
        Expect expect;
        unsigned port;
        bool warns;
    };
    const std::vector<std::string> throughOnly = {kPorts[0]};
    const Case cases[] = {
        {"default: the synthesizer", "", 1, kPorts, Expect::Synth, 0, false},
        {"default, silent synthesizer: first port that sounds", "", 0, kPorts, Expect::Port, 1, false},
        {"default, only the loop-back port: no device", "", 0, throughOnly, Expect::NoDevice, 0, false},
        {"default, nothing at all: no device", "", 0, {}, Expect::NoDevice, 0, false},
        {"synth asked and playing", "synth", 1, kPorts, Expect::Synth, 0, false},
        {"synth asked but silent: no device, not a port", "synth", 0, kPorts, Expect::NoDevice, 0, true},
        {"port by number", "2", 1, kPorts, Expect::Port, 2, false},
        {"loop-back port by number", "0", 1, kPorts, Expect::Port, 0, false},
        {"port by part of its name", "usb keyboard", 1, kPorts, Expect::Port, 2, false},
        {"port number not listed", "3", 1, kPorts, Expect::NoDevice, 0, true},
        {"no port of that name", "Yamaha", 1, kPorts, Expect::NoDevice, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackends fake;
        fake.synthOutputs = c.synthOutputs;
        fake.ports = c.ports;
        const sound::OutputChoice choice = sound::selectOutput({c.option, {}}, fake.get());
        ASSERT_NE(choice.device, nullptr);
        EXPECT_EQ(static_cast<bool>(choice.warning), c.warns) << sound::describe(choice.warning);
        switch (c.expect) {
        case Expect::Synth:
            EXPECT_EQ(choice.device.get(), fake.synth);
            EXPECT_EQ(choice.kind, sound::OutputKind::Synth);
            EXPECT_TRUE(fake.portsBuilt.empty());
            break;
        case Expect::Port:
            EXPECT_EQ(choice.device.get(), fake.port);
            EXPECT_EQ(choice.kind, sound::OutputKind::Port);
            EXPECT_EQ(fake.portsBuilt, std::vector<unsigned>({c.port}));
            break;
        case Expect::NoDevice:
            EXPECT_TRUE(isNoDevice(choice));
            EXPECT_EQ(choice.kind, sound::OutputKind::None);
            EXPECT_TRUE(fake.portsBuilt.empty());
            break;
        }
        if (c.option != "" && c.option != "synth") {
            EXPECT_EQ(fake.synthsBuilt, 0) << "a port was asked for: the synthesizer must not start";
        }
    }
}

// The no-device message's details: every output looked at, and why it cannot serve.
TEST(OutputSelection, NoDeviceTellsWhatWasTriedAndWhy)
{
    struct Case {
        const char* what;
        std::string option;
        std::vector<std::string> ports;
        std::vector<std::string> tried;  ///< a part of each line, in order
    };
    const Case cases[] = {
        {"nothing at all", "", {}, {"synthétiseur intégré", "open refused", "ports MIDI du système : aucun"}},
        {"only the loop-back port", "", {kPorts[0]}, {"synthétiseur intégré", "port MIDI 0 (Midi Through", "écarté"}},
        {"synth asked", "synth", kPorts, {"synthétiseur intégré", "open refused"}},
        {"no port of that name", "Yamaha", kPorts, {"3, aucun ne correspond à « Yamaha »"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackends fake;
        fake.synthOutputs = 0;
        fake.ports = c.ports;
        sound::OutputBackends backends = fake.get();
        const auto makeSynth = backends.makeSynth;
        backends.makeSynth = [makeSynth](const sound::SynthConfig& config) {
            std::unique_ptr<sound::MidiDevice> synth = makeSynth(config);
            static_cast<sound::RecordingDevice&>(*synth).openCode = 1;
            return synth;
        };
        const sound::OutputChoice choice = sound::selectOutput({c.option, {}}, backends);
        ASSERT_TRUE(isNoDevice(choice));
        std::string all;
        for (const sound::Failure& line : choice.tried)
            all += sound::describe(line) + "\n";
        std::size_t at = 0;
        for (const std::string& part : c.tried) {
            const std::size_t found = all.find(part, at);
            EXPECT_NE(found, std::string::npos) << "« " << part << " » missing in order from:\n" << all;
            at = found == std::string::npos ? at : found + part.size();
        }
    }
}

TEST(OutputSelection, FindPortByNumberOrNamePart)
{
    struct Case {
        std::string wanted;
        std::optional<unsigned> port;
    };
    const Case cases[] = {
        {"0", 0u},       {"2", 2u},         {"3", std::nullopt},    {"02", 2u},
        {"usb", 2u},     {"SYNTH", 1u},     {"14:0", 0u},           {"", std::nullopt},
        {"xyz", std::nullopt},              {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(sound::findPort(kPorts, c.wanted), c.port);
    }
}

TEST(OutputSelection, ListsThePlayingSynthesizerThenEveryPort)
{
    FakeBackends fake;
    fake.ports = {kPorts[0], kPorts[2]};
    std::vector<sound::OutputEntry> outputs = sound::listOutputs({}, fake.get());
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].id, "synth");
    EXPECT_EQ(outputs[1].id, "0");
    EXPECT_EQ(outputs[1].name, kPorts[0]);
    EXPECT_EQ(outputs[2].id, "1");
    EXPECT_EQ(outputs[2].name, kPorts[2]);

    fake.synthOutputs = 0;
    outputs = sound::listOutputs({}, fake.get());
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].id, "0");
}

} // namespace

namespace {

// A saved port that is absent now (unplugged since) gives the default output and says so; the
// same name given on the command line still gives exactly that port or none.
TEST(OutputSelection, SavedPortThatIsAbsentFallsBackToTheDefaultAndSaysSo)
{
    struct Case {
        const char* what;
        int synthOutputs;
        bool saved;
        bool fellBack;
        bool noDevice;
        const char* warningPart;
    };
    const Case cases[] = {
        {"saved, the synthesizer plays instead", 1, true, true, false, "synthétiseur intégré"},
        {"saved, the other port plays instead", 0, true, true, false, "port MIDI 1"},
        {"command line: no device", 1, false, false, true, "aucune sortie MIDI ne correspond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackends fake;
        fake.synthOutputs = c.synthOutputs;
        sound::OutputOptions options{"Roland", {}};
        options.saved = c.saved;
        const sound::OutputChoice choice = sound::selectOutput(options, fake.get());
        EXPECT_EQ(choice.fellBack, c.fellBack);
        EXPECT_EQ(isNoDevice(choice), c.noDevice);
        const std::string warning = sound::describe(choice.warning);
        EXPECT_NE(warning.find(c.warningPart), std::string::npos) << warning;
        if (c.saved) {
            EXPECT_NE(warning.find("« Roland » est absente"), std::string::npos) << warning;
        }
    }
}

TEST(OutputSelection, SavedPortThatIsThereIsTaken)
{
    FakeBackends fake;
    sound::OutputOptions options{"usb", {}};
    options.saved = true;
    const sound::OutputChoice choice = sound::selectOutput(options, fake.get());
    EXPECT_EQ(fake.portsBuilt, std::vector<unsigned>{2});
    EXPECT_FALSE(choice.fellBack);
    EXPECT_FALSE(choice.warning);
}

} // namespace
