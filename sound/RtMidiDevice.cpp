// System MIDI output ports through RtMidi, with its exceptions turned into return codes.
#include "sound/RtMidiDevice.h"

#include <rtmidi/RtMidi.h>

namespace sound {

namespace {

constexpr const char* kClientName = "Sonavire";
constexpr const char* kPortName = "Sonavire";

} // namespace

RtMidiDevice::RtMidiDevice(unsigned port) : m_port(port)
{
    // RtMidiOut throws from its constructor when no ALSA sequencer exists, before an error
    // callback can be installed; once it is installed, RtMidi reports through it instead.
    try {
        m_out = std::make_unique<RtMidiOut>(RtMidi::UNSPECIFIED, kClientName);
    } catch (const RtMidiError& error) {
        m_lastError = error.getMessage();
        return;
    }
    m_out->setErrorCallback(
        [](RtMidiError::Type, const std::string& text, void* self) {
            auto* device = static_cast<RtMidiDevice*>(self);
            device->m_errorSeen = true;
            device->m_lastError = text;
        },
        this);
}

RtMidiDevice::~RtMidiDevice()
{
    close();
}

int RtMidiDevice::count()
{
    if (!m_out)
        return 0;
    return static_cast<int>(m_out->getPortCount());
}

OpenStatus RtMidiDevice::open()
{
    if (!m_out)
        return {kNoMidiSystem, "pas de système MIDI (" + m_lastError + ")"};
    if (m_port >= m_out->getPortCount())
        return {kNoSuchPort, "le port MIDI " + std::to_string(m_port) + " n'existe pas"};
    m_errorSeen = false;
    m_out->openPort(m_port, kPortName);
    if (m_errorSeen || !m_out->isPortOpen()) {
        m_out->closePort();
        return {kRtMidiError, "ouverture du port MIDI " + std::to_string(m_port) + " : " + m_lastError};
    }
    return {};
}

SendResult RtMidiDevice::send(std::uint32_t shortMessage)
{
    if (!m_out || !m_out->isPortOpen())
        return SendResult::NotOpen;
    const std::vector<std::uint8_t> bytes = unpack(shortMessage);
    m_errorSeen = false;
    m_out->sendMessage(bytes.data(), bytes.size());
    return m_errorSeen ? SendResult::Failed : SendResult::Delivered;
}

int RtMidiDevice::close()
{
    if (m_out && m_out->isPortOpen())
        m_out->closePort();
    return 0;
}

std::vector<std::string> RtMidiDevice::portNames()
{
    std::vector<std::string> names;
    if (!m_out)
        return names;
    const unsigned ports = m_out->getPortCount();
    for (unsigned port = 0; port < ports; ++port)
        names.push_back(m_out->getPortName(port));
    return names;
}

} // namespace sound
