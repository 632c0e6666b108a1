// The audio drivers the embedded synthesizer can be built with, and FluidSynth's drivers as outputs.
#include "sound/synth/AudioDrivers.h"

#include "sound/synth/SynthEngine.h"

#include <fluidsynth.h>

#include <memory>

namespace sound {

std::vector<std::string> audioDrivers()
{
    std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                 &delete_fluid_settings);
    std::vector<std::string> names;
    if (!settings)
        return names;
    fluid_settings_foreach_option(settings.get(), "audio.driver", &names,
                                  [](void* data, const char*, const char* option) {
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
    m_error.clear();
    if (format.sampleRateHz != static_cast<int>(m_engine.sampleRateHz())) {
        m_error = "sortie audio " + m_driver + " : fréquence d'échantillonnage différente de celle du synthétiseur";
        return false;
    }
    // FluidSynth raises its driver's thread itself (audio.realtime-prio): what it got is told
    // with the first block, from that thread.
    auto told = std::make_shared<bool>(false);
    RenderSource pull = [source = std::move(source), diagnostics = std::move(diagnostics), told,
                         name = m_driver](float* left, float* right, int frames) {
        if (!*told) {
            *told = true;
            report(diagnostics, {Audience::Log, "sortie audio " + name, threadPriorityText()});
        }
        source(left, right, frames);
    };
    if (!m_engine.startAudioDriver(m_driver, kPeriodFrames, kPeriods, std::move(pull))) {
        m_error = m_engine.error();
        return false;
    }
    return true;
}

void FluidSynthDriverOutput::stop() { m_engine.stopAudioDriver(); }

} // namespace sound
