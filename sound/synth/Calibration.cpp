// Per-key calibration: render each key offline, measure its pitch, derive the correction.
#include "sound/synth/Calibration.h"

#include "sound/midi/MidiDevice.h"
#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sound {

namespace {

// The calibration renders on the reference note's channel of its own private synthesizer.
constexpr int kChannel = channelIndex(kReferenceChannel);

double nominalHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

float peak(const std::vector<float>& samples)
{
    float highest = 0.0F;
    for (float x : samples)
        highest = std::max(highest, std::fabs(x));
    return highest;
}

struct KeyResult {
    KeyStatus status = KeyStatus::Silent;
    double offsetCents = 0.0;
    float loudest = 0.0F;  ///< peak of either side over every bend heard
};

// Renders frames; returns the mono mix (left + right) / 2 the meter hears, and raises loudest to
// the peak of either side, which is what a sound card clips.
std::vector<float> renderHeard(SynthEngine& engine, int frames, float& loudest)
{
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(left.size());
    engine.render(left.data(), right.data(), frames);
    for (std::size_t i = 0; i < left.size(); ++i) {
        loudest = std::max({loudest, std::fabs(left[i]), std::fabs(right[i])});
        left[i] = 0.5F * (left[i] + right[i]);
    }
    return left;
}

// Each key is heard at the bends it is played with: the exercise bends the nearest key by up to a
// quarter tone either way. A bend plays the key's sample a little faster or slower, which moves
// the beats of a layered or inharmonic sound (a bell, a piano's upper strings), can change which
// partial dominates, or where a fading note's phase slips. First unbent and at both ends of the
// range; a key whose three readings agree has one steady pitch. Otherwise it is heard at two more
// bends, and the median of the five is what it sounds like over its range. Multiples of 1024
// units are whole cents (25) with the pitch-wheel modulator: no fraction for FluidSynth to
// truncate.
constexpr int kBendUnits[] = {0, -2048, 2048, -1024, 1024};
constexpr std::size_t kFirstBends = 3;
constexpr double kCentsPer1024Units = 25.0;

struct Heard {
    bool valid = false;
    double errorCents = 0.0;
    double spreadCents = 0.0;
    bool sound = false;
    float loudest = 0.0F;
};

Heard hearKey(SynthEngine& engine, int key, int bendUnits, const CalibrationSettings& settings)
{
    const int bend = kBendCentre + bendUnits;
    engine.send(channelMessage(kPitchBend, kReferenceChannel, bendLsb(bend), bendMsb(bend)));
    engine.send(channelMessage(kNoteOn, kReferenceChannel, static_cast<std::uint32_t>(key),
                               static_cast<std::uint32_t>(settings.velocity)));
    Heard heard;
    std::vector<float> note = renderHeard(engine, settings.attackFrames, heard.loudest);
    const std::vector<float> tone = renderHeard(engine, settings.measureFrames, heard.loudest);
    const std::vector<float> rest =
        renderHeard(engine, std::max(0, settings.wholeFrames - settings.attackFrames - settings.measureFrames),
                    heard.loudest);
    engine.send(channelMessage(kControlChange, kReferenceChannel, kAllSoundOff, 0));
    note.insert(note.end(), tone.begin(), tone.end());
    note.insert(note.end(), rest.begin(), rest.end());
    const double expectedHz = nominalHz(key) * std::pow(2.0, bendUnits / 1024.0 * kCentsPer1024Units / 1200.0);
    const PitchReading reading = measurePitch(tone, engine.sampleRateHz(), expectedHz);
    heard.sound = peak(tone) >= kSilentAmplitude;
    if (!reading.valid || reading.amplitude < kSilentAmplitude)
        return heard;
    // The window tells whether there is a pitch and how steady it is; the whole note, its loud
    // parts counting more, tells which pitch the ear hears: a beating or gliding sample's
    // window alone can read several cents away from it.
    const PitchReading whole = measureHeardPitch(note, engine.sampleRateHz(), reading);
    heard.errorCents = centsBetween((whole.valid ? whole : reading).frequencyHz, expectedHz);
    heard.spreadCents = reading.spreadCents;
    heard.valid = std::isfinite(heard.errorCents) && std::fabs(heard.errorCents) <= kMaxOffsetCents;
    return heard;
}

KeyResult measureKey(SynthEngine& engine, int key, const CalibrationSettings& settings)
{
    std::vector<double> errors;
    double spread = 0.0;
    bool sound = false;
    float loudest = 0.0F;
    std::size_t heardCount = 0;
    for (int bend : kBendUnits) {
        if (heardCount == kFirstBends && errors.size() == kFirstBends && spread <= kSteadySpreadCents &&
            *std::max_element(errors.begin(), errors.end()) - *std::min_element(errors.begin(), errors.end()) <=
                kSteadySpreadCents)
            break;
        const Heard heard = hearKey(engine, key, bend, settings);
        ++heardCount;
        sound = sound || heard.sound;
        loudest = std::max(loudest, heard.loudest);
        if (!heard.valid)
            continue;
        errors.push_back(heard.errorCents);
        spread = std::max(spread, heard.spreadCents);
    }
    engine.send(channelMessage(kPitchBend, kReferenceChannel, bendLsb(kBendCentre), bendMsb(kBendCentre)));

    KeyResult result;
    result.loudest = loudest;
    // Most readings must agree on a pitch: a few may be a partial that happened to dominate.
    if (errors.size() * 2 <= heardCount) {
        result.status = sound ? KeyStatus::NoPitch : KeyStatus::Silent;
        return result;
    }
    std::sort(errors.begin(), errors.end());
    const std::size_t half = errors.size() / 2;
    const double median = errors.size() % 2 == 1 ? errors[half] : 0.5 * (errors[half - 1] + errors[half]);
    spread = std::max(spread, errors.back() - errors.front());
    result.status = spread > kSteadySpreadCents ? KeyStatus::Unsteady : KeyStatus::Steady;
    result.offsetCents = -median;
    return result;
}

// FluidSynth 2.3 picks a key's sample by its tuned pitch: a key retuned by half a semitone or
// more plays its neighbour's sample, which has a mistuning of its own (TimGM6mb's accordion needs
// 54 cents on a key whose neighbour's sample is 68 cents flat). Such keys, when steady, are heard
// again with their offsets applied and corrected by what is left, a few times; the offset that
// left the least is kept.
bool refineLargeOffsets(SynthEngine& engine, ProgramCalibration& calibration, const CalibrationSettings& settings,
                        const std::atomic<bool>* cancel)
{
    constexpr double kLargeCents = 40.0;
    constexpr double kSettledCents = 0.05;
    constexpr int kRounds = 3;
    const KeyOffsets firstOffsets = calibration.offsets;
    KeyOffsets best = calibration.offsets;
    std::array<double, 128> bestLeft{};
    bestLeft.fill(1e9);
    for (int round = 0; round < kRounds; ++round) {
        if (!engine.setKeyOffsets(kChannel, calibration.offsets, false))
            return false;
        bool again = false;
        for (int key = settings.firstKey; key <= settings.lastKey; ++key) {
            const auto k = static_cast<std::size_t>(key);
            if (calibration.status[k] != KeyStatus::Steady || std::fabs(firstOffsets[k]) < kLargeCents ||
                bestLeft[k] < kSettledCents)
                continue;
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
                return false;
            const KeyResult left = measureKey(engine, key, settings);
            if (!corrects(left.status))
                continue;
            if (std::fabs(left.offsetCents) < bestLeft[k]) {
                bestLeft[k] = std::fabs(left.offsetCents);
                best[k] = calibration.offsets[k];
            }
            const double next = calibration.offsets[k] + left.offsetCents;
            if (bestLeft[k] >= kSettledCents && std::fabs(next) <= kMaxOffsetCents) {
                calibration.offsets[k] = next;
                again = true;
            }
        }
        if (!again)
            break;
    }
    for (std::size_t k = 0; k < best.size(); ++k) {
        if (bestLeft[k] > 1e8 || bestLeft[k] <= kSteadySpreadCents)
            continue;
        // Without an offset the key is off by its first reading.
        if (bestLeft[k] < std::fabs(firstOffsets[k])) {
            calibration.status[k] = KeyStatus::Unsteady;
        } else {
            calibration.status[k] = KeyStatus::Untunable;
            best[k] = 0.0;
        }
    }
    calibration.offsets = best;
    return engine.clearKeyOffsets(kChannel, false);
}

} // namespace

