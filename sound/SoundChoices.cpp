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
    {"jack", "JACK (serveur audio professionnel)", true},
};

bool isSoundfontName(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".sf2" || extension == ".sf3";
}

DriverState notWorking(std::string reason) { return {false, std::move(reason)}; }

DriverState probePulseAudio()
{
    // A frozen server must not hold the settings window: the connection gets about a second.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return notWorking("PulseAudio n'a pas pu démarrer dans Sonavire.");
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Sonavire");
    DriverState state = notWorking("Aucun serveur de son (PulseAudio ou PipeWire) ne répond : démarrez-le, "
                                   "ou choisissez ALSA.");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t now = pa_context_get_state(context);
            if (now == PA_CONTEXT_READY) {
                state = {true, {}};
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
    if (error < 0) {
        if (error == -EBUSY)
            return notWorking("La carte son est occupée par un autre programme : choisissez PulseAudio ou "
                              "PipeWire, ou fermez ce programme.");
        return notWorking("Aucune carte son ALSA ne s'ouvre (" + std::string(snd_strerror(error))
                          + ") : branchez-en une, ou choisissez PulseAudio ou PipeWire.");
    }
    snd_pcm_close(pcm);
    return {true, {}};
}

DriverState probeJack()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Sonavire-essai", JackNoStartServer, &status);
    if (!client)
        return notWorking("Aucun serveur JACK ne tourne : démarrez-le (par exemple avec qjackctl), ou "
                          "choisissez PulseAudio ou PipeWire.");
    jack_client_close(client);
    return {true, {}};
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const char* const kInSoundDialog = " dans la boîte « Son » (Ctrl+S)";

// The soundfont's causes; none when it can load.
void explainSoundfont(const SynthConfig& synth, std::vector<std::string>& causes)
{
    const std::string soundfont = synth.soundfont.empty() ? defaultSoundfont() : synth.soundfont;
    if (soundfont.empty()) {
        causes.push_back("Aucune banque de sons General MIDI n'est installée : installez le paquet "
                         "timgm6mb-soundfont, ou choisissez une banque de sons"
                         + std::string(kInSoundDialog) + ".");
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(soundfont, ec)) {
        causes.push_back("La banque de sons « " + soundfont + " » est introuvable : choisissez-en une autre"
                         + std::string(kInSoundDialog) + ".");
        return;
    }
    if (!isSoundfontFile(soundfont))
        causes.push_back("Le fichier « " + soundfont
                         + " » n'est pas une banque de sons lisible : choisissez-en "
                           "une autre"
                         + std::string(kInSoundDialog) + ".");
}

// The audio drivers' causes; none when the one asked for, or one of the defaults, works now.
void explainDrivers(const SynthConfig& synth, std::vector<std::string>& causes)
{
    if (!synth.audioFile.empty())
        return;
    const std::vector<AudioDriverChoice> choices = audioDriverChoices();
    if (!synth.audioDriver.empty()) {
        const auto chosen = std::find_if(choices.begin(), choices.end(),
                                         [&](const AudioDriverChoice& c) { return c.id == synth.audioDriver; });
        if (chosen == choices.end()) {
            causes.push_back("Le pilote audio « " + synth.audioDriver
                             + " » ne peut pas jouer ici : choisissez "
                               "un autre pilote audio"
                             + std::string(kInSoundDialog) + ".");
            return;
        }
        const DriverState state = probeAudioDriver(chosen->id);
        if (!state.works)
            causes.push_back(chosen->name + " : " + state.reason);
        return;
    }
    std::vector<std::string> failures;
    for (const AudioDriverChoice& choice : choices) {
        const DriverState state = probeAudioDriver(choice.id);
        if (state.works)
            return;
        failures.push_back(choice.name + " : " + state.reason);
    }
    causes.insert(causes.end(), failures.begin(), failures.end());
}

} // namespace

bool isSoundfontFile(const std::filesystem::path& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && fluid_is_soundfont(file.c_str()) != 0;
}

std::vector<std::string> explainNoSound(const OutputOptions& options, const std::vector<std::string>& portNames)
{
    std::vector<std::string> causes;
    const std::string wanted = lowered(options.midiOutput);
    if (wanted == "none")
        return {"Aucune sortie n'est demandée (« none ») : choisissez une sortie" + std::string(kInSoundDialog) + "."};
    if (wanted.empty() || wanted == "synth") {
        explainSoundfont(options.synth, causes);
        explainDrivers(options.synth, causes);
        if (causes.empty())
            causes.push_back("Le synthétiseur intégré n'a pas pu démarrer : choisissez un autre pilote audio ou "
                             "une autre banque de sons"
                             + std::string(kInSoundDialog) + ".");
        if (wanted.empty()) {
            const bool sounding = !std::all_of(portNames.begin(), portNames.end(), isLoopBackPort);
            if (!sounding)
                causes.push_back("Aucun synthétiseur externe n'est branché (ports MIDI du système : aucun qui "
                                 "sonne).");
        }
        return causes;
    }
    if (!findPort(portNames, options.midiOutput))
        causes.push_back("La sortie MIDI « " + options.midiOutput
                         + " » est absente : rebranchez-la, ou choisissez "
                           "une autre sortie"
                         + std::string(kInSoundDialog) + ".");
    else
        causes.push_back("La sortie MIDI « " + options.midiOutput
                         + " » ne s'ouvre pas : choisissez une autre "
                           "sortie"
                         + std::string(kInSoundDialog) + ".");
    return causes;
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
    return notWorking("Le pilote audio « " + driverId
                      + " » n'existe pas dans Sonavire : choisissez-en un "
                        "autre dans la boîte « Son ».");
}

} // namespace sound
