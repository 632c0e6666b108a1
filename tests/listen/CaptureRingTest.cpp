// The ring between a capture thread and the window: what is read is what was written, in order,
// across the wrap; what finds no room is dropped, never written over unread sound.
#include "listen/CaptureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using listen::CaptureRing;

std::vector<float> ramp(float from, std::size_t count)
{
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

std::vector<float> readAll(CaptureRing& ring)
{
    std::vector<float> out(10000);
    out.resize(ring.read(out));
    return out;
}

TEST(CaptureRing, ReadsInOrderAcrossTheWrapAndDropsWhatFindsNoRoom)
{
    CaptureRing ring(4096);
    const std::vector<float> first = ramp(0, 3000);
    EXPECT_EQ(ring.write(first.data(), first.size()), 3000U);
    EXPECT_EQ(readAll(ring), first);
    // The next writes wrap past the end; the second finds room for only 4096 - 3000.
    const std::vector<float> second = ramp(3000, 3000);
    EXPECT_EQ(ring.write(second.data(), second.size()), 3000U);
    const std::vector<float> third = ramp(6000, 3000);
    EXPECT_EQ(ring.write(third.data(), third.size()), 1096U);
    std::vector<float> expected = second;
    expected.insert(expected.end(), third.begin(), third.begin() + 1096);
    EXPECT_EQ(readAll(ring), expected);
    EXPECT_TRUE(readAll(ring).empty());
}

TEST(CaptureRing, AHoleReadsAsSilenceAndDiscardAndResetForgetTheUnread)
{
    CaptureRing ring(10); // made 4096 long
    EXPECT_EQ(ring.write(nullptr, 3), 3U);
    EXPECT_EQ(readAll(ring), std::vector<float>(3, 0.0F));
    const std::vector<float> values = ramp(1, 5);
    ring.write(values.data(), values.size());
    ring.discard();
    EXPECT_TRUE(readAll(ring).empty());
    ring.write(values.data(), values.size());
    ring.reset();
    EXPECT_TRUE(readAll(ring).empty());
    EXPECT_EQ(ring.write(ramp(0, 5000).data(), 5000), 4096U) << "the whole ring is free after a reset";
}

TEST(CaptureRing, AWriterAndAReaderOnTwoThreadsLoseNothingThatFoundRoom)
{
    CaptureRing ring(4096);
    std::vector<float> written; // what found room, in order: the writer's alone until it is done
    std::atomic<bool> done{false};
    std::thread writer([&] {
        float next = 0;
        for (int block = 0; block < 2000; ++block) {
            const std::vector<float> samples = ramp(next, 256);
            const std::size_t taken = ring.write(samples.data(), samples.size());
            written.insert(written.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
            next += 256;
            std::this_thread::yield();
        }
        done = true;
    });
    std::vector<float> read;
    std::vector<float> chunk(300);
    for (bool last = false; !last;) {
        last = done.load();
        for (std::size_t got; (got = ring.read(chunk)) > 0;)
            read.insert(read.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    writer.join();
    EXPECT_EQ(read, written);
    EXPECT_GT(read.size(), 4096U);
}

} // namespace
