// The steady-pitch detector on the synthesizer's own voices and instruments, rendered offline.
#include "listen/SteadyPitch.h"

#include "tests/support/SynthMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

double centsOff(double hz, double expectedHz) { return 1200.0 * std::log2(hz / expectedHz); }

TEST(InstrumentPitch, VoicesAndInstrumentsReadToTheCent)
{
    if (!std::filesystem::exists(material::kTimGm6mb))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    sound::SynthEngine engine;
    ASSERT_TRUE(engine.loadSoundfont(material::kTimGm6mb)) << engine.error();
    listen::SteadyPitchOptions options;
    options.sampleRateHz = engine.sampleRateHz();
    listen::SteadyPitchDetector detector(options);

    for (const material::Instrument& instrument : material::kInstruments) {
        for (const double where : {0.0, 0.5, 1.0}) {
            const double hz = instrument.lowHz * std::pow(instrument.highHz / instrument.lowHz, where);
            for (const double vibratoCents : {0.0, 30.0}) {
                SCOPED_TRACE(std::string(instrument.name) + " " + std::to_string(hz) + " Hz, vibrato "
                             + std::to_string(vibratoCents));
                const material::InstrumentNote note
                    = material::renderInstrumentNote(engine, instrument.program, hz, vibratoCents);
                ASSERT_GT(note.soundedHz, 0.0);
                detector.reset();
                detector.feed(note.samples);
                const std::vector<float> quiet(4800, 0.0F);
                while (!detector.feed(quiet)) {
                }
                const listen::SteadyPitchResult& r = detector.result();
                ASSERT_EQ(r.rejection, listen::Rejection::None);
                // A fault shows as tens of cents or an octave; the figures against the goals are
                // bench/run's. A sample that wavers by itself (TimGM6mb's choir beats by up to 40
                // cents) is read where the detector found it steady, not over its whole length.
                EXPECT_NEAR(centsOff(r.frequencyHz, note.soundedHz), 0.0, 3.0 + note.soundedSpreadCents)
                    << "tracker " << centsOff(r.trackerHz, note.soundedHz) << " c, spread " << r.spreadCents
                    << " c, sounded " << centsOff(note.soundedHz, hz) << " c from the request";
            }
        }
    }
}

} // namespace
