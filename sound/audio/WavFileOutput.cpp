// WAV writing with a header kept valid, and the real-time rendering thread that feeds it.
#include "sound/audio/WavFileOutput.h"

#include "sound/report/Words.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace sound {

namespace {

// Turns rendered float audio into a 16-bit stereo WAV file that grows in step with the steady
// clock. start() opens the file, then launches a thread that pulls due blocks from the source,
// converts them and appends them through the writer. The header is rewritten periodically from the
// count of frames written so far. The writer has no lock of its own: it belongs to the thread
// while that runs, so stop() joins before closing. The mutex covers only the stop flag and the
// stored failure.
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr int kHeaderBytes = 44;

// Stores the low 16 bits with the least significant byte first, whatever the machine's byte order:
// 0xBB80 (48000) becomes 80 BB.
void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(unsigned char* p, std::uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

std::array<unsigned char, kHeaderBytes> header(int sampleRateHz, std::uint64_t frames)
{
    // Capped so that 36 + dataBytes still fits the 32-bit size field. The 36 is the header without
    // its first 8 bytes: 48000 frames give 192000 data bytes and a RIFF size of 192036.
    const std::uint64_t dataBytes = std::min<std::uint64_t>(frames * kChannels * kBytesPerSample, 0xFFFFFFFFULL - 36);
    std::array<unsigned char, kHeaderBytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, static_cast<std::uint32_t>(36 + dataBytes));
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1);  // PCM
    put16(h.data() + 22, kChannels);
    put32(h.data() + 24, static_cast<std::uint32_t>(sampleRateHz));
    put32(h.data() + 28, static_cast<std::uint32_t>(sampleRateHz * kChannels * kBytesPerSample));
    put16(h.data() + 32, kChannels * kBytesPerSample);
    put16(h.data() + 34, 8 * kBytesPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, static_cast<std::uint32_t>(dataBytes));
    return h;
}

std::int16_t toPcm(float x)
{
    // Clamping first keeps the product within 16 bits; the range is symmetric, so -1.0 gives
    // -32767.
    const float clipped = std::clamp(x, -1.0F, 1.0F);
    return static_cast<std::int16_t>(std::lround(clipped * 32767.0F));
}

} // namespace

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, int sampleRateHz)
{
    close();
    m_file = std::fopen(path.c_str(), "wb+");
    m_frames = 0;
    m_failed = m_file == nullptr;
    if (m_failed)
        return false;
    const auto h = header(sampleRateHz, 0);
    m_failed = std::fwrite(h.data(), 1, h.size(), m_file) != h.size();
    m_sampleRateHz = sampleRateHz;
    // Rewriting the header at once also flushes it, so the file is a valid empty WAV before any
    // block arrives.
    return !m_failed && updateHeader();
}

bool WavWriter::write(const float* left, const float* right, int frames)
{
    if (m_file == nullptr || m_failed || frames <= 0)
        return !m_failed && m_file != nullptr;
    // Grown once to the block size: the rendering thread allocates nothing afterwards.
    const std::size_t size = static_cast<std::size_t>(frames) * kChannels * kBytesPerSample;
    if (m_bytes.size() < size)
        m_bytes.resize(size);
    for (int i = 0; i < frames; ++i) {
        // A frame takes 4 bytes, left then right: frame 3 fills bytes 12 to 15. The unsigned cast
        // keeps the bit pattern, so -1 is stored as FF FF.
        put16(m_bytes.data() + 4 * i, static_cast<std::uint16_t>(toPcm(left[i])));
        put16(m_bytes.data() + 4 * i + 2, static_cast<std::uint16_t>(toPcm(right[i])));
    }
    m_failed = std::fwrite(m_bytes.data(), 1, size, m_file) != size;
    // Frames count only after a complete write, so the header never announces a block that failed.
    if (!m_failed)
        m_frames += static_cast<std::uint64_t>(frames);
    return !m_failed;
}

bool WavWriter::updateHeader()
{
    if (m_file == nullptr || m_failed)
        return false;
    const auto h = header(m_sampleRateHz, m_frames);
    // The position must return to the end, or the next block would overwrite the start of the
    // audio.
    m_failed = std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), m_file) != h.size() ||
               std::fseek(m_file, 0, SEEK_END) != 0 || std::fflush(m_file) != 0;
    return !m_failed;
}

