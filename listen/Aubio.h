// aubio's objects owned by unique_ptr, the confidence its YIN is trusted at, and YIN read over a window given whole.
#pragma once

#include <aubio/aubio.h>
// Outside aubio's stable interface, but exported by its library: YIN itself, without the pitch
// object's window that slides with every hop.
#include <aubio/pitch/pitchyinfast.h>

#include <cstddef>
#include <memory>
#include <span>

namespace listen::aubio {

/// YIN's confidence on a clean voice or instrument stays above 0.9; on white noise it wanders
/// below 0.5: a reading this confident or more is a pitch heard.
inline constexpr double kVoicedConfidence = 0.7;

/// Frees any of aubio's objects the program makes.
struct Deleter {
    void operator()(aubio_pitch_t* p) const { del_aubio_pitch(p); }
    void operator()(aubio_pitchyinfast_t* p) const { del_aubio_pitchyinfast(p); }
    void operator()(aubio_fft_t* f) const { del_aubio_fft(f); }
    void operator()(fvec_t* v) const { del_fvec(v); }
    void operator()(cvec_t* c) const { del_cvec(c); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

/// One reading of the tracker.
struct YinReading {
    double hz = 0.0; ///< 0: no pitch (or the hop was under the silence level)
    double confidence = 0.0;
};

/// aubio's "yinfast" as its pitch object runs it hop by hop (the last windowFrames samples, zeros
/// before the first; no pitch on a hop under the silence level), but over a window read from the
/// samples kept: a hop can be read later, or not at all, and every reading is still the one the
/// pitch object would have given at that hop.
class Yin {
public:
    Yin(int windowFrames, int hopFrames, double sampleRateHz, double silenceDbfs);
    /// The reading at the hop that ends `end` samples into `heard` (end >= hopFrames).
    YinReading read(std::span<const float> heard, std::size_t end);
    bool ready() const { return m_yin != nullptr; }

private:
    std::size_t m_window;
    std::size_t m_hop;
    smpl_t m_rate;
    smpl_t m_silence;
    Owned<aubio_pitchyinfast_t> m_yin;
    Owned<fvec_t> m_buffer;
    Owned<fvec_t> m_out;
};

} // namespace listen::aubio
