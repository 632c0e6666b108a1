// Per-key calibration of the embedded synthesizer against a soundfont's own mistuning: what a key sounds, measured.
#pragma once

#include "sound/midi/ShortMessage.h"
#include "sound/synth/SynthEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace sound {

/// How one key of a program measured.
enum class KeyStatus : std::uint8_t {
    NotMeasured = 0,  ///< outside the calibrated keys: offset 0
    Steady = 1,       ///< one steady pitch: the offset cancels the soundfont's mistuning
    Unsteady = 2,     ///< vibrato, beating layers or a gliding pitch: the offset cancels its mean
    Silent = 3,       ///< no sound, or too faint to measure: offset 0
    NoPitch = 4,      ///< no pitch near the key's own (unpitched, or another note): offset 0
    /// Retuned, it plays another key's sample (FluidSynth picks samples by tuned pitch) and no
    /// offset tried brought it nearer its pitch than none: offset 0.
    Untunable = 5,
};

/// The statuses whose offset is a correction; every other key plays with offset 0.
inline bool corrects(KeyStatus s)
{
    return s == KeyStatus::Steady || s == KeyStatus::Unsteady;
}

/// Floor of the level readings.
inline constexpr double kSilentDbfs = -200.0;
/// Highest peak of one note: two notes together, even a unison whose samples add in phase
/// (+6.02 dB), stay clear of clipping.
/// A key's later swell or release, past the part calibration renders, may add up to 0.7 dB
/// (TimGM6mb's pads and leads): two notes stay at or under -2.3 dBFS.
inline constexpr double kLoudestNoteDbfs = -9.0;

/// How each key of one preset sounds, and the per-key tuning that brings it to its nominal pitch.
struct ProgramCalibration {
    PresetId preset;
    /// Cents to add to each key, the opposite of what was measured; 0 where nothing reliable was.
    KeyOffsets offsets{};
    std::array<KeyStatus, 128> status{};

    /// Peak of the loudest key at the calibration's velocity, either side, in dBFS (0: full
    /// scale), at the engine's gain: kSilentDbfs when every key is silent.
    double loudestDbfs = kSilentDbfs;

    int count(KeyStatus s) const;
    /// What brings the loudest key down to kLoudestNoteDbfs; 0 for a quieter program.
    double attenuationDb() const;
    /// One steady pitch on at least half of the measured keys.
    bool steady() const;
};

/// What a calibration renders and measures. The engine options must be the live engine's: the
/// fine tune, the pitch-wheel modulator and the dither vibrato all change what a key sounds.
struct CalibrationSettings {
    SynthEngineOptions engine;
    /// The keys the program sounds: the exercise's 100 Hz to 1.4 kHz (43 to 89 with their bends),
    /// the random notes of the A-440 search (36 to 83) and the success motif (86 to 90).
    int firstKey = 36;
    int lastKey = 96;
    int velocity
        = static_cast<int>(kVelocity); ///< the program's only velocity (a soundfont may switch samples by velocity)
    /// The window that tells whether a key has one steady pitch starts after the attack (a
    /// piano's or a plucked string's pitch drifts as it decays); the pitch corrected is that of
    /// the whole note (wholeFrames).
    int attackFrames = 7200;
    /// One 8192-sample analysis window plus three whole periods of FluidSynth's default vibrato
    /// (8.176 Hz, 5871 samples at 48 kHz): the meter then averages the dither vibrato out.
    int measureFrames = 8192 + 3 * 5871;
    /// The pitch a key is corrected by is heard over the whole note from its onset, loud parts
    /// counting more (measureHeardPitch): six periods of the dither vibrato, 734 ms of the
    /// exercise's 800 ms notes.
    int wholeFrames = 6 * 5871;
};

/// Spread (cents, see PitchReading) above which a key has no one steady pitch.
inline constexpr double kSteadySpreadCents = 1.0;
/// Largest correction applied. A reading further off is no mistuning but another note or none.
inline constexpr double kMaxOffsetCents = 90.0;
/// Below this amplitude a key counts as silent.
inline constexpr double kSilentAmplitude = 1e-5;

/// Measures every key of settings' range for one preset on `engine`, an offline engine of the
/// calibration's own (channel 1 is used; its tuning and preset are changed). Returns nothing when
/// the preset cannot be selected or when `cancel` becomes true, checked between keys.
std::optional<ProgramCalibration> measureProgram(SynthEngine& engine, const PresetId& preset,
                                                 const CalibrationSettings& settings,
                                                 const std::atomic<bool>* cancel = nullptr);

} // namespace sound
