// The calibration cache on disk: soundfonts told apart by content, files checked before they are trusted, atomic writes.
#include "SynthTestSupport.h"

#include "sound/synth/CalibrationCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

sound::ProgramCalibration sample(int program)
{
    sound::ProgramCalibration c;
    c.preset = {0, program};
    const sound::CalibrationSettings settings;
    for (int key = settings.firstKey; key <= settings.lastKey; ++key) {
        const auto k = static_cast<std::size_t>(key);
        c.status[k] = key % 7 == 0 ? sound::KeyStatus::Unsteady : sound::KeyStatus::Steady;
        c.offsets[k] = 0.37 * (key % 11) - 2.0;
    }
    c.status[90] = sound::KeyStatus::Silent;
    c.offsets[90] = 0.0;
    c.loudestDbfs = -4.75;
    return c;
}

class CalibrationCacheTest : public ::testing::Test {
protected:
    synthtest::TempDir dir;
    fs::path folder = dir.path() / "cache" / "sonavire" / "calibration";
    sound::CalibrationCache cache{folder};
    sound::CalibrationSettings settings;
    sound::SoundfontId font{0x0123456789ABCDEFULL, 5969788};
};

TEST_F(CalibrationCacheTest, AStoredCalibrationReadsBackWhole)
{
    const sound::ProgramCalibration c = sample(21);
    ASSERT_TRUE(cache.store(font, settings, c));
    const auto loaded = cache.load(font, settings, c.preset);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->preset, c.preset);
    EXPECT_EQ(loaded->offsets, c.offsets);
    EXPECT_EQ(loaded->status, c.status);
    EXPECT_EQ(loaded->loudestDbfs, c.loudestDbfs);
    EXPECT_EQ(fs::file_size(cache.fileFor(font, settings, c.preset)), sound::CalibrationCache::kFileBytes);
    // Written through a temporary file that is renamed: nothing else is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(CalibrationCacheTest, ADamagedOrForeignFileIsNeverTrusted)
{
    const sound::ProgramCalibration c = sample(21);
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
    };
    const Case damaged[] = {
        {"cut short", [](std::vector<char>& b) { b.pop_back(); }},
        {"one byte too many", [](std::vector<char>& b) { b.push_back(0); }},
        {"empty", [](std::vector<char>& b) { b.clear(); }},
        {"an offset changed", [](std::vector<char>& b) { b[44 + 8 * 60 + 3] ^= 0x10; }},
        {"a status changed", [](std::vector<char>& b) { b[44 + 128 * 8 + 60] ^= 0x01; }},
        {"the checksum changed", [](std::vector<char>& b) { b.back() ^= 0x01; }},
        {"another file format", [](std::vector<char>& b) { b[0] = 'X'; }},
        {"a later version", [](std::vector<char>& b) { ++b[8]; }},
    };
    for (const Case& d : damaged) {
        SCOPED_TRACE(d.what);
        ASSERT_TRUE(cache.store(font, settings, c));
        const fs::path file = cache.fileFor(font, settings, c.preset);
        std::vector<char> bytes = readBytes(file);
        d.damage(bytes);
        writeBytes(file, bytes);
        EXPECT_FALSE(cache.load(font, settings, c.preset).has_value());
    }

    ASSERT_TRUE(cache.store(font, settings, c));
    sound::CalibrationSettings otherSettings;
    otherSettings.engine.ditherCents = 0.0;
    const fs::path file = cache.fileFor(font, settings, c.preset);
    struct Foreign {
        const char* what;
        sound::SoundfontId font;
        sound::CalibrationSettings settings;
        sound::PresetId preset;
    };
    const Foreign foreign[] = {
        {"another soundfont of the same size", {font.hash ^ 1, font.size}, settings, c.preset},
        {"another size", {font.hash, font.size + 1}, settings, c.preset},
        {"other settings", font, otherSettings, c.preset},
        {"another preset", font, settings, {0, 22}},
        {"another bank", font, settings, {1, 21}},
    };
    for (const Foreign& f : foreign) {
        SCOPED_TRACE(f.what);
        // Even copied under the name the other calibration would have.
        const fs::path other = cache.fileFor(f.font, f.settings, f.preset);
        if (other != file)
            fs::copy_file(file, other, fs::copy_options::overwrite_existing);
        EXPECT_FALSE(cache.load(f.font, f.settings, f.preset).has_value());
        if (other != file)
            fs::remove(other);
    }
}

