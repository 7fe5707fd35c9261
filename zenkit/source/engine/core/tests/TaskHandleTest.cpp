/*
 * Exercises task handles, groups, priority rules and the async scheduler by controlling which
 * thread runs what. Message and input tasks wait until a test executes their queue, so queued
 * states can be inspected without a race; threaded tasks go to the manager's two workers and serve
 * where a run must overlap the test. The handle tests turn on the result of stop and tryStop: 0
 * means nothing was left to stop, 1 that the task was taken back before it began, 2 that its run
 * had begun or ended meanwhile. The scheduler tests need no manager: they drain by hand or use the
 * global slot from several threads.
 */
#include "core/tasks/ZKTaskHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TaskTestAccess.h"

namespace {

using namespace zk;

// Gives each test a fresh manager with two workers. The log is a member, so it is already
// capturing when SetUp creates the manager; that is why the creation message appears among the
// expected lines of the warning test.
class TaskHandleTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = &TaskManager::Instance(2); }
    void TearDown() override { TaskManager::DeleteInstance(); }
    TaskManager* manager = nullptr;
    zktest::LogCapture log;
};

TEST_F(TaskHandleTest, NewHandleIsDone)
{
    TaskHandle handle;
    EXPECT_TRUE(handle.isTaskDone());
    EXPECT_EQ(handle.stop(false), 0);
    EXPECT_EQ(handle.tryStop(false), 0);
}

TEST_F(TaskHandleTest, SecondStartWhileBusyIsRefusedWithWarning)
{
    TaskHandle handle;
    int runs = 0;
    ASSERT_TRUE(handle.start(TTM_MESSAGE, 0, [&] { ++runs; }, true));
    EXPECT_FALSE(handle.isTaskDone());
    // Adds 100 so that a refused task that ran anyway could not pass for the first: runs would be
    // 101, not 1.
    EXPECT_FALSE(handle.start(TTM_MESSAGE, 0, [&] { runs += 100; }, true));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{ "   INFO: Created TaskManager with 2 threads.",
                                                      "WARNING: start: Cannot start another task, the old task is still busy." }));
    // The refused start must leave nothing behind in the queue.
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 1u);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(handle.isTaskDone());
    // Once its task has run, the same handle can start another.
    EXPECT_TRUE(handle.start(TTM_MESSAGE, 0, [&] { ++runs; }, true));
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(runs, 2);
}

// One way to stop a queued task: runNow goes to stop, and expectedRuns is the run count right
// after it returns.
struct StopCase
{
    const char* name;
    bool runNow;
    int expectedRuns;
};

TEST_F(TaskHandleTest, StopOnQueuedTaskReturnsOne)
{
    const StopCase cases[] = { { "run now", true, 1 }, { "drop", false, 0 } };
    for (const StopCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TaskHandle handle;
        int runs = 0;
        ASSERT_TRUE(handle.start(TTM_MESSAGE, 0, [&] { ++runs; }, true));
        // Nobody executes the message queue here, so with runNow the single run can only come from
        // stop itself. Both ways return 1, since the task had not begun.
        EXPECT_EQ(handle.stop(c.runNow), 1);
        EXPECT_EQ(runs, c.expectedRuns);
        // The event fires for a dropped task too; otherwise a thread waiting for completion would
        // hang.
        EXPECT_TRUE(handle.getCompletionEvent().isTriggered());
        EXPECT_TRUE(handle.isTaskDone());
        EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
        EXPECT_EQ(handle.stop(c.runNow), 0);
    }
}

TEST_F(TaskHandleTest, StopAndTryStopOnARunningTask)
{
    WaitableEvent started(true), release(true);
    TaskHandle handle;
    ASSERT_TRUE(handle.start(TTM_THREADED, 0, [&] {
        started.triggerAll();
        release.waitForTrigger();
    }, true));
    // The worker must be inside the task before the handle is asked to stop it. Were the task
    // still queued, tryStop could take it back and return 1.
    ASSERT_TRUE(started.waitForTrigger(5000));
    // tryStop must not wait: release is triggered only further down, so waiting here would never
    // end.
    EXPECT_EQ(handle.tryStop(false), 2);
    EXPECT_FALSE(handle.isTaskDone());
    // The trigger has to come from another thread, because stop blocks this one until the task
    // ends. The delay makes it likely that stop is already waiting by then.
    std::thread releaser([&] {
        Thread::sleep(20);
        release.triggerAll();
    });
    EXPECT_EQ(handle.stop(false), 2); // waits for the run to end
    EXPECT_TRUE(handle.isTaskDone());
    // The thread uses release by reference, so it has to finish before the event goes out of
    // scope.
    releaser.join();
}

