// FluidSynth set up the program's way: settings, synth, soundfont, pitch corrections, rendering.
#include "sound/synth/SynthEngine.h"

#include "sound/report/Words.h"

#include "sound/midi/MidiDevice.h"

#include <fluidsynth.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace sound {

namespace {

// FluidSynth reports why a call failed only through its log. The log function is global, so
// each thread keeps its own last message and a failing step reads the one its call produced. It
// may log on the audio thread too: the message is copied into room of its own, never allocated.
class FluidMessage {
public:
    void clear() noexcept { m_text[0] = '\0'; }
    bool empty() const noexcept { return m_text[0] == '\0'; }
    void set(const char* message) noexcept
    {
        std::size_t n = 0;
        for (; message[n] != '\0' && n + 1 < sizeof m_text; ++n)
            m_text[n] = message[n];
        m_text[n] = '\0';
    }
    const char* c_str() const noexcept { return m_text; }

private:
    char m_text[512] = {};
};
thread_local FluidMessage t_fluidMessage;

void captureFluidLog(int, const char* message, void*)
{
    if (message != nullptr)
        t_fluidMessage.set(message);
}

void installLogCapture()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, captureFluidLog, nullptr);
        fluid_set_log_function(FLUID_ERR, captureFluidLog, nullptr);
        fluid_set_log_function(FLUID_WARN, captureFluidLog, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
// FluidSynth shares sample data between the synthesizers of a process through one cache, whose
// reference counts are updated outside the cache's own lock. Two engines loading or freeing the
// same soundfont at once (the live engine and the calibration's offline one, or the calibration
// table's workers) could lose a count and free samples another engine still plays. Everything
// that loads or frees samples takes this lock: loading a soundfont, choosing a preset when samples
// load on demand, a system reset then, and deleting a synthesizer.
std::mutex& sampleCacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct SynthDeleter {
    void operator()(fluid_synth_t* s) const
    {
        const std::lock_guard lock(sampleCacheMutex());
        delete_fluid_synth(s);
    }
};
struct DriverDeleter {
    void operator()(fluid_audio_driver_t* d) const { delete_fluid_audio_driver(d); }
};
struct ModDeleter {
    void operator()(fluid_mod_t* m) const { delete_fluid_mod(m); }
};

// Centibels of the attenuation generator per decibel of level, measured on FluidSynth 2.3.
constexpr double kAttenuationCbPerDb = 10.0;

// isTunedChannel() and the per-channel tables rely on it.
static_assert(SynthEngine::kTunedChannels[0] == 0 && SynthEngine::kTunedChannels[1] == 1
              && SynthEngine::kTunedChannels[2] == 2 && SynthEngine::kTunedChannels[3] == 3);
static_assert(std::size(SynthEngine::kTunedChannels) == SynthEngine::kTunedChannelCount);

} // namespace

struct SynthEngine::Impl {
    SynthEngineOptions options;

    // Choosing a preset loads its samples when they load on demand (see sampleCacheMutex).
    std::unique_lock<std::mutex> lockSamplesIfOnDemand() const
    {
        if (!options.dynamicSampleLoading)
            return {};
        return std::unique_lock(sampleCacheMutex());
    }
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
    AudioSource source;
    // Declared after the synth and the source it reads: the driver stops first.
    std::unique_ptr<fluid_audio_driver_t, DriverDeleter> driver;
    std::atomic<bool> hasFont{false};
    std::atomic<int> fontId{-1};

    // Lock order across the sound library: the FluidSynth device's pending mutex → the
    // calibrator's mutex → tuningMutex → mutex (pending → calibrator → tuning → engine). Both of
    // these may be taken with the first two held; FluidSynth's own lock is taken inside
    // fluid_synth_* calls under tuningMutex, never under mutex.
    mutable std::mutex mutex;  // guards the three below; nothing else is taken while it is held
    Failure failure;
    std::array<KeyOffsets, kTunedChannelCount> offsets{};
    std::array<double, kTunedChannelCount> attenuationDb{};
    // Held while a tuning is read and handed to FluidSynth, so that of two threads retuning a
    // channel at once the later offsets always win.
    std::mutex tuningMutex;

    // The failing step, with FluidSynth's own message when it gave one.
    bool fail(FailureKind kind, std::string subject = {}, long long number = 0)
    {
        Failure step{kind, std::move(subject), t_fluidMessage.c_str(), number};
        const std::lock_guard lock(mutex);
        failure = std::move(step);
        return false;
    }

