// The program's FluidSynth set-up rendered offline: bends sound as requested, to the half cent.
#include "SynthTestSupport.h"

#include "tests/support/Sf2Builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using synthtest::kRateHz;

// FluidSynth truncates pitch to whole cents; with the half-cent fine tune that is +/-0.5 cent,
// and the bend's 41 units a cent (not 40.96) adds up to 0.05 cent at a quarter tone.
constexpr double kEngineBoundCents = 0.55;

class SynthEngineTest : public synthtest::SineFontTest {
protected:
    static std::unique_ptr<sound::SynthEngine> engineWith(const std::string& font, bool corrections)
    {
        sound::SynthEngineOptions options;
        options.pitchCorrections = corrections;
        auto engine = std::make_unique<sound::SynthEngine>(options);
        EXPECT_TRUE(engine->ok()) << engine->error();
        EXPECT_TRUE(engine->loadSoundfont(font)) << engine->error();
        return engine;
    }

    // The exercise's worked frequencies, both sides of quarter tones, and a sweep of the range.
    static std::vector<double> requests()
    {
        std::vector<double> hz = {100.0, 400.0, 415.3, 440.0, 500.0, 503.96, 599.32, 600.0, 700.0, 712.72, 1200.0};
        for (int note : {45, 57, 69, 81, 88}) {
            const double centre = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (double cents : {-49.99, -37.5, -12.5, 12.5, 37.5, 49.99})
                hz.push_back(centre * std::pow(2.0, cents / 1200.0));
        }
        for (double f = 107.0; f <= 1400.0; f += 61.0)
            hz.push_back(f);
        return hz;
    }

    // Largest |error| over requests() on channels 1 and 2, failing the test on any error above bound.
    static double worstErrorCents(sound::SynthEngine& engine, double bound)
    {
        synthtest::EngineDevice device(engine);
        TMidi midi(device, [](int) {}, [](const std::string&) {});
        double worst = 0.0;
        for (double hz : requests()) {
            for (int channel : {1, 2}) {
                const double error = synthtest::soundedErrorCents(engine, midi, channel, hz);
                worst = std::max(worst, std::fabs(error));
                if (bound > 0.0) {
                    EXPECT_LE(std::fabs(error), bound) << hz << " Hz on channel " << channel;
                }
            }
        }
        return worst;
    }
};

TEST_F(SynthEngineTest, BendsSoundWithinHalfACentOfTheRequest)
{
    auto engine = engineWith(s_sine, true);
    worstErrorCents(*engine, kEngineBoundCents);
}

TEST_F(SynthEngineTest, WithoutTheCorrectionsTheSameBendsMissTheBound)
{
    auto engine = engineWith(s_sine, false);
    EXPECT_GT(worstErrorCents(*engine, 0.0), kEngineBoundCents);
}

TEST_F(SynthEngineTest, CorrectionsSurviveResets)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"system reset", {0xFF}},
        {"reset all controllers on channels 1 and 2", {0x0079B0, 0x0079B1}},
        {"program change", {0x0000C0, 0x0000C1}},
        {"all notes off", {0x007BB0, 0x007BB1}},
    };
    // Where the uncorrected engine is furthest out, and near full bend, where the pitch-wheel
    // modulator's shortfall is largest.
    const double hz[] = {400.0, 600.0, 1073.0, 1200.0, 440.0 * std::pow(2.0, 49.9 / 1200.0),
                         440.0 * std::pow(2.0, -49.9 / 1200.0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = engineWith(s_sine, true);
        synthtest::EngineDevice device(*engine);
        TMidi midi(device, [](int) {}, [](const std::string&) {});
        for (std::uint32_t word : c.words)
            engine->send(word);
        for (double f : hz) {
            for (int channel : {1, 2})
                EXPECT_LE(std::fabs(synthtest::soundedErrorCents(*engine, midi, channel, f)), kEngineBoundCents)
                    << f << " Hz on channel " << channel;
        }
    }
}

// A vibrato of one cent peak to peak averages the whole-cent truncation away; what is left is
// mostly the bend's 41 units a cent (0.05 cent at a quarter tone).
constexpr double kDitheredBoundCents = 0.1;

