// The --midi-log wrapper: one flushed line per short message, then the message goes on.
#include "sound/midi/MidiLogDevice.h"

#include <cerrno>
#include <utility>

namespace sound {

// Copies each short message to a log file on its way to the wrapped device. Logging never holds up
// the music's path: whether the file fails to open or to take a line, send() still forwards the
// message. m_failure keeps the first failure and so also limits the reports to one.
MidiLogDevice::MidiLogDevice(MidiDevice& inner, const std::string& path, ClockMs clockMs, Diagnostics diagnostics)
    : m_inner(inner), m_clockMs(std::move(clockMs)), m_diagnostics(std::move(diagnostics)),
      m_file(std::fopen(path.c_str(), "ab"))
{
    if (!m_file)
        m_failure = {FailureKind::MidiLogOpenFailed, path, {}, 0, errno};
}

int MidiLogDevice::count()
{
    return m_inner.count();
}

OpenStatus MidiLogDevice::open()
{
    return m_inner.open();
}

SendResult MidiLogDevice::send(std::uint32_t shortMessage)
{
    if (m_file) {
        const std::string line = formatLine(m_clockMs ? m_clockMs() : 0, shortMessage);
        // The flush is tested as well, since buffered data may meet a full disk only then.
        const bool written = std::fwrite(line.data(), 1, line.size(), m_file.get()) == line.size()
                             && std::fflush(m_file.get()) == 0;
        // Reported once: a full disk would otherwise print a line per note.
        if (!written && !m_failure) {
            m_failure = {FailureKind::MidiLogWriteFailed, {}, {}, 0, errno};
            report(m_diagnostics, {Audience::User, "", {}, m_failure});
        }
    }
    return m_inner.send(shortMessage);
}

int MidiLogDevice::close()
{
    return m_inner.close();
}

std::string MidiLogDevice::formatLine(std::int64_t timeMs, std::uint32_t shortMessage)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line = std::to_string(timeMs);
    for (const std::uint8_t byte : unpack(shortMessage)) {
        line += ' ';
        // High half first: 0x5F gives 5, then 15, written "5F".
        line += kHex[byte >> 4];
        line += kHex[byte & 0x0F];
    }
    line += '\n';
    return line;
}

} // namespace sound
