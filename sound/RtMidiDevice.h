// System MIDI output ports (ALSA sequencer or JACK) through RtMidi.
#pragma once

#include "sound/MidiDevice.h"

#include <memory>
#include <string>
#include <vector>

class RtMidiOut;

namespace sound {

/// One system MIDI output port. Never throws: without a MIDI system (no ALSA sequencer, as on
/// headless machines) count() is 0, and later RtMidi errors become return codes.
class RtMidiDevice : public MidiDevice {
public:
    /// Error codes of open() and send(); 0 is success.
    enum Code : int {
        kNoMidiSystem = 1,  ///< RtMidi could not start (no sequencer)
        kNoSuchPort = 2,    ///< the chosen port number is not listed
        kRtMidiError = 3,   ///< RtMidi reported an error (port vanished, connection refused, ...)
    };

    /// port: the index of the port to open, as portNames() lists them.
    explicit RtMidiDevice(unsigned port = 0);
    ~RtMidiDevice() override;
    RtMidiDevice(const RtMidiDevice&) = delete;
    RtMidiDevice& operator=(const RtMidiDevice&) = delete;

    /// The number of system output ports now; 0 without a MIDI system.
    int count() override;
    OpenStatus open() override;
    /// The unpacked bytes to the open port; non-zero when RtMidi reports an error.
    SendResult send(std::uint32_t shortMessage) override;
    int close() override;

    /// The names of the system output ports now, in port order; empty without a MIDI system.
    std::vector<std::string> portNames();
    /// Whether RtMidi started (a MIDI system exists).
    bool available() const { return m_out != nullptr; }
    /// Why RtMidi could not start, or the last error it reported.
    const std::string& lastError() const { return m_lastError; }

private:
    std::unique_ptr<RtMidiOut> m_out;
    unsigned m_port;
    bool m_errorSeen = false;
    std::string m_lastError;
};

} // namespace sound