int ProgramCalibration::count(KeyStatus s) const
{
    return static_cast<int>(std::count(status.begin(), status.end(), s));
}

double ProgramCalibration::attenuationDb() const
{
    return std::max(0.0, loudestDbfs - kLoudestNoteDbfs);
}

bool ProgramCalibration::steady() const
{
    const int measured = 128 - count(KeyStatus::NotMeasured);
    return measured > 0 && count(KeyStatus::Steady) * 2 >= measured;
}

std::optional<ProgramCalibration> measureProgram(SynthEngine& engine, const PresetId& preset,
                                                 const CalibrationSettings& settings, const std::atomic<bool>* cancel)
{
    if (!engine.ok() || settings.firstKey < 0 || settings.lastKey > 127 || settings.firstKey > settings.lastKey)
        return std::nullopt;
    engine.send(channelMessage(kControlChange, kReferenceChannel, kAllSoundOff, 0));
    engine.send(channelMessage(kPitchBend, kReferenceChannel, bendLsb(kBendCentre), bendMsb(kBendCentre)));
    if (!engine.clearKeyOffsets(kChannel) || !engine.selectPreset(kChannel, preset))
        return std::nullopt;
    ProgramCalibration calibration;
    calibration.preset = preset;
    float loudest = 0.0F;
    for (int key = settings.firstKey; key <= settings.lastKey; ++key) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        const KeyResult r = measureKey(engine, key, settings);
        calibration.status[static_cast<std::size_t>(key)] = r.status;
        calibration.offsets[static_cast<std::size_t>(key)] = r.offsetCents;
        loudest = std::max(loudest, r.loudest);
    }
    calibration.loudestDbfs = loudest > 0.0F ? std::max(kSilentDbfs, 20.0 * std::log10(static_cast<double>(loudest)))
                                             : kSilentDbfs;
    if (!refineLargeOffsets(engine, calibration, settings, cancel))
        return std::nullopt;
    return calibration;
}

} // namespace sound
