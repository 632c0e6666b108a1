// The calibration worker: a queue of presets, the cache, an offline engine, and results applied under one lock.
#include "sound/synth/Calibrator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace sound {

namespace {

using PresetKey = std::pair<int, int>;

PresetKey keyOf(const PresetId& p)
{
    return {p.bank, p.program};
}

// Processor time of the calling thread alone, so time spent waiting is left out; both readings of
// a difference have to come from the same thread.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Linux gives each thread its own nice value: the worker yields to the window's thread and to
// the audio thread whenever they want the processor, and takes what is left.
void lowerThisThreadsPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

} // namespace

// Two sides meet here under the mutex. Callers record in current what each channel plays and hand
// over calibrations already known. The worker picks a preset from current that has no entry in
// known or unusable, calibrates it with the mutex released, then takes the mutex again to store
// and apply the result. There is no separate queue: pending work is derived from current each
// time, so a preset that has left the channels drops out by itself.
struct Calibrator::Impl {
    SynthEngine& live;
    Options options;
    CalibrationCache cache;
    std::vector<CalibrationCache> tables;

    // Guards everything below but the worker's own objects. Lock order: the device's pending
    // mutex → this one → the live engine's tuning mutex → its mutex (pending → calibrator →
    // tuning → engine): taken under the first, it retunes the live engine while held.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    bool started = false;
    bool stopping = false;
    bool busy = false;
    std::array<std::optional<PresetId>, SynthEngine::kTunedChannelCount> current;
    std::array<std::optional<ProgramCalibration>, SynthEngine::kTunedChannelCount> onChannel;
    std::map<PresetKey, ProgramCalibration> known;
    std::set<PresetKey> unusable;
    std::optional<PresetId> working;
    Stats counters;
    // Set when the preset being measured is no longer played, or at the end.
    std::atomic<bool> cancel{false};

    // The worker's own, touched by it alone.
    std::unique_ptr<SynthEngine> offline;
    bool offlineFailed = false;
    std::optional<SoundfontId> fontId;
    bool fontIdFailed = false;

    std::thread worker;

    // options is declared before cache, so it is filled first; cache has to read options, as o has
    // been moved from by then.
    Impl(SynthEngine& engine, Options o) : live(engine), options(std::move(o)), cache(options.cacheFolder)
    {
        for (const std::filesystem::path& folder : options.tableFolders) {
            if (!folder.empty())
                tables.emplace_back(folder);
        }
    }

    std::optional<ProgramCalibration> fromTables(const SoundfontId& id, const PresetId& preset) const
    {
        for (const CalibrationCache& table : tables) {
            if (auto found = table.load(id, options.settings, preset))
                return found;
        }
        return std::nullopt;
    }

    // Before the worker starts (it owns fontId afterwards): every program of bank 0 a shipped
    // table holds for this soundfont becomes known at once.
    void loadTablesLocked()
    {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(options.soundfont, ec);
        // Hashing here holds up start(), hence the limit of 32 MiB. A larger font is hashed by the
        // worker in soundfontId(), and calibrate() then looks in the tables.
        if (tables.empty() || ec || static_cast<long long>(bytes) > kTableHashBytes)
            return;
        fontId = identifySoundfont(options.soundfont);
        if (!fontId)
            return;
        for (int program = 0; program < 128; ++program) {
            if (auto found = fromTables(*fontId, {0, program})) {
                known[keyOf(found->preset)] = *found;
                ++counters.fromTable;
            }
        }
    }

    // Offers the first channel's preset that is neither known nor unusable. Two channels on the
    // same preset cause one measurement, since its result enters known for both.
    std::optional<PresetId> nextLocked() const
    {
        if (!started || stopping)
            return std::nullopt;
        for (const auto& preset : current) {
            if (preset && known.count(keyOf(*preset)) == 0 && unusable.count(keyOf(*preset)) == 0)
                return preset;
        }
        return std::nullopt;
    }

