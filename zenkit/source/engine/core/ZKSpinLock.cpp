/*
 * Implements waiting for two spin locks, a plain one and one its owner may enter again, through a
 * backoff that busy-waits briefly and then yields the processor.
 */
#include "core/ZKSpinLock.h"

#include <sched.h>

namespace zk {

namespace {

// Pauses double per round (1, 2, 4, ... 64) before the thread starts yielding.
constexpr uint32_t kMaxPauseRounds = 7;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#else
    asm volatile("" ::: "memory");
#endif
}

} // namespace

void SpinBackoff::pause()
{
    if (spins < kMaxPauseRounds)
    {
        // With spins at 3 this pauses 8 times; all seven rounds add up to 127 pauses.
        for (uint32_t i = 0, n = 1u << spins; i < n; ++i)
            cpuRelax();
        ++spins;
    }
    else
    {
        sched_yield();
    }
}

void SpinLock::enterContended()
{
    SpinBackoff backoff;
    for (;;)
    {
        // Wait on a plain load so the cache line is not bounced by failed exchanges.
        while (locked.load(std::memory_order_relaxed))
            backoff.pause();
        if (!locked.exchange(1, std::memory_order_acquire))
            return;
    }
}

void RecursiveSpinlock::enter()
{
    const ThreadID me = currentThreadID();
    // A relaxed read is enough: only this thread ever stores its own ID, and 0 means free.
    if (owner.load(std::memory_order_relaxed) != me)
    {
        SpinBackoff backoff;
        for (;;)
        {
            ThreadID expected = 0;
            if (owner.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            while (owner.load(std::memory_order_relaxed) != 0)
                backoff.pause();
        }
    }
    ++count;
}

void RecursiveSpinlock::exit()
{
    // The count reaches 0 before the release store, while this thread still owns the lock; only
    // the owner may call this.
    if (--count == 0)
        owner.store(0, std::memory_order_release);
}

} // namespace zk
