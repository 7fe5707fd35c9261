/*
 * Checks the process-wide hand-over of timers to an installed collection, and the firing of
 * pending time events. A recording collection logs what it is told, keeps its own sets of live and
 * running timers, and counts each call that contradicts them, so tests compare the log and expect
 * zero errors. The event tests set one event on a handler, call update with a time snapshot, then
 * look at both the result and what is still pending. Two tests repeat this across threads, where
 * counts after joining stand in for an exact order. The installed collection is shared state, so
 * the timer fixture clears it before and after each test.
 */
#include "animation/ZKOverrideableTimer.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnitEventHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::OverrideableTimer;
using zk::TimeUnit;
using zk::TimeUnitEvent;

class Timer : public OverrideableTimer
{
public:
    // Stopping here, while the object is still a whole Timer, ends ticks before destruction goes
    // on: tick calls back under the collection's lock, and timerStopped needs that lock to take
    // the timer out of running. It also means that destroying a timer logs "stopped" ahead of
    // "removed".
    ~Timer() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// Records what reaches it and checks that it only hears about timers it was given.
class RecordingCollection : public OverrideableTimer::Collection
{
public:
    void timerAdded(OverrideableTimer* t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // A timer handed over twice would already be in the set, so insert reports false and the
        // error count rises.
        if (!live.insert(t).second)
            ++errors;
        log.push_back("added");
    }
    void timerRemoved(OverrideableTimer* t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (live.erase(t) == 0)
            ++errors;
        running.erase(t);
        log.push_back("removed");
    }
    void timerStarted(OverrideableTimer* t, int ms) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!live.count(t))
            ++errors;
        // Being a set, running holds a restarted timer once, so tick still calls it once per
        // round.
        running.insert(t);
        log.push_back("started " + std::to_string(ms));
    }
    void timerStopped(OverrideableTimer* t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!live.count(t))
            ++errors;
        running.erase(t);
        log.push_back("stopped");
    }
    // Ticks every running timer once, as a host's timer thread would.
    void tick()
    {
        // The lock stays held through the callbacks, so a timer can't be stopped or removed
        // halfway through one. In return a callback must not start, stop or destroy a timer of
        // this collection, as that would lock the same non-recursive mutex again.
        std::lock_guard<std::mutex> guard(lock);
        for (OverrideableTimer* t : running)
            t->timerCallback();
    }
    std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Leaves the log empty, so each check sees just the entries since the previous one.
        return std::exchange(log, {});
    }

    std::mutex lock;
    std::set<OverrideableTimer*> live;
    std::set<OverrideableTimer*> running;
    std::vector<std::string> log;
    int errors = 0;
};

bool isWaiting(const OverrideableTimer* t)
{
    // The pointer is only compared, not dereferenced. The result is kept in a local so that begin
    // and end belong to the same vector.
    const std::vector<OverrideableTimer*> waiting = OverrideableTimer::Collection::uninitializedTimers();
    return std::find(waiting.begin(), waiting.end(), t) != waiting.end();
}

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override { OverrideableTimer::Collection::install(nullptr); }
    void TearDown() override
    {
        OverrideableTimer::Collection::install(nullptr);
        // Timers are locals of the test bodies, which have ended by now, so an entry left here
        // would point to a destroyed timer.
        EXPECT_TRUE(OverrideableTimer::Collection::uninitializedTimers().empty());
    }
};

