// Audio into a WAV file instead of a sound card: 16-bit stereo PCM, rendered in real time.
#pragma once

#include "sound/audio/AudioOutput.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sound {

/// A 16-bit stereo PCM WAV file whose header can be brought up to date at any time, so a file
/// cut short (a killed process) still reads as a valid WAV of what was written until then.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, int sampleRateHz);
    /// Appends frames, clipped to full scale. False once a write has failed.
    bool write(const float* left, const float* right, int frames);
    /// Writes the current sizes into the header and flushes the file to the system.
    bool updateHeader();
    /// Updates the header and closes; safe to call twice.
    bool close();
    std::uint64_t framesWritten() const { return m_frames; }

private:
    std::FILE* m_file = nullptr;
    std::uint64_t m_frames = 0;
    int m_sampleRateHz = 48000;
    bool m_failed = false;
    std::vector<unsigned char> m_bytes;
};

/// Renders a source into a WAV file on a thread of its own, in small blocks paced by the
/// monotonic clock: the file grows as a sound card would play, and a message reaches the file
/// within one block. The header is brought up to date every 200 ms and at stop().
class WavFileOutput : public AudioOutput {
public:
    explicit WavFileOutput(std::string path);
    ~WavFileOutput() override;
    WavFileOutput(const WavFileOutput&) = delete;
    WavFileOutput& operator=(const WavFileOutput&) = delete;

    std::string name() const override { return "fichier WAV"; }
    /// Creates the file and starts the thread. False (and failure() says why) when the file
    /// cannot be created. A write that fails on the way is reported once to the user and ends
    /// the file.
    bool start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics) override;
    /// Ends the thread and closes the file; safe to call twice.
    void stop() override;
    Failure failure() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sound
