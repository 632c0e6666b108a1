// Per-key calibration: render each key offline, measure its pitch, keep the correction in a checked cache file.
#include "sound/Calibration.h"

#include "sound/MidiDevice.h"
#include "sound/PitchMeter.h"

#include <fluidsynth.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace sound {

namespace {

// The calibration renders on the reference note's channel of its own private synthesizer.
constexpr int kChannel = channelIndex(kReferenceChannel);

constexpr char kMagic[8] = {'S', 'N', 'V', 'C', 'A', 'L', 'I', 'B'};
constexpr std::uint32_t kFormatVersion = 1;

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
};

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
};

Heard hearKey(SynthEngine& engine, int key, int bendUnits, const CalibrationSettings& settings)
{
    const int bend = 8192 + bendUnits;
    engine.send(channelMessage(kPitchBend, kReferenceChannel, static_cast<std::uint32_t>(bend & 0x7F),
                               static_cast<std::uint32_t>(bend >> 7)));
    engine.send(channelMessage(kNoteOn, kReferenceChannel, static_cast<std::uint32_t>(key),
                               static_cast<std::uint32_t>(settings.velocity)));
    engine.renderMono(settings.attackFrames);
    const std::vector<float> tone = engine.renderMono(settings.measureFrames);
    engine.send(channelMessage(kControlChange, kReferenceChannel, kAllSoundOff, 0));
    const double expectedHz = nominalHz(key) * std::pow(2.0, bendUnits / 1024.0 * kCentsPer1024Units / 1200.0);
    const PitchReading reading = measurePitch(tone, engine.sampleRateHz(), expectedHz);
    Heard heard;
    heard.sound = peak(tone) >= kSilentAmplitude;
    if (!reading.valid || reading.amplitude < kSilentAmplitude)
        return heard;
    heard.errorCents = centsBetween(reading.frequencyHz, expectedHz);
    heard.spreadCents = reading.spreadCents;
    heard.valid = std::isfinite(heard.errorCents) && std::fabs(heard.errorCents) <= kMaxOffsetCents;
    return heard;
}

KeyResult measureKey(SynthEngine& engine, int key, const CalibrationSettings& settings)
{
    std::vector<double> errors;
    double spread = 0.0;
    bool sound = false;
    std::size_t heardCount = 0;
    for (int bend : kBendUnits) {
        if (heardCount == kFirstBends && errors.size() == kFirstBends && spread <= kSteadySpreadCents &&
            *std::max_element(errors.begin(), errors.end()) - *std::min_element(errors.begin(), errors.end()) <=
                kSteadySpreadCents)
            break;
        const Heard heard = hearKey(engine, key, bend, settings);
        ++heardCount;
        sound = sound || heard.sound;
        if (!heard.valid)
            continue;
        errors.push_back(heard.errorCents);
        spread = std::max(spread, heard.spreadCents);
    }
    engine.send(channelMessage(kPitchBend, kReferenceChannel, 0x00, 0x40));

    KeyResult result;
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

// A 64-bit hash of a byte stream, four multiply-rotate lanes over 32-byte stripes: several GB/s,
// so even a 148 MB soundfont is identified in a fraction of a second. Not cryptographic: it only
// has to tell soundfonts apart.
class ContentHash {
public:
    void add(const unsigned char* data, std::size_t size)
    {
        std::size_t at = 0;
        for (; at + 32 <= size; at += 32) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t w;
                std::memcpy(&w, data + at + 8 * lane, 8);
                m_lanes[lane] = std::rotl(m_lanes[lane] + w * kPrime2, 31) * kPrime1;
            }
        }
        m_tail.insert(m_tail.end(), data + at, data + size);
        m_total += size;
    }

    std::uint64_t finish() const
    {
        std::uint64_t h = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12) +
                          std::rotl(m_lanes[3], 18) + m_total;
        for (unsigned char byte : m_tail)
            h = std::rotl(h ^ (byte * kPrime5), 11) * kPrime1;
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        h *= kPrime3;
        h ^= h >> 32;
        return h;
    }

    /// Whole stripes must come before the tail: add() is called with multiples of 32 bytes
    /// until the last call.
    static constexpr std::size_t kStripe = 32;

