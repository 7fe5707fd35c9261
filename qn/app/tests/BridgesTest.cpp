/*
 * Tests the two bridges that run the core library's asynchronous callbacks and timers on JUCE's
 * message thread. Each test puts a bridge into the library's global slot, queues callbacks or
 * starts timers, often from worker threads, and then runs the message loop until counters or flags
 * show the result. Callbacks record what they saw, and the test body checks it afterwards. The
 * blocking tests use a handshake of atomic flags to prove that a removal or stop from a worker
 * waits for a callback in progress. The fixtures empty the slot before they drop their own
 * reference to the bridge.
 */
#include "qn/app/QNJuceAsyncUpdaterBridge.h"
#include "qn/app/QNJuceTimerBridge.h"
#include "core/devices/ZKDeviceChange.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qntest::flushMessages;
using qntest::runLoopUntil;

bool onMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

// Waits off the message thread, on a flag the message thread sets.
bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds deadline = 30s)
{
    // The wait yields but runs no message loop, so on the message thread it can only be used for a
    // flag that another thread sets. The deadline turns a missed flag into false instead of a
    // hang.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!flag.load())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Keeps the calling thread busy for a while, so that a call that should wait for it has every
// chance to return too early if it does not.
void holdFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}

// ---------------------------------------------------------------------------------------------
// Asynchronous scheduler

class CountingBridge : public qn::JuceAsyncUpdaterBridge
{
public:
    static std::shared_ptr<CountingBridge> make(std::atomic<int>* deletedOnMessageThread = nullptr)
    {
        // The bridge is created through adopt(), which returns the shared pointer that owns it;
        // the tests never delete it directly.
        auto bridge = adopt(new CountingBridge);
        bridge->deleted = deletedOnMessageThread;
        return bridge;
    }
    ~CountingBridge() override
    {
        // 1 stands for the message thread and 2 for another one. The test's 0 means not deleted
        // yet, so a test can wait for any other value and then check which it was.
        if (deleted)
            deleted->store(onMessageThread() ? 1 : 2);
    }

    void handleAsyncUpdate() override
    {
        // Counted before the base class runs the queue, so a test that has seen a callback also
        // sees its drain.
        ++drains;
        JuceAsyncUpdaterBridge::handleAsyncUpdate();
    }

    std::atomic<int> drains{ 0 };
    std::atomic<int>* deleted = nullptr;
};

// Collects the ids of the callbacks in the order they ran. The lock and the flag are there for the
// failing case: a callback on a wrong thread is recorded cleanly and reported later by the test
// body.
struct Calls
{
    std::mutex lock;
    std::vector<int> order;
    std::atomic<bool> offMessageThread{ false };

    void add(int id)
    {
        if (!onMessageThread())
            offMessageThread = true;
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(id);
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return order.size();
    }
};

struct Recorder : zk::AsyncUpdatable
{
    Recorder(Calls& calls, int id) : calls(calls), id(id) {}
    // Called here, in the most derived destructor, while asyncCallback() and the members it uses
    // still exist; in the base destructor it would be too late.
    ~Recorder() override { cleanup(); }
    void asyncCallback() override { calls.add(id); }

    Calls& calls;
    const int id;
};

class SchedulerBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bridge = CountingBridge::make();
        // The slot holds a second reference beside the fixture's, so both have to be let go before
        // the bridge can be deleted.
        zk::AsyncScheduler::asyncScheduler.store(bridge);
    }
    void TearDown() override
    {
        zk::AsyncScheduler::asyncScheduler.store(nullptr);
        bridge.reset();
        // Runs what is still queued in the message loop, so that nothing from this test reaches
        // the next one.
        flushMessages();
    }

    std::shared_ptr<CountingBridge> bridge;
};

