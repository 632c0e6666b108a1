// The analysis thread's CPU while it listens, per material: silence, room noise, notes being judged. A fake input
// delivers the material in real time, 480 frames every 10 ms as the PulseAudio capture does; the thread's own CPU
// time (CLOCK_THREAD_CPUTIME_ID) is divided by the time listened.
#include "listen/Listener.h"
#include "tests/support/SungMaterial.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

/// Hands out its material as time passes, looping, a fragment at a time.
class PacedInput : public listen::AudioInput {
public:
    // The material must not be empty: read() takes each position modulo its size.
    explicit PacedInput(std::vector<float> material) : m_material(std::move(material)) { }
    bool start(const std::string&) override
    {
        // Clock and count are reset together, so a new start owes nothing at first and plays the
        // material from its beginning.
        m_started = Clock::now();
        m_given = 0;
        m_running = true;
        return true;
    }
    void stop() override { m_running = false; }
    // Never waits: it returns what has fallen due since start() and was not yet handed out, or 0.
    // What does not fit in `out` stays due for the next call.
    std::size_t read(std::span<float> out) override
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
        // The cast drops the part of a fragment not yet complete: at 0.0257 s, 2.57 becomes 2 and
        // 960 samples are due.
        const auto due = static_cast<std::size_t>(seconds * 100.0) * 480; // whole fragments
        // The inner min keeps the unsigned subtraction from wrapping below zero. With 960 due and
        // 480 given, 480 are left.
        const std::size_t count = std::min(out.size(), due - std::min(due, m_given));
        for (std::size_t i = 0; i < count; ++i)
            out[i] = m_material[(m_given + i) % m_material.size()];
        m_given += count;
        return count;
    }
    // Skips the backlog by reading it into a scratch buffer, so m_given stays in step with the
    // clock. One call drops at most 65536 samples, about 1.4 s.
    void discard() override { read(std::span<float>(m_scratch, sizeof(m_scratch) / sizeof(float))); }
    listen::InputState state() const override
    {
        return m_running ? listen::InputState::Running : listen::InputState::Stopped;
    }
    listen::CaptureFailure failure() const override { return {}; }
    // Has to agree with the 48000 samples a second that read() hands out.
    double sampleRateHz() const override { return material::kRateHz; }

private:
    std::vector<float> m_material;
    Clock::time_point m_started;
    // Counted since start() and not wrapped at the material's end; only the index in read() wraps.
    std::size_t m_given = 0;
    bool m_running = false;
    float m_scratch[65536]{};
};

struct Figures {
    double cpuPercent = 0;
    int decided = 0;
    int judged = 0;
};

// Runs a fresh listener on the material for `seconds` of real time, so nothing carries over from
// one case to the next.
Figures measure(std::vector<float> material, double seconds, bool referenceHeld, int idleMs, bool everyHop)
{
    std::mutex mutex;
    Figures f;
    // The callback is built before the listener exists, so it reaches it through this pointer, set
    // before listen() is called.
    listen::Listener* self = nullptr;
    auto listener = std::make_unique<listen::Listener>(
        std::make_unique<PacedInput>(std::move(material)),
        [&](listen::ListenerEvent e) {
            // Each decision counts as decided, and also as judged when it carries no rejection.
            if (const auto* d = std::get_if<listen::Decided>(&e)) {
                const std::lock_guard lock(mutex);
                ++f.decided;
                if (d->result.rejection == listen::Rejection::None)
                    ++f.judged;
                // As the window does: a verdict, or go on.
                if (self != nullptr)
                    self->goOn();
            }
        },
        listen::Listener::Settings{.idleMs = idleMs});
    self = listener.get();
    listen::ListenRequest request;
    request.serial = 1;
    if (referenceHeld)
        request.options.referenceHz = 220.0;
    request.options.readEveryHop = everyHop;
    const double before = listener->cpuSeconds();
    listener->listen(request);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Taken as a difference, which leaves out CPU used before listen(), and read while the
    // listener still exists.
    const double used = listener->cpuSeconds() - before;
    // The callback holds references to f and mutex, locals of this function, so the listener must
    // go before they do.
    listener.reset();
    f.cpuPercent = 100.0 * used / seconds;
    return f;
}

// Notes in sevenths of an octave up from 196 Hz: with 8, the last is at 392 Hz. Each lasts 400 +
// 1500 + 600 ms, so 8 fill 20 s, the default time listened, without looping.
std::vector<float> notes(int count, double vibratoCents)
{
    std::vector<float> all;
    for (int i = 0; i < count; ++i) {
        const material::Note n = material::makeNote({.hz = 196.0 * std::exp2(i / 7.0),
                                                     .harmonics = 8,
                                                     .vibratoCents = vibratoCents,
                                                     .snrDb = 30.0,
                                                     .leadMs = 400,
                                                     .steadyMs = 1500,
                                                     .tailMs = 600,
                                                     .seed = static_cast<std::uint32_t>(i + 1)});
        all.insert(all.end(), n.samples.begin(), n.samples.end());
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 20.0;
    // Without --idle-ms, the listener's own default is what gets measured.
    int idleMs = listen::Listener::Settings{}.idleMs;
    bool everyHop = false;
    // --every-hop: the tracker reads every loud hop, also while no note is held.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--every-hop") == 0)
            everyHop = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc)
            idleMs = std::atoi(argv[++i]);
    }
    const struct {
        const char* what;
        std::vector<float> material;
        bool referenceHeld;
        // The highest CPU share accepted, in percent.
        double goal;
    } cases[] = {
        {"silence (digital zero)", std::vector<float>(48000, 0.0F), false, 2.0},
        {"a quiet room (-60 dBFS noise)", material::makeNoise(-60.0, 5000), false, 2.0},
        {"room noise (-30 dBFS)", material::makeNoise(-30.0, 5000), false, 2.0},
        {"notes being judged (one every 2.5 s)", notes(8, 0.0), false, 3.0},
        {"notes with vibrato ±50 c", notes(8, 50.0), false, 3.0},
        {"notes, the reference held (notches)", notes(8, 0.0), true, 3.0},
    };
    std::printf(
        "| material | seconds | decided | judged | CPU of the analysis thread | goal |\n|---|---|---|---|---|---|\n");
    for (const auto& c : cases) {
        const Figures f = measure(c.material, seconds, c.referenceHeld, idleMs, everyHop);
        // The goal is compared with the unrounded figure: 2.004 against 2 prints as 2.00 and
        // "missed".
        std::printf("| %s | %.0f | %d | %d | %.2f %% | ≤ %.0f %%: %s |\n", c.what, seconds, f.decided, f.judged,
                    f.cpuPercent, c.goal, f.cpuPercent <= c.goal ? "met" : "missed");
        // Shows each row as soon as its case ends; a case takes `seconds` of real time.
        std::fflush(stdout);
    }
    // A missed goal shows only in the table, not in the exit code.
    return 0;
}
