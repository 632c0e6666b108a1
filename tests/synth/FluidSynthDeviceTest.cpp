// The embedded synthesizer as the program's MIDI output, heard through its real-time WAV file.
#include "SynthTestSupport.h"

#include "sound/audio/AudioOutput.h"
#include "sound/midi/ShortMessage.h"
#include "sound/report/Words.h"
#include "sound/synth/FluidSynthDevice.h"
#include "sound/synth/SynthEngine.h"
#include "tests/support/Sf2Builder.h"
#include "tests/support/SynthMaterial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using synthtest::kRateHz;

struct Wav {
    bool valid = false;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::size_t fileSize = 0;
    std::vector<float> left;  // what the data size says is there
};

std::uint32_t read32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t read16(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Reads a file as a 16-bit stereo 48 kHz PCM WAV, the format the synthesizer writes.
Wav readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav wav;
    wav.fileSize = b.size();
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        read32(b, 16) != 16 || read16(b, 20) != 1 || read16(b, 22) != 2 || read32(b, 24) != kRateHz ||
        read32(b, 28) != kRateHz * 4 || read16(b, 32) != 4 || read16(b, 34) != 16 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return wav;
    wav.riffSize = read32(b, 4);
    wav.dataSize = read32(b, 40);
    wav.valid = wav.riffSize == 36 + wav.dataSize && 44 + std::size_t{wav.dataSize} <= b.size() && wav.dataSize % 4 == 0;
    for (std::size_t at = 44; wav.valid && at + 4 <= 44 + std::size_t{wav.dataSize}; at += 4)
        wav.left.push_back(static_cast<float>(static_cast<std::int16_t>(read16(b, at))) / 32768.0F);
    return wav;
}

class FluidSynthDeviceTest : public synthtest::SineFontTest {
protected:
    std::string wavPath(const char* name) const { return (s_dir->path() / name).string(); }
};

TEST_F(FluidSynthDeviceTest, AudioFileIsAValidWavHoldingTheNoteAtItsPitch)
{
    const std::string path = wavPath("note.wav");
    sound::FluidSynthDevice device({s_sine, "", path, true});
    const auto started = std::chrono::steady_clock::now();
    TMidi midi(device, [](int) {}, [](const std::string&) {});
    ASSERT_EQ(midi.OpenResult, 0);
    std::this_thread::sleep_for(100ms);
    sound::StartFrequency(midi, 2, 600.0);
    std::this_thread::sleep_for(700ms);

    // While the program still runs, the header already describes what was written.
    const Wav running = readWav(path);
    EXPECT_TRUE(running.valid);
    EXPECT_GT(running.dataSize, 0u);

    midi.Shutdown();
    const double elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Wav wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(std::size_t{wav.dataSize} + 44, wav.fileSize);
    // Rendered in real time, never ahead of the clock.
    EXPECT_LE(static_cast<double>(wav.left.size()), elapsedS * kRateHz + 2 * sound::kAudioBlockFrames);

    const auto onset = sound::findOnset(wav.left);
    ASSERT_TRUE(onset.has_value()) << "silent file";
    EXPECT_GT(*onset, 0u) << "sound before the note";
    const std::size_t from = *onset + kRateHz / 20;
    ASSERT_GT(wav.left.size(), from + kRateHz / 4);
    const std::size_t to = std::min(wav.left.size(), from + kRateHz / 2);
    const std::vector<float> tone(wav.left.begin() + static_cast<std::ptrdiff_t>(from),
                                  wav.left.begin() + static_cast<std::ptrdiff_t>(to));
    const sound::PitchReading reading = sound::measurePitch(tone, kRateHz, 600.0);
    ASSERT_TRUE(reading.valid);
    EXPECT_NEAR(sound::centsBetween(reading.frequencyHz, 600.0), 0.0, 0.55);
}

