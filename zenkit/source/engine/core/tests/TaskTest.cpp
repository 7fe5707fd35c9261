/*
 * Checks the task manager, its queues, the thread helpers and the priority sort, mostly by
 * queueing small recording tasks and comparing what ran with what was expected. Message-mode tasks
 * run only when the test thread itself calls executeTasks or executeNextTask, which makes their
 * order repeatable; tasks in threaded mode run on the workers, so those tests wait on events or
 * atomic counters. The manager is one shared instance, so a test that makes it must also delete it
 * before the next one asks for a different worker count. The last two tests use a bare queue and
 * the scheduler, without a manager.
 */
#include "core/tasks/ZKTask.h"
#include "core/tests/TaskTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk;

// Every test gets a manager of its own and leaves none behind.
class TaskManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = &TaskManager::Instance(2); }
    // Also runs after a test that has already deleted the manager, so deleting with no instance
    // present has to be harmless. It comes before the fixture's members are destroyed, so tasks
    // still queued with a pointer to the fixture are dropped while that pointer is valid.
    void TearDown() override { TaskManager::DeleteInstance(); }

    // Queues a message-mode task that records its name.
    Task* queueRecorder(const std::string& name, TaskPriority priority, bool recurring = false)
    {
        // The returned pointer is good only while the task is queued: a non-recurring task goes
        // back to the pool once it has run. The name is captured by value because the lambda runs
        // after this function has returned.
        Task* task = manager->constructTask(
            TTM_MESSAGE, priority,
            [this, name] {
                std::lock_guard<std::mutex> lock(orderLock);
                order.push_back(name);
            },
            recurring);
        manager->queueTask(task);
        return task;
    }

    TaskManager* manager = nullptr;
    std::mutex orderLock;
    std::vector<std::string> order;
};

TEST(TaskThreadModeNames, RoundTrip)
{
    // Table index and enum value must agree for each queue, so a name placed at the wrong index in
    // the table fails here.
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
        EXPECT_EQ(StringToTTM(TTMToString[i]), static_cast<TaskThreadMode>(i));
    EXPECT_EQ(StringToTTM("TTM_INPUT"), TTM_INPUT);
    EXPECT_EQ(static_cast<uint32_t>(StringToTTM("render")), 5u);
    EXPECT_EQ(static_cast<uint32_t>(StringToTTM("")), 5u);
}

TEST_F(TaskManagerTest, HigherPriorityFirstEqualOnesInArrivalOrder)
{
    queueRecorder("a0", 0);
    queueRecorder("b60", 60);
    queueRecorder("c0", 0);
    queueRecorder("alap", TaskPriority::ALAP);
    queueRecorder("asap", TaskPriority::ASAP);
    // A budget of 0 means no time limit, so this one call empties the queue.
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{ "asap", "b60", "a0", "c0", "alap" }));
}

// Priorities outside -128 ... 127 are clamped to the nearer end wherever they are made or set,
// whatever integer type carries them; wrapping would turn 200 into -56.
TEST_F(TaskManagerTest, PrioritiesOutOfRangeAreClampedNotWrapped)
{
    // Each value is converted to TaskPriority while the table is built, from the literal's own
    // integer type, so the clamp has to happen before any narrowing. Keeping just the low byte
    // would turn 256 and 2^40 into 0 and 384 into -128, each a plausible but wrong priority.
    const struct
    {
        const char* name;
        TaskPriority made;
        int expected;
    } rows[] = {
        { "128", 128, 127 },
        { "200", 200, 127 },
        { "255", 255, 127 },
        { "256", 256, 127 },
        { "384", 384, 127 },
        { "uint8 200", uint8_t(200), 127 },
        { "uint32 max", 0xFFFFFFFFu, 127 },
        { "int64 2^40", int64_t(1) << 40, 127 },
        { "uint64 2^63", uint64_t(1) << 63, 127 },
        { "127", 127, 127 },
        { "0", 0, 0 },
        { "-5", -5, -5 },
        { "-128", -128, -128 },
        { "-129", -129, -128 },
        { "-300", -300, -128 },
        { "int64 -2^40", -(int64_t(1) << 40), -128 },
        { "default", TaskPriority(), 0 },
    };
    Task* task = manager->constructTask(TTM_MESSAGE, 0, [] {}, false);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(int(row.made), row.expected);
        task->setPriority(row.made);
        EXPECT_EQ(int(task->getPriority()), row.expected);
    }
    // Back to the pool through a run (it records nothing).
    manager->queueTask(task);
    // Running the task is what gives its slot back; it was constructed but not queued while its
    // priority was being changed.
    manager->executeTasks(TTM_MESSAGE, 0);

    // In the queue: 200 and 1000 are the highest priorities, -300 the lowest.
    queueRecorder("p100", 100);
    queueRecorder("m300", -300);
    queueRecorder("p200", 200);
    queueRecorder("m5", -5);
    queueRecorder("p1000", 1000);
    manager->executeTasks(TTM_MESSAGE, 0);
    // 200 and 1000 are both stored as 127, so they tie and p200 leads only because it arrived
    // first.
    EXPECT_EQ(order, (std::vector<std::string>{ "p200", "p1000", "p100", "m5", "m300" }));
}

