// The singer's voice brought onto its target by Rubber Band: the pitch moved by the ratio asked, the vibrato kept,
// the length kept; the replay's level and rate.
#include "listen/VoiceShift.h"
#include "listen/SteadyPitch.h"

#include "tests/support/SungMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Reads the pitch of a whole buffer in one feed. A second of zeros at the given rate is added to a
// copy, so the detector hears past the note's end before its result is asked for.
listen::SteadyPitchResult read(const std::vector<float>& samples, double rateHz = material::kRateHz)
{
    listen::SteadyPitchOptions options;
    options.sampleRateHz = rateHz;
    listen::SteadyPitchDetector detector(options);
    std::vector<float> padded = samples;
    padded.resize(padded.size() + static_cast<std::size_t>(rateHz));
    detector.feed(padded);
    return detector.result();
}

TEST(VoiceShift, MovesThePitchByTheRatioAndKeepsTheVibratoAndTheLength)
{
    const material::Note note
        = material::makeNote({.hz = 311.0, .harmonics = 8, .vibratoCents = 30.0, .snrDb = 40.0, .steadyMs = 1500});
    // The unshifted note is read by the same detector and serves as the reference, so an offset
    // common to both readings cancels out of the comparison.
    const listen::SteadyPitchResult sung = read(note.samples);
    ASSERT_EQ(sung.rejection, listen::Rejection::None);
    const struct {
        const char* what;
        double cents;
    } cases[] = {{"as sung", 0.0}, {"15 cents down", -15.0}, {"40 cents up", 40.0}, {"a semitone down", -100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cents become a frequency ratio: -100 gives 2^(-100/1200), about 0.944, which takes 311
        // Hz to about 293.5 Hz.
        const std::vector<float> shifted
            = listen::shiftPitch(note.samples, material::kRateHz, std::exp2(c.cents / 1200.0));
        // The tolerance is 480 samples, 10 ms at 48 kHz, whatever the note's length.
        EXPECT_NEAR(static_cast<double>(shifted.size()), static_cast<double>(note.samples.size()), 0.01 * 48000)
            << "the length kept";
        const listen::SteadyPitchResult heard = read(shifted);
        ASSERT_EQ(heard.rejection, listen::Rejection::None);
        EXPECT_NEAR(1200.0 * std::log2(heard.frequencyHz / sung.frequencyHz), c.cents, 1.0);
        EXPECT_NEAR(heard.spreadCents, sung.spreadCents, 12.0) << "the vibrato's width kept";
        EXPECT_GT(heard.vibratoCycles, 0) << "still a vibrato";
    }
}

TEST(VoiceShift, AReplayIsBroughtToItsPeakFadedInAndOutAndPlayedAtTheOutputsRate)
{
    const material::Note note = material::makeNote({.hz = 220.0, .harmonics = 4, .peak = 0.05});
    // The note peaks at 0.05 and 0.3 is asked for, so the replay has to be raised about six times.
    const std::vector<float> replay = listen::replayOf(note.samples, material::kRateHz, material::kRateHz, 1.0, 0.3);
    ASSERT_EQ(replay.size(), note.samples.size());
    float loudest = 0;
    for (const float x : replay)
        loudest = std::max(loudest, std::fabs(x));
    EXPECT_NEAR(loudest, 0.3, 1e-3);
    // Compared exactly: the fades must reach zero on the very first and last samples.
    EXPECT_EQ(replay.front(), 0.0F);
    EXPECT_EQ(replay.back(), 0.0F);

    const std::vector<float> at441 = listen::replayOf(note.samples, material::kRateHz, 44100.0, 1.0);
    EXPECT_NEAR(static_cast<double>(at441.size()), note.samples.size() * 44100.0 / 48000.0, 1.0);
    // The detector must be given the new rate: taken as 48 kHz, these samples would read about 147
    // cents sharp.
    const listen::SteadyPitchResult heard = read(at441, 44100.0);
    ASSERT_EQ(heard.rejection, listen::Rejection::None);
    EXPECT_NEAR(1200.0 * std::log2(heard.frequencyHz / 220.0), 0.0, 0.5) << "the pitch kept across rates";
    EXPECT_TRUE(listen::replayOf({}, 48000.0, 48000.0, 1.2).empty());
}

} // namespace
