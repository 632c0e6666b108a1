// The analysis thread on a scripted input: what it posts for a note, for an input that fails, is lost, suspended or
// comes back, and the take it cuts.
#include "listen/Listener.h"

#include "tests/support/SungMaterial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using listen::CaptureFailure;
using listen::InputState;

/// An input scripted by the test and read on the listener's thread.
class ScriptedInput : public listen::AudioInput {
public:
    struct Script {
        std::mutex mutex;
        std::deque<float> queued;
        InputState onStart = InputState::Running;
        InputState state = InputState::Stopped;
        int starts = 0;
    };
    explicit ScriptedInput(std::shared_ptr<Script> script) : m_script(std::move(script)) { }
    bool start(const std::string&) override
    {
        const std::lock_guard lock(m_script->mutex);
        ++m_script->starts;
        m_script->state = m_script->onStart;
        return m_script->state == InputState::Running;
    }
    void stop() override
    {
        const std::lock_guard lock(m_script->mutex);
        if (!listen::isFailure(m_script->state))
            m_script->state = InputState::Stopped;
    }
    std::size_t read(std::span<float> out) override
    {
        const std::lock_guard lock(m_script->mutex);
        const std::size_t count = std::min({out.size(), m_script->queued.size(), std::size_t{480}});
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = m_script->queued.front();
            m_script->queued.pop_front();
        }
        return count;
    }
    void discard() override { }
    InputState state() const override
    {
        const std::lock_guard lock(m_script->mutex);
        return m_script->state;
    }
    CaptureFailure failure() const override
    {
        CaptureFailure f;
        f.state = state();
        return f;
    }
    double sampleRateHz() const override { return material::kRateHz; }

private:
    std::shared_ptr<Script> m_script;
};