// The first pick runs a and leaves b already ordered. Of the arrivals, d (20) must pass b, while c
// and e (10) must land behind it in the order they came, so the merge has to favour the older side
// on a tie.
TEST_F(TaskManagerTest, ArrivalsMergeBehindEarlierEqualPriorities)
{
    // Sorted once by a first pick, then new arrivals of equal and higher priority come in.
    queueRecorder("a", 10);
    queueRecorder("b", 10);
    manager->executeNextTask(TTM_MESSAGE);
    queueRecorder("c", 10);
    queueRecorder("d", 20);
    queueRecorder("e", 10);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "d", "b", "c", "e" }));
}

// Here the change hits a task that has already been ordered. Unless the queue is sorted again, b
// keeps its old place at 0 and c, with 5, runs first.
TEST_F(TaskManagerTest, PriorityChangedWhileQueuedIsHonoured)
{
    queueRecorder("a", 0);
    Task* b = queueRecorder("b", 0);
    manager->executeNextTask(TTM_MESSAGE); // runs a, orders the rest
    queueRecorder("c", 5);
    b->setPriority(50);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "b", "c" }));
}

TEST_F(TaskManagerTest, APriorityChangeAsksOnlyTheTasksOwnQueueToResort)
{
    struct Row
    {
        const char* name;
        TaskThreadMode changedIn; // the queue of the task whose priority changes
        bool queued;              // whether that task is in its queue at the time
    };
    const Row rows[] = {
        { "queued message task", TTM_MESSAGE, true },
        { "queued input task", TTM_INPUT, true },
        { "task not queued", TTM_MESSAGE, false },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        uint32_t before[kNumTaskQueues];
        // All rows share one manager and its counters keep growing, so each row compares against
        // its own starting values.
        for (uint32_t m = 0; m < kNumTaskQueues; ++m)
            before[m] = TaskManagerTestAccess::priorityChanges(*manager, static_cast<TaskThreadMode>(m));
        Task* task = manager->constructTask(row.changedIn, 0, [] {}, false);
        if (row.queued)
            manager->queueTask(task);
        task->setPriority(40);
        for (uint32_t m = 0; m < kNumTaskQueues; ++m)
        {
            const auto mode = static_cast<TaskThreadMode>(m);
            const uint32_t bumps = TaskManagerTestAccess::priorityChanges(*manager, mode) - before[m];
            EXPECT_EQ(bumps, row.queued && mode == row.changedIn ? 1u : 0u) << TTMToString[m];
        }
        // A queued task is freed by running it. One that was never queued still belongs to the
        // caller and must be handed back explicitly.
        if (row.queued)
            manager->executeTasks(row.changedIn, 0);
        else
            manager->destructTask(task);
    }
}

TEST_F(TaskManagerTest, PriorityRaisedOnANewArrivalPutsItAheadOfTheOrderedTasks)
{
    queueRecorder("a", 0);
    queueRecorder("b", 0);
    manager->executeNextTask(TTM_MESSAGE); // runs a; b is ordered
    Task* c = queueRecorder("c", 0);         // still an arrival when raised
    c->setPriority(50);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "c", "b" }));
}

