// Task throughput through the worker pool and signal/delegate/broadcaster dispatch cost, each
// printed beside a plain peer measured in the same run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTask.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peer of the worker pool: one mutex, one condition variable, a deque of std::function.
class PlainPool
{
public:
    // Threads start in the constructor body, when all members already exist, so a worker can lock
    // the mutex at once.
    explicit PlainPool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([this] { work(); });
    }
    // Tasks still queued are run before the threads end, because a worker leaves only when it
    // finds the queue empty.
    ~PlainPool()
    {
        {
            // The flag changes under the mutex so that a worker cannot test it, miss the change
            // and then sleep through the notification.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        // Every worker has to wake and see the flag, or a join below would block forever.
        wake.notify_all();
        for (auto& t : workers)
            t.join();
    }
    void post(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(fn));
        }
        // Notifying after the lock is released spares the woken worker from blocking on a mutex
        // the producer still holds.
        wake.notify_one();
    }

private:
    void work()
    {
        for (;;)
        {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate is tested before sleeping and after each wake-up, so spurious
                // wake-ups and notifications sent while no one was waiting do no harm.
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // An empty queue past the wait means that stopping is set; a non-empty one is
                // served first even during shutdown.
                if (queue.empty())
                    return;
                fn = std::move(queue.front());
                queue.pop_front();
            }
            // Runs without the lock, so other workers can take tasks and the producer can post
            // meanwhile.
            fn();
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

// The acquire load pairs with the release increments in the tasks. Yielding rather than blocking
// keeps wake-up latency out of the measured time, at the price of a busy calling thread.
void waitFor(std::atomic<long>& counter, long target)
{
    while (counter.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
}

struct Listener
{
    virtual ~Listener() = default;
    virtual void value(int v) { sum += v; }
    long sum = 0;
};

// Volatile writes count as visible effects, so results stored here keep the loops that computed
// them from being removed.
volatile long g_sink = 0;

// A little arithmetic the optimiser cannot drop.
void spin(int rounds)
{
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < rounds; ++i)
        x ^= (x << 13) ^ (x >> 7) ^ static_cast<uint64_t>(i);
    if (rounds)
        g_sink = g_sink + static_cast<long>(x & 1);
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    const unsigned threads = 4;
    const long kTasks = 400000;
    const long kCalls = 5000000;

    // Two loads: a flood (everything queued at once, the task pool chains further pools) and a
    // steady backlog of at most 900 tasks in flight (one task pool, the usual case).
    // Each also with tasks that do a little work, closer to real jobs.
    struct Load
    {
        const char* name;
        long maxInFlight;
        int work;
    };
    const Load loads[] = { { "flood, empty tasks", kTasks, 0 },
                           { "backlog <= 900, empty tasks", 900, 0 },
                           { "flood, working tasks", kTasks, 400 },
                           { "backlog <= 900, working tasks", 900, 400 } };
    {
        // Measures the 400 rounds that the working loads use; keep the two numbers equal or the
        // printed figure describes other work. If the 20000 calls take 8 ms, it prints 400 ns.
        const auto start = Clock::now();
        for (int i = 0; i < 20000; ++i)
            spin(400);
        std::printf("(a working task spends %.0f ns on its work)\n\n", secondsSince(start) * 1e9 / 20000);
    }
    for (const Load& load : loads)
    {
        // A local copy that the task lambdas can capture by value.
        const int work = load.work;
        std::printf("Task throughput, %s, %u worker threads, %ld tasks (best of 5, runs interleaved)\n", load.name,
                    threads, kTasks);
        double zkBest = 1e9, plainBest = 1e9;
        {
            zk::TaskManager& manager = zk::TaskManager::Instance(static_cast<uint8_t>(threads));
            // Lives beside the task manager for all rounds, its workers asleep on the condition
            // variable while the other side is timed. The enclosing scope joins them before the
            // manager is deleted.
            PlainPool pool(threads);
            for (int round = 0; round < 5; ++round)
            {
                // A fresh counter for each round, captured by reference; waitFor must see all
                // tasks finished before it goes out of scope.
                std::atomic<long> done{ 0 };
                auto start = Clock::now();
                for (long i = 0; i < kTasks; ++i)
                {
                    // Holds the producer back once maxInFlight tasks are unfinished. For the flood
                    // loads the limit is kTasks, which i never reaches, so this never waits.
                    while (i - done.load(std::memory_order_relaxed) >= load.maxInFlight)
                        std::this_thread::yield();
                    manager.fireTask(zk::TTM_THREADED, [&done, work] {
                        spin(work);
                        done.fetch_add(1, std::memory_order_release);
                    }, false);
                }
                waitFor(done, kTasks);
                zkBest = std::min(zkBest, secondsSince(start));

                std::atomic<long> plainDone{ 0 };
                start = Clock::now();
                for (long i = 0; i < kTasks; ++i)
                {
                    // The same throttle as above, so both pools face the same backlog.
                    while (i - plainDone.load(std::memory_order_relaxed) >= load.maxInFlight)
                        std::this_thread::yield();
                    pool.post([&plainDone, work] {
                        spin(work);
                        plainDone.fetch_add(1, std::memory_order_release);
                    });
                }
                waitFor(plainDone, kTasks);
                plainBest = std::min(plainBest, secondsSince(start));
            }
        }
        zk::TaskManager::DeleteInstance();
        std::printf("  zk::TaskManager        %12.0f tasks/s\n", kTasks / zkBest);
        std::printf("  mutex+condvar queue    %12.0f tasks/s\n", kTasks / plainBest);
        // Times are inverse to throughput, so the plain time goes on top: 0.4 s plain against 0.2
        // s here prints 2.00.
        std::printf("  ratio zk/plain         %12.2f (higher is better)\n\n", plainBest / zkBest);
    }

    std::printf("Dispatch cost per call, %ld calls (best of 3)\n", kCalls);
    // Signal -> one immediate delegate, against a std::function call.
    double signalBest = 1e9, functionBest = 1e9, broadcasterBest = 1e9, virtualBest = 1e9;
    {
        long sum = 0;
        zk::Signal<int> signal;
        // Adds to the same sum as the plain function below, so both paths do equal work per call.
        zk::Delegate<int> delegate([&sum](int v) { sum += v; }, zk::TTM_IMMEDIATE);
        signal.attachDelegate(&delegate);
        std::function<void(int)> plain = [&sum](int v) { sum += v; };
        for (int round = 0; round < 3; ++round)
        {
            auto start = Clock::now();
            for (long i = 0; i < kCalls; ++i)
                signal(static_cast<int>(i));
            signalBest = std::min(signalBest, secondsSince(start));
            start = Clock::now();
            for (long i = 0; i < kCalls; ++i)
                plain(static_cast<int>(i));
            functionBest = std::min(functionBest, secondsSince(start));
        }
        // Uses the sum, so the additions in both loops have to be carried out.
        g_sink = g_sink + sum;
        // Detached while both objects are still alive; the delegate, declared last, is destroyed
        // before the signal.
        signal.detachDelegate(&delegate);
    }
    {
        zk::Broadcaster<Listener, 64, 64> broadcaster;
        Listener listener;
        broadcaster.addListener(listener, false);
        std::vector<Listener*> plainList{ &listener };
        for (int round = 0; round < 3; ++round)
        {
            auto start = Clock::now();
            for (long i = 0; i < kCalls; ++i)
                broadcaster.callListeners(&Listener::value, static_cast<int>(i), zk::CallType::onlySync);
            broadcasterBest = std::min(broadcasterBest, secondsSince(start));
            start = Clock::now();
            for (long i = 0; i < kCalls; ++i)
                for (Listener* l : plainList)
                {
                    // The empty asm claims to modify the pointer, so the compiler can no longer
                    // assume it points to the local listener and call value directly or inline it.
                    asm volatile("" : "+r"(l)); // keep the call virtual
                    l->value(static_cast<int>(i));
                }
            virtualBest = std::min(virtualBest, secondsSince(start));
        }
        g_sink = g_sink + listener.sum;
        broadcaster.removeListener(listener);
    }
    // Turns the seconds for a whole loop into nanoseconds per call: 0.01 s over 5000000 calls is 2
    // ns.
    const double ns = 1e9 / kCalls;
    std::printf("  zk::Signal -> Delegate          %8.1f ns/call\n", signalBest * ns);
    std::printf("  std::function call              %8.1f ns/call\n", functionBest * ns);
    std::printf("  ratio signal/function           %8.1f (lower is better)\n", signalBest / functionBest);
    std::printf("  zk::Broadcaster sync, 1 listener %7.1f ns/call\n", broadcasterBest * ns);
    // Repeats the figure measured in the signal block as the reference for the broadcaster; it is
    // not timed again.
    std::printf("  std::function call              %8.1f ns/call\n", functionBest * ns);
    std::printf("  ratio broadcaster/function      %8.1f (lower is better)\n", broadcasterBest / functionBest);
    std::printf("  plain virtual call over a list  %8.1f ns/call (ratio broadcaster/virtual %.1f)\n",
                virtualBest * ns, broadcasterBest / virtualBest);
    return 0;
}
