// The calibration cache's files: content hash of a soundfont, settings fingerprint, checked binary layout.
#include "sound/synth/CalibrationCache.h"

#include "files/AtomicFile.h"

#include <fluidsynth.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace sound {

namespace {

constexpr char kMagic[8] = {'S', 'N', 'V', 'C', 'A', 'L', 'I', 'B'};
// 2: XXH3 content hash and checksum. 3: the loudest key's level.
constexpr std::uint32_t kFormatVersion = 3;

// The same hash serves as the trailer that lets load notice altered bytes and as the digest of the
// settings text. Replacing it changes both, so files already on disk stop matching.
std::uint64_t checksum(const unsigned char* data, std::size_t size)
{
    return XXH3_64bits(data, size);
}

// Everything that changes what a key sounds or how it is measured. A cache file made under
// other settings (another FluidSynth, another dither) does not match.
std::uint64_t settingsFingerprint(const CalibrationSettings& s)
{
    char text[512];
    // Values are printed with fixed decimals, so a change smaller than the last printed digit
    // leaves the fingerprint as it was. kSilentAmplitude needs its nine: 1e-5 prints as
    // 0.000010000, where three decimals would print 0.000. An edit to this text, even of its
    // wording, gives a different hash and so a different file name.
    const int n = std::snprintf(text, sizeof text,
                                "fluidsynth %s; rate %.3f; gain %.6f; corrections %d; dither %.6f; keys %d-%d; velocity %d; "
                                "frames %d %d %d heard; steady %.3f; max %.3f; silent %.9f",
                                fluid_version_str(), s.engine.sampleRateHz, s.engine.gain, s.engine.pitchCorrections ? 1 : 0,
                                s.engine.ditherCents, s.firstKey, s.lastKey, s.velocity, s.attackFrames,
                                s.measureFrames, s.wholeFrames, kSteadySpreadCents, kMaxOffsetCents,
                                kSilentAmplitude);
    return checksum(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(std::max(n, 0)));
}

class Writer {
public:
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_data.insert(m_data.end(), p, p + size);
    }
    void u8(std::uint8_t v) { m_data.push_back(v); }
    // Low byte first by shifting, so the file does not depend on the machine's byte order: 3
    // becomes 03 00 00 00, and Reader::uint(4) puts it back together.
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
    // Stores the bit pattern, so a level or offset comes back exactly, with no rounding through
    // text.
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    const std::vector<unsigned char>& data() const { return m_data; }

private:
    std::vector<unsigned char> m_data;
};

// Reads back what Writer wrote, moving m_at forward with each successful read. It keeps a
// reference, so the vector must outlive it.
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
        // Running out of data ends the loop early and returns the bytes found so far, with no
        // error; load therefore checks the file's exact size before it reads a field.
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

// Fixes the layout that load reads back in the same order: 44 bytes of header (magic, version,
// font hash and size, settings, bank, program), 1024 of offsets, 128 of statuses, 8 for the level
// and 8 for the checksum, 1212 in all. A change here needs the matching change in load and
// kFileBytes, and a new kFormatVersion so that older files are refused.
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
    w.f64(c.loudestDbfs);
    // Covers the 1204 bytes written so far; it is computed before u64 appends its own eight.
    w.u64(checksum(w.data().data(), w.data().size()));
    return w.data();
}

bool validStatus(std::uint8_t s)
{
    return s <= static_cast<std::uint8_t>(KeyStatus::Untunable);
}

} // namespace

std::optional<SoundfontId> identifySoundfont(const std::filesystem::path& path, const std::atomic<bool>* cancel)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    struct StateDeleter {
        void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    if (!file || !state || XXH3_64bits_reset(state.get()) == XXH_ERROR)
        return std::nullopt;
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<unsigned char> buffer(kChunk);
    SoundfontId id;
    for (;;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (XXH3_64bits_update(state.get(), buffer.data(), got) == XXH_ERROR)
            return std::nullopt;
        id.size += got;
        // A short read means the end or an error, and ferror below tells them apart. A file of
        // exactly 2 MiB takes a third read that returns 0 bytes, which adds nothing to the hash or
        // the size.
        if (got < buffer.size())
            break;
    }
    if (std::ferror(file.get()) != 0)
        return std::nullopt;
    id.hash = XXH3_64bits_digest(state.get());
    return id;
}

CalibrationCache::CalibrationCache(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path CalibrationCache::fileFor(const SoundfontId& font, const CalibrationSettings& settings,
                                                const PresetId& preset) const
{
    if (m_folder.empty())
        return {};
    char name[96];
    // The font's size is not part of the name: two fonts with equal hashes would share a file, and
    // load tells them apart by the stored size. Other settings give another name, so their files
    // lie side by side.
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
    // Only a regular file: opening a FIFO left in its place would block the calibration thread,
    // and the program's end that waits for it, for good.
    const files::OpenedFile in = files::openRegularFile(path);
    if (!in.fd)
        return std::nullopt;
    // One byte more than a valid file holds tells a longer file apart.
    std::vector<unsigned char> data(kFileBytes + 1);
    const long long got = files::readFully(in.fd.get(), data.data(), data.size());
    if (got < 0)
        return std::nullopt;
    data.resize(static_cast<std::size_t>(got));
    if (data.size() != kFileBytes)
        return std::nullopt;

    Reader r(data);
    char magic[sizeof kMagic] = {};
    r.bytes(magic, sizeof magic);
    // The reads happen inside the condition, left to right, and each moves the reader on, so the
    // terms must keep the order of serialise.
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
        // Tested before the cast, so that a byte above 5 does not become a KeyStatus without an
        // enumerator.
        if (!validStatus(value))
            return std::nullopt;
        s = static_cast<KeyStatus>(value);
    }
    c.loudestDbfs = std::bit_cast<double>(r.uint(8));
    // Taken before the stored checksum is read, or the sum would cover its own eight bytes too.
    const std::size_t checked = r.position();
    if (r.uint(8) != checksum(data.data(), checked))
        return std::nullopt;
    // No key of a soundfont reaches +40 dBFS, even at the highest gain.
    if (!std::isfinite(c.loudestDbfs) || c.loudestDbfs < kSilentDbfs || c.loudestDbfs > 40.0)
        return std::nullopt;
    for (int key = 0; key < 128; ++key) {
        const auto k = static_cast<std::size_t>(key);
        // Range and status must agree both ways. With the default keys 36 to 96, key 35 has to be
        // NotMeasured with offset 0, and key 36 has to carry some other status. An offset other
        // than 0 is accepted only for Steady and Unsteady.
        const bool inRange = key >= settings.firstKey && key <= settings.lastKey;
        const double offset = c.offsets[k];
        if (!std::isfinite(offset) || std::fabs(offset) > kMaxOffsetCents ||
            inRange == (c.status[k] == KeyStatus::NotMeasured) || (!corrects(c.status[k]) && offset != 0.0))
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
    const std::vector<unsigned char> data = serialise(font, settingsFingerprint(settings), calibration);
    return files::writeFileAtomically(path, data);
}

} // namespace sound
