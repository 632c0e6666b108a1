// The embedded synthesizer's level: the default piano well up, and no program's two notes clipping once calibrated.
#include "SynthTestSupport.h"

#include "sound/midi/ShortMessage.h"
#include "sound/synth/Calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using sound::kVelocity;
constexpr int kHoldFrames = synthtest::kRateHz * 8 / 10;  // the exercise's 800 ms notes
constexpr int kReleaseFrames = synthtest::kRateHz / 5;

const std::string kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

double dbfs(float peak)
{
    return 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-10));
}

// An engine as the program's, playing one program on channels 1 and 2 at the level its
// calibration gives them.
class CalibratedProgram {
public:
    explicit CalibratedProgram(int program)
    {
        sound::SynthEngineOptions offlineOptions = m_engine.options();
        offlineOptions.dynamicSampleLoading = true;
        sound::SynthEngine offline(offlineOptions);
        EXPECT_TRUE(offline.loadSoundfont(kTimGm6mb));
        sound::CalibrationSettings settings;
        settings.engine = m_engine.options();
        const auto calibration = sound::measureProgram(offline, {0, program}, settings);
        EXPECT_TRUE(calibration.has_value());
        EXPECT_TRUE(m_engine.loadSoundfont(kTimGm6mb));
        for (int channel : {sound::kReferenceChannel, sound::kUpperChannel}) {
            const int index = sound::channelIndex(channel);
            EXPECT_TRUE(m_engine.selectPreset(index, {0, program}));
            EXPECT_TRUE(m_engine.setChannelAttenuation(index, calibration ? calibration->attenuationDb() : 0.0));
        }
    }

    // Peak in dBFS of notes (1-based channel, key) held together for 800 ms, then released.
    double peakOf(const std::vector<std::pair<int, int>>& notes)
    {
        for (const auto& [channel, key] : notes)
            m_engine.send(sound::channelMessage(sound::kNoteOn, channel, static_cast<std::uint32_t>(key), kVelocity));
        float peak = m_engine.renderPeak(kHoldFrames);
        for (const auto& [channel, key] : notes)
            m_engine.send(sound::channelMessage(sound::kNoteOff, channel, static_cast<std::uint32_t>(key)));
        peak = std::max(peak, m_engine.renderPeak(kReleaseFrames));
        return dbfs(peak);
    }

private:
    sound::SynthEngine m_engine;
};

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kTimGm6mb))
            GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    }
};

TEST_F(LevelTest, TheDefaultPianoPeaksBetweenMinus12AndMinus3Dbfs)
{
    CalibratedProgram piano(0);
    double loudest = -200.0;
    for (int key = 43; key <= 89; key += 2)
        loudest = std::max(loudest, piano.peakOf({{sound::kReferenceChannel, key}}));
    EXPECT_GE(loudest, -12.0);
    EXPECT_LE(loudest, -3.0);
}

TEST_F(LevelTest, TwoNotesOfTheLoudestProgramsNeverClip)
{
    // TimGM6mb's loudest programs at their loudest keys, before calibration up to 7 dB over full
    // scale with two notes: xylophone, calliope lead, goblins pad, metallic pad, taiko drum.
    // A unison is the loudest pair: its two samples add in phase.
    struct Case {
        int program;  // 0-based
        int key;
    };
    const Case cases[] = {{13, 45}, {82, 61}, {101, 83}, {95, 75}, {115, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program + 1) + ", key " + std::to_string(c.key));
        CalibratedProgram program(c.program);
        for (int interval : {0, 7, 12})
            EXPECT_LE(program.peakOf({{sound::kReferenceChannel, c.key}, {sound::kUpperChannel, c.key + interval}}), -1.0)
                << "interval " << interval;
    }
}

} // namespace
