// Helpers of the synthesizer tests: a private temporary folder, an engine seen as a MIDI output.
#pragma once

#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/MidiDevice.h"
#include "sound/midi/Umidi.h"
#include "sound/synth/PitchMeter.h"
#include "sound/synth/SynthEngine.h"

#include "tests/support/Sf2Builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace synthtest {

/// A folder of its own under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonavire-synth-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// The engine as the program's MIDI output, so TMidi and frequency rendering drive it.
class EngineDevice : public sound::MidiDevice {
public:
    explicit EngineDevice(sound::SynthEngine& engine) : m_engine(engine) {}
    int count() override { return m_engine.ok() ? 1 : 0; }
    sound::OpenStatus open() override { return {}; }
    sound::SendResult send(std::uint32_t word) override { return m_engine.send(word); }
    int close() override { return 0; }

private:
    sound::SynthEngine& m_engine;
};

inline constexpr int kRateHz = 48000;

/// Sounds frequencyHz on the 1-based channel the way the program does, renders it offline and
/// returns what was heard, in cents away from the request.
inline double soundedErrorCents(sound::SynthEngine& engine, TMidi& midi, int channel, double frequencyHz)
{
    sound::StartFrequency(midi, channel, frequencyHz);
    engine.renderMono(kRateHz / 10);  // attack
    const std::vector<float> tone = engine.renderMono(kRateHz / 2);
    sound::StopFrequency(midi, channel, frequencyHz);
    engine.renderMono(kRateHz / 50);  // release
    const sound::PitchReading reading = sound::measurePitch(tone, kRateHz, frequencyHz);
    if (!reading.valid)
        return 1e9;
    return sound::centsBetween(reading.frequencyHz, frequencyHz);
}

/// A suite whose tests share one perfectly tuned sine soundfont in a folder of their own.
class SineFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        s_sine = (s_dir->path() / "sine.sf2").string();
        ASSERT_TRUE(sf2::writeSineSoundFont(s_sine));
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::string s_sine;
};

} // namespace synthtest