TEST_F(TaskHandleTest, StopAfterTheTaskRanAndItsSlotWasReusedTouchesNothing)
{
    // stop() has seen the task pending; before it takes the task back, the task runs and is
    // freed, and another owner's task is built in the same pool slot and queued. The removal
    // must neither take nor run that task: it reads nothing of the freed one.
    struct Row
    {
        const char* name;
        // The queue that the second task enters. Both a shared queue and a different one are
        // tried, because a removal that went by address alone could hit the stranger in either.
        TaskThreadMode strangerMode;
        bool runNow;
    };
    const Row rows[] = {
        { "stranger in the same queue", TTM_MESSAGE, false },
        { "stranger in the same queue, run now", TTM_MESSAGE, true },
        { "stranger in another queue, run now", TTM_INPUT, true },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TaskHandle handle;
        Task* followed = manager->constructTask(TTM_MESSAGE, 0, [] {}, false);
        ASSERT_TRUE(handle.start(followed, true));
        manager->executeTasks(TTM_MESSAGE, 0); // runs and frees it on this thread
        int strangerRuns = 0;
        Task* stranger = manager->constructTask(row.strangerMode, 0, [&] { ++strangerRuns; }, false);
        // Only the addresses are compared; the freed task is not read. Without the same slot the
        // case would not arise, so the test stops here instead of passing for no reason.
        ASSERT_EQ(stranger, followed) << "the pool hands the freed slot out again";
        manager->queueTask(stranger);
        // Resumes stop just past its check that the task is pending, which sets up the
        // interleaving without relying on thread timing.
        EXPECT_EQ(TaskHandleTestAccess::stopAfterThePendingCheck(handle, row.runNow), 2); // it had run
        EXPECT_TRUE(handle.isTaskDone());
        EXPECT_EQ(strangerRuns, 0);
        EXPECT_EQ(manager->getNumPendingTasks(row.strangerMode), 1u);
        // Shows that the stranger is still intact and runnable, and empties the queue for the next
        // row.
        manager->executeTasks(row.strangerMode, 0);
        EXPECT_EQ(strangerRuns, 1);
    }
}

TEST_F(TaskHandleTest, StopRacingTheRunIsSafe)
{
    // Bounded stress: the worker pool runs the followed task while the owner stops it.
    for (int i = 0; i < 300; ++i)
    {
        TaskHandle handle;
        std::atomic<int> runs{ 0 };
        ASSERT_TRUE(handle.start(TTM_THREADED, 0, [&] { ++runs; }, true));
        // Empty tasks keep the two workers busy around the followed one, which varies the moment
        // at which stop meets it.
        for (int k = 0; k < 3; ++k)
            manager->fireTask(TTM_THREADED, [] {}, false);
        // 0: it had already run; 1: taken back unrun; 2: it was running, waited for.
        const int result = handle.stop(false);
        // The count must be final once stop returns: a task taken back never runs, and one that
        // was running has been waited for. The task refers to runs, a local of this round, so a
        // later run would touch a dead variable.
        EXPECT_EQ(runs.load(), result == 1 ? 0 : 1);
        EXPECT_TRUE(handle.isTaskDone());
    }
}

TEST(TaskPriorityRules, Table)
{
    struct Row
    {
        uint32_t rule;
        int group;
        int sub;
        int expected;
    };
    // Rule 0 takes the sub-task's priority, 1 the higher of the two, 2 the lower, 3 the group's.
    // Rule 4 adds them and clamps to -128..127: 50 + 100 gives 127, -100 - 100 gives -128. Rule 5
    // yields 127 here, while 6 and the unknown 99 yield the sub-task's priority.
    const Row rows[] = {
        { 0, 50, 100, 100 },   { 0, 50, -100, -100 },  { 1, 50, 100, 100 },   { 1, 50, -100, 50 },
        { 2, 50, 100, 50 },    { 2, 50, -100, -100 },  { 3, 50, 100, 50 },    { 3, 50, -100, 50 },
        { 4, 50, 100, 127 },   { 4, 50, -100, -50 },   { 4, -100, -100, -128 }, { 5, 50, -100, 127 },
        { 6, 50, -100, -100 }, { 99, -3, 7, 7 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "rule " << row.rule << " group " << row.group << " sub " << row.sub);
        EXPECT_EQ(static_cast<int>(applyPriorityRule(row.rule, row.group, row.sub)), row.expected);
    }
}

