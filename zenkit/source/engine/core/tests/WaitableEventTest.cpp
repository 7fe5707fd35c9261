/*
 * Pins down how an event counts, keeps and consumes triggers, first on a single thread and then
 * with real waiters. In automatic mode single triggers add up and each successful wait takes one,
 * while in manual-reset mode the state survives waits until it is reset or the mode is switched
 * off. The threaded tests rely on triggers being remembered, so they hold whether a waiter arrives
 * before or after the trigger. The deadline helper behind timed waits is bracketed between two
 * clock reads.
 */
#include "core/threads/ZKPosixSync.h"
#include "core/threads/ZKWaitableEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// What the initial state and a sequence of triggers let through: each entry is the result of one
// waitForTrigger(0).
struct TriggerCase
{
    const char* name;
    bool manualReset;
    bool initiallyTriggered;
    // The single triggers are fired before the trigger for all, so a case with both shows what the
    // latter does to a count already built up.
    int triggerOnes;
    bool triggerAll;
    // The length also sets how many waits are made: { true, true, false } after two triggers means
    // two pass and the third finds nothing left.
    std::vector<bool> waits;
};

TEST(WaitableEventTest, TriggerSequencesLetTheRightWaitsThrough)
{
    const TriggerCase cases[] = {
        { "untriggered", false, false, 0, false, { false } },
        { "one single trigger", false, false, 1, false, { true, false } },
        { "two single triggers", false, false, 2, false, { true, true, false } },
        { "trigger for all, no waiter", false, false, 0, true, { true, false } },
        { "single triggers then all", false, false, 3, true, { true, false } },
        { "manual reset keeps its state", true, false, 1, false, { true, true, true } },
        { "manual reset, trigger for all", true, false, 0, true, { true, true } },
        { "manual reset, untriggered", true, false, 0, false, { false } },
        { "starts triggered", false, true, 0, false, { true, false } },
        { "starts triggered, single triggers do not add", false, true, 2, false, { true, false } },
        { "manual reset, starts triggered", true, true, 0, false, { true, true, true } },
    };
    for (const TriggerCase& c : cases)
    {
        zk::WaitableEvent event(c.manualReset, c.initiallyTriggered);
        EXPECT_EQ(event.isTriggered(), c.initiallyTriggered) << c.name;
        for (int i = 0; i < c.triggerOnes; ++i)
            event.triggerOne();
        if (c.triggerAll)
            event.triggerAll();
        for (size_t i = 0; i < c.waits.size(); ++i)
            EXPECT_EQ(event.waitForTrigger(0), c.waits[i]) << c.name << ", wait " << i;
    }
}

// The reverse order of the table's mixed case: a single trigger after a trigger for all adds
// nothing, so one wait empties the event.
TEST(WaitableEventTest, TriggerAllIsNotCountedUpBySingleTriggers)
{
    zk::WaitableEvent event(false, false);
    event.triggerAll();
    event.triggerOne();
    EXPECT_TRUE(event.isTriggered());
    EXPECT_TRUE(event.waitForTrigger(0));
    EXPECT_FALSE(event.isTriggered());
}

TEST(WaitableEventTest, ResetAndManualResetSwitch)
{
    zk::WaitableEvent event(false, false);
    event.triggerOne();
    // Two triggers are pending here, so a reset that only took one away would still let the next
    // wait through.
    event.triggerOne();
    event.reset();
    EXPECT_FALSE(event.isTriggered());
    EXPECT_FALSE(event.waitForTrigger(0));

    event.enableManualReset();
    event.triggerOne();
    EXPECT_TRUE(event.waitForTrigger());
    EXPECT_TRUE(event.waitForTrigger(0));
    // Leaving manual reset does not clear the event: the state that is still set passes one more
    // wait, which now consumes it.
    event.disableManualReset();
    EXPECT_TRUE(event.waitForTrigger(0));
    EXPECT_FALSE(event.waitForTrigger(0));
}