TEST_F(SynthEngineTest, TheDitherVibratoBringsBendsWithinATenthOfACentThroughResets)
{
    struct Case {
        const char* what;
        double ditherCents;
        std::vector<std::uint32_t> words;
        bool withinBound;
    };
    const Case cases[] = {
        {"as shipped", sound::SynthEngineOptions{}.ditherCents, {}, true},
        {"after a system reset", sound::SynthEngineOptions{}.ditherCents, {0xFF}, true},
        {"after reset all controllers", sound::SynthEngineOptions{}.ditherCents, {0x0079B0, 0x0079B1}, true},
        {"after a program change", sound::SynthEngineOptions{}.ditherCents, {0x0000C0, 0x0000C1}, true},
        {"without the vibrato", 0.0, {}, false},
    };
    ASSERT_GT(sound::SynthEngineOptions{}.ditherCents, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sound::SynthEngineOptions options;
        options.ditherCents = c.ditherCents;
        sound::SynthEngine engine(options);
        ASSERT_TRUE(engine.loadSoundfont(s_sine));
        for (std::uint32_t word : c.words)
            engine.send(word);
        const double worst = worstErrorCents(engine, c.withinBound ? kDitheredBoundCents : 0.0);
        if (!c.withinBound) {
            EXPECT_GT(worst, 0.3);
        }
    }
}

// A held chord's other notes sound on channels 3 and 4 beside the reference: they get the very
// corrections of channels 1 and 2, through the resets that clear a channel's settings, and
// the calibration's per-key offsets.
TEST_F(SynthEngineTest, TheChordChannelsSoundAsExactlyAsTheExerciseChannels)
{
    const int chordChannels[] = {sound::kFirstChordChannel, sound::kFirstChordChannel + 1};
    ASSERT_EQ(std::size(chordChannels), static_cast<std::size_t>(sound::kChordChannelCount));
    struct Case {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"as started", {}},
        {"after a system reset", {0xFF}},
        {"after reset all controllers on channels 3 and 4", {0x0079B2, 0x0079B3}},
        {"after a program change on channels 3 and 4", {0x0000C2, 0x0000C3}},
    };
    // Between the keys both ways, near full bend, and the chord notes of a meantone and a
    // Werckmeister chord at A = 415 (C, E, G; G, B, D, F).
    const double hz[] = {
        400.0,
        503.96,
        599.32,
        1073.0,
        440.0 * std::pow(2.0, 49.9 / 1200.0),
        440.0 * std::pow(2.0, -49.9 / 1200.0),
        246.68,
        308.38,
        369.32,
        276.18,
        345.27,
        412.98,
        493.89,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = engineWith(s_sine, true);
        synthtest::EngineDevice device(*engine);
        TMidi midi(
            device, [](int) {}, [](const std::string&) {});
        for (std::uint32_t word : c.words)
            engine->send(word);
        for (double f : hz) {
            for (int channel : chordChannels)
                EXPECT_LE(std::fabs(synthtest::soundedErrorCents(*engine, midi, channel, f)), kDitheredBoundCents)
                    << f << " Hz on channel " << channel;
        }
    }

    // Per-key offsets, kept through a system reset, each channel its own.
    auto engine = engineWith(s_sine, true);
    synthtest::EngineDevice device(*engine);
    TMidi midi(
        device, [](int) {}, [](const std::string&) {});
    sound::KeyOffsets offsets{};
    offsets[64] = 9.5;
    ASSERT_TRUE(engine->setKeyOffsets(sound::channelIndex(chordChannels[0]), offsets));
    engine->send(0xFF);
    EXPECT_NEAR(synthtest::soundedErrorCents(*engine, midi, chordChannels[0], 329.63), 9.5, kDitheredBoundCents);
    EXPECT_NEAR(synthtest::soundedErrorCents(*engine, midi, chordChannels[1], 329.63), 0.0, kDitheredBoundCents);
}

