// Keeps the live synthesizer's exercise channels calibrated for the presets they play, from a background thread.
#pragma once

#include "sound/synth/Calibration.h"
#include "sound/synth/CalibrationCache.h"
#include "sound/synth/SynthEngine.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sound {

/// One worker thread, at a lower priority than the window and the audio, calibrates each preset
/// the exercise's channels play (SynthEngine::kTunedChannels: the reference, the upper note and
/// a held chord's other notes): from the cache when it holds it, else by measuring it on an
/// offline engine of its own. A calibration brings each key to its pitch and the loudest key to
/// kLoudestNoteDbfs (louder programs are attenuated). A preset plays uncalibrated (untuned, at
/// the engine's gain) until its calibration is ready; a result is applied only to the channels
/// that still play its preset, so a program chosen in the meantime never receives another
/// program's tuning or level.
class Calibrator {
public:
    struct Options {
        std::string soundfont;               ///< the file the live engine loaded
        std::filesystem::path cacheFolder;   ///< empty: nothing is kept between runs
        /// Read-only calibrations shipped with the program (the default soundfont's, computed
        /// when it was built), used when the soundfont's content matches theirs.
        std::vector<std::filesystem::path> tableFolders;
        CalibrationSettings settings;        ///< settings.engine must be the live engine's options
    };

    struct Stats {
        int measured = 0;        ///< presets measured by rendering their keys
        int fromCache = 0;       ///< presets read back from the cache
        int fromTable = 0;       ///< presets read from a shipped table
        int cacheWrites = 0;     ///< calibrations written to the cache
        int applied = 0;         ///< calibrations handed to a live channel when they became ready
        int unusable = 0;        ///< presets that could not be calibrated (they play uncalibrated)
        double workerCpuSeconds = 0.0;
    };

    /// `live` must outlive this object. Nothing happens before start().
    Calibrator(SynthEngine& live, Options options);
    ~Calibrator();
    Calibrator(const Calibrator&) = delete;
    Calibrator& operator=(const Calibrator&) = delete;

    /// The live engine has its soundfont: calibrate what the exercise's channels play. Idempotent.
    /// A soundfont of at most kTableHashBytes is identified here, and the shipped tables' presets
    /// for it are applied before this returns (some 15 ms for TimGM6mb): its first note is
    /// already calibrated. Call it before the first notes reach the live engine.
    void start();
    static constexpr long long kTableHashBytes = 32LL * 1024 * 1024;
    /// Called right after a message that can change a channel's preset (program change, system
    /// reset) reached the live engine. Never waits for a calibration: a known calibration of
    /// the new preset is applied at once, else the channel plays uncalibrated and its preset is
    /// queued. Notes sounding on the channel keep their pitch.
    void presetsMayHaveChanged();
    /// Ends the worker (a measurement in progress is dropped). Idempotent.
    void stop();

    /// Waits until every preset played on the exercise's channels is calibrated or found unusable;
    /// false at the timeout. For tests and benchmarks.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    Stats stats() const;
    /// The calibration a 0-based channel (one of SynthEngine::kTunedChannels) carries now, if any.
    std::optional<ProgramCalibration> applied(int channel) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
