// What the sound settings can choose among: the audio drivers of the embedded synthesizer that
// can work on this machine, the soundfonts in their folders, and whether each driver works now.
#pragma once

#include "sound/OutputSelection.h"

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

/// Why an audio driver cannot play now.
enum class DriverFault {
    None,
    PulseNotStarted, ///< PulseAudio's client library could not start in the program
    NoSoundServer, ///< no PulseAudio or PipeWire server answers
    CardBusy, ///< ALSA: another program holds the sound card
    NoCard, ///< ALSA: no card opens
    NoJackServer, ///< no JACK server runs
    Unknown, ///< the program has no such driver
};

/// Whether a driver can play now, and if not why.
struct DriverState {
    bool works = false;
    DriverFault fault = DriverFault::Unknown;
};

/// Asks the sound system behind `driverId` whether it answers now, without playing anything and
/// without starting a server: the PulseAudio server (within about a second), ALSA's default
/// device, a running JACK server. An unknown id does not work.
DriverState probeAudioDriver(const std::string& driverId);

/// Whether `file` is a soundfont FluidSynth can load (its header is looked at, not the whole file).
bool isSoundfontFile(const std::filesystem::path& file);

/// One reason why the output asked for makes no sound, with what it is about.
struct SilenceCause {
    enum class Kind {
        NoOutputAsked, ///< the output "none"
        NoSoundfont, ///< no General MIDI soundfont is installed
        SoundfontMissing, ///< subject: the soundfont file, which is not there
        NotASoundfont, ///< subject: the file, which FluidSynth cannot load
        DriverUnknown, ///< subject: the audio driver asked for, which cannot play here
        DriverDown, ///< subject: the audio driver's id; driver: why it cannot play now
        SynthFailed, ///< nothing found wrong, yet the synthesizer did not start
        NoExternalSynth, ///< no system MIDI port that sounds
        PortAbsent, ///< subject: the port asked for, which is not there
        PortRefuses, ///< subject: the port asked for, which does not open
    };
    Kind kind;
    std::string subject;
    DriverState driver;

    bool operator==(const SilenceCause& other) const
    {
        return kind == other.kind && subject == other.subject && driver.fault == other.driver.fault;
    }
};

/// Why the output `options` ask for makes no sound, the weightiest cause first: looks at the
/// soundfont, asks each audio driver concerned whether it works now (see probeAudioDriver) and
/// looks at the system's MIDI ports (`portNames`).
std::vector<SilenceCause> diagnoseSilence(const OutputOptions& options, const std::vector<std::string>& portNames);

/// The same, with the system's MIDI ports as `backends` list them.
std::vector<SilenceCause> diagnoseSilence(const OutputOptions& options,
                                          const OutputBackends& backends = systemBackends());

} // namespace sound