TEST_F(TaskManagerTest, DependentTaskWaitsForItsDependency)
{
    Task* first = manager->constructTask(TTM_MESSAGE, 0, [this] { order.push_back("first"); }, false);
    Task* second = manager->constructTask(TTM_MESSAGE, 100, [this] { order.push_back("second"); }, false);
    // The first argument is the dependency, the second the task that waits. The link is made
    // before either is queued, so second can't be picked without it.
    Task::setUpDependency(*first, *second);
    manager->queueTask(second);
    uint32_t retry = 0;
    // Although second has priority 100 and is alone in the queue, it is not eligible: the call
    // returns false, leaves it queued and sets retry to 1.
    EXPECT_FALSE(manager->executeNextTask(TTM_MESSAGE, &retry));
    EXPECT_EQ(retry, 1u);
    manager->queueTask(first);
    manager->executeTasks(TTM_MESSAGE, 0);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{ "first", "second" }));
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
}

// Holds a reference to the flag, not a copy, so the test can open the gate later; the flag must
// outlive the task. The retryTimeout of 7 is what the caller gets back in retry when the guard
// refuses.
struct CountingGuard : TaskGuard
{
    explicit CountingGuard(std::atomic<bool>& open) : gate(open) { retryTimeout = 7; }
    bool canExecute() override { return gate.load(); }
    std::atomic<bool>& gate;
};

TEST_F(TaskManagerTest, GuardKeepsTaskQueuedUntilItAllows)
{
    std::atomic<bool> open{ false };
    Task* task = manager->constructTask(TTM_MESSAGE, 0, [this] { order.push_back("guarded"); }, false);
    task->installExecutionGuard(new CountingGuard(open));
    manager->queueTask(task);
    uint32_t retry = 0;
    EXPECT_FALSE(manager->executeNextTask(TTM_MESSAGE, &retry));
    EXPECT_EQ(retry, 7u);
    open = true;
    EXPECT_TRUE(manager->executeNextTask(TTM_MESSAGE, &retry));
    EXPECT_EQ(order.size(), 1u);
}

// Stopping doesn't remove the task at once: it runs one last time in the next pass, giving three
// runs in all, and then leaves the queue. After that pass the pointer must not be used.
TEST_F(TaskManagerTest, RecurringTaskRunsOncePerExecutionUntilStopped)
{
    Task* task = queueRecorder("tick", 0, true);
    manager->executeTasks(TTM_MESSAGE, 0);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 1u);
    task->stopRecurring();
    manager->executeTasks(TTM_MESSAGE, 0);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
}

// A clock that only moves when a task says so.
std::atomic<double> g_fakeNow{ 0.0 };
// A plain function reading a global, since the manager is given a function pointer and a capturing
// lambda won't convert to one.
double fakeClock()
{
    return g_fakeNow.load();
}

TEST_F(TaskManagerTest, MessageBudgetIsCheckedBeforeEachTask)
{
    TaskManagerTestAccess::setClock(*manager, &fakeClock);
    std::atomic<int> runs{ 0 };
    auto queueTen = [&] {
        for (int i = 0; i < 10; ++i)
            manager->fireTask(TTM_MESSAGE, [&] {
                g_fakeNow = g_fakeNow.load() + 15.0;
                ++runs;
            }, false);
    };
    queueTen();
    // The budget is in seconds and the clock in milliseconds. The checks see 0, 15 and 30 ms, all
    // under 40, and three tasks run; the next sees 45 and stops, leaving seven for the unlimited
    // call below.
    manager->executeTasks(TTM_MESSAGE, 0.04);
    EXPECT_EQ(runs.load(), 3); // the check before the fourth sees 45 ms
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_EQ(runs.load(), 10);
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
}

TEST_F(TaskManagerTest, FireTaskEventIsTriggeredAfterTheRun)
{
    std::atomic<bool> ran{ false };
    // The caller owns the returned event, hence the unique_ptr. Without the final true no event is
    // made and the result is null, as the last line checks.
    std::unique_ptr<WaitableEvent> event(manager->fireTask(TTM_THREADED, [&] { ran = true; }, true));
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->waitForTrigger(5000));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(manager->fireTask(TTM_MESSAGE, [] {}, false), nullptr);
}

