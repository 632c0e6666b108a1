// The real-time priority of an output's thread, asked for and told.
#include "sound/audio/AudioOutput.h"

#include "files/SystemError.h"

#include <pthread.h>
#include <sched.h>

namespace sound {

std::string threadPriorityText()
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return "priorité inconnue";
    policy &= ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return std::string("priorité temps réel accordée (") + (policy == SCHED_FIFO ? "SCHED_FIFO " : "SCHED_RR ")
               + std::to_string(param.sched_priority) + ")";
    return "priorité normale";
}

std::string raiseThreadPriority(int priority)
{
    if (priority <= 0)
        return "priorité normale (aucune demandée)";
    sched_param param{};
    param.sched_priority = priority;
    const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
    if (result != 0)
        return "priorité temps réel refusée (" + files::systemErrorText(result) + ") : priorité normale";
    return threadPriorityText();
}

} // namespace sound