TEST(WaitableEventTest, TimedWaitTimesOutAfterAtLeastItsTime)
{
    for (bool manualReset : { false, true })
    {
        zk::WaitableEvent event(manualReset, false);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(event.waitForTrigger(30)) << manualReset;
        // Only the lower bound is checked, because the scheduler may wake the thread arbitrarily
        // late. The start is read before the wait, so the measured span covers all of it.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30)) << manualReset;
    }
}

// A waiter on another thread passes an event made triggered without anyone triggering it.
TEST(WaitableEventTest, EventMadeTriggeredLetsABlockingWaitThrough)
{
    for (bool manualReset : { false, true })
    {
        zk::WaitableEvent event(manualReset, true);
        std::atomic<bool> result{ false };
        // The minute is an upper bound that turns a lost trigger into a failed test instead of a
        // hang.
        std::thread waiter([&] { result = event.waitForTrigger(60000); });
        waiter.join();
        EXPECT_TRUE(result) << manualReset;
        // The wait consumes the state in automatic mode and leaves it in manual mode, so the
        // expected value equals the flag.
        EXPECT_EQ(event.isTriggered(), manualReset);
    }
}

TEST(WaitableEventTest, DeadlinesAreOnTheMonotonicClockAndNormalised)
{
    // 999, 1000 and 1500 lie around the carry into whole seconds. The largest value is 4294967
    // seconds and 295 milliseconds, which overflows 32-bit arithmetic if it is scaled to
    // nanoseconds there.
    for (uint32_t ms : { 0u, 1u, 999u, 1000u, 1500u, 86400000u, 0xFFFFFFFFu })
    {
        timespec before{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        // The helper reads the clock itself at some point between the two reads here, so the
        // deadline must lie between each of them plus the offset.
        const timespec deadline = zk::posix::monotonicDeadline(ms);
        clock_gettime(CLOCK_MONOTONIC, &after);
        EXPECT_GE(deadline.tv_nsec, 0) << ms;
        EXPECT_LT(deadline.tv_nsec, 1000000000L) << ms;
        auto toNs = [](const timespec& t) { return (long double)t.tv_sec * 1e9L + (long double)t.tv_nsec; };
        const long double offset = (long double)ms * 1e6L;
        EXPECT_GE(toNs(deadline), toNs(before) + offset) << ms;
        EXPECT_LE(toNs(deadline), toNs(after) + offset) << ms;
    }
}

TEST(WaitableEventTest, TimedWaitWakesWhenTriggeredFromAnotherThread)
{
    zk::WaitableEvent event(false, false);
    std::atomic<bool> result{ false };
    std::thread waiter([&] { result = event.waitForTrigger(60000); });
    event.triggerOne();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(event.isTriggered());
}

TEST(WaitableEventTest, EachSingleTriggerReleasesExactlyOneWaiter)
{
    constexpr int kWaiters = 8;
    zk::WaitableEvent event(false, false);
    std::atomic<int> passed{ 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&] {
            event.waitForTrigger();
            ++passed;
        });
    // These triggers may fire before any thread waits. They must be counted, since merging them
    // into one would leave seven threads blocked and the joins below would not return.
    for (int i = 0; i < kWaiters; ++i)
        event.triggerOne();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(passed.load(), kWaiters);
    // Every trigger was consumed by exactly one waiter.
    EXPECT_FALSE(event.isTriggered());
}

TEST(WaitableEventTest, TriggerAllReleasesEveryWaiter)
{
    constexpr int kWaiters = 8;
    zk::WaitableEvent event(false, false);
    // Atomic because eight threads increment it while the main thread polls it as its loop
    // condition.
    std::atomic<int> passed{ 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&] {
            event.waitForTrigger();
            ++passed;
        });
    // Waiters that arrive after the last one out has cleared the event need another trigger.
    while (passed.load() < kWaiters)
    {
        event.triggerAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(passed.load(), kWaiters);
}

} // namespace