    bool setInt(const char* name, int value)
    {
        t_fluidMessage.clear();
        if (fluid_settings_setint(settings.get(), name, value) != FLUID_OK)
            return fail(FailureKind::SynthSettingRefused, name);
        return true;
    }
    bool setNum(const char* name, double value)
    {
        t_fluidMessage.clear();
        if (fluid_settings_setnum(settings.get(), name, value) != FLUID_OK)
            return fail(FailureKind::SynthSettingRefused, name);
        return true;
    }
    bool setStr(const char* name, const std::string& value)
    {
        t_fluidMessage.clear();
        if (fluid_settings_setstr(settings.get(), name, value.c_str()) != FLUID_OK)
            return fail(FailureKind::SynthSettingRefused, std::string(name) + " = " + value);
        return true;
    }

    bool replacePitchWheelModulator()
    {
        std::unique_ptr<fluid_mod_t, ModDeleter> mod(new_fluid_mod());
        if (!mod)
            return fail(FailureKind::PitchModulatorNoMemory);
        // Same sources, flags and destination as FluidSynth 2.3's default (which targets the fine
        // tune generator, not the initial pitch), so that it replaces it instead of adding to it.
        fluid_mod_set_source1(mod.get(), FLUID_MOD_PITCHWHEEL,
                              FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_BIPOLAR | FLUID_MOD_POSITIVE);
        fluid_mod_set_source2(mod.get(), FLUID_MOD_PITCHWHEELSENS,
                              FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_POSITIVE);
        fluid_mod_set_dest(mod.get(), GEN_FINETUNE);
        fluid_mod_set_amount(mod.get(), kPitchWheelAmount);
        t_fluidMessage.clear();
        if (fluid_synth_add_default_mod(synth.get(), mod.get(), FLUID_SYNTH_OVERWRITE) != FLUID_OK)
            return fail(FailureKind::PitchModulatorRefused);
        return true;
    }

    // Tuning program n of bank 0 belongs to channel n.
    bool applyTuning(int channel, bool retuneSounding)
    {
        const std::lock_guard tuningLock(tuningMutex);
        KeyOffsets offsetsCents;
        {
            const std::lock_guard lock(mutex);
            offsetsCents = offsets[static_cast<std::size_t>(channel)];
        }
        bool needed = options.pitchCorrections;
        for (double o : offsetsCents)
            needed = needed || o != 0.0;
        t_fluidMessage.clear();
        if (!needed) {
            fluid_synth_deactivate_tuning(synth.get(), channel, retuneSounding ? 1 : 0);
            return true;
        }
        const double fine = options.pitchCorrections ? kFineTuneCents : 0.0;
        double pitch[128];
        for (int key = 0; key < 128; ++key)
            pitch[key] = 100.0 * key + fine + offsetsCents[static_cast<std::size_t>(key)];
        const int apply = retuneSounding ? 1 : 0;
        if (fluid_synth_activate_key_tuning(synth.get(), 0, channel, "sonavire", pitch, apply) != FLUID_OK ||
            fluid_synth_activate_tuning(synth.get(), channel, 0, channel, apply) != FLUID_OK)
            return fail(FailureKind::ChannelTuningRefused, {}, channel + 1);
        return true;
    }

    // Kept in the channel, so it reaches every later note whatever its preset; a system reset
    // clears it.
    bool applyDither(int channel)
    {
        if (!options.pitchCorrections || options.ditherCents == 0.0)
            return true;
        t_fluidMessage.clear();
        if (fluid_synth_set_gen(synth.get(), channel, GEN_VIBLFOTOPITCH, static_cast<float>(options.ditherCents)) !=
            FLUID_OK)
            return fail(FailureKind::ChannelVibratoRefused, {}, channel + 1);
        return true;
    }

    // A generator offset of the channel, as the dither: it reaches sounding notes at once and
    // every later note whatever its preset; a system reset or a reset of all controllers clears it.
    bool applyAttenuation(int channel)
    {
        double db;
        {
            const std::lock_guard lock(mutex);
            db = attenuationDb[static_cast<std::size_t>(channel)];
        }
        t_fluidMessage.clear();
        if (fluid_synth_set_gen(synth.get(), channel, GEN_ATTENUATION, static_cast<float>(db * kAttenuationCbPerDb)) !=
            FLUID_OK)
            return fail(FailureKind::ChannelVolumeRefused, {}, channel + 1);
        return true;
    }

    bool applyDither()
    {
        bool ok = true;
        for (int channel : kTunedChannels)
            ok = applyDither(channel) && ok;
        return ok;
    }

    bool applyTunings(bool retuneSounding)
    {
        bool ok = true;
        for (int channel : kTunedChannels)
            ok = applyTuning(channel, retuneSounding) && ok;
        return ok;
    }
};

