// YIN read over a window given whole, as aubio's pitch object reads it hop by hop.
#include "listen/Aubio.h"

#include <algorithm>
#include <cmath>

namespace listen::aubio {

Yin::Yin(int windowFrames, int hopFrames, double sampleRateHz, double silenceDbfs)
    : m_window(static_cast<std::size_t>(windowFrames)),
      m_hop(static_cast<std::size_t>(hopFrames)),
      // The pitch object takes its rate as a whole number.
      m_rate(static_cast<smpl_t>(static_cast<uint_t>(std::lround(sampleRateHz)))),
      m_silence(static_cast<smpl_t>(silenceDbfs)),
      m_yin(new_aubio_pitchyinfast(static_cast<uint_t>(windowFrames))),
      m_buffer(new_fvec(static_cast<uint_t>(windowFrames))),
      m_out(new_fvec(1))
{
    if (!m_yin || !m_buffer || !m_out || hopFrames > windowFrames) {
        m_yin.reset();
        return;
    }
    // The tolerance aubio's pitch object gives it.
    aubio_pitchyinfast_set_tolerance(m_yin.get(), static_cast<smpl_t>(0.15));
}

YinReading Yin::read(std::span<const float> heard, std::size_t end)
{
    if (!m_yin || end > heard.size() || end < m_hop)
        return {};
    smpl_t* window = fvec_get_data(m_buffer.get());
    const std::size_t have = std::min(end, m_window);
    std::fill(window, window + (m_window - have), 0.0F);
    std::copy(heard.begin() + static_cast<std::ptrdiff_t>(end - have), heard.begin() + static_cast<std::ptrdiff_t>(end),
              window + (m_window - have));
    aubio_pitchyinfast_do(m_yin.get(), m_buffer.get(), m_out.get());
    YinReading reading;
    reading.confidence = aubio_pitchyinfast_get_confidence(m_yin.get());
    const smpl_t period = fvec_get_data(m_out.get())[0];
    const smpl_t hz = period > 0 ? m_rate / period : 0.0F;
    // The pitch object's silence is the hop's own level.
    fvec_t hop{static_cast<uint_t>(m_hop), window + (m_window - m_hop)};
    reading.hz = aubio_silence_detection(&hop, m_silence) == 1 ? 0.0 : hz;
    return reading;
}

} // namespace listen::aubio
