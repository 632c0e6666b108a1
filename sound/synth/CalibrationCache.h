// Calibrations kept on disk: soundfonts told apart by their content, one checked file per preset.
#pragma once

#include "sound/synth/Calibration.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sound {

/// A soundfont identified by its content: a 64-bit hash of every byte (XXH3), and the size.
struct SoundfontId {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    friend bool operator==(const SoundfontId&, const SoundfontId&) = default;
};

/// Reads the whole file (148 MB for FluidR3: call it off the window's thread). Nothing when the
/// file cannot be read or `cancel` becomes true.
std::optional<SoundfontId> identifySoundfont(const std::filesystem::path& path,
                                             const std::atomic<bool>* cancel = nullptr);

/// Calibrations on disk: one small file per soundfont content, settings and preset. A file that
/// is damaged, foreign or made with other settings is never used, and a new measurement
/// replaces it.
class CalibrationCache {
public:
    /// An empty folder keeps nothing. The program gives $XDG_CACHE_HOME/sonavire/calibration.
    explicit CalibrationCache(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path fileFor(const SoundfontId& font, const CalibrationSettings& settings,
                                  const PresetId& preset) const;

    std::optional<ProgramCalibration> load(const SoundfontId& font, const CalibrationSettings& settings,
                                           const PresetId& preset) const;
    /// Creates the folder when needed and writes the file atomically (writeFileAtomically).
    bool store(const SoundfontId& font, const CalibrationSettings& settings, const ProgramCalibration& calibration) const;

    /// Bytes of one cache file.
    static constexpr std::size_t kFileBytes = 8 + 4 + 8 + 8 + 8 + 4 + 4 + 128 * 8 + 128 + 8 + 8;

private:
    std::filesystem::path m_folder;
};

} // namespace sound