/// What the listener posted, kept in order.
class Journal {
public:
    void post(listen::ListenerEvent event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    template <typename T>
    std::vector<T> all() const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<T> found;
        for (const auto& e : m_events) {
            if (const T* t = std::get_if<T>(&e))
                found.push_back(*t);
        }
        return found;
    }
    /// The kinds in order, neighbours of the same kind merged: "Heard Decided".
    std::string kinds() const
    {
        const std::lock_guard lock(m_mutex);
        static const char* const names[] = {"Heard", "Decided", "InputLost", "InputBack"};
        std::string out;
        std::size_t last = 99;
        for (const auto& e : m_events) {
            if (e.index() == last)
                continue;
            last = e.index();
            if (!out.empty())
                out += ' ';
            out += names[e.index()];
        }
        return out;
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<listen::ListenerEvent> m_events;
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20'000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ListenerTest : public ::testing::Test {
protected:
    void make(const listen::Listener::Settings& settings = {.idleMs = 5, .retryMs = 50, .silentInputMs = 600'000})
    {
        listener = std::make_unique<listen::Listener>(
            std::make_unique<ScriptedInput>(script), [this](listen::ListenerEvent e) { journal.post(std::move(e)); },
            settings);
    }
    void queue(const std::vector<float>& samples)
    {
        const std::lock_guard lock(script->mutex);
        script->queued.insert(script->queued.end(), samples.begin(), samples.end());
    }
    void set(InputState now, InputState onStart)
    {
        const std::lock_guard lock(script->mutex);
        script->state = now;
        script->onStart = onStart;
    }
    listen::ListenRequest request(std::uint64_t serial = 1) const
    {
        listen::ListenRequest r;
        r.serial = serial;
        return r;
    }
    std::size_t decided() const { return journal.all<listen::Decided>().size(); }

    std::shared_ptr<ScriptedInput::Script> script = std::make_shared<ScriptedInput::Script>();
    Journal journal;
    std::unique_ptr<listen::Listener> listener;
};

TEST_F(ListenerTest, ANoteIsPostedAsHeardThenDecidedWithItsTake)
{
    make();
    const double hz = 330.0 * std::exp2(12.0 / 1200.0);
    const material::Note note = material::makeNote({.hz = hz, .harmonics = 6});
    queue(note.samples);
    queue(std::vector<float>(48000, 0.0F));
    listener->listen(request(7));
    ASSERT_TRUE(waitUntil([&] { return decided() == 1; }));
    EXPECT_EQ(journal.kinds(), "Heard Decided");
    const listen::Decided d = journal.all<listen::Decided>().front();
    EXPECT_EQ(d.serial, 7u);
    EXPECT_EQ(d.result.rejection, listen::Rejection::None);
    EXPECT_NEAR(1200.0 * std::log2(d.result.frequencyHz / hz), 0.0, 0.1);
    EXPECT_GT(d.loudestDbfs, -30.0);

    // The take: the part read inside it, the tracker's readings on the note there.
    const listen::Take& take = d.take;
    EXPECT_LT(take.readBegin, take.readEnd);
    EXPECT_LE(take.readEnd, take.samples.size());
    EXPECT_LE(take.seconds(), listen::kTakeLongestSeconds);
    ASSERT_FALSE(take.trace.empty());
    int onNote = 0;
    for (const listen::TracePoint& p : take.trace) {
        if (p.sample >= take.readBegin && p.sample < take.readEnd) {
            EXPECT_NEAR(1200.0 * std::log2(p.hz / hz), 0.0, 15.0) << p.sample;
            ++onNote;
        }
    }
    EXPECT_GT(onNote, 100) << "a reading every hop of the part read";

    // Every reading was posted live before the decision, in order.
    std::size_t readings = 0;
    for (const listen::Heard& h : journal.all<listen::Heard>())
        readings += h.trace.size();
    EXPECT_GT(readings, take.trace.size() / 2);

    // Decided, it waits for the window's word: nothing more is analysed or posted.
    queue(material::makeNoise(-20.0, 500));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(journal.kinds(), "Heard Decided");
}

TEST_F(ListenerTest, ARejectionWaitsForGoOnAndListeningGoesOnWithNothingLost)
{
    make();
    queue(std::vector<float>(static_cast<std::size_t>(8.5 * material::kRateHz), 0.0F));
    const material::Note note = material::makeNote({.hz = 262.0, .harmonics = 4});
    queue(note.samples);
    queue(std::vector<float>(48000, 0.0F));
    listener->listen(request());
    ASSERT_TRUE(waitUntil([&] { return decided() == 1; }));
    EXPECT_EQ(journal.all<listen::Decided>()[0].result.rejection, listen::Rejection::Silence);
    EXPECT_TRUE(journal.all<listen::Decided>()[0].take.samples.empty()) << "a take only for a note read";
    listener->goOn();
    ASSERT_TRUE(waitUntil([&] { return decided() == 2; }));
    const listen::Decided second = journal.all<listen::Decided>()[1];
    EXPECT_EQ(second.result.rejection, listen::Rejection::None);
    EXPECT_NEAR(1200.0 * std::log2(second.result.frequencyHz / 262.0), 0.0, 0.1);
}

// The input's troubles, each told once, the listener trying again meanwhile and saying when it is back.
TEST_F(ListenerTest, AnInputThatFailsIsToldOnceAndBackWhenItDeliversAgain)
{
    const struct {
        const char* what;
        InputState onStart; ///< the first start's outcome
        InputState midway; ///< what the input turns into once running (Running: nothing)
        InputState retries; ///< what starting again gives meanwhile
        InputState told;
    } cases[] = {
        {"no microphone at first", InputState::NoDevice, InputState::Running, InputState::NoDevice,
         InputState::NoDevice},
        {"only a monitor", InputState::MonitorOnly, InputState::Running, InputState::MonitorOnly,
         InputState::MonitorOnly},
        {"the server goes away", InputState::Running, InputState::ServerGone, InputState::NoServer,
         InputState::ServerGone},
        {"the microphone is unplugged", InputState::Running, InputState::NoDevice, InputState::NoDevice,
         InputState::NoDevice},
        {"the source is suspended", InputState::Running, InputState::Suspended, InputState::Running,
         InputState::Suspended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listener.reset();
        script = std::make_shared<ScriptedInput::Script>();
        journal.clear();
        make();
        set(InputState::Stopped, c.onStart);
        queue(std::vector<float>(4800, 0.0F));
        listener->listen(request());
        if (c.midway != InputState::Running) {
            ASSERT_TRUE(waitUntil([&] {
                const std::lock_guard lock(script->mutex);
                return script->queued.empty();
            }));
            set(c.midway, c.retries);
        } else {
            set(InputState::Stopped, c.retries);
        }
        ASSERT_TRUE(waitUntil([&] { return !journal.all<listen::InputLost>().empty(); }));
        // Several tries go by: still told once.
        // The listener's thread counts the tries: read under the script's lock.
        const auto startsNow = [&] {
            const std::lock_guard lock(script->mutex);
            return script->starts;
        };
        const int starts = startsNow();
        ASSERT_TRUE(waitUntil([&] { return c.retries == InputState::Running || startsNow() >= starts + 3; }));
        ASSERT_EQ(journal.all<listen::InputLost>().size(), 1u) << journal.kinds();
        EXPECT_EQ(journal.all<listen::InputLost>()[0].failure.state, c.told);
        EXPECT_TRUE(journal.all<listen::InputBack>().empty());

        // Back: it starts and delivers, and a note is listened for afresh.
        {
            const std::lock_guard lock(script->mutex);
            script->onStart = InputState::Running;
            if (script->state == InputState::Suspended)
                script->state = InputState::Running;
        }
        queue(std::vector<float>(4800, 0.0F));
        ASSERT_TRUE(waitUntil([&] { return journal.all<listen::InputBack>().size() == 1; })) << journal.kinds();
        queue(material::makeNote({.hz = 440.0, .harmonics = 4}).samples);
        queue(std::vector<float>(48000, 0.0F));
        ASSERT_TRUE(waitUntil([&] { return decided() == 1; })) << journal.kinds();
        EXPECT_EQ(journal.all<listen::Decided>()[0].result.rejection, listen::Rejection::None);
        listener.reset();
    }
}

TEST_F(ListenerTest, ARunningInputThatDeliversNothingIsToldLost)
{
    make({.idleMs = 5, .retryMs = 50, .silentInputMs = 150});
    listener->listen(request());
    ASSERT_TRUE(waitUntil([&] { return !journal.all<listen::InputLost>().empty(); }, 5000));
    EXPECT_EQ(journal.all<listen::InputLost>()[0].failure.state, InputState::Suspended);
    queue(std::vector<float>(4800, 0.0F));
    EXPECT_TRUE(waitUntil([&] { return journal.all<listen::InputBack>().size() == 1; }, 5000));
    // Paused, nothing is watched.
    listener->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(journal.all<listen::InputLost>().size(), 1u);
}

TEST(CutTake, KeepsThePartReadWithItsAttackAndTailWithinTheLongest)
{
    constexpr double rate = 1000.0; // samples a second, to count easily
    const std::vector<float> heard(20'000, 0.5F);
    const std::vector<listen::TracePoint> trace = {{100, 1.0}, {2000, 2.0}, {5000, 3.0}, {19'999, 4.0}};
    const struct {
        const char* what;
        std::size_t readBegin, readEnd;
        std::size_t size, takeBegin, takeEnd;
        std::vector<listen::TracePoint> kept;
    } cases[] = {
        {"in the middle", 2000, 4000, 2500, 300, 2300, {{300, 2.0}}},
        {"from the start", 100, 1000, 1200, 100, 1000, {{100, 1.0}}},
        {"to the end", 19'500, 20'000, 800, 300, 800, {{799, 4.0}}},
        {"longer than kept", 2000, 12'000, 6000, 300, 6000, {{300, 2.0}, {3300, 3.0}}},
        {"past what was heard", 19'000, 25'000, 1300, 300, 1300, {{1299, 4.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const listen::Take take = listen::cutTake(heard, trace, c.readBegin, c.readEnd, rate);
        EXPECT_EQ(take.samples.size(), c.size);
        EXPECT_EQ(take.readBegin, c.takeBegin);
        EXPECT_EQ(take.readEnd, c.takeEnd);
        EXPECT_EQ(take.trace, c.kept);
    }
}

} // namespace
