// The MIDI output the running program plays through, replaceable without a restart.
#include "sound/choice/OutputSwitch.h"

#include <utility>

#include <malloc.h>

namespace sound {

OutputSwitch::OutputSwitch(OutputChoice first, OutputOptions options, Select select)
    : m_options(std::move(options)),
      m_choice(std::move(first)),
      m_select(std::move(select))
{
    if (!m_choice.device)
        m_choice.device = std::make_unique<NoOutputDevice>();
}

OutputSwitch::~OutputSwitch() = default;

int OutputSwitch::count() { return m_choice.device->count(); }

OpenStatus OutputSwitch::open() { return m_choice.device->open(); }

SendResult OutputSwitch::send(std::uint32_t shortMessage) { return m_choice.device->send(shortMessage); }

int OutputSwitch::close() { return m_choice.device->close(); }

void OutputSwitch::switchTo(const OutputOptions& options)
{
    m_choice.device->close();
    m_choice.device.reset();
    // A synthesizer loads its soundfont on threads of its own (the loader, the calibration's
    // worker), and glibc keeps what it frees in those threads' arenas, which the next
    // synthesizer's threads seldom reuse: each switch kept one more copy of the samples (some
    // 12 MB with TimGM6mb). Given back here, once the old output is gone.
    malloc_trim(0);
    m_choice = m_select(options);
    if (!m_choice.device)
        m_choice.device = std::make_unique<NoOutputDevice>();
    m_options = options;
}

} // namespace sound
