// YIN over a window given whole reads, at every hop and in any order, what aubio's pitch object reads hop by hop.
#include "listen/Aubio.h"
#include "tests/support/SungMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(Yin, ReadsAtAnyHopWhatThePitchObjectReadsHopByHop)
{
    constexpr int kWindow = 2048;
    constexpr int kHop = 256;
    constexpr double kSilenceDbfs = -50.0;
    // Silence, a quiet hiss under the silence level, a note in room noise, its fading tail.
    std::vector<float> heard(3000, 0.0F);
    const std::vector<float> hiss = material::makeNoise(-56.0, 100);
    heard.insert(heard.end(), hiss.begin(), hiss.end());
    const material::Note note = material::makeNote(
        {.hz = 233.0, .harmonics = 6, .vibratoCents = 40.0, .snrDb = 25.0, .leadMs = 200, .steadyMs = 400});
    heard.insert(heard.end(), note.samples.begin(), note.samples.end());

    listen::aubio::Owned<aubio_pitch_t> pitch(
        new_aubio_pitch("yinfast", kWindow, kHop, static_cast<uint_t>(material::kRateHz)));
    ASSERT_NE(pitch, nullptr);
    aubio_pitch_set_unit(pitch.get(), "Hz");
    aubio_pitch_set_silence(pitch.get(), static_cast<smpl_t>(kSilenceDbfs));
    listen::aubio::Owned<fvec_t> in(new_fvec(kHop));
    listen::aubio::Owned<fvec_t> out(new_fvec(1));
    std::vector<listen::aubio::YinReading> expected;
    for (std::size_t end = kHop; end <= heard.size(); end += kHop) {
        std::copy_n(heard.begin() + static_cast<std::ptrdiff_t>(end - kHop), kHop, fvec_get_data(in.get()));
        aubio_pitch_do(pitch.get(), in.get(), out.get());
        expected.push_back({fvec_get_data(out.get())[0], aubio_pitch_get_confidence(pitch.get())});
    }
    const auto silent = std::count_if(expected.begin(), expected.end(), [](const auto& r) { return r.hz == 0.0; });
    ASSERT_GT(silent, 10);
    ASSERT_LT(silent, static_cast<std::ptrdiff_t>(expected.size()) - 100);

    // Read last hop first, every third hop, then the rest: no reading depends on the ones before.
    listen::aubio::Yin yin(kWindow, kHop, material::kRateHz, kSilenceDbfs);
    ASSERT_TRUE(yin.ready());
    std::vector<std::size_t> order;
    for (std::size_t k = expected.size(); k-- > 0;)
        if (k % 3 == 0)
            order.push_back(k);
    for (std::size_t k = 0; k < expected.size(); ++k)
        if (k % 3 != 0)
            order.push_back(k);
    for (const std::size_t k : order) {
        SCOPED_TRACE(k);
        const listen::aubio::YinReading r = yin.read(heard, (k + 1) * kHop);
        EXPECT_EQ(r.hz, expected[k].hz);
        EXPECT_EQ(r.confidence, expected[k].confidence);
    }
}

} // namespace