TEST_F(SynthEngineTest, KeyOffsetsRetuneTheirChannelOnly)
{
    auto engine = engineWith(s_sine, true);
    synthtest::EngineDevice device(*engine);
    TMidi midi(device, [](int) {}, [](const std::string&) {});
    sound::KeyOffsets offsets{};
    offsets[69] = 12.3;
    offsets[74] = -7.0;
    ASSERT_TRUE(engine->setKeyOffsets(1, offsets));
    EXPECT_FALSE(engine->setKeyOffsets(5, offsets));
    EXPECT_EQ(engine->keyOffsets(1)[69], 12.3);

    struct Case {
        const char* what;
        int channel;
        double hz;
        double expectedCents;
    };
    const Case cases[] = {
        {"offset key on channel 2", 2, 440.0, 12.3},
        {"bent note of an offset key", 2, 600.0, -7.0},
        {"key without offset", 2, 500.0, 0.0},
        {"channel 1 keeps its own tuning", 1, 440.0, 0.0},
    };
    const auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_NEAR(synthtest::soundedErrorCents(*engine, midi, c.channel, c.hz), c.expectedCents, kEngineBoundCents);
        }
    };
    check();
    {
        SCOPED_TRACE("after a system reset");
        engine->send(0xFF);
        check();
    }
    ASSERT_TRUE(engine->clearKeyOffsets(1));
    EXPECT_NEAR(synthtest::soundedErrorCents(*engine, midi, 2, 440.0), 0.0, kEngineBoundCents);
}

// A program change leaves the notes of the previous program as they were; a calibration that
// becomes ready retunes the notes of its own program at once.
TEST_F(SynthEngineTest, NewOffsetsRetuneSoundingNotesOnlyWhenAsked)
{
    auto engine = engineWith(s_sine, true);
    sound::KeyOffsets offsets{};
    offsets[69] = 10.0;
    const auto heard = [&] {
        const std::vector<float> tone = engine->renderMono(kRateHz / 2);
        return sound::centsBetween(sound::measurePitch(tone, kRateHz, 440.0).frequencyHz, 440.0);
    };
    engine->send(0x5F4591);
    engine->renderMono(kRateHz / 10);
    ASSERT_TRUE(engine->setKeyOffsets(1, offsets, false));
    EXPECT_NEAR(heard(), 0.0, kDitheredBoundCents);
    offsets[69] = -6.0;
    ASSERT_TRUE(engine->setKeyOffsets(1, offsets, true));
    EXPECT_NEAR(heard(), -6.0, kDitheredBoundCents);
    engine->send(0x004591);
    engine->send(0x0078B1);
    engine->send(0x5F4591);
    engine->renderMono(kRateHz / 10);
    EXPECT_NEAR(heard(), -6.0, kDitheredBoundCents);
}

TEST_F(SynthEngineTest, MistunedZonesOfTheTestFontSoundMistuned)
{
    sf2::SineFont font;
    font.presets[0].zones = {{0, 59, 3.7}, {60, 71, -5.2}, {72, 127, 11.0}};
    const std::string path = (s_dir->path() / "mistuned.sf2").string();
    ASSERT_TRUE(sf2::writeSineSoundFont(path, font));
    auto engine = engineWith(path, true);
    synthtest::EngineDevice device(*engine);
    TMidi midi(device, [](int) {}, [](const std::string&) {});
    struct Case {
        int key;
        double cents;
    };
    for (const Case c : {Case{55, 3.7}, Case{60, -5.2}, Case{71, -5.2}, Case{80, 11.0}}) {
        SCOPED_TRACE(c.key);
        const double hz = 440.0 * std::pow(2.0, (c.key - 69) / 12.0);
        // An unbent key has no fraction of a cent to truncate: the zone's mistuning alone shows.
        EXPECT_NEAR(synthtest::soundedErrorCents(*engine, midi, 2, hz), sf2::actualMistuneCents(c.cents), 0.01);
    }
}

TEST_F(SynthEngineTest, AMissingOrBrokenSoundfontIsAnErrorNotACrash)
{
    const std::string garbage = (s_dir->path() / "garbage.sf2").string();
    std::ofstream(garbage) << "RIFF this is not a soundfont";
    for (const std::string& path : {(s_dir->path() / "missing.sf2").string(), garbage}) {
        SCOPED_TRACE(path);
        sound::SynthEngine engine;
        ASSERT_TRUE(engine.ok());
        EXPECT_FALSE(engine.loadSoundfont(path));
        EXPECT_NE(engine.error().find(path), std::string::npos) << engine.error();
        EXPECT_FALSE(engine.hasSoundfont());
        EXPECT_NE(engine.send(0x5F4590), sound::SendResult::Delivered);
        const std::vector<float> out = engine.renderMono(4800);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0F; }));
    }
}

} // namespace
