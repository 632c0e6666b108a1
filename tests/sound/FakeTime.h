// A fake millisecond clock and a sleep that only moves it forward, for instant timed tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct FakeTime {
    std::int64_t nowMs = 0;
    std::vector<int> sleepsMs;

    std::function<void(int)> sleep()
    {
        return [this](int ms) {
            sleepsMs.push_back(ms);
            nowMs += ms;
        };
    }
    std::function<std::int64_t()> clock()
    {
        return [this] { return nowMs; };
    }
};