SynthEngine::SynthEngine(const SynthEngineOptions& options) : m_impl(std::make_unique<Impl>())
{
    installLogCapture();
    Impl& d = *m_impl;
    d.options = options;
    t_fluidMessage.clear();
    d.settings.reset(new_fluid_settings());
    if (!d.settings) {
        d.fail(FailureKind::SynthSettingsNotCreated);
        return;
    }
    // Chorus and reverb would smear the pitch the exercise asks the ear to judge; locking a
    // large soundfont's pages in memory is not worth a warning or a failure.
    if (!d.setNum("synth.sample-rate", options.sampleRateHz) || !d.setNum("synth.gain", options.gain) ||
        !d.setInt("synth.reverb.active", 0) ||
        !d.setInt("synth.chorus.active", 0) || !d.setInt("synth.polyphony", options.polyphony) ||
        !d.setInt("synth.threadsafe-api", 1) || !d.setInt("synth.lock-memory", 0) ||
        (options.dynamicSampleLoading && !d.setInt("synth.dynamic-sample-loading", 1))) {
        d.settings.reset();
        return;
    }
    t_fluidMessage.clear();
    d.synth.reset(new_fluid_synth(d.settings.get()));
    if (!d.synth) {
        d.fail(FailureKind::SynthNotCreated);
        d.settings.reset();
        return;
    }
    if (options.pitchCorrections && !d.replacePitchWheelModulator()) {
        d.synth.reset();
        d.settings.reset();
        return;
    }
    if (!d.applyTunings(false) || !d.applyDither()) {
        d.synth.reset();
        d.settings.reset();
    }
}

SynthEngine::~SynthEngine()
{
    stopAudioDriver();
}

bool SynthEngine::ok() const
{
    return m_impl->synth != nullptr;
}

Failure SynthEngine::failure() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->failure;
}

std::string SynthEngine::error() const { return describe(failure()); }

bool SynthEngine::loadSoundfont(const std::string& path)
{
    Impl& d = *m_impl;
    if (!d.synth)
        return false;
    t_fluidMessage.clear();
    // Checked first: FluidSynth's other loaders print their own complaints about foreign files.
    if (fluid_is_soundfont(path.c_str()) == 0)
        return d.fail(FailureKind::SoundfontNotReadable, path);
    const int id = [&] {
        const std::lock_guard lock(sampleCacheMutex());
        return fluid_synth_sfload(d.synth.get(), path.c_str(), 1);
    }();
    // Reading the soundfont's presets leaves megabytes of small freed blocks behind (FluidSynth
    // reads every generator apart, then copies them into its presets): give their pages back.
    malloc_trim(0);
    if (id == FLUID_FAILED)
        return d.fail(FailureKind::SoundfontNotLoaded, path);
    d.fontId = id;
    d.hasFont = true;
    return true;
}

bool SynthEngine::hasSoundfont() const
{
    return m_impl->hasFont;
}

SendResult SynthEngine::send(std::uint32_t shortMessage)
{
    Impl& d = *m_impl;
    if (!d.synth)
        return SendResult::NotOpen;
    fluid_synth_t* synth = d.synth.get();
    const ShortMessage message = decode(shortMessage);
    const std::uint32_t status = message.status;
    const int channel = message.channel();
    const int data1 = static_cast<int>(message.data1 & kDataMask);
    const int data2 = static_cast<int>(message.data2 & kDataMask);
    int result = FLUID_FAILED;
    switch (status & 0xF0) {
    case kNoteOff:
        // A note that already ended (all notes off came first) is no failure of the message.
        fluid_synth_noteoff(synth, channel, data1);
        result = FLUID_OK;
        break;
    case kNoteOn:
        result = data2 == 0 ? (fluid_synth_noteoff(synth, channel, data1), FLUID_OK)
                            : fluid_synth_noteon(synth, channel, data1, data2);
        break;
    case kKeyPressure:
        result = fluid_synth_key_pressure(synth, channel, data1, data2);
        break;
    case kControlChange:
        result = fluid_synth_cc(synth, channel, data1, data2);
        // Reset all controllers clears the channel's generator offsets in FluidSynth 2.3 (the
        // tuning stays).
        if (data1 == kResetAllControllers && isTunedChannel(channel)) {
            d.applyDither(channel);
            d.applyAttenuation(channel);
        }
        break;
    case kProgramChange: {
        const auto lock = d.lockSamplesIfOnDemand();
        result = fluid_synth_program_change(synth, channel, data1);
        break;
    }
    case kChannelPressure:
        result = fluid_synth_channel_pressure(synth, channel, data1);
        break;
    case kPitchBend:
        result = fluid_synth_pitch_bend(synth, channel, message.bend());
        break;
    default:
        if (status == kSystemReset) {
            // A system reset drops the channels' tunings and generator offsets; the default
            // modulators stay.
            {
                const auto lock = d.lockSamplesIfOnDemand();
                result = fluid_synth_system_reset(synth);
            }
            d.applyTunings(true);
            d.applyDither();
            for (int c : kTunedChannels)
                d.applyAttenuation(c);
        }
        break;
    }
    return result == FLUID_OK ? SendResult::Delivered : SendResult::Failed;
}

