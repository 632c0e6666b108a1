// Breaks in the input: eight zeros in a row or more, found whatever the blocks they come in.
#include "listen/InputBreaks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Found {
    bool broken = false;
    std::size_t start = 0;
    std::size_t end = 0;
};

Found scanInBlocks(const std::vector<float>& samples, std::size_t block)
{
    listen::BreakFinder finder;
    Found found;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const std::size_t count = std::min(block, samples.size() - at);
        found.broken = finder.scan(samples.data() + at, count, at) || found.broken;
    }
    found.start = finder.start();
    found.end = finder.end();
    return found;
}

std::vector<float> withZeros(std::size_t at, std::size_t count)
{
    std::vector<float> samples(64, 0.1F);
    for (std::size_t n = at; n < at + count; ++n)
        samples[n] = 0.0F;
    return samples;
}

TEST(InputBreaks, EightZerosInARowAreABreakWhateverTheBlocks)
{
    const struct {
        const char* what;
        std::size_t at;
        std::size_t zeros;
        bool broken;
    } cases[] = {
        {"seven zeros: a quiet sound crossing zero, no break", 20, 7, false},
        {"eight zeros", 20, 8, true},
        {"a long hole", 10, 40, true},
        {"at the very start", 0, 9, true},
    };
    for (const auto& c : cases) {
        for (const std::size_t block : {1u, 5u, 16u, 64u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", blocks of " << block);
            const Found found = scanInBlocks(withZeros(c.at, c.zeros), block);
            EXPECT_EQ(found.broken, c.broken);
            if (c.broken) {
                EXPECT_EQ(found.start, c.at);
                EXPECT_EQ(found.end, c.at + c.zeros);
            }
        }
    }
}

} // namespace