bool WavWriter::close()
{
    if (m_file == nullptr)
        return true;
    // After an earlier failed write this is false, so close() reports it, yet the file is still
    // closed.
    const bool ok = updateHeader();
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok && closed;
}

struct WavFileOutput::Impl {
    WavWriter writer;
    RenderSource source;
    std::string path;
    int sampleRateHz = 48000;
    int blockFrames = 64;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Failure error;
    Diagnostics diagnostics;

    void run()
    {
        using Clock = std::chrono::steady_clock;
        auto start = Clock::now();
        auto lastHeader = start;
        std::uint64_t frames = 0;
        std::vector<float> left(static_cast<std::size_t>(blockFrames));
        std::vector<float> right(left.size());
        // Computed from the total frame count, so rounding does not build up from block to block.
        // It reads start by reference and thus follows any shift of it.
        const auto timeOf = [&](std::uint64_t frame) {
            return start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(static_cast<double>(frame) / sampleRateHz));
        };
        std::unique_lock lock(mutex);
        while (!stopping) {
            lock.unlock();
            // Catch up with the clock, so that the file keeps matching the time elapsed; after a
            // long stall (a suspended machine) start afresh instead of rendering all of it at once.
            const auto now = Clock::now();
            // Moves start so that the next unrendered frame falls due now: with 1 s rendered and 5
            // s elapsed, start moves by 4 s.
            if (now - timeOf(frames) > std::chrono::seconds(1))
                start += now - timeOf(frames);
            bool ok = true;
            // A block is rendered once its whole duration has passed; at 48000 Hz, 64 frames fall
            // due about every 1.33 ms. Because now stays fixed during the pass, slow rendering
            // cannot prolong the loop.
            while (ok && timeOf(frames + static_cast<std::uint64_t>(blockFrames)) <= now) {
                std::fill(left.begin(), left.end(), 0.0F);
                std::fill(right.begin(), right.end(), 0.0F);
                source(left.data(), right.data(), blockFrames);
                ok = writer.write(left.data(), right.data(), blockFrames);
                frames += static_cast<std::uint64_t>(blockFrames);
            }
            if (ok && now - lastHeader >= std::chrono::milliseconds(200)) {
                ok = writer.updateHeader();
                lastHeader = now;
            }
            // Read before locking and reporting, which could change errno.
            const int writeError = ok ? 0 : errno;
            lock.lock();
            if (!ok) {
                const Failure failure{FailureKind::AudioFileWriteFailed, path, {}, 0, writeError};
                error = failure;
                report(diagnostics, {Audience::User, kSynthSource, {}, failure});
                break;
            }
            wake.wait_until(lock, timeOf(frames + static_cast<std::uint64_t>(blockFrames)), [this] { return stopping; });
        }
    }
};

WavFileOutput::WavFileOutput(std::string path) : m_impl(std::make_unique<Impl>()) { m_impl->path = std::move(path); }

WavFileOutput::~WavFileOutput()
{
    stop();
}

bool WavFileOutput::start(const AudioFormat& format, RenderSource source, Diagnostics diagnostics)
{
    stop();
    Impl& d = *m_impl;
    const std::string& path = d.path;
    const int sampleRateHz = format.sampleRateHz;
    d.sampleRateHz = sampleRateHz;
    // At least one frame, because with zero the catch-up loop in run() would never advance.
    d.blockFrames = std::max(1, format.blockFrames);
    d.source = std::move(source);
    d.diagnostics = std::move(diagnostics);
    {
        const std::lock_guard lock(d.mutex);
        d.stopping = false;
        d.error = {};
    }
    if (!d.writer.open(path, sampleRateHz)) {
        const int error = errno;
        const std::lock_guard lock(d.mutex);
        d.error = {FailureKind::AudioFileCreateFailed, path, {}, 0, error};
        // The file may have opened and only its header failed, so it can still need closing.
        d.writer.close();
        return false;
    }
    d.thread = std::thread([&d] { d.run(); });
    return true;
}

void WavFileOutput::stop()
{
    Impl& d = *m_impl;
    if (d.thread.joinable()) {
        {
            const std::lock_guard lock(d.mutex);
            // Set under the mutex so that the change cannot slip between the thread's check of the
            // flag and its wait, which would lose the wake-up.
            d.stopping = true;
        }
        d.wake.notify_all();
        d.thread.join();
    }
    d.writer.close();
}

Failure WavFileOutput::failure() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

} // namespace sound
