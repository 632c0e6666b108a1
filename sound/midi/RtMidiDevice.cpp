// System MIDI output ports through RtMidi, with its exceptions turned into return codes.
#include "sound/midi/RtMidiDevice.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <unistd.h>

namespace sound {

namespace {

// Presents the ALSA sequencer and JACK as one run of output ports. The constructor probes both and
// keeps an RtMidiOut for each that starts, noting why for the others. open() turns the global port
// number into a system and a local index through find(), and send() writes to that system until
// close(). Once the error callback is installed, RtMidi calls it instead of throwing: it sets
// m_errorSeen, which open() and send() clear before their RtMidi call and read after it.
constexpr const char* kClientName = "Sonavire";
constexpr const char* kPortName = "Sonavire";
constexpr const char* kAlsaSequencer = "/dev/snd/seq";

// RtMidi prints to stderr whatever fails before its error callback can be installed, in its
// constructor: each system is looked for first, quietly.
bool jackServerRuns()
{
    jack_status_t status{};
    // JackNoStartServer keeps the probe from launching a server, so only one already running is
    // found.
    jack_client_t* probe = jack_client_open("Sonavire-probe", JackNoStartServer, &status);
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

} // namespace

RtMidiDevice::RtMidiDevice(unsigned port) : m_port(port)
{
    if (access(kAlsaSequencer, R_OK | W_OK) == 0)
        start(RtMidi::LINUX_ALSA, "");
    else
        m_startFailures.push_back({FailureKind::NoAlsaSequencer, kAlsaSequencer});
    if (jackServerRuns())
        start(RtMidi::UNIX_JACK, " (JACK)");
    else
        m_startFailures.push_back({FailureKind::NoJackServer});
}

// A system whose RtMidiOut throws on construction is recorded in m_startFailures and never enters
// m_systems, so each entry there has a non-null out.
void RtMidiDevice::start(int api, const std::string& suffix)
{
    System system;
    system.suffix = suffix;
    try {
        system.out = std::make_unique<RtMidiOut>(static_cast<RtMidi::Api>(api), kClientName);
    } catch (const RtMidiError& error) {
        m_startFailures.push_back({FailureKind::MidiLibraryError, {}, error.getMessage()});
        return;
    }
    system.out->setErrorCallback(
        [](RtMidiError::Type, const std::string& text, void* self) {
            auto* device = static_cast<RtMidiDevice*>(self);
            device->m_errorSeen = true;
            device->m_libraryError = text;
        },
        this);
    m_systems.push_back(std::move(system));
}

RtMidiDevice::~RtMidiDevice()
{
    close();
}

bool RtMidiDevice::available() const
{
    return !m_systems.empty();
}

Failure RtMidiDevice::lastFailure() const
{
    if (!m_libraryError.empty())
        return {FailureKind::MidiLibraryError, {}, m_libraryError};
    if (m_systems.empty())
        return {FailureKind::NoMidiSystem, {}, {}, 0, 0, m_startFailures};
    // With one system running and the other not, the reason for the missing one is still returned.
    return m_startFailures.empty() ? Failure{} : m_startFailures.back();
}

RtMidiDevice::System* RtMidiDevice::find(unsigned port, unsigned& local)
{
    for (System& system : m_systems) {
        const unsigned ports = system.out->getPortCount();
        if (port < ports) {
            local = port;
            return &system;
        }
        // Skips this system's ports: with 3 ALSA and 2 JACK ports, port 4 becomes 4 - 3 = 1, the
        // second JACK port.
        port -= ports;
    }
    return nullptr;
}

int RtMidiDevice::count()
{
    unsigned ports = 0;
    for (System& system : m_systems)
        ports += system.out->getPortCount();
    return static_cast<int>(ports);
}

OpenStatus RtMidiDevice::open()
{
    if (m_systems.empty())
        return {kNoMidiSystem, {}, lastFailure()};
    unsigned local = 0;
    System* system = find(m_port, local);
    if (!system)
        return {kNoSuchPort, {}, {FailureKind::NoSuchMidiPort, {}, {}, m_port}};
    // Comes after the lookup, so an unknown port number leaves the port already open untouched.
    close();
    m_errorSeen = false;
    system->out->openPort(local, kPortName);
    if (m_errorSeen || !system->out->isPortOpen()) {
        system->out->closePort();
        return {kRtMidiError, {}, {FailureKind::MidiPortOpenFailed, {}, m_libraryError, m_port}};
    }
    // Points into m_systems, which grows only during construction, so the address stays valid.
    m_open = system;
    return {};
}

SendResult RtMidiDevice::send(std::uint32_t shortMessage)
{
    if (!m_open || !m_open->out->isPortOpen())
        return SendResult::NotOpen;
    // Two or three bytes depending on the status: 0x05C0, a program change, gives C0 05.
    const std::vector<std::uint8_t> bytes = unpack(shortMessage);
    m_errorSeen = false;
    m_open->out->sendMessage(bytes.data(), bytes.size());
    return m_errorSeen ? SendResult::Failed : SendResult::Delivered;
}

int RtMidiDevice::close()
{
    if (m_open && m_open->out->isPortOpen())
        m_open->out->closePort();
    m_open = nullptr;
    return 0;
}

std::vector<std::string> RtMidiDevice::portNames()
{
    std::vector<std::string> names;
    for (System& system : m_systems) {
        const unsigned ports = system.out->getPortCount();
        for (unsigned port = 0; port < ports; ++port)
            names.push_back(system.out->getPortName(port) + system.suffix);
    }
    return names;
}

} // namespace sound
