#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TaskTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk;

// A shutdown that hangs must fail the run, not stall it: abort the process after a few seconds.
class Watchdog
{
public:
    explicit Watchdog(const char* what) : what(what), thread([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_one();
        thread.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(5), [this] { return done; }))
        {
            std::fprintf(stderr, "Watchdog: '%s' hung; aborting.\n", what);
            std::fflush(stderr);
            std::abort();
        }
    }

    const char* what;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
};

// Nothing in these tests runs the render queue, so a render task stays queued until dropped.
void waitForQueued(TaskManager& manager, TaskThreadMode mode)
{
    while (manager.getNumPendingTasks(mode) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class TaskShutdownTest : public ::testing::Test
{
protected:
    void TearDown() override { TaskManager::DeleteInstance(); }
    std::atomic<int> runs{ 0 };
};

TEST_F(TaskShutdownTest, GroupWaitingOnAWorkerDoesNotHangShutdown)
{
    Watchdog watchdog("GroupWaitingOnAWorkerDoesNotHangShutdown");
    TaskManager& manager = TaskManager::Instance(2);
    auto* group = new TaskGroup();
    UncollapseSettings settings;
    settings.waitForSubTasks = true;
    group->setUncollapseSettings(settings);
    group->addSubTask(TTM_RENDER, 0, [this] { ++runs; });
    group->addSubTask(TTM_THREADED, 0, [this] { ++runs; });
    manager.queueTask(group);
    // The group now polls on a worker for a render sub-task that only the destructor can end.
    waitForQueued(manager, TTM_RENDER);
    TaskManager::DeleteInstance();
    EXPECT_EQ(TaskManager::InstanceNoCreate(), nullptr);
    // The threaded sub-task may have run (the group helps its own queue); the render one not.
    EXPECT_LE(runs.load(), 1);
}

TEST_F(TaskShutdownTest, ThreadWaitingForADroppedTaskReturns)
{
    Watchdog watchdog("ThreadWaitingForADroppedTaskReturns");
    TaskManager& manager = TaskManager::Instance(1);
    std::thread waiter([this] { RenderThread::executeNow([this] { ++runs; }); });
    waitForQueued(manager, TTM_RENDER);
    TaskManager::DeleteInstance();
    waiter.join();
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(TaskShutdownTest, WorkerWaitingForADroppedTaskLetsShutdownFinish)
{
    Watchdog watchdog("WorkerWaitingForADroppedTaskLetsShutdownFinish");
    TaskManager& manager = TaskManager::Instance(1);
    manager.fireTask(TTM_THREADED, [this] { RenderThread::executeNow([this] { ++runs; }); }, false);
    waitForQueued(manager, TTM_RENDER);
    TaskManager::DeleteInstance();
    EXPECT_EQ(runs.load(), 0);
}

// A handle whose task was dropped counts as done and stops without waiting, even once a new
// manager exists (which cannot take the task back); likewise after clearAllQueues.
TEST_F(TaskShutdownTest, HandleOfADroppedTaskStops)
{
    Watchdog watchdog("HandleOfADroppedTaskStops");
    struct Case
    {
        const char* name;
        bool deleteManager;
    };
    for (const Case& c : { Case{ "manager deleted and made again", true }, Case{ "queues cleared", false } })
    {
        SCOPED_TRACE(c.name);
        TaskHandle handle;
        ASSERT_TRUE(handle.start(TTM_MESSAGE, 0, [this] { ++runs; }, true));
        if (c.deleteManager)
        {
            TaskManager::DeleteInstance();
            TaskManager::Instance(1);
        }
        else
        {
            TaskManager::Instance(1).clearAllQueues();
        }
        EXPECT_TRUE(handle.isTaskDone());
        EXPECT_EQ(handle.stop(false), 1); // taken off its queue unrun
        EXPECT_EQ(runs.load(), 0);
    }
}

// A task still running while its manager is deleted keeps that manager for whatever it asks
// of it (a new one made there would mix the pools' tasks and outlive the deletion), and what it
// queues then is dropped.
TEST_F(TaskShutdownTest, TaskRunningWhileItsManagerIsDeletedMakesNoNewOne)
{
    Watchdog watchdog("TaskRunningWhileItsManagerIsDeletedMakesNoNewOne");
    zktest::LogCapture log;
    TaskManager& manager = TaskManager::Instance(2);
    WaitableEvent started(true);
    std::atomic<TaskManager*> seen{ nullptr }, seenNoCreate{ nullptr };
    std::atomic<int> subRuns{ 0 };
    manager.fireTask(TTM_THREADED, [&] {
        started.triggerAll();
        while (!TaskManagerTestAccess::isShuttingDown(manager))
            std::this_thread::yield();
        seen = &TaskManager::Instance(8);
        seenNoCreate = TaskManager::InstanceNoCreate();
        // A group run here: its sub-tasks come from, and go back to, the same pool (queued, so
        // dropped).
        TaskGroup group;
        group.addSubTask(TTM_THREADED, 0, [&] { ++subRuns; });
        group.addSubTask(TTM_THREADED, 0, [&] { ++subRuns; });
        group.execute();
        TaskManager::Instance(8).fireTask(TTM_THREADED, [&] { ++subRuns; }, false);
    }, false);
    ASSERT_TRUE(started.waitForTrigger(10000));
    const auto managersMade = [&log] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Created TaskManager") != std::string::npos;
        });
    };
    const auto madeBefore = managersMade();
    TaskManager::DeleteInstance();
    EXPECT_EQ(seen.load(), &manager);
    EXPECT_EQ(seenNoCreate.load(), &manager);
    EXPECT_EQ(TaskManager::InstanceNoCreate(), nullptr);
    EXPECT_EQ(managersMade(), madeBefore);
    EXPECT_EQ(subRuns.load(), 0); // all queued on a manager shutting down
}

