#pragma once

#include <cstdint>

#include <pthread.h>

namespace zk {

// Native identity of a thread as a plain number; 0 never names a live thread.
using ThreadID = uint64_t;

inline ThreadID currentThreadID()
{
    return static_cast<ThreadID>(pthread_self());
}

} // namespace zk