TEST_F(TimerTest, TimersWaitUntilACollectionTakesThemOver)
{
    auto first = std::make_unique<Timer>();
    auto second = std::make_unique<Timer>();
    auto third = std::make_unique<Timer>();
    EXPECT_TRUE(isWaiting(first.get()));
    EXPECT_TRUE(isWaiting(second.get()));
    // Starting without a collection keeps the interval in the timer; the "started 100" expected
    // after the install shows that it is passed on then.
    second->startTimer(100);
    EXPECT_EQ(second->getTimerInterval(), 100);
    EXPECT_TRUE(second->isTimerRunning());
    third.reset();
    // Three were made and one destroyed: a timer that dies while waiting must leave the list, or
    // the install would hand over a dangling pointer.
    EXPECT_EQ(OverrideableTimer::Collection::uninitializedTimers().size(), 2u);

    auto collection = std::make_shared<RecordingCollection>();
    OverrideableTimer::Collection::install(collection);
    EXPECT_EQ(OverrideableTimer::Collection::instance(), collection);
    EXPECT_TRUE(OverrideableTimer::Collection::uninitializedTimers().empty());
    EXPECT_EQ(collection->takeLog(), (std::vector<std::string>{ "added", "added", "started 100" }));
    EXPECT_EQ(collection->running, (std::set<OverrideableTimer*>{ second.get() }));

    collection->tick();
    collection->tick();
    EXPECT_EQ(second->ticks, 2);
    // It was handed over but not started, so it is live without being in running.
    EXPECT_EQ(first->ticks, 0);

    // Once installed, timers go straight to the collection.
    auto later = std::make_unique<Timer>();
    EXPECT_FALSE(isWaiting(later.get()));
    later->startTimer(40);
    second->stopTimer();
    EXPECT_EQ(second->getTimerInterval(), -1);
    later.reset();
    // The first "stopped" is the explicit stop of second; the other one and "removed" come from
    // destroying later.
    EXPECT_EQ(collection->takeLog(),
              (std::vector<std::string>{ "added", "started 40", "stopped", "stopped", "removed" }));
    first.reset();
    second.reset();
    // Neither timer is running at this point, and first never was, yet each destruction reports
    // "stopped": stopTimer tells the collection whether or not the timer runs.
    EXPECT_EQ(collection->takeLog(), (std::vector<std::string>{ "stopped", "removed", "stopped", "removed" }));
    EXPECT_TRUE(collection->live.empty());
    EXPECT_EQ(collection->errors, 0);

    // Without a collection timers wait again; starting and stopping only set the interval.
    OverrideableTimer::Collection::install(nullptr);
    Timer waiting;
    waiting.startTimer(10);
    waiting.stopTimer();
    EXPECT_TRUE(isWaiting(&waiting));
    // The test's own pointer keeps the old collection alive, so its log can show that it no longer
    // hears of new timers.
    EXPECT_TRUE(collection->takeLog().empty());
}

// Threads make, start, stop and destroy timers while the host installs its collection: each
// timer is handed over once, and the collection hears only about timers it was given.
TEST_F(TimerTest, InstallingWhileOtherThreadsMakeAndDestroyTimers)
{
    auto collection = std::make_shared<RecordingCollection>();
    std::atomic<int> made{ 0 };
    std::vector<std::thread> threads;
    for (int n = 0; n < 6; ++n)
        threads.emplace_back([&, n] {
            std::vector<std::unique_ptr<Timer>> kept;
            for (int i = 0; i < 400; ++i)
            {
                auto timer = std::make_unique<Timer>();
                made.fetch_add(1);
                // Starts two timers out of three, with n shifting the pattern so that the threads
                // differ. The stop below also hits timers that were not started, for example i = 0
                // in thread 0.
                if ((i + n) % 3 != 0)
                    timer->startTimer(10 + i);
                if (i % 5 == 0)
                    timer->stopTimer();
                // Timers with an odd i die at the end of this pass. The others live on in kept,
                // which drops its oldest once it holds nine, so both short and longer lives can
                // overlap the install.
                if (i % 2 == 0)
                    kept.push_back(std::move(timer));
                if (kept.size() > 8)
                    kept.erase(kept.begin());
            }
        });
    // The threads make 6 x 400 = 2400 timers in all. Waiting for 600 gives the install some timers
    // made before it, while others may still be under way.
    while (made.load() < 600)
        std::this_thread::yield();
    OverrideableTimer::Collection::install(collection);
    std::thread ticker([&] {
        for (int i = 0; i < 200; ++i)
            collection->tick();
    });
    // Each thread's kept vector is destroyed when its lambda returns, so after the joins no timer
    // is left and the sets must be empty.
    for (std::thread& t : threads)
        t.join();
    ticker.join();

    EXPECT_TRUE(OverrideableTimer::Collection::uninitializedTimers().empty());
    std::lock_guard<std::mutex> guard(collection->lock);
    EXPECT_EQ(collection->errors, 0);
    EXPECT_TRUE(collection->live.empty());
    EXPECT_TRUE(collection->running.empty());
}

