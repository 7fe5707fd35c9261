#pragma once

#include "core/threads/ZKScopedLock.h"

#include <atomic>
#include <cstdint>

#include <pthread.h>

namespace zk {

// A recursive mutex (default protocol; see posix::initMutex).
class Mutex
{
public:
    Mutex();
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void enter();
    bool tryEnter();
    void exit();

    pthread_mutex_t* getNativeMutex() { return &mutex; }

private:
    pthread_mutex_t mutex;
};

// The blocking, recursive lock of the library. The name only documents the lock.
class CriticalSection
{
public:
    explicit CriticalSection(bool documentary = false, const char* name = nullptr);
    ~CriticalSection() = default;

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { mutex.enter(); }
    void exit() { mutex.exit(); }

    // With a try protection of n (> 0), up to n tries in a row may fail; the next one
    // waits for the lock instead, so a polling caller cannot starve.
    bool tryEnter();
    void setupTryProtection(uint32_t n) { tryProtection.store(n, std::memory_order_relaxed); }

    pthread_mutex_t* getNativeMutex() { return mutex.getNativeMutex(); }

private:
    std::atomic<int32_t> failedTries{ 0 };
    std::atomic<uint32_t> tryProtection{ 0 };
    Mutex mutex;
};

using ScopedLock = ScopedLockT<CriticalSection>;
using ScopedTryLock = ScopedTryLockT<CriticalSection>;

} // namespace zk