    bool wantedLocked(const PresetId& preset) const
    {
        return std::find(current.begin(), current.end(), preset) != current.end();
    }

    void refreshLocked()
    {
        for (int channel : SynthEngine::kTunedChannels) {
            const auto c = static_cast<std::size_t>(channel);
            const std::optional<PresetId> preset = live.channelPreset(channel);
            if (preset == current[c])
                continue;
            current[c] = preset;
            // Sounding notes belong to the previous preset: they keep their tuning.
            const auto found = preset ? known.find(keyOf(*preset)) : known.end();
            if (found != known.end()) {
                live.setKeyOffsets(channel, found->second.offsets, false);
                live.setChannelAttenuation(channel, found->second.attenuationDb());
                onChannel[c] = found->second;
            } else if (onChannel[c]) {
                live.clearKeyOffsets(channel, false);
                live.setChannelAttenuation(channel, 0.0);
                onChannel[c].reset();
            }
        }
        // A cancelled run leaves no entry in known or unusable, so the preset starts afresh if a
        // channel returns to it.
        if (working && !wantedLocked(*working))
            cancel = true;
        // Both conditions may have changed: a new preset gives the worker something to do, and a
        // switch to a known one may leave nothing pending.
        wake.notify_all();
        idle.notify_all();
    }

    const SoundfontId* soundfontId()
    {
        if (!fontId && !fontIdFailed) {
            fontId = identifySoundfont(options.soundfont, &cancel);
            // Cut short for another preset: read again next time.
            fontIdFailed = !fontId && !cancel;
        }
        return fontId ? &*fontId : nullptr;
    }

    SynthEngine* offlineEngine()
    {
        // Built at the first preset that neither the tables nor the cache supplies, then kept for
        // the next ones. A failure is remembered, and later presets that need measuring become
        // Unusable without another attempt.
        if (!offline && !offlineFailed) {
            SynthEngineOptions engineOptions = options.settings.engine;
            // Changed on a copy, and neither this option nor polyphony enters settingsFingerprint,
            // so they do not affect which cache files match.
            engineOptions.dynamicSampleLoading = true;
            engineOptions.polyphony = 16;
            offline = std::make_unique<SynthEngine>(engineOptions);
            if (!offline->ok() || !offline->loadSoundfont(options.soundfont)) {
                offline.reset();
                offlineFailed = true;
            }
        }
        return offline.get();
    }

    // Ready goes into known and Unusable into unusable; Cancelled is recorded nowhere, which lets
    // nextLocked offer the preset again.
    enum class Outcome { Ready, Cancelled, Unusable };

    // Runs without the mutex, so it reports through result and delta instead of touching counters.
    // Tables come first, then the cache, and rendering the keys is the last resort.
    Outcome calibrate(const PresetId& preset, ProgramCalibration& result, Stats& delta)
    {
        const SoundfontId* id = soundfontId();
        // A null id may mean that hashing was cut short; without this test the code would go on to
        // build the engine for a preset no longer wanted. After a plain read failure it does go
        // on, measuring without tables or cache.
        if (cancel)
            return Outcome::Cancelled;
        if (id != nullptr) {
            if (auto shipped = fromTables(*id, preset)) {
                result = *shipped;
                ++delta.fromTable;
                return Outcome::Ready;
            }
            if (auto cached = cache.load(*id, options.settings, preset)) {
                result = *cached;
                ++delta.fromCache;
                return Outcome::Ready;
            }
        }
        SynthEngine* engine = offlineEngine();
        if (engine == nullptr)
            return Outcome::Unusable;
        auto measured = measureProgram(*engine, preset, options.settings, &cancel);
        // measureProgram returns nothing in both cases, and cancel tells them apart.
        if (!measured)
            return cancel ? Outcome::Cancelled : Outcome::Unusable;
        result = *measured;
        ++delta.measured;
        if (id != nullptr && cache.store(*id, options.settings, result))
            ++delta.cacheWrites;
        return Outcome::Ready;
    }

