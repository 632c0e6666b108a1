// The embedded synthesizer calibrates in the background: at start, per program chosen, once per machine thanks to its cache.
#include "SynthTestSupport.h"

#include "sound/synth/CalibrationCache.h"
#include "sound/synth/Calibrator.h"
#include "sound/synth/FluidSynthDevice.h"
#include "tests/support/Sf2Builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kPatience = 60s;

// Three programs, each with its own mistuning per key range.
const std::vector<std::vector<sf2::KeyZone>> kPrograms = {
    {{0, 59, 3.7}, {60, 127, -6.1}},
    {{0, 66, -4.4}, {67, 127, 2.9}},
    {{0, 127, 7.3}},
};

double expectedOffset(int program, int key)
{
    for (const sf2::KeyZone& z : kPrograms[static_cast<std::size_t>(program)]) {
        if (key >= z.lowKey && key <= z.highKey)
            return -sf2::actualMistuneCents(z.mistuneCents);
    }
    return 0.0;
}

// Whether the channel carries the calibration of this program (keys 36..96), to 0.05 cent.
bool tunedFor(const sound::SynthEngine& engine, int channel, int program)
{
    const sound::KeyOffsets offsets = engine.keyOffsets(channel);
    for (int key = 36; key <= 96; ++key) {
        if (std::fabs(offsets[static_cast<std::size_t>(key)] - expectedOffset(program, key)) > 0.05)
            return false;
    }
    return true;
}

bool untuned(const sound::SynthEngine& engine, int channel)
{
    return engine.keyOffsets(channel) == sound::KeyOffsets{};
}

class CalibratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<synthtest::TempDir>();
        sf2::SineFont font;
        font.presets.clear();
        for (std::size_t p = 0; p < kPrograms.size(); ++p)
            font.presets.push_back({0, static_cast<int>(p), "Sine " + std::to_string(p), kPrograms[p]});
        s_font = (s_dir->path() / "programs.sf2").string();
        ASSERT_TRUE(sf2::writeSineSoundFont(s_font, font));
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    std::unique_ptr<sound::FluidSynthDevice> openDevice(bool calibration = true, long long synchronousBytes =
                                                            sound::FluidSynthDevice::kSynchronousLoadBytes,
                                                        std::vector<fs::path> tables = {}, std::string font = s_font)
    {
        auto device = std::make_unique<sound::FluidSynthDevice>(
            sound::SynthConfig{font, "", (m_dir.path() / ("out" + std::to_string(++m_outputs) + ".wav")).string(),
                               calibration, cacheFolder(), std::move(tables)},
            synchronousBytes);
        EXPECT_EQ(device->count(), 1);
        EXPECT_EQ(device->open().code, 0);
        return device;
    }

    // The calibrator starts once the soundfont is there, which a background load makes later.
    static bool calibrated(sound::FluidSynthDevice& device)
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!device.soundfontReady() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        return device.soundfontReady() && device.calibrator() != nullptr &&
               device.calibrator()->waitUntilIdle(kPatience);
    }

    static void programChange(sound::FluidSynthDevice& device, int program)
    {
        // As the instrument list does: channel 1, then channel 2.
        device.send(0xC0u | static_cast<std::uint32_t>(program) << 8);
        device.send(0xC1u | static_cast<std::uint32_t>(program) << 8);
    }

    // Each test has a cache folder of its own.
    fs::path cacheFolder() const { return m_dir.path() / "cache" / "sonavire" / "calibration"; }

    std::vector<fs::path> cacheFiles() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(cacheFolder(), ec))
            files.push_back(entry.path());
        return files;
    }

    static std::unique_ptr<synthtest::TempDir> s_dir;
    static std::string s_font;
    synthtest::TempDir m_dir;
    int m_outputs = 0;
};

std::unique_ptr<synthtest::TempDir> CalibratorTest::s_dir;
std::string CalibratorTest::s_font;