TEST_F(TaskManagerTest, UnqueueTakesBackOnlyQueuedTasks)
{
    Task* task = queueRecorder("x", 0);
    // The flag chooses what happens to a task taken off the queue: true runs it on the calling
    // thread first, false frees it unrun. Either way the pointer is dead afterwards.
    EXPECT_TRUE(manager->unqueueTask(task, true)); // ran now, then freed
    EXPECT_EQ(order.size(), 1u);
    Task* other = queueRecorder("y", 0);
    EXPECT_TRUE(manager->unqueueTask(other, false));
    EXPECT_EQ(order.size(), 1u);
    Task* done = queueRecorder("z", 0);
    WaitableEvent doneEvent(true);
    done->installCompletionEvent(&doneEvent);
    // A wrong event never matches: the slot may have been reused by someone else's task.
    WaitableEvent other_event(true);
    EXPECT_FALSE(manager->unqueueTask(TTM_MESSAGE, done, &other_event, false));
    EXPECT_TRUE(manager->unqueueTask(TTM_MESSAGE, done, &doneEvent, false));
}

TEST_F(TaskManagerTest, ClearAllQueuesFreesWithoutRunning)
{
    queueRecorder("a", 0);
    queueRecorder("b", 0);
    manager->clearAllQueues();
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_TRUE(order.empty());
}

// Doesn't use the fixture, whose manager would already exist with two workers; each pass needs a
// new one with its own count.
TEST(TaskManagerShape, WorkerNamesAndTaskPool)
{
    // Workers are named from 1; tasks come from a chained pool of 1000 slots of 128 bytes.
    for (uint8_t workers : { 1, 3 })
    {
        TaskManager& manager = TaskManager::Instance(workers);
        EXPECT_EQ(manager.getMaxNumTaskThreads(), workers);
        std::vector<std::string> expected;
        for (int i = 1; i <= workers; ++i)
            expected.push_back("ZenKit Task Thread #" + std::to_string(i));
        EXPECT_EQ(TaskManagerTestAccess::workerNames(manager), expected);
        const PoolAllocator& pool = TaskManagerTestAccess::taskPool(manager);
        EXPECT_EQ(pool.getCount(), 1000u);
        EXPECT_EQ(pool.getObjectSize(), 128u);
        EXPECT_TRUE(pool.isChainingEnabled());
        TaskManager::DeleteInstance();
    }
}

TEST_F(TaskManagerTest, MessageThreadRunsAtOnceOnItsOwnThread)
{
    // Makes the test thread the message thread, so executeNow runs the function inline. Were it
    // queued instead, this thread would wait for a task that only it can run.
    Thread::setMessageThreadID(Thread::getCurrentThreadID());
    bool ran = false;
    MessageThread::executeNow([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
    std::unique_ptr<WaitableEvent> event(MessageThread::execute([] {}, true));
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->isTriggered());
    // executeAsync always queues.
    MessageThread::executeAsync([&] { ran = false; }, false);
    EXPECT_TRUE(ran);
    manager->executeTasks(TTM_MESSAGE, 0);
    EXPECT_FALSE(ran);
    // The ID is global and would otherwise still mark this thread as the message thread in later
    // tests.
    Thread::setMessageThreadID(0);
}

TEST_F(TaskManagerTest, WorkerPoolRunsManyTasksAcrossThreads)
{
    constexpr int kTasks = 2000; // more than one pool of task slots
    std::atomic<int> runs{ 0 };
    for (int i = 0; i < kTasks; ++i)
        manager->fireTask(TTM_THREADED, [&] { runs.fetch_add(1); }, false);
    std::unique_ptr<WaitableEvent> last(manager->fireTask(TTM_THREADED, [] {}, true, TaskPriority::ALAP));
    // The ALAP task may still overtake tasks taken by the other worker; wait for the count.
    ASSERT_TRUE(last->waitForTrigger(10000));
    // Polls for up to 5 seconds (1000 times 5 ms). The tasks hold a reference to the local
    // counter, so the test should not return while they are still running.
    for (int i = 0; i < 1000 && runs.load() < kTasks; ++i)
        Thread::sleep(5);
    EXPECT_EQ(runs.load(), kTasks);
}

TEST_F(TaskManagerTest, DestroyingTheManagerFreesQueuedTasksUnrun)
{
    std::atomic<int> runs{ 0 };
    for (int i = 0; i < 5; ++i)
        manager->fireTask(TTM_MESSAGE, [&] { ++runs; }, false);
    TaskManager::DeleteInstance();
    EXPECT_EQ(TaskManager::InstanceNoCreate(), nullptr);
    EXPECT_EQ(runs.load(), 0);
}

} // namespace