private:
    static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
    static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;
    std::uint64_t m_lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::vector<unsigned char> m_tail;
    std::uint64_t m_total = 0;
};

// FNV-1a, 64 bits: the cache file's checksum and the settings' fingerprint.
std::uint64_t fnv1a(const unsigned char* data, std::size_t size)
{
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ULL;
    }
    return h;
}

// Everything that changes what a key sounds or how it is measured. A cache file made under
// other settings (another FluidSynth, another dither) does not match.
std::uint64_t settingsFingerprint(const CalibrationSettings& s)
{
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "fluidsynth %s; rate %.3f; corrections %d; dither %.6f; keys %d-%d; velocity %d; "
                                "frames %d %d; steady %.3f; max %.3f; silent %.9f",
                                fluid_version_str(), s.engine.sampleRateHz, s.engine.pitchCorrections ? 1 : 0,
                                s.engine.ditherCents, s.firstKey, s.lastKey, s.velocity, s.attackFrames,
                                s.measureFrames, kSteadySpreadCents, kMaxOffsetCents,
                                kSilentAmplitude);
    return fnv1a(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(std::max(n, 0)));
}

class Writer {
public:
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_data.insert(m_data.end(), p, p + size);
    }
    void u8(std::uint8_t v) { m_data.push_back(v); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    const std::vector<unsigned char>& data() const { return m_data; }

private:
    std::vector<unsigned char> m_data;
};

class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& data) : m_data(data) {}
    bool bytes(void* out, std::size_t size)
    {
        if (m_at + size > m_data.size())
            return false;
        std::memcpy(out, m_data.data() + m_at, size);
        m_at += size;
        return true;
    }
    std::uint64_t uint(int size)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < size && m_at < m_data.size(); ++i)
            v |= static_cast<std::uint64_t>(m_data[m_at++]) << (8 * i);
        return v;
    }
    std::size_t position() const { return m_at; }

private:
    const std::vector<unsigned char>& m_data;
    std::size_t m_at = 0;
};

std::vector<unsigned char> serialise(const SoundfontId& font, std::uint64_t settings, const ProgramCalibration& c)
{
    Writer w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kFormatVersion);
    w.u64(font.hash);
    w.u64(font.size);
    w.u64(settings);
    w.u32(static_cast<std::uint32_t>(c.preset.bank));
    w.u32(static_cast<std::uint32_t>(c.preset.program));
    for (double offset : c.offsets)
        w.f64(offset);
    for (KeyStatus s : c.status)
        w.u8(static_cast<std::uint8_t>(s));
    w.u64(fnv1a(w.data().data(), w.data().size()));
    return w.data();
}

bool validStatus(std::uint8_t s)
{
    return s <= static_cast<std::uint8_t>(KeyStatus::Untunable);
}

bool corrected(KeyStatus s)
{
    return s == KeyStatus::Steady || s == KeyStatus::Unsteady;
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
            if (!corrected(left.status))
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
    engine.send(channelMessage(kPitchBend, kReferenceChannel, 0x00, 0x40));
    if (!engine.clearKeyOffsets(kChannel) || !engine.selectPreset(kChannel, preset))
        return std::nullopt;
    ProgramCalibration calibration;
    calibration.preset = preset;
    for (int key = settings.firstKey; key <= settings.lastKey; ++key) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        const KeyResult r = measureKey(engine, key, settings);
        calibration.status[static_cast<std::size_t>(key)] = r.status;
        calibration.offsets[static_cast<std::size_t>(key)] = r.offsetCents;
    }
    if (!refineLargeOffsets(engine, calibration, settings, cancel))
        return std::nullopt;
    return calibration;
}

