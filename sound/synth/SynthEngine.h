// The program's own FluidSynth set-up, with its pitch corrections, for live play and offline rendering.
#pragma once

#include "sound/midi/MidiDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sound {

struct SynthEngineOptions {
    double sampleRateHz = 48000.0;
    /// FluidSynth's master gain (synth.gain). FluidSynth's own 0.2 leaves TimGM6mb's piano at
    /// -30 dBFS; at 2.5 it peaks near -9 dBFS, and calibration brings louder programs down to it
    /// (kLoudestNoteDbfs).
    double gain = 2.5;
    int polyphony = 64;
    /// Bends sound as meant: a pitch-wheel modulator of amount 12800 (200 cents at full bend with
    /// the default range, where FluidSynth's own gives 198.44) and a half-cent fine tune on
    /// the exercise's channels (FluidSynth truncates pitch to whole cents: 0 to -1 becomes +/-0.5).
    /// Off only to show that they matter (the dither vibrato below goes with them).
    bool pitchCorrections = true;
    /// Peak depth in cents of a vibrato on the exercise's channels that averages FluidSynth's whole-cent
    /// truncation away, with corrections on (0: none). FluidSynth's default vibrato is a triangle
    /// at 8.2 Hz: swept over a whole number of cents from peak to peak, the truncated pitch
    /// averages to the exact one. Half a cent (one cent peak to peak) brings the engine's error
    /// from +/-0.55 cent down to about +/-0.06, far below what a vibrato can be heard at.
    double ditherCents = 0.5;
    /// Samples are read from the file only for the presets selected on a channel: a second
    /// engine on a large soundfont (calibration) costs little memory.
    bool dynamicSampleLoading = false;
};

/// A preset of the loaded soundfont.
struct PresetId {
    int bank = 0;
    int program = 0;  ///< 0-based
    friend bool operator==(const PresetId&, const PresetId&) = default;
};

/// Cents to add to each key's nominal pitch, on top of bends and the fine tune (per-key tuning).
using KeyOffsets = std::array<double, 128>;

/// One FluidSynth settings + synth pair with the program's settings: 48 kHz, chorus and reverb
/// off, a modest polyphony, corrections applied and re-applied after a system reset or a reset
/// of all controllers.
/// Messages go to fluid_synth_* at once. Every call is safe from any thread (FluidSynth's API is
/// thread-safe); a failing step is reported by error(), never by a crash or an exception.
class SynthEngine {
public:
    /// The channels the exercise sounds (0-based): the reference, the upper note, and the two
    /// other notes of a held chord. Each gets every pitch correction, so that every note of a
    /// question sounds as exactly as the others.
    static constexpr int kTunedChannels[4] = {channelIndex(kReferenceChannel), channelIndex(kUpperChannel),
                                              channelIndex(kFirstChordChannel), channelIndex(kFirstChordChannel + 1)};
    static constexpr int kTunedChannelCount = 4;
    /// Whether a 0-based channel is one of kTunedChannels; they are 0 to 3, so a channel is also
    /// its own slot in per-channel tables.
    static constexpr bool isTunedChannel(int channel) { return channel >= 0 && channel < kTunedChannelCount; }
    static constexpr double kFineTuneCents = 0.5;
    static constexpr double kPitchWheelAmount = 12800.0;

    explicit SynthEngine(const SynthEngineOptions& options = {});
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    /// Settings and synthesizer were created and configured.
    bool ok() const;
    /// The last failing step, with FluidSynth's own message as its detail; none while all is well.
    Failure failure() const;
    /// The same in words a user can act on (describe()).
    std::string error() const;

    /// Loads a soundfont and selects its presets on every channel. Several loads stack.
    bool loadSoundfont(const std::string& path);
    bool hasSoundfont() const;

    /// One packed short message (status | data1 << 8 | data2 << 16), passed on at once: note
    /// off/on, key pressure, controllers, program change, channel pressure, pitch bend, and
    /// 0xFF system reset. Returns 0 when the synthesizer took it.
    SendResult send(std::uint32_t shortMessage);

    /// Per-key tuning of a 0-based channel (calibration): key k sounds offsetsCents[k] away
    /// from its nominal pitch, plus the fine tune when corrections are on. Sounding notes are
    /// retuned at once unless retuneSounding is false. Kept across a system reset.
    bool setKeyOffsets(int channel, const KeyOffsets& offsetsCents, bool retuneSounding = true);
    /// Back to no offset (the fine tune stays when corrections are on).
    bool clearKeyOffsets(int channel, bool retuneSounding = true);
    KeyOffsets keyOffsets(int channel) const;

    /// Level of a 0-based channel (calibration): every note on it, sounding or to come, sounds
    /// attenuationDb (>= 0) quieter than its preset makes it. Kept across resets.
    bool setChannelAttenuation(int channel, double attenuationDb);

    /// The preset a 0-based channel plays now (after FluidSynth's own substitutions), or nothing
    /// when the channel has none.
    std::optional<PresetId> channelPreset(int channel) const;
    /// Selects a preset of the last loaded soundfont on a 0-based channel, as a bank select and
    /// a program change would; false when the soundfont has no such preset.
    bool selectPreset(int channel, const PresetId& preset);

    /// Renders frames of stereo audio into two separate buffers; false before a successful
    /// construction. Used offline and by the audio outputs.
    bool render(float* left, float* right, int frames);
    /// Renders frames and returns the mono mix (left + right) / 2.
    std::vector<float> renderMono(int frames);
    /// Renders frames and returns the largest sample magnitude of either side (1: full scale).
    float renderPeak(int frames);

    /// Starts a FluidSynth audio driver on this engine's settings. Each period it calls source
    /// with two buffers to fill (zeros are fine). periodFrames x periods sets the latency.
    using AudioSource = std::function<void(float* left, float* right, int frames)>;
    bool startAudioDriver(const std::string& driver, int periodFrames, int periods, AudioSource source);
    void stopAudioDriver();

    const SynthEngineOptions& options() const;
    double sampleRateHz() const;
    bool pitchCorrections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
