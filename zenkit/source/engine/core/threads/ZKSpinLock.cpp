#include "core/threads/ZKSpinLock.h"

#include <sched.h>

namespace zk {

namespace {

// Pauses double per round up to 16 (a few hundred ns, about one short critical section), so a
// waiter never sleeps far past the release; after 48 rounds (roughly 10 us) the thread yields
// on every further round, in case the holder was preempted.
constexpr uint32_t kMaxPauseShift = 4;
constexpr uint32_t kRoundsBeforeYield = 48;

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
    if (spins < kRoundsBeforeYield)
    {
        const uint32_t shift = spins < kMaxPauseShift ? spins : kMaxPauseShift;
        for (uint32_t i = 0, n = 1u << shift; i < n; ++i)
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
    if (--count == 0)
        owner.store(0, std::memory_order_release);
}

} // namespace zk