TEST_F(CalibrationCacheTest, ValuesNoMeasurementCanGiveAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(sound::ProgramCalibration&)> spoil;
    };
    const Case cases[] = {
        {"not a number", [](sound::ProgramCalibration& c) { c.offsets[60] = std::numeric_limits<double>::quiet_NaN(); }},
        {"infinite", [](sound::ProgramCalibration& c) { c.offsets[61] = std::numeric_limits<double>::infinity(); }},
        {"beyond the largest correction", [](sound::ProgramCalibration& c) { c.offsets[62] = 250.0; }},
        {"an offset on a silent key", [](sound::ProgramCalibration& c) { c.offsets[90] = 3.0; }},
        {"an unknown status", [](sound::ProgramCalibration& c) { c.status[63] = static_cast<sound::KeyStatus>(9); }},
        {"a measured key outside the range", [](sound::ProgramCalibration& c) { c.status[20] = sound::KeyStatus::Steady; }},
        {"a level that is not a number", [](sound::ProgramCalibration& c) { c.loudestDbfs = std::numeric_limits<double>::quiet_NaN(); }},
        {"a level far over full scale", [](sound::ProgramCalibration& c) { c.loudestDbfs = 90.0; }},
        {"a key of the range not measured", [](sound::ProgramCalibration& c) { c.status[50] = sound::KeyStatus::NotMeasured; }},
    };
    for (const Case& spoilt : cases) {
        SCOPED_TRACE(spoilt.what);
        sound::ProgramCalibration c = sample(3);
        spoilt.spoil(c);
        // Its checksum is right: only the values themselves give it away.
        ASSERT_TRUE(cache.store(font, settings, c));
        EXPECT_FALSE(cache.load(font, settings, c.preset).has_value());
    }
}

TEST_F(CalibrationCacheTest, NoFolderOrAnUnwritableOneKeepsNothing)
{
    const sound::CalibrationCache none{fs::path()};
    EXPECT_FALSE(none.store(font, settings, sample(1)));
    EXPECT_FALSE(none.load(font, settings, {0, 1}).has_value());

    const fs::path blocker = dir.path() / "file";
    std::ofstream(blocker) << "a file where the folder should be";
    const sound::CalibrationCache blocked{blocker / "calibration"};
    EXPECT_FALSE(blocked.store(font, settings, sample(1)));
}

// A FIFO in place of a cache file is no calibration, and nothing waits on it: opening it with no
// writer would block the calibration thread, and the end of the program that waits for it,
// for good. The load runs on a thread of its own so that a hang fails the test; a writer is
// then attached to free it. A new measurement replaces the FIFO.
TEST_F(CalibrationCacheTest, AFifoInPlaceOfAFileIsNeverWaitedOn)
{
    const sound::ProgramCalibration c = sample(21);
    const fs::path file = cache.fileFor(font, settings, c.preset);
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto loading = std::async(std::launch::async, [&] { return cache.load(font, settings, c.preset); });
    const bool returned = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        const int writer = ::open(file.c_str(), O_RDWR | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(returned) << "the load blocked on the FIFO";
    EXPECT_FALSE(loading.get().has_value());

    ASSERT_TRUE(cache.store(font, settings, c));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(cache.load(font, settings, c.preset).has_value());
}

TEST(SoundfontId, FollowsTheContentNotThePath)
{
    synthtest::TempDir dir;
    std::vector<char> bytes(3 * 1024 * 1024 + 77);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeBytes(dir.path() / "a.sf2", bytes);
    writeBytes(dir.path() / "copy.sf2", bytes);
    std::vector<char> changed = bytes;
    changed[2 * 1024 * 1024 + 5] ^= 0x01;
    writeBytes(dir.path() / "changed.sf2", changed);
    std::vector<char> lastByte = bytes;
    lastByte.back() ^= 0x01;
    writeBytes(dir.path() / "last.sf2", lastByte);

    const auto a = sound::identifySoundfont(dir.path() / "a.sf2");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->size, bytes.size());
    EXPECT_EQ(sound::identifySoundfont(dir.path() / "copy.sf2"), a);
    EXPECT_NE(sound::identifySoundfont(dir.path() / "changed.sf2"), a);
    EXPECT_NE(sound::identifySoundfont(dir.path() / "last.sf2"), a);
    EXPECT_FALSE(sound::identifySoundfont(dir.path() / "missing.sf2").has_value());
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(sound::identifySoundfont(dir.path() / "a.sf2", &cancelled).has_value());
}

} // namespace
