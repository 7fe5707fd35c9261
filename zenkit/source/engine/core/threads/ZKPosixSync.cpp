/*
 * Sets up pthread mutexes, condition variables and absolute deadlines for timed waits; conditions
 * and deadlines share CLOCK_MONOTONIC, so setting the wall clock does not shift a timeout.
 */
#include "core/threads/ZKPosixSync.h"

#include <cstdio>
#include <cstdlib>

namespace zk::posix {

void initMutex(pthread_mutex_t& mutex, bool recursive)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (recursive)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // Nothing is returned to the caller, so a failed init ends the process instead of leaving an
    // unusable mutex behind.
    if (rc != 0)
    {
        std::fprintf(stderr, "zk: pthread_mutex_init failed (%d)\n", rc);
        std::abort();
    }
}

void initMonotonicCondition(pthread_cond_t& condition)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int rc = pthread_cond_init(&condition, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0)
    {
        std::fprintf(stderr, "zk: pthread_cond_init failed (%d)\n", rc);
        std::abort();
    }
}

timespec monotonicDeadline(uint32_t ms)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000u);
    ts.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    // One carry is enough, as both parts are below 1e9. At 10.7 s, 1500 ms gives 11 s + 1.2e9 ns,
    // hence 12.2 s.
    if (ts.tv_nsec >= 1000000000L)
    {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace zk::posix
