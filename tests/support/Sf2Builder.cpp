// SoundFont 2 writer for test and benchmark fonts: looped sine samples, one per key zone.
#include "tests/support/Sf2Builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace sf2 {

namespace {

constexpr int kLoopLength = 1200;       // 11 cycles of 440 Hz at 48 kHz
constexpr int kLoopCycles = 11;
constexpr int kSampleLength = 3 * kLoopLength;
constexpr int kZeroGuard = 46;          // silent samples the format requires after each sample

// Generator numbers of the SoundFont 2 format.
constexpr std::uint16_t kGenInstrument = 41;
constexpr std::uint16_t kGenKeyRange = 43;
constexpr std::uint16_t kGenSampleId = 53;
constexpr std::uint16_t kGenSampleModes = 54;

class Bytes {
public:
    void u8(std::uint8_t v) { m_data.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void tag(const char* fourCc)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<std::uint8_t>(fourCc[i]));
    }
    // A fixed-size, zero-padded name field.
    void name(const std::string& text, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            u8(i < text.size() && i + 1 < size ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    void append(const Bytes& other) { m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end()); }
    std::size_t size() const { return m_data.size(); }
    const std::vector<std::uint8_t>& data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

Bytes chunk(const char* id, const Bytes& body)
{
    Bytes out;
    out.tag(id);
    out.u32(static_cast<std::uint32_t>(body.size()));
    out.append(body);
    if (body.size() % 2 != 0)
        out.u8(0);
    return out;
}

Bytes list(const char* type, const std::vector<Bytes>& chunks)
{
    Bytes body;
    body.tag(type);
    for (const auto& c : chunks)
        body.append(c);
    return chunk("LIST", body);
}

int declaredRate(double mistuneCents)
{
    return static_cast<int>(std::lround(kSampleRateHz * std::pow(2.0, mistuneCents / 1200.0)));
}

} // namespace

double actualMistuneCents(double requestedCents)
{
    return 1200.0 * std::log2(static_cast<double>(declaredRate(requestedCents)) / kSampleRateHz);
}

std::vector<std::uint8_t> buildSineSoundFont(const SineFont& font)
{
    Bytes samples;
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    std::uint16_t pbagIndex = 0, pgenIndex = 0, ibagIndex = 0, igenIndex = 0, sampleIndex = 0;
    std::uint32_t samplePosition = 0;
    const double amplitude = std::clamp(font.amplitude, 0.0, 1.0) * 32767.0;

    for (std::size_t p = 0; p < font.presets.size(); ++p) {
        const Preset& preset = font.presets[p];
        phdr.name(preset.name, 20);
        phdr.u16(static_cast<std::uint16_t>(preset.program));
        phdr.u16(static_cast<std::uint16_t>(preset.bank));
        phdr.u16(pbagIndex++);
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        pbag.u16(pgenIndex++);
        pbag.u16(0);
        pgen.u16(kGenInstrument);
        pgen.u16(static_cast<std::uint16_t>(p));

        inst.name(preset.name, 20);
        inst.u16(ibagIndex);
        for (const KeyZone& zone : preset.zones) {
            ibag.u16(igenIndex);
            ibag.u16(0);
            ++ibagIndex;
            igen.u16(kGenKeyRange);
            igen.u8(static_cast<std::uint8_t>(zone.lowKey));
            igen.u8(static_cast<std::uint8_t>(zone.highKey));
            igen.u16(kGenSampleModes);
            igen.u16(1);  // loop continuously
            igen.u16(kGenSampleId);
            igen.u16(sampleIndex++);
            igenIndex += 3;

            for (int n = 0; n < kSampleLength; ++n) {
                const double phase = 2.0 * std::numbers::pi * kLoopCycles * n / kLoopLength;
                samples.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)))));
            }
            for (int n = 0; n < kZeroGuard; ++n)
                samples.u16(0);
            shdr.name("Sine " + std::to_string(sampleIndex), 20);
            shdr.u32(samplePosition);
            shdr.u32(samplePosition + kSampleLength);
            shdr.u32(samplePosition + kLoopLength);
            shdr.u32(samplePosition + 2 * kLoopLength);
            shdr.u32(static_cast<std::uint32_t>(declaredRate(zone.mistuneCents)));
            shdr.u8(kRootKey);
            shdr.u8(0);
            shdr.u16(0);
            shdr.u16(1);  // mono sample
            samplePosition += kSampleLength + kZeroGuard;
        }
    }
    // Each table ends with a terminal record.
    phdr.name("EOP", 20);
    phdr.u16(0);
    phdr.u16(0);
    phdr.u16(pbagIndex);
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
    pbag.u16(pgenIndex);
    pbag.u16(0);
    for (int i = 0; i < 10; ++i)
        pmod.u8(0);
    pgen.u32(0);
    inst.name("EOI", 20);
    inst.u16(ibagIndex);
    ibag.u16(igenIndex);
    ibag.u16(0);
    for (int i = 0; i < 10; ++i)
        imod.u8(0);
    igen.u32(0);
    shdr.name("EOS", 20);
    for (int i = 0; i < 26; ++i)
        shdr.u8(0);

    Bytes version;
    version.u16(2);
    version.u16(1);
    Bytes engine;
    engine.name("EMU8000", 8);
    Bytes title;
    title.name("Sonavire test sine", 20);

    Bytes body;
    body.tag("sfbk");
    body.append(list("INFO", {chunk("ifil", version), chunk("isng", engine), chunk("INAM", title)}));
    body.append(list("sdta", {chunk("smpl", samples)}));
    body.append(list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen),
                               chunk("inst", inst), chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen),
                               chunk("shdr", shdr)}));
    return chunk("RIFF", body).data();
}

bool writeSineSoundFont(const std::filesystem::path& path, const SineFont& font)
{
    const std::vector<std::uint8_t> bytes = buildSineSoundFont(font);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace sf2
