// What the sound settings can choose among, and whether each audio driver works now.
#include "sound/choice/SoundChoices.h"

#include "sound/report/Words.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

namespace sound {

namespace {

// Finds out why the requested output is silent. noSoundCauses() goes by the request: for the
// synthesizer or the default it checks the soundfont, then the audio drivers; for a port it
// searches the port list. Each driver probe makes a real connection or opens the real device and
// lets it go before returning, so the answer holds only for that moment. A probe's Failure becomes
// the nested cause of the driver's own, and explainNoSound() puts the results into words.
DriverState notWorking(Failure why) { return {false, std::move(why)}; }

DriverState probePulseAudio()
{
    // A frozen server must not hold the settings window: the connection gets about a second.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return notWorking({FailureKind::PulseAudioCannotStart});
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Sonavire");
    // Failure is the starting value: a refused connection, a broken context and a timeout all
    // leave it in place, and only PA_CONTEXT_READY replaces it.
    DriverState state = notWorking({FailureKind::NoSoundServer});
    // PA_CONTEXT_NOAUTOSPAWN keeps the library from launching a server just because it was asked
    // for one.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // A steady clock, so that setting the system time can neither stretch nor cut the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t now = pa_context_get_state(context);
            if (now == PA_CONTEXT_READY) {
                state = {true, {}};
                break;
            }
            // A failed or terminated context will not recover, so there is no point in waiting for
            // the deadline.
            if (!PA_CONTEXT_IS_GOOD(now))
                break;
            // At most 50 ms a turn, so that the deadline holds.
            pa_mainloop_prepare(loop, 50 * 1000);
            // Prepare, poll and dispatch make up one turn of the loop, in this order; the
            // context's state advances through them. The timeout is in microseconds: 50 * 1000 is
            // 50 ms, so a silent server costs about 20 turns.
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    // The context uses the loop's API, so it is released before the loop is freed.
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return state;
}

DriverState probeAlsa()
{
    snd_pcm_t* pcm = nullptr;
    // Without SND_PCM_NONBLOCK the open could wait for another program to release the device; with
    // it, a device in use gives -EBUSY at once.
    const int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        if (error == -EBUSY)
            return notWorking({FailureKind::SoundCardBusy});
        // ALSA's own codes lie above the system's errno values.
        if (-error < SND_ERROR_BEGIN)
            return notWorking({FailureKind::NoAlsaCard, {}, {}, 0, -error});
        return notWorking({FailureKind::NoAlsaCard, {}, snd_strerror(error)});
    }
    snd_pcm_close(pcm);
    return {true, {}};
}

DriverState probeJack()
{
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs, instead of starting one.
    jack_client_t* client = jack_client_open("Sonavire-essai", JackNoStartServer, &status);
    if (!client)
        return notWorking({FailureKind::NoJackRunning});
    jack_client_close(client);
    return {true, {}};
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A driver that does not work now, by the name the user knows it by.
Failure notWorkingDriver(const AudioDriverChoice& driver, const DriverState& state)
{
    return {FailureKind::DriverNotWorking, driver.name, {}, 0, 0, {state.why}};
}

// The soundfont's causes; none when it can load.
void explainSoundfont(const SynthConfig& synth, std::vector<Failure>& causes)
{
    const std::string soundfont = synth.soundfont.empty() ? defaultSoundfont() : synth.soundfont;
    if (soundfont.empty()) {
        causes.push_back({FailureKind::NoSoundfontInstalled});
        return;
    }
    // The error_code overload does not throw: a path that cannot be examined counts as missing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(soundfont, ec)) {
        causes.push_back({FailureKind::SoundfontMissing, soundfont});
        return;
    }
    if (!isSoundfontFile(soundfont))
        causes.push_back({FailureKind::SoundfontUnreadable, soundfont});
}

// The audio drivers' causes; none when the one asked for, or one of the defaults, works now.
void explainDrivers(const SynthConfig& synth, std::vector<Failure>& causes)
{
    // Output rendered to a file needs no sound driver, so none can be to blame.
    if (!synth.audioFile.empty())
        return;
    const std::vector<AudioDriverChoice> choices = audioDriverChoices();
    if (!synth.audioDriver.empty()) {
        const auto chosen = std::find_if(choices.begin(), choices.end(),
                                         [&](const AudioDriverChoice& c) { return c.id == synth.audioDriver; });
        if (chosen == choices.end()) {
            // No entry matched, so there is no display name and the raw id is reported.
            causes.push_back({FailureKind::DriverCannotPlayHere, synth.audioDriver});
            return;
        }
        const DriverState state = probeAudioDriver(chosen->id);
        if (!state.works)
            causes.push_back(notWorkingDriver(*chosen, state));
        return;
    }
    // Kept apart until every driver has failed: if the first fails and the second works, the first
    // is no cause of silence and its failure is dropped.
    std::vector<Failure> failures;
    for (const AudioDriverChoice& choice : choices) {
        const DriverState state = probeAudioDriver(choice.id);
        if (state.works)
            return;
        failures.push_back(notWorkingDriver(choice, state));
    }
    causes.insert(causes.end(), failures.begin(), failures.end());
}

} // namespace

std::vector<Failure> noSoundCauses(const OutputOptions& options, const std::vector<std::string>& portNames)
{
    std::vector<Failure> causes;
    const std::string wanted = lowered(options.midiOutput);
    if (wanted == "none")
        return {{FailureKind::NothingRequested}};
    if (wanted.empty() || wanted == "synth") {
        explainSoundfont(options.synth, causes);
        explainDrivers(options.synth, causes);
        // Soundfont and drivers both look fine, so the start itself is blamed; the list is never
        // returned empty.
        if (causes.empty())
            causes.push_back({FailureKind::SynthCannotStart});
        if (wanted.empty()) {
            // all_of is true for an empty list, so having no ports at all counts like having
            // loop-back ports only.
            const bool sounding = !std::all_of(portNames.begin(), portNames.end(), isLoopBackPort);
            if (!sounding)
                causes.push_back({FailureKind::NoSoundingExternalSynth});
        }
        return causes;
    }
    // The same search as selectOutput() uses, so both agree on whether the port exists. If it
    // does, what remains is that it would not open.
    if (!findPort(portNames, options.midiOutput))
        causes.push_back({FailureKind::MidiOutputAbsent, options.midiOutput});
    else
        causes.push_back({FailureKind::MidiOutputWillNotOpen, options.midiOutput});
    return causes;
}

std::vector<Failure> noSoundCauses(const OutputOptions& options, const OutputBackends& backends)
{
    // A port asked for, or the default's fallback, needs the system's ports; "none" and the
    // synthesizer alone do not.
    const std::string wanted = lowered(options.midiOutput);
    // An empty request also needs the ports, since the default falls back on them.
    const bool ports = wanted != "none" && wanted != "synth";
    return noSoundCauses(options, ports ? backends.portNames() : std::vector<std::string>{});
}

std::vector<std::string> explainNoSound(const OutputOptions& options, const std::vector<std::string>& portNames)
{
    std::vector<std::string> lines;
    for (const Failure& cause : noSoundCauses(options, portNames))
        lines.push_back(describe(cause));
    return lines;
}

DriverState probeAudioDriver(const std::string& driverId)
{
    if (driverId == "pulseaudio")
        return probePulseAudio();
    if (driverId == "alsa")
        return probeAlsa();
    if (driverId == "jack")
        return probeJack();
    return notWorking({FailureKind::UnknownAudioDriver, driverId});
}

} // namespace sound
