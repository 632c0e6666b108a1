// The soundfonts in their folders, and the audio drivers the embedded synthesizer can play through.
#include "sound/synth/SynthChoices.h"

#include "sound/synth/AudioDrivers.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace sound {

namespace {

// Gathers the soundfonts and audio drivers offered to the user, keeping no state between calls.
// soundfontFolders() builds a list in the form soundfontsIn() takes, which picks files by
// extension alone, while isSoundfontFile() has FluidSynth look at the file itself. The directory
// and file checks take an error code, so a missing folder gives fewer results and no exception.
struct KnownDriver {
    const char* id;
    const char* name;
    bool ours; ///< the program's own output, there whatever FluidSynth was built with
};

constexpr KnownDriver kKnownDrivers[] = {
    {"pulseaudio", "PulseAudio ou PipeWire (serveur de son du bureau)", true},
    {"alsa", "ALSA (la carte son directement)", false},
    {"jack", "JACK (serveur audio professionnel)", true},
};

bool isSoundfontName(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".sf2" || extension == ".sf3";
}

} // namespace

bool isSoundfontFile(const std::filesystem::path& file)
{
    std::error_code ec;
    // The regular file test comes first, so FluidSynth is not asked about a folder or a missing
    // path.
    return std::filesystem::is_regular_file(file, ec) && fluid_is_soundfont(file.c_str()) != 0;
}

std::vector<std::filesystem::path> soundfontFolders(const std::filesystem::path& dataHome)
{
    std::vector<std::filesystem::path> folders{kSystemSoundfontFolder};
    if (!dataHome.empty())
        folders.push_back(dataHome / "sounds" / "sf2");
    return folders;
}

std::vector<std::filesystem::path> soundfontsIn(const std::vector<std::filesystem::path>& folders)
{
    // Sorts by whole path and drops a path met twice; the same file name in two folders stays as
    // two entries.
    std::set<std::filesystem::path> found;
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        // An error ends this folder only: what was found stays, and the next folder starts with a
        // fresh code. Subfolders are not entered.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
            // A separate error code, so that one unreadable entry does not stop the scan.
            if (isSoundfontName(it->path()) && it->is_regular_file(fileError))
                found.insert(it->path());
        }
    }
    return {found.begin(), found.end()};
}

std::string defaultSoundfont()
{
    const std::filesystem::path folder = kSystemSoundfontFolder;
    for (const char* name : {"TimGM6mb.sf2", "default-GM.sf2", "default-GM.sf3"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / name, ec))
            return (folder / name).string();
    }
    return {};
}

std::vector<AudioDriverChoice> audioDriverChoices()
{
    const std::vector<std::string> builtIn = audioDrivers();
    std::vector<AudioDriverChoice> choices;
    for (const KnownDriver& driver : kKnownDrivers) {
        // With an empty builtIn, pulseaudio and jack are still offered and alsa is not.
        if (driver.ours || std::find(builtIn.begin(), builtIn.end(), driver.id) != builtIn.end())
            choices.push_back({driver.id, driver.name});
    }
    return choices;
}

} // namespace sound
