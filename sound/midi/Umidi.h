// TMidi: the program's one MIDI output, with the packed channel messages and timed notes.
#pragma once

#include "sound/midi/MidiDevice.h"
#include "sound/report/Diagnostics.h"

#include <cstdint>
#include <functional>
#include <string>

/// The MIDI output of the program. Channels, programs and velocities are 1-based at this
/// interface; every message is packed into one word and handed to the device at once.
class TMidi {
public:
    using SleepFn = std::function<void(int ms)>;
    /// Shows the modal no-device message box with the given text, returns when it is dismissed.
    using MessageFn = std::function<void(const std::string& text)>;

    /// Runs Open() and stores its result in OpenResult. A failed open is reported to diagnostics.
    TMidi(sound::MidiDevice& device, SleepFn sleep, MessageFn noDeviceMessage, sound::Diagnostics diagnostics = {});

    std::int32_t Open();
    /// Open() again once the output behind the device has changed (see sound::OutputSwitch),
    /// without the no-device box: the caller tells the user what happened.
    std::int32_t Reopen();
    /// Silences the 16 channels and closes the output. The owner destroys the object afterwards.
    std::int32_t Shutdown();

    std::int32_t SendShortMessage(std::uint32_t message);
    /// False while what is sent cannot be heard: no output, or its sound server is gone.
    bool Audible() const;
    void ProgramChange(std::uint8_t channel, std::uint8_t program);
    void PitchBend(std::uint8_t channel, std::uint8_t lsb, std::uint8_t msb);
    void AllNotesOff(std::uint8_t channel);
    void NoteOn(std::int32_t channel, std::int32_t note, std::int32_t velocity);
    void NoteOff(std::int32_t channel, std::int32_t note, std::int32_t velocity);
    /// Channel 1, velocity 95, a blocking wait of durationMs, note off with velocity 0.
    void PlayNote(std::uint8_t note, std::int32_t durationMs);
    /// Two decimal digits a note; an odd last character is ignored.
    void PlayNoteList(const std::string& notes, std::int32_t durationMs);
    void PlaySuccessMotif();
    /// Recorded sound played through the output's own audio; nullptr when it has none.
    sound::SamplePlayer* samplePlayer() { return m_device.samplePlayer(); }

    std::uintptr_t Handle = 0;     ///< non-zero once the output is open
    std::int32_t OpenResult = 0;   ///< 0 opened, -1 no device, else the open's error code

private:
    std::int32_t open(bool noDeviceBox);

    sound::MidiDevice& m_device;
    bool m_noDevice = false;  ///< no output exists: there is nothing to send to
    SleepFn m_sleep;
    MessageFn m_noDeviceMessage;
    sound::Diagnostics m_diagnostics;
};

/// The text of the no-device message box.
inline constexpr const char* kNoMidiDeviceText = "Aucun instrument MIDI n'a été trouvé";
