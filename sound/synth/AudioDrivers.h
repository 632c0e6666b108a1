// The audio drivers the embedded synthesizer can be built with, and FluidSynth's own drivers as
// outputs of the program.
#pragma once

#include "sound/audio/AudioOutput.h"
#include "sound/report/AudioNotices.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace sound {

class SynthEngine;

/// The names FluidSynth accepts for its audio driver on this machine (pulseaudio, alsa, jack,
/// file, ...), in FluidSynth's order.
std::vector<std::string> audioDrivers();

/// One of FluidSynth's drivers (alsa, jack, oss...) on the engine's own settings, whose sample
/// rate it plays at. FluidSynth's drivers tell nothing of a failure after their start, nor of
/// underruns; the priority their thread got goes to the log after its first block, from the
/// output's notices thread (the driver's thread only reads it).
class FluidSynthDriverOutput : public AudioOutput {
public:
    /// 128 frames x 3 periods at 48 kHz is 8 ms of output buffering (JACK uses its server's own
    /// period): these drivers write to the device itself, with no server's queue behind them.
    static constexpr int kPeriodFrames = 128;
    static constexpr int kPeriods = 3;

    FluidSynthDriverOutput(SynthEngine& engine, std::string driver);
    ~FluidSynthDriverOutput() override;

    std::string name() const override { return m_driver; }
    bool start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics) override;
    void stop() override;
    Failure failure() const override { return m_error; }

private:
    SynthEngine& m_engine;
    std::string m_driver;
    Failure m_error;
    Diagnostics m_diagnostics;
    AudioNotices m_notices;
    std::atomic<bool> m_priorityRead{false};
    bool m_priorityTold = false;
    ThreadPriority m_priority; // written once before m_priorityRead, by the driver's thread
};

} // namespace sound