TEST_F(CalibratorTest, TheDefaultProgramIsCalibratedAtStartThenReadFromTheCache)
{
    // The first start loads its soundfont in the background, the later ones at once.
    {
        auto device = openDevice(true, 0);
        ASSERT_TRUE(calibrated(*device));
        const sound::Calibrator::Stats stats = device->calibrator()->stats();
        EXPECT_EQ(stats.measured, 1);
        EXPECT_EQ(stats.fromCache, 0);
        EXPECT_EQ(stats.cacheWrites, 1);
        // Once on each channel of the exercise, all on the first program at start.
        EXPECT_EQ(stats.applied, sound::SynthEngine::kTunedChannelCount);
        EXPECT_TRUE(tunedFor(*device->engine(), 0, 0));
        EXPECT_TRUE(tunedFor(*device->engine(), 1, 0));
        EXPECT_EQ(device->close(), 0);
    }
    ASSERT_EQ(cacheFiles().size(), 1u);
    {
        auto device = openDevice();
        ASSERT_TRUE(calibrated(*device));
        const sound::Calibrator::Stats stats = device->calibrator()->stats();
        EXPECT_EQ(stats.measured, 0) << "the second start rendered the keys again";
        EXPECT_EQ(stats.fromCache, 1);
        EXPECT_TRUE(tunedFor(*device->engine(), 0, 0));
        EXPECT_TRUE(tunedFor(*device->engine(), 1, 0));
    }
    // A damaged file is measured again and replaced by a sound one.
    const fs::path file = cacheFiles().front();
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('\x7F');
    }
    {
        auto device = openDevice();
        ASSERT_TRUE(calibrated(*device));
        const sound::Calibrator::Stats stats = device->calibrator()->stats();
        EXPECT_EQ(stats.measured, 1);
        EXPECT_EQ(stats.fromCache, 0);
        EXPECT_EQ(stats.cacheWrites, 1);
        EXPECT_TRUE(tunedFor(*device->engine(), 0, 0));
    }
    {
        auto device = openDevice();
        ASSERT_TRUE(calibrated(*device));
        EXPECT_EQ(device->calibrator()->stats().fromCache, 1);
    }
}

TEST_F(CalibratorTest, AShippedTableCalibratesTheFirstNoteOfAFirstStart)
{
    // The table as the build makes it: the programs measured offline, in the cache's format.
    const fs::path table = m_dir.path() / "share" / "sonavire" / "calibration";
    {
        sound::CalibrationSettings settings;
        settings.engine = sound::SynthEngine().options();
        sound::SynthEngine offline(settings.engine);
        ASSERT_TRUE(offline.loadSoundfont(s_font));
        const auto id = sound::identifySoundfont(s_font);
        ASSERT_TRUE(id.has_value());
        for (int program : {0, 1}) {
            const auto calibration = sound::measureProgram(offline, {0, program}, settings);
            ASSERT_TRUE(calibration.has_value());
            ASSERT_TRUE(sound::CalibrationCache(table).store(*id, settings, *calibration));
        }
    }
    // An empty cache, the soundfont loading in the background, a note waiting for it.
    auto device = openDevice(true, 0, {m_dir.path() / "nothing-here", table});
    device->send(0x5F4590);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!device->soundfontReady() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(device->soundfontReady());
    // Tuned as soon as anything can sound, without waiting for the calibration thread.
    EXPECT_TRUE(tunedFor(*device->engine(), 0, 0));
    EXPECT_TRUE(tunedFor(*device->engine(), 1, 0));
    // A program of the table chosen later is tuned at once too.
    programChange(*device, 1);
    EXPECT_TRUE(tunedFor(*device->engine(), 0, 1));
    ASSERT_TRUE(device->calibrator()->waitUntilIdle(kPatience));
    const sound::Calibrator::Stats stats = device->calibrator()->stats();
    EXPECT_EQ(stats.measured, 0);
    EXPECT_EQ(stats.fromTable, 2);
    EXPECT_TRUE(cacheFiles().empty()) << "the table is read where it is, never copied";
}

TEST_F(CalibratorTest, TheBuildsTableCoversEveryProgramOfTheDefaultSoundfont)
{
    const std::string timGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(timGm6mb))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    auto device = openDevice(true, 0, {SONAVIRE_CALIBRATION_TABLE_DIR}, timGm6mb);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!device->soundfontReady() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(device->soundfontReady());
    ASSERT_TRUE(device->calibrator()->applied(0).has_value()) << "the piano's first note is uncalibrated";
    EXPECT_EQ(device->calibrator()->applied(0)->offsets, device->engine()->keyOffsets(0));
    ASSERT_TRUE(device->calibrator()->waitUntilIdle(kPatience));
    EXPECT_EQ(device->calibrator()->stats().fromTable, 128);
    EXPECT_EQ(device->calibrator()->stats().measured, 0);
}