// Everything is queued and removed on the message thread before its loop runs, so no drain can
// begin in between. That is why one drain is expected to cover all ten updatables, less the
// removed ones.
TEST_F(SchedulerBridgeTest, OneDrainRunsWhatWasQueuedInOrderOnTheMessageThread)
{
    const struct
    {
        const char* name;
        std::vector<int> removed;
        std::vector<int> expected;
    } cases[] = {
        { "ten queued", {}, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "one removed while queued", { 3 }, { 0, 1, 2, 4, 5, 6, 7, 8, 9 } },
        { "first and last removed", { 0, 9 }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "all removed", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bridge->drains = 0;
        Calls calls;
        std::vector<std::unique_ptr<Recorder>> updatables;
        for (int i = 0; i < 10; ++i)
            updatables.push_back(std::make_unique<Recorder>(calls, i));
        for (auto& u : updatables)
            bridge->addAsyncUpdatable(u.get());
        for (int i : c.removed)
            bridge->removeAsyncUpdatable(*updatables[size_t(i)]);

        // The drain count is part of the condition because the "all removed" case expects no
        // calls, and the size test alone would be true at once.
        ASSERT_TRUE(runLoopUntil([&] { return bridge->drains.load() > 0 && calls.size() >= c.expected.size(); }));
        ASSERT_TRUE(flushMessages());
        // Checked after the flush, so a surplus second drain would have had its chance to run and
        // be counted.
        EXPECT_EQ(bridge->drains.load(), 1);
        EXPECT_EQ(calls.order, c.expected);
        EXPECT_FALSE(calls.offMessageThread);
    }
}

TEST_F(SchedulerBridgeTest, TellsTheMessageThreadFromOthers)
{
    EXPECT_TRUE(bridge->isDrainThread());
    // Starts as true, so the expectation below holds only if the worker really stored false.
    std::atomic<bool> fromWorker{ true };
    std::thread([&] { fromWorker = bridge->isDrainThread(); }).join();
    EXPECT_FALSE(fromWorker);
}

// Four workers queue 50 updatables each at the same time. The order between workers is left open;
// what counts is that all 200 run, on the message thread, and in order within each worker.
TEST_F(SchedulerBridgeTest, UpdatablesQueuedFromWorkersAllRunOnTheMessageThread)
{
    constexpr int kThreads = 4, kEach = 50;
    Calls calls;
    std::vector<std::unique_ptr<Recorder>> updatables;
    // The id encodes its origin: worker * 50 + position. The workers use separate index ranges, so
    // they share the vector without a lock.
    for (int i = 0; i < kThreads * kEach; ++i)
        updatables.push_back(std::make_unique<Recorder>(calls, i));
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                bridge->addAsyncUpdatable(updatables[size_t(t * kEach + i)].get());
        });
    for (auto& w : workers)
        w.join();
    ASSERT_TRUE(runLoopUntil([&] { return calls.size() == size_t(kThreads * kEach); }));
    EXPECT_FALSE(calls.offMessageThread);
    // Each worker's own updatables keep their order.
    std::vector<int> next(kThreads, 0);
    // Id 123 is worker 2 at position 23: next[2] must be 23 and then becomes 24. A skipped,
    // repeated or swapped call of one worker breaks this chain.
    for (int id : calls.order)
    {
        EXPECT_EQ(id % kEach, next[size_t(id / kEach)]) << "worker " << id / kEach;
        next[size_t(id / kEach)] = id % kEach + 1;
    }
}

// The callback holds its thread while the worker removes it: the removal returns only after
// the callback did.
TEST_F(SchedulerBridgeTest, RemovingFromAnotherThreadWaitsForTheRunningCallback)
{
    // The handshake has two steps: entered tells the worker that the callback is running, and
    // removing tells the callback that the worker is about to remove it. The 200 ms hold then
    // leaves time for a removal that does not wait to return while finished is still false.
    struct Blocking : zk::AsyncUpdatable
    {
        ~Blocking() override { cleanup(); }
        void asyncCallback() override
        {
            ++calls;
            entered = true;
            sawRemoval = waitFor(removing);
            holdFor(200ms);
            finished = true;
        }
        std::atomic<int> calls{ 0 };
        std::atomic<bool> entered{ false }, removing{ false }, finished{ false };
        bool sawRemoval = false;
    } blocking;

    std::atomic<bool> removed{ false }, finishedBeforeRemovalReturned{ false };
    std::thread remover([&] {
        if (!waitFor(blocking.entered))
            return;
        blocking.removing = true;
        bridge->removeAsyncUpdatable(blocking);
        // Read straight after the removal returns; reading it later, on the test's thread, could
        // no longer tell whether the removal had waited.
        finishedBeforeRemovalReturned = blocking.finished.load();
        removed = true;
    });
    bridge->addAsyncUpdatable(&blocking);
    // The limit is twice the 30 s of waitFor(), so a worker that never saw the callback start has
    // given up before the join.
    const bool done = runLoopUntil([&] { return removed.load(); }, 60s);
    // Joined before the assertion, because a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    remover.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(blocking.sawRemoval);
    EXPECT_TRUE(finishedBeforeRemovalReturned);
    EXPECT_EQ(blocking.calls.load(), 1);
}

