// The audio drivers the embedded synthesizer can be built with.
#include "sound/AudioDrivers.h"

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

} // namespace sound
