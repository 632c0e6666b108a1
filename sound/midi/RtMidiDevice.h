// System MIDI output ports (ALSA sequencer and JACK) through RtMidi.
#pragma once

#include "sound/midi/MidiDevice.h"

#include <memory>
#include <string>
#include <vector>

class RtMidiOut;

namespace sound {

/// One system MIDI output port: the ALSA sequencer's ports first, then the JACK MIDI ports
/// (PipeWire offers the desktop's MIDI ports there too), one numbering across both. Never
/// throws: without a MIDI system (no ALSA sequencer, no JACK server, as on headless machines)
/// count() is 0, and later RtMidi errors become return codes.
class RtMidiDevice : public MidiDevice {
public:
    /// Error codes of open() and send(); 0 is success.
    enum Code : int {
        kNoMidiSystem = 1,  ///< RtMidi could not start (no sequencer, no JACK server)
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
    /// The unpacked bytes to the open port; Failed when RtMidi reports an error.
    SendResult send(std::uint32_t shortMessage) override;
    int close() override;

    /// The names of the system output ports now, in port order; JACK's end in " (JACK)". Empty
    /// without a MIDI system.
    std::vector<std::string> portNames();
    /// Whether RtMidi started on at least one MIDI system.
    bool available() const;
    /// The last error RtMidi reported, else why it could not start on a system; none when all is well.
    Failure lastFailure() const;

private:
    struct System {
        std::unique_ptr<RtMidiOut> out;
        std::string suffix;  ///< added to its port names
    };
    void start(int api, const std::string& suffix);
    /// The system holding global port `port`, and the port's index there.
    System* find(unsigned port, unsigned& local);

    std::vector<System> m_systems;
    System* m_open = nullptr;
    unsigned m_port;
    bool m_errorSeen = false;
    std::vector<Failure> m_startFailures; ///< why each system that did not start could not
    std::string m_libraryError; ///< RtMidi's own words of its last error
};

} // namespace sound