TEST_F(TaskShutdownTest, StuckTaskIsReportedAtEachStepAndShutdownEndsWhenItDoes)
{
    struct Row
    {
        const char* name;
        const char* taskName;    // given to the task, or none
        const char* shownAsPart; // how the log line names it
    };
    const Row rows[] = {
        { "named task", "export frame 12", "'export frame 12'" },
        { "unnamed task: the type of its function", nullptr, "TestBody()::{lambda()#" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        zktest::LogCapture log;
        WaitableEvent started(true), release(true), twoReports(true);
        std::atomic<int> reports{ 0 };
        log.onLine = [&](const std::string& line) {
            if (line.find("shutdown waits for") != std::string::npos && ++reports == 2)
                twoReports.triggerAll();
        };
        std::atomic<bool> taskEnded{ false }, shutDown{ false };
        TaskManager& manager = TaskManager::Instance(2);
        Task* task = manager.constructTask(TTM_THREADED, 0, [&] {
            started.triggerAll();
            release.waitForTrigger();
            taskEnded = true;
        }, false);
        if (row.taskName)
            task->setName(row.taskName);
        manager.queueTask(task);
        ASSERT_TRUE(started.waitForTrigger(10000));
        std::thread closer([&] {
            TaskManager::DeleteInstance();
            shutDown = true;
        });
        const bool reported = twoReports.waitForTrigger(30000); // steps of 250 and 500 ms
        EXPECT_FALSE(shutDown.load()); // still waiting: the task has not ended
        release.triggerAll();
        closer.join();
        ASSERT_TRUE(reported);
        EXPECT_TRUE(taskEnded.load());
        EXPECT_TRUE(shutDown.load());

        // "TaskManager: shutdown waits for 'ZenKit Task Thread #n', still running task '...' after
        // s.s s." Each step reports a longer time.
        const std::string head = "WARNING: TaskManager: shutdown waits for 'ZenKit Task Thread #";
        std::vector<double> seconds;
        for (const std::string& line : log.lines())
        {
            if (line.find("shutdown waits for") == std::string::npos)
                continue;
            EXPECT_EQ(line.rfind(head, 0), 0u) << line;
            EXPECT_NE(line.find(row.shownAsPart), std::string::npos) << line;
            const size_t after = line.rfind("' after ");
            double value = -1;
            char unit[4] = {};
            ASSERT_NE(after, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + after, "' after %lf %3s", &value, unit), 2) << line;
            EXPECT_STREQ(unit, "s.") << line;
            seconds.push_back(value);
        }
        ASSERT_GE(seconds.size(), 2u);
        EXPECT_GE(seconds[0], 0.2);
        for (size_t i = 1; i < seconds.size(); ++i)
            EXPECT_GT(seconds[i], seconds[i - 1]);
    }
}

} // namespace