// At control rate an event fires once its time lies strictly before the snapshot, here 1000 ms and
// beat 8, and the result names sample 0. A firing event is cleared unless the split index is 0:
// with an event at 990, split 5 clears it and split 0 leaves it pending.
TEST(TimeUnitEventHandlerTest, ControlRate)
{
    zk::TimeInfo info(1000.0);
    info.tempoInfo.beatPosition = 8.0L;
    const struct
    {
        const char* name;
        TimeUnitEvent event;
        int32_t split;
        int32_t sample; // -1: does not fire
        // Whether the event is still pending in the handler after the update.
        bool keptAfter;
    } cases[] = {
        { "start at now", { TimeUnitEvent::StartAtPhase, TimeUnit::now(), TimeUnit::withTimestamp(1500), 0.25 }, -1, 0,
          false },
        { "10 ms before the snapshot", { TimeUnitEvent::Start, TimeUnit::withTimestamp(990), TimeUnit::empty(), 0 }, -1,
          0, false },
        { "at the snapshot time: next update", { TimeUnitEvent::Start, TimeUnit::withTimestamp(1000), {}, 0 }, -1, -1,
          true },
        { "later", { TimeUnitEvent::Stop, TimeUnit::withTimestamp(1200), {}, 0 }, -1, -1, true },
        { "earlier beat position", { TimeUnitEvent::Stop, TimeUnit::withPosition(7.5), {}, 0 }, -1, 0, false },
        { "later beat position", { TimeUnitEvent::Stop, TimeUnit::withPosition(8.5), {}, 0 }, -1, -1, true },
        { "split index 0 keeps it", { TimeUnitEvent::Start, TimeUnit::withTimestamp(990), {}, 0 }, 0, 0, true },
        { "split index above 0 clears it", { TimeUnitEvent::Start, TimeUnit::withTimestamp(990), {}, 0 }, 5, 0, false },
        { "nothing pending", TimeUnitEvent(), -1, -1, false },
    };
    for (const auto& c : cases)
    {
        zk::TimeUnitEventHandler handler;
        handler.set(c.event);
        info.splitSampleIndex = c.split;
        const zk::TimeUnitEventResult result = handler.update(info);
        EXPECT_EQ(result.sampleIndex, c.sample) << c.name;
        EXPECT_EQ(result.fired(), c.sample >= 0) << c.name;
        if (result.fired())
        {
            EXPECT_EQ(result.kind, c.event.kind) << c.name;
            EXPECT_EQ(result.startPhase, c.event.startPhase) << c.name;
            // Converted with the same snapshot the handler saw, so ends given as empty are checked
            // by the same rule as real timestamps.
            EXPECT_EQ(result.endTime, c.event.end.asTimestamp(info)) << c.name;
        }
        const TimeUnitEvent after = handler.get();
        EXPECT_EQ(after.at.getType() != TimeUnit::Empty, c.keptAfter) << c.name;
        // Clearing must reset the whole event, not just its time, so that no old end or phase
        // remains.
        if (!c.keptAfter)
        {
            EXPECT_EQ(after.kind, 0) << c.name;
            EXPECT_EQ(after.end.getType(), TimeUnit::Empty) << c.name;
            EXPECT_EQ(after.startPhase, 0.0) << c.name;
        }
    }
    // An event at the snapshot time fires on the next update.
    zk::TimeUnitEventHandler handler;
    handler.set({ TimeUnitEvent::Start, TimeUnit::withTimestamp(1000), {}, 0 });
    info.splitSampleIndex = -1;
    EXPECT_FALSE(handler.update(info).fired());
    // 1000 is not before 1000, so the first update held the event back; at 1016 it is due, and the
    // update after that finds nothing pending.
    info.setTime(1016.0);
    EXPECT_TRUE(handler.update(info).fired());
    EXPECT_FALSE(handler.update(info).fired());
}

