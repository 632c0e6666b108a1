// The embedded synthesizer as a MIDI output: soundfont choice, audio output, background loading.
#include "sound/synth/FluidSynthDevice.h"

#include "sound/audio/JackOutput.h"
#include "sound/audio/PulseAudioOutput.h"
#include "sound/audio/SamplePlayer.h"
#include "sound/audio/WavFileOutput.h"
#include "sound/report/AudioNotices.h"
#include "sound/report/Words.h"
#include "sound/synth/AudioDrivers.h"
#include "sound/synth/Calibrator.h"
#include "sound/synth/StallGuard.h"
#include "sound/synth/SynthChoices.h"
#include "sound/synth/SynthEngine.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sound {

namespace {

// The output behind a driver's name: "pulseaudio" is the program's own client of the desktop's
// sound server (FluidSynth's own pulseaudio driver queues one 128-frame period in all, which any
// busy moment empties); "jack" is the program's own JACK client (FluidSynth's JACK driver tells
// nothing when its server goes, and never comes back); any other name is one of FluidSynth's
// drivers.
std::unique_ptr<AudioOutput> outputFor(SynthEngine& engine, const std::string& name)
{
    if (name == "pulseaudio")
        return std::make_unique<PulseAudioOutput>();
    if (name == "jack")
        return std::make_unique<JackOutput>();
    return std::make_unique<FluidSynthDriverOutput>(engine, name);
}

// Messages after which a channel of the exercise may play another preset.
bool changesPreset(std::uint32_t word)
{
    const ShortMessage message = decode(word);
    if (message.kind() == kSystemReset)
        return true;
    const int channel = message.channel();
    return message.kind() == kProgramChange && SynthEngine::isTunedChannel(channel);
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

struct FluidSynthDevice::Impl {
    SynthConfig config;
    Diagnostics diagnostics;
    long long synchronousLoadBytes = kSynchronousLoadBytes;
    bool started = false;
    bool playable = false;
    bool closed = false;
    Failure failure;
    std::string soundfont;

    std::unique_ptr<SynthEngine> engine;
    // Before the output that pulls it: it is freed after the output has stopped.
    SamplePlayer player;
    std::unique_ptr<AudioOutput> output;
    // Note-ons sent while the output does not pull wait there for its next block, and are
    // replayed by the replayer's thread: the output's thread would wait for FluidSynth's lock.
    StallGuard guard;
    AudioNotices replayer;
    // Declared after the engine it retunes: it stops first.
    std::unique_ptr<Calibrator> calibrator;
    std::thread loader;

    // Until a background load ends, messages wait here in order, so none is lost; after it,
    // they go to the synthesizer directly.
    // Lock order: pendingMutex → the calibrator's mutex → the engine's tuning mutex → the engine's
    // mutex (pending → calibrator → tuning → engine). A thread holding one takes only later ones.
    // The stall guard's mutex is taken under pendingMutex at most, and the replayer sends to the
    // engine under it.
    std::atomic<bool> fontReady{false};
    std::mutex pendingMutex;
    std::vector<std::uint32_t> pending;
    bool loadFailed = false;
    bool opened = false;  // guarded by pendingMutex, as the start of calibration

    void render(float* left, float* right, int frames)
    {
        // Notes are kept back only once the soundfont is there (they go through deliver()).
        if (guard.pulled())
            replayer.wake();
        // Nothing may touch the synthesizer while a soundfont is being loaded into it.
        if (fontReady.load(std::memory_order_acquire)) {
            engine->render(left, right, frames);
        } else {
            std::fill(left, left + frames, 0.0F);
            std::fill(right, right + frames, 0.0F);
        }
        player.mixInto(left, right, frames);
    }

    bool fail(Failure what)
    {
        failure = std::move(what);
        report(diagnostics, {Audience::Log, kSynthSource, {}, failure});
        calibrator.reset();
        stopAudio();
        replayer.stop();
        fontReady = false;
        engine.reset();
        return false;
    }

    // The message goes to the synthesizer at once; a preset change only queues its calibration.
    SendResult deliver(std::uint32_t word)
    {
        if (!guard.admit(word))
            return SendResult::Delivered;
        const SendResult result = engine->send(word);
        if (calibrator && changesPreset(word))
            calibrator->presetsMayHaveChanged();
        return result;
    }

    // Calibration waits for both the soundfont and the opening of the device: listing the
    // outputs starts the synthesizer too, and must not measure anything.
    void startCalibrationLocked()
    {
        if (calibrator && opened && !loadFailed && engine->hasSoundfont())
            calibrator->start();
    }

    void stopAudio()
    {
        if (output)
            output->stop();
        output.reset();
    }

    bool startAudio()
    {
        const auto source = [this](float* left, float* right, int frames) { render(left, right, frames); };
        const AudioFormat format{static_cast<int>(engine->sampleRateHz()), kAudioBufferFrames, kAudioBlockFrames};
        player.setSampleRateHz(engine->sampleRateHz());
        std::vector<std::unique_ptr<AudioOutput>> candidates;
        if (!config.audioFile.empty()) {
            candidates.push_back(std::make_unique<WavFileOutput>(config.audioFile));
        } else if (!config.audioDriver.empty()) {
            candidates.push_back(outputFor(*engine, config.audioDriver));
        } else {
            for (const AudioDriverChoice& choice : audioDriverChoices())
                candidates.push_back(outputFor(*engine, choice.id));
        }
        Failure none{FailureKind::NoAudioOutputStarted};
        for (auto& candidate : candidates) {
            if (candidate->start(format, source, diagnostics)) {
                output = std::move(candidate);
                return true;
            }
            none.causes.push_back(candidate->failure());
        }
        // FluidSynth's drivers hold the engine, which fail() ends.
        candidates.clear();
        if (!config.audioFile.empty())
            return fail(std::move(none.causes.front()));
        return fail(std::move(none));
    }

    bool start()
    {
        soundfont = config.soundfont.empty() ? defaultSoundfont() : config.soundfont;
        if (soundfont.empty())
            return fail({FailureKind::NoGeneralMidiSoundfont});
        if (!isFile(soundfont) || fluid_is_soundfont(soundfont.c_str()) == 0)
            return fail({FailureKind::SoundfontNotReadable, soundfont});

        // A program's samples are read when a channel selects it: the exercise plays a few
        // programs of a General MIDI set, and the rest need not take memory.
        SynthEngineOptions engineOptions;
        engineOptions.dynamicSampleLoading = true;
        engine = std::make_unique<SynthEngine>(engineOptions);
        if (!engine->ok())
            return fail(engine->failure());
        if (config.calibration) {
            Calibrator::Options options;
            options.soundfont = soundfont;
            options.cacheFolder = config.calibrationCache;
            options.tableFolders = config.calibrationTables;
            options.settings.engine = engine->options();
            calibrator = std::make_unique<Calibrator>(*engine, std::move(options));
        }

        replayer.start([this] { guard.replay([this](std::uint32_t word) { engine->send(word); }); },
                       std::chrono::milliseconds(100));
        // The audio output first: without a sound card it fails within milliseconds, and
        // loading a soundfont for nothing would only delay the no-device message.
        if (!startAudio())
            return false;
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(soundfont, ec);
        if (!ec && static_cast<long long>(bytes) > synchronousLoadBytes) {
            loader = std::thread([this] { loadInBackground(); });
            return true;
        }
        if (!engine->loadSoundfont(soundfont))
            return fail(engine->failure());
        fontReady.store(true, std::memory_order_release);
        return true;
    }

    // A large soundfont takes up to a few seconds: the window comes up meanwhile, and the
    // messages sent in that time are played, in order, as soon as it is there.
    void loadInBackground()
    {
        const bool loaded = engine->loadSoundfont(soundfont);
        const std::lock_guard lock(pendingMutex);
        if (!loaded) {
            loadFailed = true;
            pending.clear();
            const Failure why{FailureKind::SoundDidNotStart, {}, {}, 0, 0, {engine->failure()}};
            report(diagnostics, {Audience::User, kSynthSource, {}, why});
            return;
        }
        // Calibration first: a shipped calibration is applied before the first waiting note.
        startCalibrationLocked();
        for (std::uint32_t word : pending)
            deliver(word);
        pending.clear();
        fontReady.store(true, std::memory_order_release);
    }

    SendResult send(std::uint32_t word)
    {
        if (!playable || closed)
            return SendResult::NotOpen;
        if (fontReady.load(std::memory_order_acquire))
            return deliver(word);
        const std::lock_guard lock(pendingMutex);
        if (fontReady.load(std::memory_order_acquire))
            return deliver(word);
        if (loadFailed)
            return SendResult::NotOpen;
        pending.push_back(word);
        return SendResult::Delivered;
    }

    void shutDown()
    {
        if (loader.joinable())
            loader.join();
        calibrator.reset();
        stopAudio();
        replayer.stop();
        fontReady = false;
        engine.reset();
    }
};

FluidSynthDevice::FluidSynthDevice(SynthConfig config, long long synchronousLoadBytes, Diagnostics diagnostics)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->config = std::move(config);
    m_impl->diagnostics = std::move(diagnostics);
    m_impl->synchronousLoadBytes = synchronousLoadBytes;
}

FluidSynthDevice::~FluidSynthDevice()
{
    m_impl->shutDown();
}

int FluidSynthDevice::count()
{
    Impl& d = *m_impl;
    if (!d.started) {
        d.started = true;
        d.playable = d.start();
    }
    return d.playable && !d.closed ? 1 : 0;
}

OpenStatus FluidSynthDevice::open()
{
    Impl& d = *m_impl;
    if (count() == 0)
        return {1, {}, d.failure ? d.failure : Failure{FailureKind::SynthClosed}};
    const std::lock_guard lock(d.pendingMutex);
    d.opened = true;
    if (d.fontReady.load(std::memory_order_acquire))
        d.startCalibrationLocked();
    return {};
}

SendResult FluidSynthDevice::send(std::uint32_t shortMessage)
{
    return m_impl->send(shortMessage);
}

int FluidSynthDevice::close()
{
    Impl& d = *m_impl;
    d.closed = true;
    d.shutDown();
    return 0;
}

bool FluidSynthDevice::audible()
{
    const Impl& d = *m_impl;
    return d.playable && !d.closed && d.output != nullptr && d.output->playing();
}

std::string FluidSynthDevice::defaultSoundfont() { return sound::defaultSoundfont(); }

SamplePlayer* FluidSynthDevice::samplePlayer()
{
    Impl& d = *m_impl;
    if (d.closed || !d.output || dynamic_cast<FluidSynthDriverOutput*>(d.output.get()) != nullptr)
        return nullptr;
    return &d.player;
}

SynthEngine* FluidSynthDevice::engine()
{
    return m_impl->closed ? nullptr : m_impl->engine.get();
}

Calibrator* FluidSynthDevice::calibrator()
{
    return m_impl->closed ? nullptr : m_impl->calibrator.get();
}

std::string FluidSynthDevice::soundfontPath() const
{
    return m_impl->soundfont;
}

bool FluidSynthDevice::soundfontReady() const
{
    return m_impl->fontReady.load(std::memory_order_acquire);
}

} // namespace sound
