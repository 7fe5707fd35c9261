#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/signals/ZKAsyncUpdatable.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"

namespace zk {

// Follows at most one pending task; its owner can test, wait for, take back or stop it.
class TaskHandle
{
public:
    TaskHandle();
    ~TaskHandle();

    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

    bool start(Task* task, bool queue);
    bool start(TaskThreadMode mode, TaskPriority priority, Task::Function function, bool queue);
    // 0: nothing pending; 1: taken off its queue (run first when runNow); 2: it had been taken by a
    // thread, waited for.
    int stop(bool runNow);
    // As stop, but returns 2 at once when a thread has taken the task, and keeps following it.
    int tryStop(bool runNow);
    bool isTaskDone() const;
    WaitableEvent& getCompletionEvent() { return completionEvent; }

private:
    friend struct TaskHandleTestAccess;

    bool isPending() const { return task && !completionEvent.isTriggered(); }
    // stop() once the task was seen pending; it may have finished since.
    int stopPending(bool runNow);
    // Forgets a task that is no longer pending: 1 when it was dropped unrun, else 0.
    int forgetFinished();

    Task* task = nullptr;
    // The task's queue, noted at start: the task itself may be freed by the time we stop it.
    TaskThreadMode mode = TTM_THREADED;
    WaitableEvent completionEvent;
    // Set by the task manager when it drops the task without running it (at shutdown).
    std::atomic<bool> abandoned{ false };
};

struct UncollapseSettings
{
    bool waitForSubTasks = false;
    // 0 unchanged, 1 raise to the group's, 2 lower to the group's, 3 set to the group's,
    // 4 group + own (clamped), 5 ASAP; anything else acts as 0.
    uint32_t priorityRule = 0;
};

// Applies a priority rule to one sub-task priority.
TaskPriority applyPriorityRule(uint32_t rule, TaskPriority group, TaskPriority sub);

class TaskGroup : public Task
{
public:
    TaskGroup();
    ~TaskGroup() override;

    void addSubTask(Task* task);
    void addSubTask(TaskThreadMode mode, TaskPriority priority, Task::Function function);
    void addSubTask(Task::Function function);
    void setUncollapseOnExecute(bool flag) { uncollapseOnExecute = flag; }
    void setUncollapseSettings(const UncollapseSettings& settings) { uncollapseSettings = settings; }
    size_t getNumSubTasks() const { return subTasks.size(); }

    void executeGroup();

private:
    std::vector<Task*> subTasks;
    bool uncollapseOnExecute = true;
    UncollapseSettings uncollapseSettings;
};

// The process-wide queue through which a host delivers asynchronous updates on its own thread.
class AsyncScheduler
{
public:
    AsyncScheduler();
    virtual ~AsyncScheduler();

    // The host arranges for handleAsyncUpdateInternal to run soon on its drain thread.
    virtual void requestDrain() = 0;
    virtual bool isDrainThread() = 0;

    void addAsyncUpdatable(AsyncUpdatable* updatable);
    void removeAsyncUpdatable(AsyncUpdatable& updatable);
    void handleAsyncUpdateInternal();

    // The process-wide scheduler. The host installs and releases it while task threads read it:
    // readers load() a counted reference, which keeps the scheduler alive while they use it.
    static atomic_shared_ptr<AsyncScheduler> asyncScheduler;
    static bool isInstalled();

private:
    CriticalSection drainLock;
    CriticalSection queueLock;
    CriticalSection callbackLock;
    AsyncUpdatable* current = nullptr;
    std::vector<AsyncUpdatable*> queue;
    size_t head = 0;
};

} // namespace zk
