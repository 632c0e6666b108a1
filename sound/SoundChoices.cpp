// What the sound settings can choose among, and whether each audio driver works now.
#include "sound/SoundChoices.h"

#include "sound/AudioDrivers.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <system_error>

namespace sound {

namespace {

struct KnownDriver {
    const char* id;
    const char* name;
    bool ours; ///< the program's own output, there whatever FluidSynth was built with
};

constexpr KnownDriver kKnownDrivers[] = {
    {"pulseaudio", "PulseAudio ou PipeWire (serveur de son du bureau)", true},
    {"alsa", "ALSA (la carte son directement)", false},
    {"jack", "JACK (serveur audio professionnel)", false},
};

bool isSoundfontName(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".sf2" || extension == ".sf3";
}

DriverState notWorking(DriverFault fault) { return {false, fault}; }

DriverState working() { return {true, DriverFault::None}; }

DriverState probePulseAudio()
{
    // A frozen server must not hold the settings window: the connection gets about a second.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return notWorking(DriverFault::PulseNotStarted);
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Sonavire");
    DriverState state = notWorking(DriverFault::NoSoundServer);
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t now = pa_context_get_state(context);
            if (now == PA_CONTEXT_READY) {
                state = working();
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(now))
                break;
            // At most 50 ms a turn, so that the deadline holds.
            pa_mainloop_prepare(loop, 50 * 1000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return state;
}

DriverState probeAlsa()
{
    snd_pcm_t* pcm = nullptr;
    const int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0)
        return notWorking(error == -EBUSY ? DriverFault::CardBusy : DriverFault::NoCard);
    snd_pcm_close(pcm);
    return working();
}

DriverState probeJack()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Sonavire-essai", JackNoStartServer, &status);
    if (!client)
        return notWorking(DriverFault::NoJackServer);
    jack_client_close(client);
    return working();
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

using Kind = SilenceCause::Kind;

// The soundfont's causes; none when it can load.
void diagnoseSoundfont(const SynthConfig& synth, std::vector<SilenceCause>& causes)
{
    const std::string soundfont = synth.soundfont.empty() ? defaultSoundfont() : synth.soundfont;
    std::error_code ec;
    if (soundfont.empty())
        causes.push_back({Kind::NoSoundfont, {}, {}});
    else if (!std::filesystem::is_regular_file(soundfont, ec))
        causes.push_back({Kind::SoundfontMissing, soundfont, {}});
    else if (!isSoundfontFile(soundfont))
        causes.push_back({Kind::NotASoundfont, soundfont, {}});
}

// The audio drivers' causes; none when the one asked for, or one of the defaults, works now.
void diagnoseDrivers(const SynthConfig& synth, std::vector<SilenceCause>& causes)
{
    if (!synth.audioFile.empty())
        return;
    const std::vector<AudioDriverChoice> choices = audioDriverChoices();
    if (!synth.audioDriver.empty()) {
        const auto chosen = std::find_if(choices.begin(), choices.end(),
                                         [&](const AudioDriverChoice& c) { return c.id == synth.audioDriver; });
        if (chosen == choices.end()) {
            causes.push_back({Kind::DriverUnknown, synth.audioDriver, {}});
            return;
        }
        const DriverState state = probeAudioDriver(chosen->id);
        if (!state.works)
            causes.push_back({Kind::DriverDown, chosen->id, state});
        return;
    }
    std::vector<SilenceCause> failures;
    for (const AudioDriverChoice& choice : choices) {
        const DriverState state = probeAudioDriver(choice.id);
        if (state.works)
            return;
        failures.push_back({Kind::DriverDown, choice.id, state});
    }
    causes.insert(causes.end(), failures.begin(), failures.end());
}

} // namespace

bool isSoundfontFile(const std::filesystem::path& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && fluid_is_soundfont(file.c_str()) != 0;
}

std::vector<SilenceCause> diagnoseSilence(const OutputOptions& options, const std::vector<std::string>& portNames)
{
    std::vector<SilenceCause> causes;
    const std::string wanted = lowered(options.midiOutput);
    if (wanted == "none")
        return {{Kind::NoOutputAsked, {}, {}}};
    if (wanted.empty() || wanted == "synth") {
        diagnoseSoundfont(options.synth, causes);
        diagnoseDrivers(options.synth, causes);
        if (causes.empty())
            causes.push_back({Kind::SynthFailed, {}, {}});
        if (wanted.empty() && std::all_of(portNames.begin(), portNames.end(), isLoopBackPort))
            causes.push_back({Kind::NoExternalSynth, {}, {}});
        return causes;
    }
    causes.push_back(
        {findPort(portNames, options.midiOutput) ? Kind::PortRefuses : Kind::PortAbsent, options.midiOutput, {}});
    return causes;
}

std::vector<SilenceCause> diagnoseSilence(const OutputOptions& options, const OutputBackends& backends)
{
    // A port asked for, or the default's fallback, needs the system's ports; "none" and the
    // synthesizer alone do not.
    const std::string wanted = lowered(options.midiOutput);
    const bool ports = wanted != "none" && wanted != "synth";
    return diagnoseSilence(options, ports ? backends.portNames() : std::vector<std::string>{});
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
    std::set<std::filesystem::path> found;
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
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
        if (driver.ours || std::find(builtIn.begin(), builtIn.end(), driver.id) != builtIn.end())
            choices.push_back({driver.id, driver.name});
    }
    return choices;
}

DriverState probeAudioDriver(const std::string& driverId)
{
    if (driverId == "pulseaudio")
        return probePulseAudio();
    if (driverId == "alsa")
        return probeAlsa();
    if (driverId == "jack")
        return probeJack();
    return notWorking(DriverFault::Unknown);
}

} // namespace sound
