/*
 * Follows one queued task for its owner, runs sub-tasks as a group, and delivers asynchronous
 * updates one at a time. A handle lends its completion event and abandoned flag to the task it
 * starts, then judges the task by those two, since the task may be freed once it has run. A group
 * is itself a task: running it empties its list and either runs the sub-tasks in place or queues
 * them. The scheduler moves updates from its queue through current to their callbacks.
 */
#include "core/tasks/ZKTaskHandle.h"

#include <algorithm>

#include "core/ZKLogger.h"

namespace zk {

// ---------------------------------------------------------------------------------------------
// TaskHandle

// Starts triggered: a handle with no task counts as done.
TaskHandle::TaskHandle() : completionEvent(true, true)
{
}

// Waits if a thread has already taken the task, because the task points at this handle's event and
// flag. A task still queued is taken off unrun.
TaskHandle::~TaskHandle()
{
    stop(false);
}

bool TaskHandle::start(Task* newTask, bool queue)
{
    // A refused task is left untouched and stays with the caller.
    if (isPending())
    {
        logPrint(WARNING, "%s: Cannot start another task, the old task is still busy.", "start");
        return false;
    }
    newTask->installCompletionEvent(&completionEvent);
    newTask->installAbandonedNote(&abandoned);
    // Flag and event are reset before queueing: a worker may finish the task at once, and a later
    // reset would erase its trigger and leave waiters stuck.
    abandoned.store(false, std::memory_order_relaxed);
    completionEvent.reset();
    task = newTask;
    mode = newTask->getThreadMode();
    if (queue)
        TaskManager::Instance(8).queueTask(newTask);
    return true;
}

bool TaskHandle::start(TaskThreadMode taskMode, TaskPriority priority, Task::Function function, bool queue)
{
    TaskManager& manager = TaskManager::Instance(8);
    Task* newTask = manager.constructTask(taskMode, priority, std::move(function), false);
    if (!start(newTask, queue))
    {
        manager.destructTask(newTask);
        return false;
    }
    return true;
}

int TaskHandle::forgetFinished()
{
    // The flag keeps its value until the next start, so the test of task makes a second stop
    // return 0, not 1 again.
    const bool dropped = task && abandoned.load(std::memory_order_acquire);
    task = nullptr;
    // A dropped task was taken off its queue unrun, as if stopped.
    return dropped ? 1 : 0;
}

int TaskHandle::stop(bool runNow)
{
    if (!isPending())
        return forgetFinished();
    return stopPending(runNow);
}

int TaskHandle::stopPending(bool runNow)
{
    Task* followed = task;
    task = nullptr;
    // Without a manager the task was freed unrun with it; do not bring up a new one.
    TaskManager* manager = TaskManager::InstanceNoCreate();
    if (!manager)
    {
        completionEvent.triggerAll();
        return 1;
    }
    // Removal matches by identity and by our event, and reads nothing of a task that has left
    // the queue: the task may have run and its slot been reused meanwhile.
    if (manager->unqueueTask(mode, followed, &completionEvent, runNow))
    {
        completionEvent.triggerAll();
        return 1;
    }
    completionEvent.waitForTrigger();
    // The manager may have dropped it unrun rather than run it.
    return abandoned.load(std::memory_order_acquire) ? 1 : 2;
}

int TaskHandle::tryStop(bool runNow)
{
    if (!isPending())
        return forgetFinished();
    TaskManager* manager = TaskManager::InstanceNoCreate();
    if (!manager || manager->unqueueTask(mode, task, &completionEvent, runNow))
    {
        task = nullptr;
        completionEvent.triggerAll();
        return 1;
    }
    return 2;
}

bool TaskHandle::isTaskDone() const
{
    // Also true for a task dropped unrun, as abandon triggers the event too.
    return !task || completionEvent.isTriggered();
}

// ---------------------------------------------------------------------------------------------
// TaskGroup

TaskPriority applyPriorityRule(uint32_t rule, TaskPriority group, TaskPriority sub)
{
    const int g = group, s = sub;
    switch (rule)
    {
    case 1: return std::max(g, s);
    case 2: return std::min(g, s);
    case 3: return g;
    // Added as int, so 100 + 60 makes 160 and is clamped to 127 instead of wrapping.
    case 4: return std::clamp(g + s, -128, 127);
    case 5: return TaskPriority::ASAP;
    default: return s;
    }
}

TaskGroup::TaskGroup() : Task(nullptr, TTM_THREADED, TaskPriority::AVERAGE, false)
{
    setFunction([this] { executeGroup(); });
}

TaskGroup::~TaskGroup()
{
    // Pooled sub-tasks live in the manager's pool; without a manager there is nothing to free.
    if (TaskManager* manager = TaskManager::InstanceNoCreate())
        for (Task* sub : subTasks)
            manager->destructTask(sub);
}

// The group takes over the task and later frees it or hands it to a queue.
void TaskGroup::addSubTask(Task* task)
{
    if (task)
        subTasks.push_back(task);
}

void TaskGroup::addSubTask(TaskThreadMode mode, TaskPriority priority, Task::Function function)
{
    subTasks.push_back(TaskManager::Instance(8).constructTask(mode, priority, std::move(function), false));
}

// Mode and priority are read now; changing the group's later does not alter this sub-task.
void TaskGroup::addSubTask(Task::Function function)
{
    addSubTask(getThreadMode(), getPriority(), std::move(function));
}

void TaskGroup::executeGroup()
{
    TaskManager& manager = TaskManager::Instance(8);
    std::vector<Task*> tasks;
    // Emptying the member first keeps the destructor from freeing these sub-tasks again.
    tasks.swap(subTasks);
    TaskScheduler::sort(tasks);
    // Collapsed sub-tasks run on this thread, whatever their own mode.
    if (!uncollapseOnExecute)
    {
        for (Task* sub : tasks)
        {
            sub->execute();
            manager.destructTask(sub);
        }
        return;
    }
    // Sorting came first because rules 3 and 5 make all priorities equal; sub-tasks are still
    // queued in the order of their own.
    for (Task* sub : tasks)
        sub->setPriority(applyPriorityRule(uncollapseSettings.priorityRule, getPriority(), sub->getPriority()));

    std::vector<std::unique_ptr<WaitableEvent>> events;
    if (uncollapseSettings.waitForSubTasks)
    {
        events.reserve(tasks.size());
        for (Task* sub : tasks)
        {
            events.push_back(std::make_unique<WaitableEvent>(false));
            sub->installCompletionEvent(events.back().get());
        }
    }
    for (Task* sub : tasks)
        manager.queueTask(sub);
    // Help with our own queue while waiting instead of blocking a thread of it.
    for (auto& event : events)
        while (!event->waitForTrigger(0))
            manager.executeNextTask(getThreadMode());
}

// ---------------------------------------------------------------------------------------------
// AsyncScheduler

atomic_shared_ptr<AsyncScheduler> AsyncScheduler::asyncScheduler;

bool AsyncScheduler::isInstalled()
{
    return asyncScheduler.load() != nullptr;
}

AsyncScheduler::AsyncScheduler()
    : drainLock(false, "AsyncScheduler.mysteryLock"),
      queueLock(false, "AsyncScheduler.lock"),
      callbackLock(false, "AsyncScheduler.callbackLock")
{
}

AsyncScheduler::~AsyncScheduler() = default;

void AsyncScheduler::addAsyncUpdatable(AsyncUpdatable* updatable)
{
    {
        ScopedLockT<CriticalSection> lock(queueLock);
        queue.push_back(updatable);
    }
    // Called after queueLock is released, so a drain can take that lock at once.
    requestDrain();
}

void AsyncScheduler::removeAsyncUpdatable(AsyncUpdatable& updatable)
{
    // Waits out a callback running on another thread.
    ScopedLockT<CriticalSection> callback(callbackLock);
    ScopedLockT<CriticalSection> lock(queueLock);
    // The drain picks its entry before taking callbackLock; clearing current cancels one caught in
    // between.
    if (current == &updatable)
        current = nullptr;
    callback.exit();
    // Entries are blanked, not erased, so head stays right; the drain skips nulls.
    for (size_t i = head; i < queue.size(); ++i)
        if (queue[i] == &updatable)
            queue[i] = nullptr;
}

void AsyncScheduler::handleAsyncUpdateInternal()
{
    ScopedLockT<CriticalSection> drain(drainLock);
    for (;;)
    {
        {
            ScopedLockT<CriticalSection> lock(queueLock);
            // The list is cleared only once used up, so updates added by a callback run in this
            // same drain.
            if (head >= queue.size())
            {
                queue.clear();
                head = 0;
                return;
            }
            current = queue[head++];
        }
        ScopedLockT<CriticalSection> callback(callbackLock);
        // Tested under callbackLock, as a removal may have cleared it since the pick.
        if (current)
        {
            current->asyncCallback();
            current = nullptr;
        }
    }
}

} // namespace zk