bool SynthEngine::setKeyOffsets(int channel, const KeyOffsets& offsetsCents, bool retuneSounding)
{
    Impl& d = *m_impl;
    if (!d.synth || !isTunedChannel(channel))
        return false;
    {
        const std::lock_guard lock(d.mutex);
        d.offsets[static_cast<std::size_t>(channel)] = offsetsCents;
    }
    return d.applyTuning(channel, retuneSounding);
}

bool SynthEngine::clearKeyOffsets(int channel, bool retuneSounding)
{
    return setKeyOffsets(channel, KeyOffsets{}, retuneSounding);
}

KeyOffsets SynthEngine::keyOffsets(int channel) const
{
    if (!isTunedChannel(channel))
        return {};
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->offsets[static_cast<std::size_t>(channel)];
}

bool SynthEngine::setChannelAttenuation(int channel, double attenuationDb)
{
    Impl& d = *m_impl;
    if (!d.synth || !isTunedChannel(channel) || !(attenuationDb >= 0.0))
        return false;
    {
        const std::lock_guard lock(d.mutex);
        d.attenuationDb[static_cast<std::size_t>(channel)] = attenuationDb;
    }
    return d.applyAttenuation(channel);
}

std::optional<PresetId> SynthEngine::channelPreset(int channel) const
{
    if (!m_impl->synth)
        return std::nullopt;
    fluid_preset_t* preset = fluid_synth_get_channel_preset(m_impl->synth.get(), channel);
    if (preset == nullptr)
        return std::nullopt;
    return PresetId{fluid_preset_get_banknum(preset), fluid_preset_get_num(preset)};
}

bool SynthEngine::selectPreset(int channel, const PresetId& preset)
{
    Impl& d = *m_impl;
    if (!d.synth || d.fontId < 0)
        return false;
    t_fluidMessage.clear();
    const auto lock = d.lockSamplesIfOnDemand();
    return fluid_synth_program_select(d.synth.get(), channel, d.fontId, static_cast<unsigned>(preset.bank),
                                      static_cast<unsigned>(preset.program)) == FLUID_OK;
}

bool SynthEngine::render(float* left, float* right, int frames)
{
    if (!m_impl->synth || frames <= 0)
        return false;
    return fluid_synth_write_float(m_impl->synth.get(), frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

std::vector<float> SynthEngine::renderMono(int frames)
{
    std::vector<float> left(static_cast<std::size_t>(std::max(frames, 0)));
    std::vector<float> right(left.size());
    if (!render(left.data(), right.data(), frames))
        return std::vector<float>(left.size(), 0.0F);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = 0.5F * (left[i] + right[i]);
    return left;
}

float SynthEngine::renderPeak(int frames)
{
    std::vector<float> left(static_cast<std::size_t>(std::max(frames, 0)));
    std::vector<float> right(left.size());
    float peak = 0.0F;
    if (render(left.data(), right.data(), frames)) {
        for (std::size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    return peak;
}

namespace {

int audioCallback(void* data, int len, int, float*[], int nout, float* out[])
{
    const auto& source = *static_cast<const SynthEngine::AudioSource*>(data);
    if (nout >= 2)
        source(out[0], out[1], len);
    return FLUID_OK;
}

} // namespace

bool SynthEngine::startAudioDriver(const std::string& driver, int periodFrames, int periods, AudioSource source)
{
    Impl& d = *m_impl;
    if (!d.synth)
        return false;
    stopAudioDriver();
    if (!d.setStr("audio.driver", driver) || !d.setInt("audio.period-size", periodFrames) ||
        !d.setInt("audio.periods", periods))
        return false;
    // Under JACK the outputs are connected to the system's playback ports at once, as a user
    // who chose JACK expects to hear something without a patchbay.
    if (driver == "jack" && (!d.setStr("audio.jack.id", "Sonavire") || !d.setInt("audio.jack.autoconnect", 1)))
        return false;
    d.source = std::move(source);
    t_fluidMessage.clear();
    d.driver.reset(new_fluid_audio_driver2(d.settings.get(), audioCallback, &d.source));
    if (!d.driver)
        return d.fail(FailureKind::AudioDriverNotStarted, driver);
    return true;
}

void SynthEngine::stopAudioDriver()
{
    m_impl->driver.reset();
}

double SynthEngine::sampleRateHz() const
{
    return m_impl->options.sampleRateHz;
}

bool SynthEngine::pitchCorrections() const
{
    return m_impl->options.pitchCorrections;
}

const SynthEngineOptions& SynthEngine::options() const
{
    return m_impl->options;
}

} // namespace sound
