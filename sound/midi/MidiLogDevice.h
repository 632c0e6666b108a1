// The --midi-log wrapper: writes each short message to a file, then passes it on.
#pragma once

#include "sound/midi/MidiDevice.h"
#include "sound/report/Diagnostics.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace sound {

/// Wraps any MidiDevice. Each message sent through it is appended to the log file at once
/// (flushed) as one line: milliseconds since program start, a space, its bytes in upper-case
/// two-digit hex separated by spaces ("1234 91 43 5F", a program change "1250 C1 7F"). Nothing
/// else is written there. count(), open() and close() go to the wrapped device unchanged.
class MidiLogDevice : public MidiDevice {
public:
    using ClockMs = std::function<std::int64_t()>;

    /// Opens `path` for appending (created when missing). `inner` must outlive this object;
    /// `clockMs` gives the milliseconds since program start.
    MidiLogDevice(MidiDevice& inner, const std::string& path, ClockMs clockMs, Diagnostics diagnostics = {});

    /// Whether the log file could be opened; when not, messages still reach the inner device.
    bool isOpen() const { return m_file != nullptr; }
    /// Why the log file could not be opened or written; none when all is well.
    const Failure& failure() const { return m_failure; }

    int count() override;
    OpenStatus open() override;
    /// Logs the message, then returns what the inner device's send returns.
    SendResult send(std::uint32_t shortMessage) override;
    int close() override;
    bool audible() override { return m_inner.audible(); }
    SamplePlayer* samplePlayer() override { return m_inner.samplePlayer(); }

    /// One log line, newline included.
    static std::string formatLine(std::int64_t timeMs, std::uint32_t shortMessage);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    MidiDevice& m_inner;
    ClockMs m_clockMs;
    Diagnostics m_diagnostics;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    Failure m_failure;
};

} // namespace sound
