/*
 * Wraps a recursive pthread mutex and adds a try that turns into a blocking wait after too many
 * failures, counted across all threads in one shared atomic counter.
 */
#include "core/threads/ZKCriticalSection.h"

#include "core/threads/ZKPosixSync.h"

namespace zk {

Mutex::Mutex()
{
    posix::initMutex(mutex, true);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&mutex);
}

void Mutex::enter()
{
    pthread_mutex_lock(&mutex);
}

bool Mutex::tryEnter()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

void Mutex::exit()
{
    pthread_mutex_unlock(&mutex);
}

CriticalSection::CriticalSection(bool, const char*)
{
}

bool CriticalSection::tryEnter()
{
    bool locked = mutex.tryEnter();
    const uint32_t protection = tryProtection.load(std::memory_order_relaxed);
    if (protection == 0)
        return locked;
    const int32_t failed = failedTries.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!locked)
    {
        // With a protection of 2, the first two failures count 1 and 2 and return false; the third
        // counts 3 and waits.
        if (static_cast<uint32_t>(failed) <= protection)
            return false;
        mutex.enter();
    }
    failedTries.store(0, std::memory_order_relaxed);
    return true;
}

} // namespace zk
