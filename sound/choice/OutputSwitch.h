// The MIDI output the running program plays through, which the sound settings can replace
// without a restart.
#pragma once

#include "sound/choice/OutputSelection.h"
#include "sound/midi/MidiDevice.h"

#include <functional>
#include <memory>

namespace sound {

/// Forwards every call to the output chosen now. switchTo() builds another one in its place:
/// whoever sends through this device (TMidi, the message log) keeps sending to the same object.
/// Used from one thread, the one that sends.
class OutputSwitch : public MidiDevice {
public:
    using Select = std::function<OutputChoice(const OutputOptions&)>;

    /// `first` is the output chosen at start for `options`; `select` builds the next ones.
    OutputSwitch(OutputChoice first, OutputOptions options, Select select);
    ~OutputSwitch() override;

    int count() override;
    OpenStatus open() override;
    SendResult send(std::uint32_t shortMessage) override;
    int close() override;
    bool audible() override { return m_choice.device->audible(); }
    SamplePlayer* samplePlayer() override { return m_choice.device ? m_choice.device->samplePlayer() : nullptr; }

    /// The output in use now.
    MidiDevice& current() { return *m_choice.device; }
    /// The kind of output in use now.
    OutputKind kind() const { return m_choice.kind; }
    /// What the output now in use was chosen for.
    const OutputOptions& options() const { return m_options; }

    /// Closes the output in use (a synthesizer holding the sound card must let it go first) and
    /// selects the one `options` ask for. The caller opens it.
    void switchTo(const OutputOptions& options);

private:
    OutputOptions m_options;
    OutputChoice m_choice;
    Select m_select;
};

} // namespace sound
