// The real-time priority of an output's thread, asked for and read there, told elsewhere (Words).
#include "sound/audio/AudioOutput.h"

#include <pthread.h>
#include <sched.h>

namespace sound {

ThreadPriority readThreadPriority() noexcept
{
    ThreadPriority result;
    sched_param param{};
    int policy = 0;
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return result;
    result.policy = policy & ~SCHED_RESET_ON_FORK;
    result.priority = param.sched_priority;
    return result;
}

ThreadPriority raiseThreadPriority(int priority) noexcept
{
    if (priority <= 0)
        return readThreadPriority();
    sched_param param{};
    param.sched_priority = priority;
    const int refusal = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
    ThreadPriority result = readThreadPriority();
    result.requested = priority;
    result.refusal = refusal;
    return result;
}

} // namespace sound
