// TMidi: packs 1-based channel messages into short-message words and hands them to the device.
#include "sound/Umidi.h"

#include <iostream>
#include <utility>

namespace {

using sound::kControlChange;
using sound::kNoteOff;
using sound::kNoteOn;
using sound::kPitchBend;
using sound::kProgramChange;

constexpr std::uint32_t kAllNotesOffController = 123;
constexpr int kChannels = 16;

std::uint32_t pack(std::uint32_t status, std::uint32_t channel, std::uint32_t data1, std::uint32_t data2 = 0)
{
    // No masking: callers keep every argument in range, as the message format expects.
    return (status + (channel - 1)) + (data1 << 8) + (data2 << 16);
}

} // namespace

TMidi::TMidi(sound::MidiDevice& device, SleepFn sleep, MessageFn noDeviceMessage)
    : m_device(device), m_sleep(std::move(sleep)), m_noDeviceMessage(std::move(noDeviceMessage))
{
    OpenResult = Open();
}

std::int32_t TMidi::Open()
{
    m_noDevice = m_device.count() == 0;
    if (m_noDevice) {
        if (m_noDeviceMessage)
            m_noDeviceMessage(kNoMidiDeviceText);
        return -1;
    }
    const sound::OpenStatus status = m_device.open();
    if (status.code == 0)
        Handle = 1;
    else
        std::cerr << "sonavire : sortie MIDI : " << status.error << '\n';
    for (int channel = 1; channel <= kChannels; ++channel)
        AllNotesOff(static_cast<std::uint8_t>(channel));
    return status.code;
}

std::int32_t TMidi::Shutdown()
{
    for (int channel = 1; channel <= kChannels; ++channel)
        AllNotesOff(static_cast<std::uint8_t>(channel));
    const int result = m_device.close();
    Handle = 0;
    return result;
}

std::int32_t TMidi::SendShortMessage(std::uint32_t message)
{
    // With no device there is no output to address: the send fails silently, as every failed
    // send does. A failed open still hands messages to the device, which refuses them itself.
    if (m_noDevice)
        return -1;
    return m_device.send(message);
}

void TMidi::ProgramChange(std::uint8_t channel, std::uint8_t program)
{
    // Program 0 (the instrument list with a text that names no entry) has no MIDI program:
    // sending program - 1 would put a corrupt word on the wire.
    if (program == 0)
        return;
    SendShortMessage(pack(kProgramChange, channel, static_cast<std::uint32_t>(program) - 1));
}

void TMidi::PitchBend(std::uint8_t channel, std::uint8_t lsb, std::uint8_t msb)
{
    SendShortMessage(pack(kPitchBend, channel, lsb, msb));
}

void TMidi::AllNotesOff(std::uint8_t channel)
{
    SendShortMessage(pack(kControlChange, channel, kAllNotesOffController, 0));
}

void TMidi::NoteOn(std::int32_t channel, std::int32_t note, std::int32_t velocity)
{
    SendShortMessage(pack(kNoteOn, static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(note),
                          static_cast<std::uint32_t>(velocity - 1)));
}

void TMidi::NoteOff(std::int32_t channel, std::int32_t note, std::int32_t velocity)
{
    SendShortMessage(pack(kNoteOff, static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(note),
                          static_cast<std::uint32_t>(velocity - 1)));
}

void TMidi::PlayNote(std::uint8_t note, std::int32_t durationMs)
{
    SendShortMessage(pack(kNoteOn, 1, note, 95));
    if (m_sleep)
        m_sleep(durationMs);
    SendShortMessage(pack(kNoteOff, 1, note, 0));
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