std::optional<SoundfontId> identifySoundfont(const std::filesystem::path& path, const std::atomic<bool>* cancel)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    constexpr std::size_t kChunk = ContentHash::kStripe * 32768;  // 1 MiB
    std::vector<unsigned char> buffer(kChunk);
    ContentHash hash;
    SoundfontId id;
    for (;;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        hash.add(buffer.data(), got);
        id.size += got;
        if (got < buffer.size())
            break;
    }
    if (std::ferror(file.get()) != 0)
        return std::nullopt;
    id.hash = hash.finish();
    return id;
}

CalibrationCache::CalibrationCache(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path CalibrationCache::defaultFolder()
{
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || !std::filesystem::path(home).is_absolute())
            return {};
        base = std::filesystem::path(home) / ".cache";
    }
    return base / "sonavire" / "calibration";
}

std::filesystem::path CalibrationCache::fileFor(const SoundfontId& font, const CalibrationSettings& settings,
                                                const PresetId& preset) const
{
    if (m_folder.empty())
        return {};
    char name[96];
    std::snprintf(name, sizeof name, "%016llx-%016llx-%d-%d.cal", static_cast<unsigned long long>(font.hash),
                  static_cast<unsigned long long>(settingsFingerprint(settings)), preset.bank, preset.program);
    return m_folder / name;
}

std::optional<ProgramCalibration> CalibrationCache::load(const SoundfontId& font, const CalibrationSettings& settings,
                                                         const PresetId& preset) const
{
    const std::filesystem::path path = fileFor(font, settings, preset);
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<unsigned char> data;
    data.reserve(kFileBytes + 1);
    // One byte more than a valid file holds tells a longer file apart.
    char byte;
    while (data.size() <= kFileBytes && in.get(byte))
        data.push_back(static_cast<unsigned char>(byte));
    if (data.size() != kFileBytes)
        return std::nullopt;

    Reader r(data);
    char magic[sizeof kMagic] = {};
    r.bytes(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || r.uint(4) != kFormatVersion || r.uint(8) != font.hash ||
        r.uint(8) != font.size || r.uint(8) != settingsFingerprint(settings) ||
        r.uint(4) != static_cast<std::uint32_t>(preset.bank) || r.uint(4) != static_cast<std::uint32_t>(preset.program))
        return std::nullopt;
    ProgramCalibration c;
    c.preset = preset;
    for (double& offset : c.offsets)
        offset = std::bit_cast<double>(r.uint(8));
    for (KeyStatus& s : c.status) {
        const auto value = static_cast<std::uint8_t>(r.uint(1));
        if (!validStatus(value))
            return std::nullopt;
        s = static_cast<KeyStatus>(value);
    }
    const std::size_t checked = r.position();
    if (r.uint(8) != fnv1a(data.data(), checked))
        return std::nullopt;
    for (int key = 0; key < 128; ++key) {
        const auto k = static_cast<std::size_t>(key);
        const bool inRange = key >= settings.firstKey && key <= settings.lastKey;
        const double offset = c.offsets[k];
        if (!std::isfinite(offset) || std::fabs(offset) > kMaxOffsetCents ||
            inRange == (c.status[k] == KeyStatus::NotMeasured) || (!corrected(c.status[k]) && offset != 0.0))
            return std::nullopt;
    }
    return c;
}

bool CalibrationCache::store(const SoundfontId& font, const CalibrationSettings& settings,
                             const ProgramCalibration& calibration) const
{
    const std::filesystem::path path = fileFor(font, settings, calibration.preset);
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec)
        return false;
    // Unique per process and thread: two programs calibrating the same preset at once each
    // rename a whole file of their own.
    const std::filesystem::path temporary =
        path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
        std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    const std::vector<unsigned char> data = serialise(font, settingsFingerprint(settings), calibration);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace sound
