#pragma once

#include "core/threads/ZKScopedLock.h"
#include "core/threads/ZKThreadID.h"

#include <atomic>
#include <cstdint>

namespace zk {

// Bounded busy-waiting: rounds of CPU pauses (doubling each round up to a short cap), then the
// thread yields its time slice on every further round, so a preempted holder gets to run.
class SpinBackoff
{
public:
    void pause();

private:
    uint32_t spins = 0;
};

// A non-recursive lock for very short sections (queue pushes, counters).
class SpinLock
{
public:
    explicit SpinLock(bool /*documentary*/ = false, const char* /*name*/ = nullptr) {}

    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void enter()
    {
        if (!locked.exchange(1, std::memory_order_acquire))
            return;
        enterContended();
    }
    bool tryEnter() { return locked.exchange(1, std::memory_order_acquire) == 0; }
    void exit() { locked.store(0, std::memory_order_release); }

private:
    void enterContended();

    std::atomic<uint8_t> locked{ 0 };
};

// A spin lock that the holding thread may enter again; it must exit as often.
class RecursiveSpinlock
{
public:
    explicit RecursiveSpinlock(bool /*documentary*/ = false, const char* /*name*/ = nullptr) {}

    RecursiveSpinlock(const RecursiveSpinlock&) = delete;
    RecursiveSpinlock& operator=(const RecursiveSpinlock&) = delete;

    void enter();
    void exit();

private:
    std::atomic<ThreadID> owner{ 0 };
    int64_t count = 0; // touched only by the owner
};

using ScopedSpinLock = ScopedLockT<SpinLock>;
using ScopedRecursiveSpinLock = ScopedLockT<RecursiveSpinlock>;

} // namespace zk
