// A MIDI output that keeps every packed word with its time: the test double of the back ends.
#pragma once

#include "sound/midi/MidiDevice.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sound {

class RecordingDevice : public MidiDevice {
public:
    struct Sent {
        std::int64_t timeMs;
        std::uint32_t word;
    };

    /// Time stamps come from this clock (a test's fake clock); 0 when unset.
    std::function<std::int64_t()> clockMs;
    int outputs = 1;       ///< what count() reports
    int openCode = 0;      ///< what open() reports; non-zero makes the open fail
    SendResult sendResult = SendResult::Delivered;  ///< what send() reports
    bool opened = false;
    bool sounding = true; ///< what audible() reports
    int closeCalls = 0;
    std::vector<Sent> sent;

    int count() override { return outputs; }
    OpenStatus open() override
    {
        opened = openCode == 0;
        return {openCode, openCode == 0 ? std::string() : std::string("open refused")};
    }
    SendResult send(std::uint32_t word) override
    {
        sent.push_back({clockMs ? clockMs() : 0, word});
        return sendResult;
    }
    bool audible() override { return sounding; }
    int close() override
    {
        ++closeCalls;
        opened = false;
        return 0;
    }

    /// The words alone, in the order sent.
    std::vector<std::uint32_t> words() const
    {
        std::vector<std::uint32_t> out;
        out.reserve(sent.size());
        for (const auto& s : sent)
            out.push_back(s.word);
        return out;
    }
};

} // namespace sound
