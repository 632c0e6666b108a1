// Calibration against a soundfont's own mistuning: keys measured offline, notes and intervals heard in tune, flags.
#include "SynthTestSupport.h"

#include "sound/synth/Calibration.h"
#include "tests/support/Sf2Builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// With the dither vibrato the engine adds at most about 0.07 cent to a request (the bend's 41
// units a cent, the vibrato's last part period); the calibration's own reading error is below
// 0.02 cent.
constexpr double kNoteBoundCents = 0.15;
constexpr double kIntervalBoundCents = 0.2;

// Zones a few cents out, different per key range, as the samples of a real soundfont are.
const std::vector<sf2::KeyZone> kMistunedZones = {
    {0, 47, 3.7}, {48, 59, -6.1}, {60, 66, 4.4}, {67, 76, -2.9}, {77, 127, 8.3},
};

double hzOf(int key, double cents = 0.0)
{
    return 440.0 * std::pow(2.0, (key - 69 + cents / 100.0) / 12.0);
}

class CalibrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = std::make_unique<synthtest::TempDir>(); }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::string writeFont(const std::string& name, const std::vector<sf2::KeyZone>& zones)
    {
        sf2::SineFont font;
        font.presets[0].zones = zones;
        const std::string path = (s_dir->path() / name).string();
        EXPECT_TRUE(sf2::writeSineSoundFont(path, font));
        return path;
    }

    // As the program's calibration does it: an offline engine of its own with the live options.
    static sound::ProgramCalibration calibrate(const std::string& font)
    {
        sound::CalibrationSettings settings;
        sound::SynthEngineOptions options = settings.engine;
        options.dynamicSampleLoading = true;
        sound::SynthEngine offline(options);
        EXPECT_TRUE(offline.loadSoundfont(font)) << offline.error();
        auto calibration = sound::measureProgram(offline, {0, 0}, settings);
        EXPECT_TRUE(calibration.has_value());
        return calibration.value_or(sound::ProgramCalibration{});
    }

    static std::unique_ptr<sound::SynthEngine> liveEngine(const std::string& font)
    {
        auto engine = std::make_unique<sound::SynthEngine>();
        EXPECT_TRUE(engine->loadSoundfont(font)) << engine->error();
        return engine;
    }

    static std::unique_ptr<synthtest::TempDir> s_dir;
};

std::unique_ptr<synthtest::TempDir> CalibrationTest::s_dir;

TEST_F(CalibrationTest, EachKeyIsMeasuredAsItsZoneIsMistuned)
{
    const sound::ProgramCalibration c = calibrate(writeFont("mistuned.sf2", kMistunedZones));
    const sound::CalibrationSettings settings;
    for (int key = 0; key < 128; ++key) {
        SCOPED_TRACE(key);
        const auto k = static_cast<std::size_t>(key);
        if (key < settings.firstKey || key > settings.lastKey) {
            EXPECT_EQ(c.status[k], sound::KeyStatus::NotMeasured);
            EXPECT_EQ(c.offsets[k], 0.0);
            continue;
        }
        double mistune = 0.0;
        for (const sf2::KeyZone& z : kMistunedZones) {
            if (key >= z.lowKey && key <= z.highKey)
                mistune = sf2::actualMistuneCents(z.mistuneCents);
        }
        EXPECT_EQ(c.status[k], sound::KeyStatus::Steady);
        EXPECT_NEAR(c.offsets[k], -mistune, 0.03);
    }
    EXPECT_TRUE(c.steady());
}

TEST_F(CalibrationTest, CalibratedNotesAndIntervalsSoundAsRequestedAndUncalibratedOnesDoNot)
{
    const std::string font = writeFont("mistuned.sf2", kMistunedZones);
    const sound::ProgramCalibration c = calibrate(font);
    // Notes of every zone, unbent and bent both ways; intervals across zones, with the
    // advice window's fifth and a reference in the low zone.
    const std::vector<double> notes = {hzOf(45), hzOf(50, -37.5), hzOf(57, 12.5), hzOf(62, 49.0), hzOf(65, -20.0),
                                       400.0, 503.96, 599.32, hzOf(74, 33.0), hzOf(80), hzOf(88, -41.0)};
    struct Interval {
        double lowHz;
        double highHz;
    };
    const Interval intervals[] = {{400.0, 600.0}, {400.0, 503.96}, {hzOf(45), hzOf(52)}, {hzOf(57), hzOf(64, 7.0)},
                                  {hzOf(62, -15.0), hzOf(80, 22.0)}};

    for (const bool calibrated : {true, false}) {
        SCOPED_TRACE(calibrated ? "calibrated" : "uncalibrated");
        auto engine = liveEngine(font);
        if (calibrated) {
            for (int channel : sound::SynthEngine::kTunedChannels)
                ASSERT_TRUE(engine->setKeyOffsets(channel, c.offsets));
        }
        synthtest::EngineDevice device(*engine);
        TMidi midi(device, [](int) {}, [](const std::string&) {});
        double worstNote = 0.0;
        for (double hz : notes) {
            for (int channel : {1, 2}) {
                const double error = std::fabs(synthtest::soundedErrorCents(*engine, midi, channel, hz));
                worstNote = std::max(worstNote, error);
                if (calibrated) {
                    EXPECT_LE(error, kNoteBoundCents) << hz << " Hz on channel " << channel;
                }
            }
        }
        double worstInterval = 0.0;
        for (const Interval& i : intervals) {
            // The reference on channel 1, the upper note on channel 2, as the exercise plays them.
            const double low = synthtest::soundedErrorCents(*engine, midi, 1, i.lowHz);
            const double high = synthtest::soundedErrorCents(*engine, midi, 2, i.highHz);
            worstInterval = std::max(worstInterval, std::fabs(high - low));
            if (calibrated) {
                EXPECT_LE(std::fabs(high - low), kIntervalBoundCents) << i.lowHz << " to " << i.highHz << " Hz";
            }
        }
        if (!calibrated) {
            EXPECT_GT(worstNote, 8.0);
            EXPECT_GT(worstInterval, 10.0);
        }
    }
}

