// What the task profiler costs the task manager: a million empty tasks with the profiler
// enabled beside the same million with it disabled, rounds back to back in one run. An argument
// (0, 1, 2) runs that load alone.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskProfiler.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keep this a multiple of 1000: the message queue load queues whole batches, so 1500 here would
// run 2000 tasks and trip its count check.
constexpr long kTasks = 1000000;
// An odd count gives the sorted pair ratios a true middle element: 15 / 2 is index 7, with seven
// ratios on either side.
constexpr int kRounds = 15;
constexpr unsigned kWorkers = 4;

// The worker pool: one producer queues, the workers run; at most maxInFlight tasks wait.
double throughWorkers(zk::TaskManager& manager, long maxInFlight)
{
    // Tasks hold a reference to this local, so the function must not return before the last task
    // has incremented it; the final wait ensures that.
    std::atomic<long> done{ 0 };
    const auto start = Clock::now();
    for (long i = 0; i < kTasks; ++i)
    {
        // The difference is the number of tasks queued but not yet finished. A stale relaxed read
        // can only make it look larger, which delays the producer but never breaks the limit. With
        // maxInFlight equal to kTasks the condition is never true, since i stays below kTasks.
        while (i - done.load(std::memory_order_relaxed) >= maxInFlight)
            std::this_thread::yield();
        manager.fireTask(zk::TTM_THREADED, [&done] { done.fetch_add(1, std::memory_order_release); }, false);
    }
    // The drain belongs to the measured time, so the result covers finished tasks and not just
    // queued ones.
    while (done.load(std::memory_order_acquire) < kTasks)
        std::this_thread::yield();
    return secondsSince(start);
}

// A host thread's queue: batches of 1000 queued, then run on this thread, as a tick does.
double throughMessageQueue(zk::TaskManager& manager)
{
    long done = 0;
    const auto start = Clock::now();
    for (long i = 0; i < kTasks; i += 1000)
    {
        for (int k = 0; k < 1000; ++k)
            manager.fireTask(zk::TTM_MESSAGE, [&done] { ++done; }, false);
        manager.executeTasks(zk::TTM_MESSAGE, 0.0);
    }
    // A shortfall is only reported; the round's time still enters the results.
    if (done != kTasks)
        std::printf("  (only %ld of %ld tasks ran)\n", done, kTasks);
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    // With an argument (0, 1 or 2) only that load runs.
    int only = -1;
    {
        zk::bench::Args args(argc, argv, "[LOAD]  (0, 1 or 2: only that load)");
        if (args.next())
        {
            if (!args.positional())
                args.unknown();
            only = int(args.integerHere(0, 2));
        }
        if (args.next())
            args.unknown();
    }
    struct Load
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table must stay captureless.
        double (*run)(zk::TaskManager&, long);
        long maxInFlight;
    };
    const Load loads[] = {
        { "worker pool, flood (all queued at once)", [](zk::TaskManager& m, long n) { return throughWorkers(m, n); },
          kTasks },
        { "worker pool, backlog <= 900", [](zk::TaskManager& m, long n) { return throughWorkers(m, n); }, 900 },
        { "message queue on one thread, batches of 1000",
          [](zk::TaskManager& m, long) { return throughMessageQueue(m); }, 0 },
    };
    std::printf("Task profiler overhead: %ld empty tasks, %u worker threads, %d rounds of each, back to back\n\n",
                kTasks, kWorkers, kRounds);
    bool met = true;
    for (const Load& load : loads)
    {
        // The pointer difference is the table index, which works only because the loop iterates by
        // reference.
        if (only >= 0 && &load - loads != only)
            continue;
        zk::TaskManager& manager = zk::TaskManager::Instance(static_cast<uint8_t>(kWorkers));
        double off = 1e9, on = 1e9;
        std::vector<double> paired;
        for (int round = 0; round < kRounds; ++round)
        {
            // Indexed by the enabled flag: 0 holds the disabled time, 1 the enabled time.
            double seconds[2] = { 0, 0 };
            // Alternate which goes first, so neither always inherits a warm (or cold) pool.
            for (int k = 0; k < 2; ++k)
            {
                // Round 0 runs enabled then disabled, round 1 disabled then enabled, and so on.
                const bool enabled = (round + k) % 2 == 0;
                if (enabled)
                    manager.enableProfiler();
                else
                    manager.disableProfiler();
                seconds[enabled] = load.run(manager, load.maxInFlight);
            }
            off = std::min(off, seconds[0]);
            on = std::min(on, seconds[1]);
            // Both runs do the same number of tasks, so disabled time over enabled time equals
            // enabled throughput over disabled. With 0.50 s disabled and 0.52 s enabled the ratio
            // is 0.96, which meets the 0.95 target.
            paired.push_back(seconds[0] / seconds[1]);
        }
        manager.disableProfiler();
        zk::TaskManager::DeleteInstance();
        std::sort(paired.begin(), paired.end());
        const double ratio = paired[paired.size() / 2];
        std::printf("%s\n", load.name);
        std::printf("  profiler disabled      %12.0f tasks/s (best round)\n", kTasks / off);
        std::printf("  profiler enabled       %12.0f tasks/s (best round)\n", kTasks / on);
        std::printf("  ratio of the best      %12.3f\n", off / on);
        std::printf("  ratio enabled/disabled %12.3f median of %d back-to-back pairs (target >= 0.95)\n\n", ratio,
                    kRounds);
        // One load below the target makes the whole run a miss, but this changes only the closing
        // text; the exit code stays 0.
        met = met && ratio >= 0.95;
    }
    std::printf("Enabled, every queue and every pick also stores the queue's length and event count into the\n"
                "profiler (relaxed stores under the queue lock already held; arrivals and picks on separate cache\n"
                "lines), and its timer samples every 20 ms. On the worker pool the single producer is the limit\n"
                "(the workers outrun it and spin), so those ratios swing with the machine's load, either way; the\n"
                "message queue shows the per-task cost alone. %s\n",
                met ? "Target met." : "Target missed on this run.");
    return 0;
}
