// TMidi: packs 1-based channel messages into short-message words and hands them to the device.
#include "sound/midi/Umidi.h"

#include <utility>

namespace {

using sound::kControlChange;
using sound::kNoteOff;
using sound::kNoteOn;
using sound::kPitchBend;
using sound::kProgramChange;
using sound::channelMessage;

} // namespace

TMidi::TMidi(sound::MidiDevice& device, SleepFn sleep, MessageFn noDeviceMessage, sound::Diagnostics diagnostics)
    : m_device(device), m_sleep(std::move(sleep)), m_noDeviceMessage(std::move(noDeviceMessage)),
      m_diagnostics(std::move(diagnostics))
{
    OpenResult = Open();
}

std::int32_t TMidi::Open() { return open(true); }

std::int32_t TMidi::Reopen()
{
    Handle = 0;
    OpenResult = open(false);
    return OpenResult;
}

std::int32_t TMidi::open(bool noDeviceBox)
{
    m_noDevice = m_device.count() == 0;
    if (m_noDevice) {
        if (noDeviceBox && m_noDeviceMessage)
            m_noDeviceMessage(kNoMidiDeviceText);
        return -1;
    }
    const sound::OpenStatus status = m_device.open();
    if (status.code == 0)
        Handle = 1;
    else
        sound::report(m_diagnostics, {sound::Audience::Log, "sortie MIDI", status.error, status.failure});
    for (int channel = 1; channel <= sound::kChannelCount; ++channel)
        AllNotesOff(static_cast<std::uint8_t>(channel));
    return status.code;
}

std::int32_t TMidi::Shutdown()
{
    for (int channel = 1; channel <= sound::kChannelCount; ++channel)
        AllNotesOff(static_cast<std::uint8_t>(channel));
    const int result = m_device.close();
    Handle = 0;
    return result;
}

bool TMidi::Audible() const { return Handle != 0 && m_device.audible(); }

std::int32_t TMidi::SendShortMessage(std::uint32_t message)
{
    // With no device there is no output to address: the send fails silently, as every failed
    // send does. A failed open still hands messages to the device, which refuses them itself.
    const sound::SendResult result = m_noDevice ? sound::SendResult::NotOpen : m_device.send(message);
    return static_cast<std::int32_t>(result);
}

void TMidi::ProgramChange(std::uint8_t channel, std::uint8_t program)
{
    // Program 0 (the instrument list with a text that names no entry) has no MIDI program:
    // sending program - 1 would put a corrupt word on the wire.
    if (program == 0)
        return;
    SendShortMessage(channelMessage(kProgramChange, channel, static_cast<std::uint32_t>(program) - 1));
}

void TMidi::PitchBend(std::uint8_t channel, std::uint8_t lsb, std::uint8_t msb)
{
    SendShortMessage(channelMessage(kPitchBend, channel, lsb, msb));
}

void TMidi::AllNotesOff(std::uint8_t channel)
{
    SendShortMessage(channelMessage(kControlChange, channel, sound::kAllNotesOff, 0));
}

void TMidi::NoteOn(std::int32_t channel, std::int32_t note, std::int32_t velocity)
{
    SendShortMessage(channelMessage(kNoteOn, channel, static_cast<std::uint32_t>(note),
                          static_cast<std::uint32_t>(velocity - 1)));
}

void TMidi::NoteOff(std::int32_t channel, std::int32_t note, std::int32_t velocity)
{
    SendShortMessage(channelMessage(kNoteOff, channel, static_cast<std::uint32_t>(note),
                          static_cast<std::uint32_t>(velocity - 1)));
}

void TMidi::PlayNote(std::uint8_t note, std::int32_t durationMs)
{
    SendShortMessage(channelMessage(kNoteOn, sound::kReferenceChannel, note, sound::kVelocity));
    if (m_sleep)
        m_sleep(durationMs);
    SendShortMessage(channelMessage(kNoteOff, sound::kReferenceChannel, note, 0));
}

void TMidi::PlayNoteList(const std::string& notes, std::int32_t durationMs)
{
    const std::size_t count = notes.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const int tens = notes[2 * i] - '0';
        const int units = notes[2 * i + 1] - '0';
        PlayNote(static_cast<std::uint8_t>(tens * 10 + units), durationMs);
    }
}

void TMidi::PlaySuccessMotif()
{
    PlayNoteList("8687888990", 50);
}