// The message thread sits in join() while the worker queues an updatable, empties the slot and
// drops the last reference. No drain can start in that time, so both the deletion and the
// cancelled callback are seen once the loop runs.
TEST(SchedulerBridgeLifetime, TheLastReferenceDroppedOnAWorkerDeletesOnTheMessageThread)
{
    std::atomic<int> deleted{ 0 };
    auto bridge = CountingBridge::make(&deleted);
    zk::AsyncScheduler::asyncScheduler.store(bridge);
    Calls calls;
    Recorder updatable(calls, 7);
    // Moving the pointer into the lambda leaves the test without a reference; otherwise
    // held.reset() would not be the last release.
    std::thread worker([&, held = std::move(bridge)]() mutable {
        zk::AsyncScheduler::asyncScheduler.load()->addAsyncUpdatable(&updatable);
        zk::AsyncScheduler::asyncScheduler.store(nullptr);
        held.reset();
    });
    worker.join();
    ASSERT_TRUE(runLoopUntil([&] { return deleted.load() != 0; }));
    EXPECT_EQ(deleted.load(), 1) << "deleted off the message thread";
    // Letting go cancelled the drain that had been requested but not begun.
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(calls.size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Timers

struct Ticks
{
    std::atomic<int> count{ 0 };
    std::atomic<bool> offMessageThread{ false };
};

// Counts its ticks in an object outside itself, so that the count can still be read after the
// timer is destroyed.
struct CountingTimer : zk::OverrideableTimer
{
    explicit CountingTimer(Ticks& ticks) : ticks(ticks) {}
    // Stopped in the most derived destructor, so that no tick can arrive once this part of the
    // object is gone.
    ~CountingTimer() override { stopTimer(); }
    void timerCallback() override
    {
        // The flag is set before the count goes up, so a test that has waited for a count also
        // sees a wrong thread noted by that tick.
        if (!onMessageThread())
            ticks.offMessageThread = true;
        ++ticks.count;
    }
    Ticks& ticks;
};

class TimerBridgeTest : public ::testing::Test
{
protected:
    // Each test starts without a collection, so timers made before install() really have no bridge
    // yet.
    void SetUp() override { zk::OverrideableTimer::Collection::install(nullptr); }
    void TearDown() override
    {
        zk::OverrideableTimer::Collection::install(nullptr);
        bridge.reset();
        flushMessages();
    }

    std::shared_ptr<qn::JuceTimerBridge> bridge;
};

// One timer is started and one left silent before any bridge exists. Adoption has to give each its
// own index and keep its state: the first running at 500 ms, the second stopped.
TEST_F(TimerBridgeTest, TimersMadeBeforeTheBridgeAreAdoptedAtInstall)
{
    Ticks startedTicks, silentTicks;
    auto started = std::make_unique<CountingTimer>(startedTicks);
    auto silent = std::make_unique<CountingTimer>(silentTicks);
    started->startTimer(500);

    bridge = qn::JuceTimerBridge::install();
    const int startedId = bridge->getTimerIndex(started.get());
    const int silentId = bridge->getTimerIndex(silent.get());
    ASSERT_GE(startedId, 0);
    ASSERT_GE(silentId, 0);
    EXPECT_NE(startedId, silentId);
    EXPECT_TRUE(zk::OverrideableTimer::Collection::uninitializedTimers().empty());
    EXPECT_TRUE(bridge->isTimerRunning(startedId));
    EXPECT_EQ(bridge->getTimerInterval(startedId), 500);
    EXPECT_FALSE(bridge->isTimerRunning(silentId));
    EXPECT_TRUE(bridge->isTimerRunning(qn::JuceTimerBridge::kHousekeepingId));

    ASSERT_TRUE(runLoopUntil([&] { return startedTicks.count.load() >= 2; }));
    EXPECT_FALSE(startedTicks.offMessageThread);
    EXPECT_EQ(silentTicks.count.load(), 0);

    // Once adopted, starting and stopping go to the bridge.
    silent->startTimer(20);
    EXPECT_EQ(bridge->getTimerInterval(silentId), 20);
    ASSERT_TRUE(runLoopUntil([&] { return silentTicks.count.load() >= 1; }));
    silent->stopTimer();
    EXPECT_FALSE(bridge->isTimerRunning(silentId));
    // Read after the stop, on the thread that runs the ticks. The flush then delivers whatever was
    // already queued, and none of it may reach the stopped timer.
    const int afterStop = silentTicks.count.load();
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(silentTicks.count.load(), afterStop);
}

// Each round removes a different one of three timers, the first, the middle and the last, so an
// error in shifting indices shows up wherever the gap is.
TEST_F(TimerBridgeTest, RemovingATimerLeavesTheOthersTicksWhereTheyWere)
{
    // The intervals differ so that a timer which took over another's place is caught by its
    // interval.
    const int intervals[] = { 20, 30, 40 };
    for (int removedIndex = 0; removedIndex < 3; ++removedIndex)
    {
        SCOPED_TRACE("removed timer " + std::to_string(removedIndex));
        bridge = qn::JuceTimerBridge::install();
        Ticks ticks[3];
        std::unique_ptr<CountingTimer> timers[3];
        for (int i = 0; i < 3; ++i)
        {
            timers[i] = std::make_unique<CountingTimer>(ticks[i]);
            timers[i]->startTimer(intervals[i]);
        }
        ASSERT_TRUE(runLoopUntil([&] { return ticks[0].count >= 2 && ticks[1].count >= 2 && ticks[2].count >= 2; }));

        // Destroyed on the message thread outside its loop, so no tick runs between this line and
        // the counts taken below.
        timers[removedIndex].reset();
        const int removedTicks = ticks[removedIndex].count.load();
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = ticks[i].count.load();
        ASSERT_TRUE(runLoopUntil([&] {
            // Each remaining timer has to tick three more times; one that stopped with the removed
            // timer would make the wait run out.
            for (int i = 0; i < 3; ++i)
                if (i != removedIndex && ticks[i].count.load() < before[i] + 3)
                    return false;
            return true;
        }));
        EXPECT_EQ(ticks[removedIndex].count.load(), removedTicks);
        for (int i = 0; i < 3; ++i)
        {
            if (i == removedIndex)
                continue;
            const int id = bridge->getTimerIndex(timers[i].get());
            ASSERT_GE(id, 0);
            EXPECT_EQ(bridge->getTimerInterval(id), intervals[i]) << "timer " << i;
        }
        // A timer made after the removal gets a place of its own.
        Ticks lateTicks;
        CountingTimer late(lateTicks);
        late.startTimer(25);
        // An index of at least 3 shows that the late timer did not take the place of the removed
        // one, although only two of the three are left.
        EXPECT_GE(bridge->getTimerIndex(&late), 3);
        ASSERT_TRUE(runLoopUntil([&] { return lateTicks.count.load() >= 2; }));

        for (auto& t : timers)
            t.reset();
        zk::OverrideableTimer::Collection::install(nullptr);
        bridge.reset();
        ASSERT_TRUE(flushMessages());
    }
}

// A tick holds the message thread while a worker stops or destroys its timer: the worker's call
// returns only after the tick did, and no tick follows.
TEST_F(TimerBridgeTest, StoppingOrDestroyingFromAnotherThreadWaitsForTheRunningTick)
{
    // Kept outside the timer because the "destroyed" case frees the timer, while the worker and
    // the test still read these flags afterwards.
    struct Probe
    {
        std::atomic<int> ticks{ 0 };
        std::atomic<bool> entered{ false }, stopping{ false }, finished{ false };
        std::atomic<bool> sawStop{ false };
    };
    struct BlockingTimer : zk::OverrideableTimer
    {
        explicit BlockingTimer(Probe& probe) : probe(probe) {}
        ~BlockingTimer() override { stopTimer(); }
        void timerCallback() override
        {
            // Only the first tick takes part in the handshake. A later one is merely counted,
            // which is enough to fail the check for exactly one tick.
            if (++probe.ticks > 1)
                return;
            probe.entered = true;
            probe.sawStop = waitFor(probe.stopping);
            holdFor(200ms);
            probe.finished = true;
        }
        Probe& probe;
    };

    const struct
    {
        const char* name;
        bool destroy;
    } cases[] = { { "stopped", false }, { "destroyed", true } };
    bridge = qn::JuceTimerBridge::install();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe probe;
        auto timer = std::make_unique<BlockingTimer>(probe);
        timer->startTimer(10);
        std::atomic<bool> returned{ false }, finishedBeforeReturn{ false };
        std::thread worker([&] {
            if (!waitFor(probe.entered))
                return;
            probe.stopping = true;
            // The reset runs the destructor on the worker, and the destructor calls stopTimer();
            // both cases therefore test the same wait.
            if (c.destroy)
                timer.reset();
            else
                timer->stopTimer();
            finishedBeforeReturn = probe.finished.load();
            returned = true;
        });
        const bool done = runLoopUntil([&] { return returned.load(); }, 60s);
        worker.join();
        ASSERT_TRUE(done);
        // Shows that the stop was requested during the tick; had waitFor() timed out instead, the
        // order checked next would prove nothing.
        EXPECT_TRUE(probe.sawStop);
        EXPECT_TRUE(finishedBeforeReturn);
        ASSERT_TRUE(flushMessages());
        EXPECT_EQ(probe.ticks.load(), 1);
    }
}

// A tick that runs a nested message loop, in which another timer ticks, is still running when
// that nested tick ends: a stop from a worker waits for the outer one too.
TEST_F(TimerBridgeTest, AStopWaitsForATickThatRunsANestedLoop)
{
    Ticks inner;
    struct Probe
    {
        std::atomic<int> ticks{ 0 };
        std::atomic<bool> nested{ false }, stopping{ false }, finished{ false };
    } probe;
    struct NestingTimer : zk::OverrideableTimer
    {
        NestingTimer(Probe& probe, Ticks& inner) : probe(probe), inner(inner) {}
        ~NestingTimer() override { stopTimer(); }
        void timerCallback() override
        {
            // The nested loop below may run this same timer again. Such an inner tick returns at
            // once; otherwise each one would open a further loop.
            if (++probe.ticks > 1)
                return;
            const int before = inner.count.load();
            // Two inner ticks are awaited because the second can only come after the first has
            // ended, so a nested tick has certainly come and gone while this one still runs.
            if (!runLoopUntil([&] { return inner.count.load() >= before + 2; }))
                return;
            probe.nested = true;
            waitFor(probe.stopping);
            holdFor(200ms);
            probe.finished = true;
        }
        Probe& probe;
        Ticks& inner;
    };

    bridge = qn::JuceTimerBridge::install();
    CountingTimer innerTimer(inner);
    NestingTimer outer(probe, inner);
    innerTimer.startTimer(10);
    outer.startTimer(10);
    std::atomic<bool> returned{ false }, finishedBeforeReturn{ false };
    std::atomic<int> ticksAtReturn{ 0 };
    std::thread worker([&] {
        if (!waitFor(probe.nested))
            return;
        probe.stopping = true;
        outer.stopTimer();
        finishedBeforeReturn = probe.finished.load();
        // Ticks inside the nested loop make the total unpredictable, so the count at the return of
        // stopTimer() is the reference instead of 1.
        ticksAtReturn = probe.ticks.load();
        returned = true;
    });
    const bool done = runLoopUntil([&] { return returned.load(); }, 60s);
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(finishedBeforeReturn);
    // The timer may tick again inside its own nested loop, but not after the stop.
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(probe.ticks.load(), ticksAtReturn.load());
}

// The core library's one timer: the display-change detector, made before the bridge, is adopted
// silent; a reconfiguration reported on another thread starts it, and its one tick counts the
// displays on the message thread and stops it.
TEST_F(TimerBridgeTest, TheDisplayChangeDetectorTicksOnTheMessageThread)
{
    struct Displays : zk::DisplaySource
    {
        void setReconfigurationCallback(Callback c) override
        {
            std::lock_guard<std::mutex> guard(lock);
            callback = std::move(c);
        }
        bool countOnlineDisplays(uint32_t& count) override
        {
            // The count made while the detector is being created is exempt from the thread check;
            // every later one has to come on the message thread.
            if (counting++ > 0 && !onMessageThread())
                countedOffMessageThread = true;
            count = 1;
            return true;
        }
        void reconfigure(uint32_t flags)
        {
            // The lock is held during the callback, so a call that replaces or clears it waits
            // until a report in progress has finished.
            std::lock_guard<std::mutex> guard(lock);
            if (callback)
                callback(0, flags);
        }
        std::mutex lock;
        Callback callback;
        std::atomic<int> counting{ 0 };
        std::atomic<bool> countedOffMessageThread{ false };
    };
    Displays* displays = nullptr;
    zk::DisplayChangeDetector::setSourceFactory([&] {
        auto source = std::make_unique<Displays>();
        // Ownership leaves with the returned pointer; the raw one is kept for the test's checks
        // and is last used before the detector is destroyed.
        displays = source.get();
        return source;
    });
    std::unique_ptr<zk::DisplayChangeDetector> detector(zk::DisplayChangeDetector::Create());
    // The factory refers to a local variable of this test, so it is removed as soon as the
    // detector has been made.
    zk::DisplayChangeDetector::setSourceFactory({});
    // The bridge looks timers up by their OverrideableTimer address, which the detector's own
    // pointer type does not give.
    auto* timer = dynamic_cast<zk::OverrideableTimer*>(detector.get());
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(displays, nullptr);
    ASSERT_EQ(displays->counting.load(), 1) << "the detector counts once when made";

    bridge = qn::JuceTimerBridge::install();
    const int id = bridge->getTimerIndex(timer);
    ASSERT_GE(id, 0);
    EXPECT_FALSE(bridge->isTimerRunning(id));

    // The join completes the report before the message loop runs, so the timer can be examined
    // after its start and before its first tick.
    std::thread([&] { displays->reconfigure(0x10); }).join();
    EXPECT_TRUE(bridge->isTimerRunning(id));
    EXPECT_EQ(bridge->getTimerInterval(id), 250);
    // 2 is the count made at creation plus the one made by the tick.
    ASSERT_TRUE(runLoopUntil([&] { return displays->counting.load() == 2; }));
    EXPECT_FALSE(bridge->isTimerRunning(id));
    EXPECT_FALSE(displays->countedOffMessageThread);
    detector.reset();
    // The timer is gone by now; its old address serves only as a key, for which the bridge must
    // answer -1.
    EXPECT_EQ(bridge->getTimerIndex(timer), -1);
}

// Released from a worker, the bridge stops ticking at once: a timer destroyed right after, which
// no collection hears of any more, gets no tick (a tick JUCE had queued would reach freed memory).
TEST_F(TimerBridgeTest, AReleasedBridgeTicksNoMore)
{
    std::atomic<int> deleted{ 0 };
    // A bridge that notes the thread of its deletion, with 1 for the message thread and 2 for
    // another, as CountingBridge does.
    struct WatchedBridge : qn::JuceTimerBridge
    {
        static std::shared_ptr<WatchedBridge> make(std::atomic<int>& deleted)
        {
            auto bridge = adopt(new WatchedBridge);
            bridge->deleted = &deleted;
            return bridge;
        }
        ~WatchedBridge() override { deleted->store(onMessageThread() ? 1 : 2); }
        std::atomic<int>* deleted = nullptr;
    };
    auto watched = WatchedBridge::make(deleted);
    zk::OverrideableTimer::Collection::install(watched);
    Ticks ticks;
    auto timer = std::make_unique<CountingTimer>(ticks);
    // At 1 ms a tick is likely to be waiting at the moment the bridge is released, which is the
    // case under test.
    timer->startTimer(1);
    ASSERT_TRUE(runLoopUntil([&] { return ticks.count.load() >= 3; }));
    // The slot is emptied first, so held is the last reference when it is reset on the worker.
    std::thread([held = std::move(watched)]() mutable {
        zk::OverrideableTimer::Collection::install(nullptr);
        held.reset();
    }).join();
    // Destroyed before the loop runs again, so a tick left in the queue would find the timer gone
    // in the wait below.
    timer.reset();
    ASSERT_TRUE(runLoopUntil([&] { return deleted.load() != 0; }));
    EXPECT_EQ(deleted.load(), 1) << "deleted off the message thread";
}

TEST_F(TimerBridgeTest, ATickMayStopAndDestroyItsOwnTimer)
{
    struct SelfStopping : zk::OverrideableTimer
    {
        // The owner is the address of the test's own unique_ptr, through which the tick can delete
        // the timer it is running in.
        explicit SelfStopping(std::unique_ptr<SelfStopping>* owner) : owner(owner) {}
        ~SelfStopping() override { stopTimer(); }
        void timerCallback() override
        {
            // Counted first, because owner->reset() destroys this object and no member may be
            // touched after it; the counter itself lives in the test.
            ++*ticks;
            owner->reset();
        }
        std::unique_ptr<SelfStopping>* owner;
        std::atomic<int>* ticks = nullptr;
    };
    bridge = qn::JuceTimerBridge::install();
    std::atomic<int> ticks{ 0 };
    std::unique_ptr<SelfStopping> timer;
    timer = std::make_unique<SelfStopping>(&timer);
    timer->ticks = &ticks;
    timer->startTimer(10);
    ASSERT_TRUE(runLoopUntil([&] { return timer == nullptr; }));
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(ticks.load(), 1);
}

} // namespace