TEST_F(CalibratorTest, AChosenProgramPlaysUncalibratedUntilItsOwnCalibrationIsReady)
{
    auto device = openDevice();
    sound::Calibrator& calibrator = *device->calibrator();
    const sound::SynthEngine& engine = *device->engine();
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    ASSERT_TRUE(tunedFor(engine, 0, 0));

    // Right after the program change the channels never keep the previous program's tuning.
    programChange(*device, 1);
    for (int channel : {0, 1}) {
        EXPECT_TRUE(untuned(engine, channel) || tunedFor(engine, channel, 1)) << "channel " << channel + 1;
        EXPECT_FALSE(tunedFor(engine, channel, 0)) << "channel " << channel + 1;
    }
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    EXPECT_TRUE(tunedFor(engine, 0, 1));
    EXPECT_TRUE(tunedFor(engine, 1, 1));

    // A program calibrated earlier in the run is tuned at once, without waiting.
    programChange(*device, 0);
    EXPECT_TRUE(tunedFor(engine, 0, 0));
    EXPECT_TRUE(tunedFor(engine, 1, 0));
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    EXPECT_EQ(calibrator.stats().measured, 2);
}

TEST_F(CalibratorTest, AProgramLeftBeforeItsCalibrationEndsNeverTunesTheNextOne)
{
    auto device = openDevice();
    sound::Calibrator& calibrator = *device->calibrator();
    const sound::SynthEngine& engine = *device->engine();
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    // Quick changes, as when the arrow keys run through the instrument list.
    for (int round = 0; round < 3; ++round) {
        programChange(*device, 1);
        programChange(*device, 2);
    }
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel + 1);
        EXPECT_TRUE(tunedFor(engine, channel, 2));
        const auto applied = calibrator.applied(channel);
        ASSERT_TRUE(applied.has_value());
        EXPECT_EQ(applied->preset, (sound::PresetId{0, 2}));
    }
    // Channel 2 alone moves on: each channel keeps the tuning of its own program.
    device->send(0x01C1);
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    EXPECT_TRUE(tunedFor(engine, 0, 2));
    EXPECT_TRUE(tunedFor(engine, 1, 1));
}

// A held chord's notes play on channels 3 and 4, with the program the exercise gives them there.
TEST_F(CalibratorTest, TheChordChannelsCarryTheCalibrationOfTheirOwnProgram)
{
    auto device = openDevice();
    sound::Calibrator& calibrator = *device->calibrator();
    const sound::SynthEngine& engine = *device->engine();
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    for (int channel : {2, 3})
        EXPECT_TRUE(tunedFor(engine, channel, 0)) << "channel " << channel + 1 << " at start";

    device->send(0x01C2);
    device->send(0x02C3);
    ASSERT_TRUE(calibrator.waitUntilIdle(kPatience));
    EXPECT_TRUE(tunedFor(engine, 0, 0));
    EXPECT_TRUE(tunedFor(engine, 1, 0));
    EXPECT_TRUE(tunedFor(engine, 2, 1));
    EXPECT_TRUE(tunedFor(engine, 3, 2));
    ASSERT_TRUE(calibrator.applied(3).has_value());
    EXPECT_EQ(calibrator.applied(3)->preset, (sound::PresetId{0, 2}));

    // A system reset puts every channel back on the first program, tuned for it at once.
    device->send(0xFF);
    for (int channel : {0, 1, 2, 3})
        EXPECT_TRUE(tunedFor(engine, channel, 0)) << "channel " << channel + 1 << " after a system reset";
}

TEST_F(CalibratorTest, WithoutCalibrationNothingIsMeasuredOrRetuned)
{
    auto device = openDevice(false);
    EXPECT_EQ(device->calibrator(), nullptr);
    programChange(*device, 2);
    for (int channel : {0, 1})
        EXPECT_TRUE(untuned(*device->engine(), channel));
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(CalibratorTest, ListingTheOutputsMeasuresNothing)
{
    sound::FluidSynthDevice device({s_font, "", (m_dir.path() / "list.wav").string(), true, cacheFolder()});
    EXPECT_EQ(device.count(), 1);
    ASSERT_NE(device.calibrator(), nullptr);
    EXPECT_TRUE(device.calibrator()->waitUntilIdle(1s));
    EXPECT_EQ(device.calibrator()->stats().measured, 0);
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(CalibratorTest, ClosingDuringACalibrationEndsItPromptly)
{
    auto device = openDevice();
    programChange(*device, 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(device->close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(device->calibrator(), nullptr);
}

} // namespace