TEST_F(CalibrationTest, KeysWithoutOnePitchAreFlaggedAndNeverRetuned)
{
    // 51..60 sound 95 cents sharp, nearer the next key than their own: no mistuning a
    // calibration may trust. Nothing sounds above 60.
    const sound::ProgramCalibration c = calibrate(writeFont("holes.sf2", {{0, 50, 2.0}, {51, 60, 95.0}}));
    struct Case {
        int firstKey;
        int lastKey;
        sound::KeyStatus status;
    };
    const Case cases[] = {
        {36, 50, sound::KeyStatus::Steady},
        {51, 60, sound::KeyStatus::NoPitch},
        {61, 96, sound::KeyStatus::Silent},
    };
    for (const Case& range : cases) {
        for (int key = range.firstKey; key <= range.lastKey; ++key) {
            SCOPED_TRACE(key);
            const auto k = static_cast<std::size_t>(key);
            EXPECT_EQ(c.status[k], range.status);
            if (range.status != sound::KeyStatus::Steady) {
                EXPECT_EQ(c.offsets[k], 0.0);
            }
        }
    }
    EXPECT_FALSE(c.steady());
}

// FluidSynth picks a retuned key's sample by its tuned pitch: a correction of half a semitone
// or more makes the key play its neighbour's sample.
TEST_F(CalibrationTest, AKeyRetunedOntoItsNeighboursSampleIsCorrectedByWhatIsLeft)
{
    const std::string font = writeFont("neighbours.sf2", {{0, 64, -55.0}, {65, 127, -62.0}});
    const sound::ProgramCalibration c = calibrate(font);
    // Key 64 needs +55 cents, which makes it play key 65's sample, 62 cents flat.
    EXPECT_EQ(c.status[64], sound::KeyStatus::Steady);
    EXPECT_NEAR(c.offsets[64], -sf2::actualMistuneCents(-62.0), 0.05);
    auto engine = liveEngine(font);
    ASSERT_TRUE(engine->setKeyOffsets(1, c.offsets));
    synthtest::EngineDevice device(*engine);
    TMidi midi(device, [](int) {}, [](const std::string&) {});
    for (double hz : {hzOf(63, 10.0), hzOf(64), hzOf(64, -30.0), hzOf(65, 20.0)}) {
        SCOPED_TRACE(hz);
        EXPECT_LE(std::fabs(synthtest::soundedErrorCents(*engine, midi, 2, hz)), kNoteBoundCents);
    }
}

TEST_F(CalibrationTest, AKeyNoOffsetCanBringNearItsPitchKeepsNone)
{
    // Key 64 at +60 plays key 65's sample and sounds 80 cents sharp; at -20 it plays its own and
    // sounds 80 cents flat: either is worse than the 60 cents it is off untouched.
    const sound::ProgramCalibration c = calibrate(writeFont("untunable.sf2", {{0, 64, -60.0}, {65, 127, 20.0}}));
    EXPECT_EQ(c.status[64], sound::KeyStatus::Untunable);
    EXPECT_EQ(c.offsets[64], 0.0);
    EXPECT_EQ(c.status[63], sound::KeyStatus::Steady);
    EXPECT_NEAR(c.offsets[63], 60.0, 0.05);
}

TEST_F(CalibrationTest, AnUnknownPresetOrACancelledRunGivesNothing)
{
    sound::CalibrationSettings settings;
    sound::SynthEngine offline(settings.engine);
    ASSERT_TRUE(offline.loadSoundfont(writeFont("one.sf2", kMistunedZones)));
    EXPECT_FALSE(sound::measureProgram(offline, {0, 5}, settings).has_value());
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(sound::measureProgram(offline, {0, 0}, settings, &cancelled).has_value());
}

} // namespace
