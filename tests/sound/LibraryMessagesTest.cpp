// The libraries' messages, raised on any thread (an audio thread among them), reach the sink
// whole and from the messages' own thread, never from the thread that raised them.
#include "sound/report/LibraryMessages.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(LibraryMessages, AlsaMessagesFromManyThreadsReachTheSinkFromItsOwnThread)
{
    std::mutex mutex;
    std::vector<sound::Diagnostic> received;
    std::set<std::thread::id> reporters;
    sound::routeLibraryMessages([&](const sound::Diagnostic& diagnostic) {
        const std::lock_guard lock(mutex);
        received.push_back(diagnostic);
        reporters.insert(std::this_thread::get_id());
    });
    constexpr int kThreads = 4;
    constexpr int kOpens = 4;
    std::vector<std::thread> producers;
    std::set<std::thread::id> producerIds{std::this_thread::get_id()};
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([] {
            for (int i = 0; i < kOpens; ++i) {
                snd_pcm_t* pcm = nullptr;
                if (snd_pcm_open(&pcm, "sonavire-test-no-such-device", SND_PCM_STREAM_PLAYBACK, 0) == 0)
                    snd_pcm_close(pcm);
            }
        });
        producerIds.insert(producers.back().get_id());
    }
    for (std::thread& producer : producers)
        producer.join();
    const auto count = [&] {
        const std::lock_guard lock(mutex);
        return received.size();
    };
    for (int waited = 0; waited < 3000 && count() < kThreads * kOpens; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sound::routeLibraryMessages({});

    const std::lock_guard lock(mutex);
    ASSERT_GE(received.size(), static_cast<std::size_t>(kThreads * kOpens)) << "a message for each failed open";
    for (const sound::Diagnostic& diagnostic : received) {
        EXPECT_EQ(diagnostic.source, "ALSA");
        EXPECT_EQ(diagnostic.audience, sound::Audience::Log);
        EXPECT_NE(diagnostic.text.find("sonavire-test-no-such-device"), std::string::npos) << diagnostic.text;
        EXPECT_NE(diagnostic.text.back(), '\n');
    }
    ASSERT_EQ(reporters.size(), 1u) << "one thread reports them all";
    EXPECT_EQ(producerIds.count(*reporters.begin()), 0u) << "never the thread that raised them";
}

} // namespace
