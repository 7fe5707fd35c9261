#pragma once

// Helpers shared by the lock and event back ends (internal to the core).

#include <cstdint>
#include <ctime>

#include <pthread.h>

namespace zk::posix {

// Initialises a mutex with the default protocol. Priority inheritance is left out on purpose:
// threads run under normal scheduling only, and it would send every contended lock through
// the kernel.
void initMutex(pthread_mutex_t& mutex, bool recursive);

// Initialises a condition variable whose timed waits run on the monotonic clock.
void initMonotonicCondition(pthread_cond_t& condition);

// now (monotonic) + ms, normalised so that tv_nsec < 1e9.
timespec monotonicDeadline(uint32_t ms);

} // namespace zk::posix
