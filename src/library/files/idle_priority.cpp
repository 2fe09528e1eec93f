/*
 * Lowers the calling thread, and no other, to the weakest scheduling the platform offers.
 */
#include "library/files/idle_priority.h"

#ifdef _WIN32
#include <windows.h>

bool enter_idle_priority()
{
    // Background mode lowers the thread's disk and memory priority as well.
    const bool background = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != 0;
    // Requested even if the line above failed, so false may still leave the thread partly lowered.
    const bool idle = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0;
    return background && idle;
}
#else
#include <pthread.h>
#include <sched.h>

bool enter_idle_priority()
{
#ifdef SCHED_IDLE
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
#else
    return false;
#endif
}
#endif
