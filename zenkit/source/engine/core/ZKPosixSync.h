#pragma once

// Helpers shared by the lock and event back ends (internal to the core).

#include <cstdint>
#include <ctime>

#include <pthread.h>

namespace zk::posix {

// Initialises a mutex; priority inheritance is asked for but not required (some kernels
// refuse it), recursion is required when asked for.
void initMutex(pthread_mutex_t& mutex, bool recursive, bool priorityInheritance);

// Initialises a condition variable whose timed waits run on the monotonic clock.
void initMonotonicCondition(pthread_cond_t& condition);

// now (monotonic) + ms, normalised so that tv_nsec < 1e9.
timespec monotonicDeadline(uint32_t ms);

} // namespace zk::posix
