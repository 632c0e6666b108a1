// The scheduling of an audio thread, as a value: read or asked for on that thread without
// allocating (sound/audio/AudioOutput.h), told in words by an ordinary thread (describe(), Words.h).
#pragma once

namespace sound {

struct ThreadPriority {
    int policy = -1; ///< SCHED_OTHER, SCHED_FIFO, SCHED_RR; -1: unknown
    int priority = 0; ///< the real-time priority under SCHED_FIFO or SCHED_RR
    int requested = 0; ///< the priority asked for (0: none)
    int refusal = 0; ///< the errno of a refused request, else 0
};

} // namespace sound