namespace {

TEST(RunOnThreadTest, ExecuteNowFromTheThreadItWouldQueueForDoesNotWaitForItself)
{
    zk::TaskManager& manager = zk::TaskManager::Instance(1);
    // The only worker asks the pool to run something and waits for it.
    std::atomic<bool> inner{ false };
    std::unique_ptr<zk::WaitableEvent> outer(manager.fireTask(zk::TTM_THREADED, [&] {
        zk::TaskThreads::executeNow([&] { inner = true; });
    }, true));
    ASSERT_TRUE(outer->waitForTrigger(5000));
    EXPECT_TRUE(inner.load());

    // Likewise on the input thread.
    zk::Thread::inputThreadID = zk::Thread::getCurrentThreadID();
    bool ran = false;
    zk::InputThread::executeNow([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(manager.getNumPendingTasks(zk::TTM_INPUT), 0u);
    // Reset for the same reason as the message thread's ID: it is shared by all tests in the
    // process.
    zk::Thread::inputThreadID = 0;
    zk::TaskManager::DeleteInstance();
}

} // namespace

namespace {

TEST(TaskQueueTest, CountsAndFetchAll)
{
    zk::TaskQueue queue;
    // These tasks live on the stack with no manager; the queue only holds pointers to them. Just a
    // is recurring, which gives 3 remaining but 2 non-recurring.
    zk::Task a(nullptr, zk::TTM_MESSAGE, 0, true), b(nullptr, zk::TTM_MESSAGE, 9, false), c(nullptr, zk::TTM_MESSAGE, 5, false);
    EXPECT_EQ(queue.queueTask(&a), 1u);
    EXPECT_EQ(queue.queueTask(&b), 2u);
    EXPECT_EQ(queue.queueTask(&c), 3u);
    EXPECT_EQ(queue.getNumRemainingTasks(), 3u);
    EXPECT_EQ(queue.getNumNonRecurringTasks(), 2u);
    EXPECT_TRUE(queue.unQueueTask(&c));
    EXPECT_FALSE(queue.unQueueTask(&c));
    const std::vector<zk::Task*> all = queue.fetchAll(true);
    // The result comes out by priority, b (9) before a (0), although a was queued first.
    EXPECT_EQ(all, (std::vector<zk::Task*>{ &b, &a }));
    EXPECT_EQ(queue.getNumRemainingTasks(), 0u);
    uint32_t retry = 0;
    EXPECT_EQ(queue.fetchNext(retry), nullptr);
    // An empty queue reports the largest 32-bit value, unlike a blocked task, which gives a short
    // retry time.
    EXPECT_EQ(retry, 0xFFFFFFFFu);
}

} // namespace

namespace {

TEST(TaskSchedulerTest, SortingWhilePrioritiesChangeStaysInRange)
{
    // Another thread may change a queued task's priority while a picker sorts. The sort must
    // neither run off its range nor lose or duplicate a task.
    std::vector<std::unique_ptr<zk::Task>> owned;
    for (int i = 0; i < 14; ++i)
        owned.push_back(std::make_unique<zk::Task>(nullptr, zk::TTM_MESSAGE, 0, false));
    std::atomic<bool> stop{ false };
    std::thread changer([&] {
        // The product wraps at 32 bits and its top byte, 0 to 255, is shifted to -128 to 127, so
        // nothing is clamped. For n = 0 that gives -128, for n = 1 it gives 158 - 128 = 30.
        for (uint32_t n = 0; !stop.load(std::memory_order_relaxed); ++n)
            owned[n % owned.size()]->setPriority(static_cast<int>((n * 2654435761u) >> 24) - 128);
    });
    std::vector<zk::Task*> expected;
    for (auto& task : owned)
        expected.push_back(task.get());
    // Ordered by address, not priority. Sorting each round's result the same way makes the
    // comparison ignore priority order, which keeps changing, and show only lost or duplicated
    // tasks.
    std::sort(expected.begin(), expected.end());
    for (int round = 0; round < 20000; ++round)
    {
        std::vector<zk::Task*> tasks = expected;
        zk::TaskScheduler::sort(tasks);
        std::sort(tasks.begin(), tasks.end());
        ASSERT_EQ(tasks, expected);
    }
    stop = true;
    // The thread must end before the tasks it writes to are destroyed.
    changer.join();
}

} // namespace
