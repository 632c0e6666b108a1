// The audio drivers the embedded synthesizer can be built with, and FluidSynth's drivers as outputs.
#include "sound/synth/AudioDrivers.h"

#include "sound/report/Words.h"
#include "sound/synth/SynthEngine.h"

#include <fluidsynth.h>

#include <memory>

namespace sound {

// Lists the driver names FluidSynth offers and runs one of them as an audio output on a shared
// SynthEngine. start() wraps the render source so that the first block also reads the driver
// thread's priority, which the notices thread then logs. A failed start leaves its reason in
// m_error, and stop() ends the driver before the notices.
std::vector<std::string> audioDrivers()
{
    std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                 &delete_fluid_settings);
    std::vector<std::string> names;
    if (!settings)
        return names;
    fluid_settings_foreach_option(settings.get(), "audio.driver", &names,
                                  [](void* data, const char*, const char* option) {
                                      // The callback captures nothing, as a C function pointer
                                      // requires, so the vector comes through data. Each name is
                                      // copied and outlives the settings.
                                      static_cast<std::vector<std::string>*>(data)->emplace_back(option);
                                  });
    return names;
}

FluidSynthDriverOutput::FluidSynthDriverOutput(SynthEngine& engine, std::string driver)
    : m_engine(engine),
      m_driver(std::move(driver))
{
}

FluidSynthDriverOutput::~FluidSynthDriverOutput() { stop(); }

bool FluidSynthDriverOutput::start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics)
{
    m_error = {};
    if (format.sampleRateHz != static_cast<int>(m_engine.sampleRateHz())) {
        m_error = {FailureKind::AudioOutputFailed, m_driver, {}, 0, 0, {{FailureKind::DriverRateDiffers}}};
        return false;
    }
    // FluidSynth raises its driver's thread itself (audio.realtime-prio): what it got is read
    // there with the first block, and told from the notices' thread.
    m_diagnostics = std::move(diagnostics);
    // Reset before the driver runs, so that each start reports its own thread's priority.
    m_priorityRead = false;
    m_priorityTold = false;
    RenderSource pull = [this, source = std::move(source)](float* left, float* right, int frames) {
        if (!m_priorityRead.load(std::memory_order_relaxed)) {
            m_priority = readThreadPriority();
            // The release store pairs with the acquire load in the notices callback, which
            // therefore sees m_priority complete.
            m_priorityRead.store(true, std::memory_order_release);
            m_notices.wake();
        }
        source(left, right, frames);
    };
    m_notices.start(
        [this] {
            if (m_priorityTold || !m_priorityRead.load(std::memory_order_acquire))
                return;
            m_priorityTold = true;
            report(m_diagnostics, {Audience::Log, audioOutputSource(m_driver), describe(m_priority)});
        },
        std::chrono::milliseconds(1000));
    // The notices already run by now, because the first block may wake them; a refused driver must
    // stop them again.
    if (!m_engine.startAudioDriver(m_driver, kPeriodFrames, kPeriods, std::move(pull))) {
        m_notices.stop();
        m_error = m_engine.failure();
        return false;
    }
    return true;
}

void FluidSynthDriverOutput::stop()
{
    m_engine.stopAudioDriver();
    m_notices.stop();
}

} // namespace sound
