// Writes small SoundFont 2 files with looped sine samples, tuned exactly or deliberately mistuned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sf2 {

/// A key range of an instrument, played from its own sine sample.
struct KeyZone {
    int lowKey = 0;
    int highKey = 127;
    /// How far the zone sounds above its nominal pitch, in cents. It is made by the sample's
    /// declared rate, a whole number of Hz, so the real mistuning is mistuneCents rounded to
    /// about 0.036 cent: actualMistuneCents() gives it exactly.
    double mistuneCents = 0.0;
};

/// One preset (bank, 0-based program) with its key zones.
struct Preset {
    int bank = 0;
    int program = 0;
    std::string name = "Sine";
    std::vector<KeyZone> zones{KeyZone{}};
};

/// The whole font. The default is one perfectly tuned sine on bank 0, program 0 (GM program 1).
struct SineFont {
    std::vector<Preset> presets{Preset{}};
    double amplitude = 0.5;  ///< of the sine, 1.0 = full scale
};

/// The root key of every sample (A 440 Hz) and the true rate of its data.
inline constexpr int kRootKey = 69;
inline constexpr int kSampleRateHz = 48000;

/// The mistuning that a zone asking for requestedCents really has.
double actualMistuneCents(double requestedCents);

/// The file's bytes: RIFF sfbk with INFO, sdta (16-bit samples) and pdta. Each zone has a
/// sample holding exactly 11 cycles of a 440 Hz sine in its 1200-sample loop, so the loop is
/// seamless and the pitch is exact.
std::vector<std::uint8_t> buildSineSoundFont(const SineFont& font = {});

/// Writes buildSineSoundFont(font) to path; false when the file cannot be written.
bool writeSineSoundFont(const std::filesystem::path& path, const SineFont& font = {});

} // namespace sf2
