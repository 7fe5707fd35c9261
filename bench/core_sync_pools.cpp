// Pool slots against the global allocator, and the library's locks against std::mutex, each
// pair measured in the same run and printed as a ratio.

#include "BenchArgs.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/memory/ZKPoolAllocator.h"
#include "core/threads/ZKSpinLock.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double seconds(F f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each slot's address is added to this volatile, so the compiler has to produce the pointers and
// cannot drop the new and delete pairs, which the language otherwise lets it do.
volatile uintptr_t g_sink = 0;

// The pool is set up before the clock starts, so only acquiring and releasing are timed. All 64
// slots are held at once and then released in the order they were taken, so a round is more than
// one slot going back and forth.
double poolRun(int rounds)
{
    zk::PoolAllocator pool(256, 64, 16);
    pool.enableChaining();
    return seconds([&] {
        void* slots[64];
        for (int r = 0; r < rounds; ++r)
        {
            for (void*& s : slots)
                s = pool.aquireObject();
            for (void* s : slots)
            {
                g_sink = g_sink + reinterpret_cast<uintptr_t>(s);
                pool.unaquireObject(s);
            }
        }
    });
}

// Has to keep the same pattern as poolRun, sink included, or the printed ratio would compare
// different work.
double newRun(int rounds)
{
    return seconds([&] {
        void* slots[64];
        for (int r = 0; r < rounds; ++r)
        {
            for (void*& s : slots)
                s = ::operator new(64);
            for (void* s : slots)
            {
                g_sink = g_sink + reinterpret_cast<uintptr_t>(s);
                ::operator delete(s);
            }
        }
    });
}

// Lock is named by the caller, while Enter and Exit are deduced; they bridge the differing method
// names, lock and unlock against enter and exit. Starting and joining the threads is part of the
// time for every lock type.
template <typename Lock, typename Enter, typename Exit>
double contended(int threads, int iterations, Enter enter, Exit exit)
{
    Lock lock;
    long counter = 0;
    return seconds([&] {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = 0; i < iterations; ++i)
                {
                    enter(lock);
                    // A plain long, kept free of data races only by the lock under test.
                    // iterations counts per thread, so 4 threads of 200000 make 800000 sections.
                    ++counter;
                    exit(lock);
                }
            });
        // The threads use lock and counter by reference, so all must be joined before this
        // function returns.
        for (auto& t : pool)
            t.join();
    });
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    constexpr int kRounds = 200000;
    const double pool = poolRun(kRounds);
    const double heap = newRun(kRounds);
    std::printf("pool acquire+release vs operator new+delete (64 B): %.2fx the time of the heap\n", pool / heap);

    constexpr int kIterations = 200000;
    // One thread shows the cost without contention, four with it. std::mutex is measured again for
    // each count, so a ratio always compares equal thread counts, and below 1 beats the mutex.
    for (int threads : { 1, 4 })
    {
        const double mutex = contended<std::mutex>(threads, kIterations, [](std::mutex& m) { m.lock(); },
                                                   [](std::mutex& m) { m.unlock(); });
        const double spin = contended<zk::SpinLock>(threads, kIterations, [](zk::SpinLock& l) { l.enter(); },
                                                    [](zk::SpinLock& l) { l.exit(); });
        const double recursive = contended<zk::RecursiveSpinlock>(
            threads, kIterations, [](zk::RecursiveSpinlock& l) { l.enter(); },
            [](zk::RecursiveSpinlock& l) { l.exit(); });
        const double critical = contended<zk::CriticalSection>(
            threads, kIterations, [](zk::CriticalSection& l) { l.enter(); }, [](zk::CriticalSection& l) { l.exit(); });
        std::printf("%d thread(s), short section: SpinLock %.2fx, RecursiveSpinlock %.2fx, CriticalSection %.2fx "
                    "the time of std::mutex\n",
                    threads, spin / mutex, recursive / mutex, critical / mutex);
    }
    return 0;
}