TEST_F(TaskHandleTest, UncollapsedGroupQueuesSubTasksWithRuledPriorities)
{
    // Allocated with new and passed to queueTask; the test does not delete it.
    auto* group = new TaskGroup();
    group->setThreadMode(TTM_MESSAGE);
    group->setPriority(50);
    UncollapseSettings settings;
    settings.priorityRule = 4;
    group->setUncollapseSettings(settings);
    std::vector<int> order;
    group->addSubTask(TTM_INPUT, 100, [&] { order.push_back(100); });
    group->addSubTask(TTM_INPUT, -100, [&] { order.push_back(-100); });
    group->addSubTask(TTM_INPUT, 0, [&] { order.push_back(0); });
    EXPECT_EQ(group->getNumSubTasks(), 3u);
    manager->queueTask(group);
    manager->executeTasks(TTM_MESSAGE, 0); // runs the group: sub-tasks go to the input queue
    EXPECT_EQ(manager->getNumPendingTasks(TTM_INPUT), 3u);
    // A task of priority 60 slots between the ruled 127 and 50.
    manager->fireTask(TTM_INPUT, [&] { order.push_back(60); }, false, 60);
    manager->executeTasks(TTM_INPUT, 0);
    // Rule 4 with group priority 50 turns 100, 0 and -100 into 127, 50 and -50. With the extra
    // task at 60 the queue runs 127, 60, 50, -50, and the list holds each task's own label.
    EXPECT_EQ(order, (std::vector<int>{ 100, 60, 0, -100 }));
}

TEST_F(TaskHandleTest, CollapsedGroupRunsSubTasksInPriorityOrderOnTheCallingThread)
{
    TaskGroup group;
    // Makes executeGroup run the sub-tasks in place. Their TTM_THREADED mode then has no effect,
    // so the plain vector needs no lock.
    group.setUncollapseOnExecute(false);
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    bool sameThread = true;
    group.addSubTask(TTM_THREADED, 0, [&] { order.push_back(1); sameThread &= std::this_thread::get_id() == caller; });
    group.addSubTask(TTM_THREADED, 60, [&] { order.push_back(60); sameThread &= std::this_thread::get_id() == caller; });
    group.addSubTask(TTM_THREADED, 0, [&] { order.push_back(2); sameThread &= std::this_thread::get_id() == caller; });
    group.executeGroup();
    // The sub-task of priority 60 goes first; the two of priority 0 keep the order in which they
    // were added.
    EXPECT_EQ(order, (std::vector<int>{ 60, 1, 2 }));
    EXPECT_TRUE(sameThread);
    EXPECT_EQ(group.getNumSubTasks(), 0u);
}

TEST_F(TaskHandleTest, WaitingGroupHelpsRunItsOwnQueue)
{
    // On the message queue, with no one else executing it: the group must run its sub-tasks
    // itself while it waits.
    auto* group = new TaskGroup();
    group->setThreadMode(TTM_MESSAGE);
    UncollapseSettings settings;
    settings.waitForSubTasks = true;
    group->setUncollapseSettings(settings);
    std::atomic<int> runs{ 0 };
    for (int i = 0; i < 4; ++i)
        group->addSubTask([&] { ++runs; });
    TaskHandle handle;
    ASSERT_TRUE(handle.start(group, true));
    // A single call has to run the group and its four sub-tasks. This thread is the queue's only
    // consumer, so a group that merely blocked while waiting would never return.
    manager->executeNextTask(TTM_MESSAGE);
    EXPECT_EQ(runs.load(), 4);
    EXPECT_TRUE(handle.isTaskDone());
}

TEST_F(TaskHandleTest, GroupDestroyedUnrunFreesItsSubTasks)
{
    TaskGroup group;
    // Declared after the group and therefore destroyed before it. The sub-tasks hold a reference
    // to it, so the group's destructor may free them but must not call them.
    int runs = 0;
    group.addSubTask(TTM_MESSAGE, 0, [&] { ++runs; });
    group.addSubTask(TTM_MESSAGE, 0, [&] { ++runs; });
    EXPECT_EQ(group.getNumSubTasks(), 2u);
    EXPECT_EQ(runs, 0);
}

// ---------------------------------------------------------------------------------------------

struct TestScheduler : AsyncScheduler
{
    // Only counts the requests; the tests drain by calling handleAsyncUpdateInternal themselves.
    void requestDrain() override { ++drainRequests; }
    bool isDrainThread() override { return true; }
    int drainRequests = 0;
};

struct CountingUpdatable : AsyncUpdatable
{
    void asyncCallback() override { ++calls; }
    int calls = 0;
};