    void run()
    {
        lowerThisThreadsPriority();
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || nextLocked().has_value(); });
            if (stopping)
                break;
            // The mutex has been held since the wait tested nextLocked, so it still has a value.
            const PresetId preset = *nextLocked();
            working = preset;
            busy = true;
            // Cleared in the same locked stretch that tested stopping and set working, so a
            // cancellation by stop() or refreshLocked() for this preset can only come after it and
            // is not wiped out.
            cancel = false;
            lock.unlock();

            const double cpuBefore = threadCpuSeconds();
            ProgramCalibration result;
            Stats delta;
            const Outcome outcome = calibrate(preset, result, delta);
            delta.workerCpuSeconds = threadCpuSeconds() - cpuBefore;

            lock.lock();
            working.reset();
            busy = false;
            counters.measured += delta.measured;
            counters.fromCache += delta.fromCache;
            counters.fromTable += delta.fromTable;
            counters.cacheWrites += delta.cacheWrites;
            counters.workerCpuSeconds += delta.workerCpuSeconds;
            if (outcome == Outcome::Ready) {
                known[keyOf(preset)] = result;
                // Under the lock that program changes take: a channel that has moved on to another
                // preset in the meantime is left alone.
                for (int channel : SynthEngine::kTunedChannels) {
                    const auto c = static_cast<std::size_t>(channel);
                    if (current[c] == preset) {
                        live.setKeyOffsets(channel, result.offsets, true);
                        live.setChannelAttenuation(channel, result.attenuationDb());
                        onChannel[c] = result;
                        // Counts channels, not presets: one preset on three channels adds 3.
                        ++counters.applied;
                    }
                }
            } else if (outcome == Outcome::Unusable) {
                unusable.insert(keyOf(preset));
                ++counters.unusable;
            }
            idle.notify_all();
        }
        idle.notify_all();
    }
};

Calibrator::Calibrator(SynthEngine& live, Options options) : m_impl(std::make_unique<Impl>(live, std::move(options)))
{
}

Calibrator::~Calibrator()
{
    stop();
}

void Calibrator::start()
{
    Impl& d = *m_impl;
    const std::lock_guard lock(d.mutex);
    if (d.started || d.stopping)
        return;
    d.loadTablesLocked();
    d.started = true;
    // The new thread blocks on the mutex until start() returns, so refreshLocked applies the
    // tables' presets before the worker looks for work.
    d.worker = std::thread([&d] { d.run(); });
    d.refreshLocked();
}

void Calibrator::presetsMayHaveChanged()
{
    Impl& d = *m_impl;
    const std::lock_guard lock(d.mutex);
    if (d.started && !d.stopping)
        d.refreshLocked();
}

void Calibrator::stop()
{
    Impl& d = *m_impl;
    {
        // This block ends before join(): the worker needs the mutex to see stopping and finish, so
        // joining with it held would deadlock.
        const std::lock_guard lock(d.mutex);
        d.stopping = true;
        d.cancel = true;
        d.wake.notify_all();
        d.idle.notify_all();
    }
    if (d.worker.joinable())
        d.worker.join();
    // The offline engine is the worker's until join() returns, so it is released after that.
    d.offline.reset();
}

bool Calibrator::waitUntilIdle(std::chrono::milliseconds timeout)
{
    Impl& d = *m_impl;
    std::unique_lock lock(d.mutex);
    // Before start() nothing is pending, so this returns true at once; stop() also ends the wait
    // with true.
    return d.idle.wait_for(lock, timeout, [&d] { return d.stopping || (!d.busy && !d.nextLocked()); });
}

Calibrator::Stats Calibrator::stats() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->counters;
}

std::optional<ProgramCalibration> Calibrator::applied(int channel) const
{
    if (!SynthEngine::isTunedChannel(channel))
        return std::nullopt;
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->onChannel[static_cast<std::size_t>(channel)];
}

} // namespace sound