// At audio rate the result names the sample: (time - 1000) x 512 / 10, rounded down, so 1005 gives
// 256 and 1009.999 gives 511. The block start is included and its end is not; earlier events fire
// at sample 0. With a split index of 0 or more, an event before that sample is cleared and one at
// or after it is kept: for split 100, sample 50 is cleared while 100 and 256 stay.
TEST(TimeUnitEventHandlerTest, AudioRateFindsTheSample)
{
    zk::TimeInfo block(1000.0);
    block.deltaTime = 10.0;
    block.valueCount = 512;
    const struct
    {
        const char* name;
        TimeUnit at;
        int32_t split;
        int32_t sample;
        bool keptAfter;
    } cases[] = {
        { "at now: first sample", TimeUnit::now(), -1, 0, false },
        { "1005 ms: sample 256", TimeUnit::withTimestamp(1005), -1, 256, false },
        { "at the block start", TimeUnit::withTimestamp(1000), -1, 0, false },
        { "last sample", TimeUnit::withTimestamp(1009.999), -1, 511, false },
        { "1010 ms: not in this block", TimeUnit::withTimestamp(1010), -1, -1, true },
        { "before the block", TimeUnit::withTimestamp(900), -1, 0, false },
        { "before the block, split 0 keeps it", TimeUnit::withTimestamp(900), 0, 0, true },
        { "before the block, split above 0", TimeUnit::withTimestamp(900), 3, 0, false },
        { "split 100 keeps an event at 256", TimeUnit::withTimestamp(1005), 100, 256, true },
        { "an event at sample 50 clears it", TimeUnit::withTimestamp(1000.9765625), 100, 50, false },
        { "the split sample itself keeps it", TimeUnit::withTimestamp(1000 + 100 * 10.0 / 512), 100, 100, true },
        { "empty", TimeUnit::empty(), -1, -1, false },
    };
    for (const auto& c : cases)
    {
        zk::TimeUnitEventHandlerAudio handler;
        handler.set({ TimeUnitEvent::StartAtPhase, c.at, TimeUnit::withTimestamp(2000), 0.5 });
        block.splitSampleIndex = c.split;
        const zk::TimeUnitEventResult result = handler.update(block);
        EXPECT_EQ(result.sampleIndex, c.sample) << c.name;
        if (result.fired())
        {
            EXPECT_EQ(result.startPhase, 0.5) << c.name;
            EXPECT_EQ(result.endTime, 2000.0) << c.name;
            EXPECT_EQ(result.kind, TimeUnitEvent::StartAtPhase) << c.name;
        }
        EXPECT_EQ(handler.get().at.getType() != TimeUnit::Empty, c.keptAfter) << c.name;
    }
    // A block without values still names a sample inside it.
    zk::TimeUnitEventHandlerAudio handler;
    handler.set({ TimeUnitEvent::Start, TimeUnit::withTimestamp(1005), {}, 0 });
    // 1005 is halfway through the block, but with a count of 0 there is nothing to scale by, so
    // the index must come out as 0.
    block.valueCount = 0;
    block.splitSampleIndex = -1;
    EXPECT_EQ(handler.update(block).sampleIndex, 0);
}

// Of these events only a start at now and the empty event do not count as waiting. A stop counts
// too, even at now, which the threaded test below relies on.
TEST(TimeUnitEventHandlerTest, WaitingForAStart)
{
    const struct
    {
        TimeUnitEvent event;
        bool waiting;
    } cases[] = {
        { { TimeUnitEvent::Start, TimeUnit::now(), {}, 0 }, false },
        { { TimeUnitEvent::Start, TimeUnit::withTimestamp(1500), {}, 0 }, true },
        { { TimeUnitEvent::StartAtPhase, TimeUnit::withPosition(4), {}, 0 }, true },
        { { TimeUnitEvent::Stop, TimeUnit::now(), {}, 0 }, true },
        { TimeUnitEvent(), false },
    };
    for (const auto& c : cases)
    {
        zk::TimeUnitEventHandler handler;
        handler.set(c.event);
        EXPECT_EQ(handler.isWaitingForStartOrRestart(), c.waiting) << c.event.kind << " " << c.event.at.getType();
    }
}

// Events are set on other threads while the animating thread updates: every event set fires once.
TEST(TimeUnitEventHandlerTest, EventsSetFromAnotherThread)
{
    zk::TimeUnitEventHandler handler;
    std::atomic<int> fired{ 0 };
    std::atomic<bool> done{ false };
    std::thread animating([&] {
        zk::TimeInfo info(1.0);
        // Runs on until the setter is done and nothing is pending, so the last event can't be left
        // unfired.
        while (!done.load() || handler.isWaitingForStartOrRestart())
        {
            info.increment(1.0);
            if (handler.update(info).fired())
                fired.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        // The clock starts at 1, so a timestamp of -1 is already past and the next update fires
        // it.
        handler.set({ TimeUnitEvent::Stop, TimeUnit::withTimestamp(-1.0), {}, 0 });
        // Waits until the event has been taken before setting another. Without this a new event
        // could replace one still pending and the count would fall short of 2000.
        while (handler.isWaitingForStartOrRestart())
            std::this_thread::yield();
    }
    done.store(true);
    animating.join();
    // The count goes up after update has cleared the event, so the setter may get ahead of it;
    // only after the join is the total final.
    EXPECT_EQ(fired.load(), 2000);
}

} // namespace