TEST(AsyncSchedulerTest, DrainsInOrderAndSkipsRemovedEntries)
{
    TestScheduler scheduler;
    scheduler.handleAsyncUpdateInternal(); // empty: nothing happens
    CountingUpdatable a, b;
    scheduler.addAsyncUpdatable(&a);
    scheduler.addAsyncUpdatable(&b);
    scheduler.addAsyncUpdatable(&a);
    // Each add asks for a drain, even when the same updatable is already queued.
    EXPECT_EQ(scheduler.drainRequests, 3);
    scheduler.removeAsyncUpdatable(a); // both of a's entries are emptied
    scheduler.handleAsyncUpdateInternal();
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);
    // The first drain used up b's entry, so a second one must not call it again.
    scheduler.handleAsyncUpdateInternal();
    EXPECT_EQ(b.calls, 1);
}

struct ChainingUpdatable : AsyncUpdatable
{
    void asyncCallback() override
    {
        ++calls;
        // Queues itself again on the first call only; without the condition the drain would never
        // end.
        if (calls == 1)
            scheduler->addAsyncUpdatable(this);
    }
    AsyncScheduler* scheduler = nullptr;
    int calls = 0;
};

TEST(AsyncSchedulerTest, UpdatablesQueuedDuringADrainRunInTheSameDrain)
{
    TestScheduler scheduler;
    ChainingUpdatable u;
    u.scheduler = &scheduler;
    scheduler.addAsyncUpdatable(&u);
    scheduler.handleAsyncUpdateInternal();
    // One call comes from the entry added by the test, the other from the entry added during the
    // callback; no second drain was started.
    EXPECT_EQ(u.calls, 2);
}

struct RacingScheduler : AsyncScheduler
{
    void requestDrain() override { ++drainRequests; }
    bool isDrainThread() override { return false; }
    // Atomic because several readers may ask the same scheduler for a drain at once.
    std::atomic<int> drainRequests{ 0 };
};

// The host installs and releases the scheduler while task threads ask whether one is there and
// use the one they find (run under ThreadSanitizer by the core label).
TEST(AsyncSchedulerTest, InstalledSlotCanBeReadWhileTheHostReplacesIt)
{
    constexpr int kReaders = 4;
    constexpr int kSwaps = 2000;
    std::atomic<int> started{ 0 };
    std::atomic<bool> done{ false };
    std::atomic<int> seenInstalled{ 0 }, used{ 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            ++started;
            while (!done.load())
            {
                // The slot may change right after this answer, so it is only counted. The access
                // below relies on its own load.
                if (AsyncScheduler::isInstalled())
                    ++seenInstalled;
                // The loaded pointer shares ownership, so the scheduler outlives its use here even
                // if the host clears the slot in between.
                if (auto scheduler = AsyncScheduler::asyncScheduler.load())
                {
                    // A null entry is skipped by the drain; adding it touches the queue and asks
                    // for a drain, on a scheduler the host may have released meanwhile.
                    scheduler->addAsyncUpdatable(nullptr);
                    ++used;
                }
            }
        });
    // Swapping starts only once all readers are running; otherwise the swaps could be over before
    // any reader looked.
    while (started.load() < kReaders)
        std::this_thread::yield();
    for (int i = 0; i < kSwaps; ++i)
    {
        AsyncScheduler::asyncScheduler.store(std::make_shared<RacingScheduler>());
        AsyncScheduler::asyncScheduler.store(nullptr);
    }
    // This one stays installed. During the swaps a scheduler is present only briefly, and a reader
    // might miss each of them, which would leave the wait below without an end.
    AsyncScheduler::asyncScheduler.store(std::make_shared<RacingScheduler>());
    // Let at least one reader find the last scheduler before stopping them.
    while (used.load() == 0)
        std::this_thread::yield();
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_TRUE(AsyncScheduler::isInstalled());
    EXPECT_GT(seenInstalled.load(), 0);
    // The slot is global to the process, so it is emptied for whatever test runs next.
    AsyncScheduler::asyncScheduler.store(nullptr);
    EXPECT_FALSE(AsyncScheduler::isInstalled());
}

} // namespace

namespace {

// Stays outside the fixture, because the test deletes the manager itself and then checks that none
// exists.
TEST(TaskHandleWithoutManager, StopAfterTheManagerWentDoesNotBringUpANewOne)
{
    zk::TaskHandle handle;
    ASSERT_TRUE(handle.start(zk::TTM_MESSAGE, 0, [] {}, true));
    zk::TaskManager::DeleteInstance(); // frees the queued task unrun
    // The task was freed without running, so the result is the same 1 as for a task taken back.
    EXPECT_EQ(handle.stop(false), 1);
    // Uses InstanceNoCreate because asking through Instance could create the very manager whose
    // absence is checked.
    EXPECT_EQ(zk::TaskManager::InstanceNoCreate(), nullptr);
    EXPECT_TRUE(handle.isTaskDone());
}

} // namespace