TEST_F(FluidSynthDeviceTest, ABackgroundLoadLosesNoMessage)
{
    const std::string path = wavPath("background.wav");
    sound::FluidSynthDevice device({s_sine, "", path, true}, 0);
    TMidi midi(device, [](int) {}, [](const std::string&) {});
    ASSERT_EQ(midi.OpenResult, 0);
    sound::StartFrequency(midi, 1, 440.0);
    for (int i = 0; i < 500 && !device.soundfontReady(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(device.soundfontReady());
    std::this_thread::sleep_for(300ms);
    midi.Shutdown();
    EXPECT_TRUE(sound::findOnset(readWav(path).left).has_value()) << "the note sent during the load was lost";
}

TEST_F(FluidSynthDeviceTest, ANoteFromTheDefaultSoundfontIsHeard)
{
    const std::string font = sound::FluidSynthDevice::defaultSoundfont();
    if (font.empty())
        GTEST_SKIP() << "no General MIDI soundfont installed (timgm6mb-soundfont)";
    const std::string path = wavPath("default.wav");
    sound::FluidSynthDevice device({"", "", path, true});
    TMidi midi(device, [](int) {}, [](const std::string&) {});
    ASSERT_EQ(midi.OpenResult, 0);
    EXPECT_EQ(device.soundfontPath(), font);
    midi.NoteOn(1, 69, 96);
    std::this_thread::sleep_for(400ms);
    midi.Shutdown();
    EXPECT_TRUE(sound::findOnset(readWav(path).left).has_value());
}

TEST_F(FluidSynthDeviceTest, AFailingStartCountsNoOutputAndNamesTheStep)
{
    const std::string notAFont = (s_dir->path() / "text.sf2").string();
    std::ofstream(notAFont) << "not a soundfont";
    struct Case {
        const char* what;
        sound::SynthConfig config;
        std::string named;  // what stderr and the open error must mention
    };
    const Case cases[] = {
        {"missing soundfont", {(s_dir->path() / "missing.sf2").string(), "", wavPath("a.wav"), true}, "missing.sf2"},
        {"file that is no soundfont", {notAFont, "", wavPath("b.wav"), true}, "text.sf2"},
        {"audio file that cannot be created", {s_sine, "", (s_dir->path() / "no/such/dir.wav").string(), true},
         "dir.wav"},
        {"audio driver that does not exist", {s_sine, "no-such-driver", "", true}, "no-such-driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sound::FluidSynthDevice device(c.config);
        ::testing::internal::CaptureStderr();
        const int outputs = device.count();
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(outputs, 0);
        EXPECT_NE(stderrText.find(c.named), std::string::npos) << stderrText;
        const sound::OpenStatus status = device.open();
        EXPECT_NE(status.code, 0);
        const std::string why = sound::describe(status.failure);
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_NE(device.send(0x5F4590), sound::SendResult::Delivered);
        EXPECT_EQ(device.engine(), nullptr);
        EXPECT_EQ(device.close(), 0);
        EXPECT_EQ(device.close(), 0);
    }
}

TEST_F(FluidSynthDeviceTest, ClosedDeviceSendsNothingAndClosesTwice)
{
    sound::FluidSynthDevice device({s_sine, "", wavPath("closed.wav"), true});
    ASSERT_EQ(device.count(), 1);
    EXPECT_EQ(device.send(0x5F4590), sound::SendResult::Delivered);
    EXPECT_EQ(device.close(), 0);
    EXPECT_NE(device.send(0x5F4590), sound::SendResult::Delivered);
    EXPECT_EQ(device.count(), 0);
    EXPECT_EQ(device.close(), 0);
}

// The calibration measures each program on an engine that reads a program's samples when a
// channel selects it. Some of TimGM6mb's samples sound otherwise when read with the whole
// soundfont (a woodblock by more than half of full scale, the snare drum's release): the
// live engine reads them the same way, so that what sounds is what was measured.
TEST_F(FluidSynthDeviceTest, TheLiveEngineSoundsTheSamplesAsTheCalibrationMeasuredThem)
{
    if (!std::filesystem::exists(material::kTimGm6mb))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    sound::SynthEngineOptions live;
    {
        sound::FluidSynthDevice device({material::kTimGm6mb, "", wavPath("samples.wav"), false});
        TMidi midi(
            device, [](int) {}, [](const std::string&) {});
        ASSERT_EQ(midi.OpenResult, 0);
        ASSERT_NE(device.engine(), nullptr);
        live = device.engine()->options();
        midi.Shutdown();
    }
    sound::SynthEngineOptions calibration = live;
    calibration.dynamicSampleLoading = true; // as the calibration's offline engine
    struct Note {
        int channel; // 1-based
        std::uint32_t program;
        std::uint32_t key;
    };
    const auto render = [](const sound::SynthEngineOptions& options, const Note& note) {
        sound::SynthEngine engine(options);
        EXPECT_TRUE(engine.loadSoundfont(material::kTimGm6mb)) << engine.error();
        engine.send(sound::channelMessage(sound::kProgramChange, note.channel, note.program));
        engine.send(sound::channelMessage(sound::kNoteOn, note.channel, note.key, sound::kVelocity));
        std::vector<float> out = engine.renderMono(kRateHz / 2);
        engine.send(sound::channelMessage(sound::kNoteOff, note.channel, note.key));
        const std::vector<float> tail = engine.renderMono(kRateHz / 5);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    for (const Note& note : {Note{1, 0, 60}, Note{2, 115, 104}, Note{1, 123, 59}, Note{10, 0, 38}}) {
        SCOPED_TRACE(testing::Message() << "channel " << note.channel << ", program " << note.program << ", key "
                                        << note.key);
        EXPECT_EQ(render(live, note), render(calibration, note));
    }
}

} // namespace
