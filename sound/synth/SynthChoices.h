// What the embedded synthesizer can play with: the soundfonts in their folders, the default one,
// and the audio drivers a user may choose, in the order they are tried.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sound {

/// The folder where Debian's soundfont packages put their files (timgm6mb-soundfont,
/// fluid-soundfont-gm, ...), with the default-GM links.
inline constexpr const char* kSystemSoundfontFolder = "/usr/share/sounds/sf2";

/// The folders searched for soundfonts: the system's, then the user's own
/// ($XDG_DATA_HOME/sounds/sf2, by default ~/.local/share/sounds/sf2). dataHome is the user's
/// data folder; empty leaves it out.
std::vector<std::filesystem::path> soundfontFolders(const std::filesystem::path& dataHome);

/// The soundfont files (.sf2, .sf3, any letter case) in `folders`, sorted, each once.
std::vector<std::filesystem::path> soundfontsIn(const std::vector<std::filesystem::path>& folders);

/// The soundfont played when none is chosen: TimGM6mb (the package the program depends on), else
/// the system's default General MIDI soundfont (default-GM.sf2, then .sf3). Empty: none installed.
std::string defaultSoundfont();

/// Whether `file` is a soundfont FluidSynth can load (its header is looked at, not the whole file).
bool isSoundfontFile(const std::filesystem::path& file);

struct AudioDriverChoice {
    std::string id; ///< what --audio-driver and the settings file take
    std::string name; ///< what a user knows it by, in French
};

/// The audio drivers a user may choose, in the order the synthesizer tries them when none is
/// chosen (its automatic order comes from here): the program's own PulseAudio output (which
/// PipeWire's PulseAudio server also serves), then ALSA and JACK when this FluidSynth has them
/// built in. FluidSynth's other drivers are left out: "file" makes no sound, sdl2 needs SDL
/// started by the program, and Debian's FluidSynth has no pipewire driver.
std::vector<AudioDriverChoice> audioDriverChoices();

} // namespace sound
