#include "core/tasks/ZKTask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <cxxabi.h>

#include "core/ZKLogger.h"
#include "core/tasks/ZKTaskProfiler.h"
#include "animation/ZKTime.h"

namespace zk {

const char* const TTMToString[kNumTaskQueues] = { "TTM_RENDER", "TTM_THREADED", "TTM_MESSAGE", "TTM_INPUT",
                                                  "TTM_CONTROL" };

TaskThreadMode StringToTTM(const std::string& text)
{
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
        if (text == TTMToString[i])
            return static_cast<TaskThreadMode>(i);
    return TTM_IMMEDIATE;
}

// ---------------------------------------------------------------------------------------------
// Task

Task::Task(Function fn, TaskThreadMode mode, TaskPriority prio, bool isRecurring)
    : function(std::move(fn)), threadMode(mode), priority(prio), recurring(isRecurring)
{
}

Task::~Task() = default;

void Task::setUpDependency(Task& first, Task& second)
{
    if (!second.pendingDependencies)
        second.pendingDependencies = std::make_shared<Counter>(0);
    first.dependents.push_back(second.pendingDependencies);
    second.pendingDependencies->fetch_add(1, std::memory_order_acq_rel);
}

void Task::setPriority(TaskPriority newPriority)
{
    priority.exchange(newPriority, std::memory_order_seq_cst);
    if (TaskQueue* queue = queuedIn.load(std::memory_order_seq_cst))
        queue->notePriorityChange();
}

bool Task::isReadyForExecution(uint32_t& retryMs) const
{
    if (pendingDependencies && pendingDependencies->load(std::memory_order_acquire) != 0)
    {
        retryMs = 1;
        return false;
    }
    if (guard && !guard->canExecute())
    {
        retryMs = guard->getRetryTimeout();
        return false;
    }
    return true;
}

void Task::execute()
{
    if (function)
        function();
    for (auto& counter : dependents)
        counter->fetch_sub(1, std::memory_order_acq_rel);
    if (completionEvent)
        completionEvent->triggerAll();
}

// ---------------------------------------------------------------------------------------------
// TaskScheduler

namespace {
// Another thread may change a queued task's priority during the sort. The sort compares a copy
// of the priorities taken once: with keys that change under it, the standard sort's unguarded
// insertion step can walk off the front of the range.
template <typename Tasks>
void sortOnPrioritySnapshot(Tasks& tasks)
{
    thread_local std::vector<std::pair<int, Task*>> keyed;
    keyed.clear();
    keyed.reserve(tasks.size());
    for (Task* task : tasks)
        keyed.emplace_back(static_cast<int>(task->getPriority()), task);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    auto out = tasks.begin();
    for (const auto& entry : keyed)
        *out++ = entry.second;
}
} // namespace

void TaskScheduler::sort(std::vector<Task*>& tasks)
{
    sortOnPrioritySnapshot(tasks);
}

void TaskScheduler::sort(std::deque<Task*>& tasks)
{
    sortOnPrioritySnapshot(tasks);
}

// ---------------------------------------------------------------------------------------------
// TaskQueue

TaskQueue::TaskQueue() : queueLock(false, "TaskQueue::queue"), scheduleLock(false, "TaskQueue::scheduleLock")
{
}

size_t TaskQueue::queueTask(Task* task)
{
    // Sequentially consistent with setPriority: either it sees the task queued and asks pickers
    // to refresh, or the priority read here is already the new one.
    task->queuedIn.store(this, std::memory_order_seq_cst);
    const Entry entry{ task, task->priority.load(std::memory_order_seq_cst), task->hasConditions() };
    ScopedLockT<SpinLock> lock(queueLock);
    tasks.push_back(entry);
    // Read before writing, so the line stays shared with the pickers while nothing changes.
    if (entry.priority > topArrivalPriority.load(std::memory_order_relaxed))
        topArrivalPriority.store(entry.priority, std::memory_order_release);
    const size_t in = pushed.load(std::memory_order_relaxed) + 1;
    pushed.store(in, std::memory_order_release);
    const size_t out = popped.load(std::memory_order_acquire);
    const size_t length = in > out ? in - out : 0;
    if (arrivalsProfiler)
        arrivalsProfiler->taskQueued(arrivalsMode, length > 0 ? length - 1 : 0, length, in + out);
    return length;
}

bool TaskQueue::isReady(const Entry& entry, uint32_t& retryMs) const
{
    return !entry.conditional || entry.task->isReadyForExecution(retryMs);
}

void TaskQueue::mergeArrivals(std::vector<Entry>& arrivals)
{
    // Drop what has been picked already, once that is at least half of the list.
    if (head > 0 && head * 2 >= ordered.size())
    {
        ordered.erase(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    const auto first = ordered.begin() + static_cast<std::ptrdiff_t>(head);
    // A priority changed on a queued task: note the new priorities and sort once.
    const uint32_t changes = priorityChanges.load(std::memory_order_seq_cst);
    if (changes != seenPriorityChanges)
    {
        seenPriorityChanges = changes;
        for (auto it = first; it != ordered.end(); ++it)
            it->priority = it->task->getPriority();
        for (Entry& entry : arrivals)
            entry.priority = entry.task->getPriority();
        std::stable_sort(first, ordered.end(), higherEntry);
    }
    if (arrivals.empty())
        return;
    // Arrivals of one priority (the usual case) are in order already; the stable sort would
    // still allocate its buffer on every pick.
    if (!std::is_sorted(arrivals.begin(), arrivals.end(), higherEntry))
        std::stable_sort(arrivals.begin(), arrivals.end(), higherEntry);
    const size_t middle = ordered.size();
    const bool appendOnly = middle == head || arrivals.front().priority <= ordered.back().priority;
    ordered.insert(ordered.end(), arrivals.begin(), arrivals.end());
    // Stable merge: among equal priorities the tasks already ordered entered first.
    if (!appendOnly)
        std::inplace_merge(ordered.begin() + static_cast<std::ptrdiff_t>(head),
                           ordered.begin() + static_cast<std::ptrdiff_t>(middle), ordered.end(), higherEntry);
}

void TaskQueue::takeArrivals()
{
    {
        ScopedLockT<SpinLock> lock(queueLock);
        spare.swap(tasks);
        topArrivalPriority.store(kNoArrivals, std::memory_order_relaxed);
    }
    mergeArrivals(spare);
    spare.clear();
}

// Called under scheduleLock.
Task* TaskQueue::take(size_t index)
{
    Task* task = ordered[index].task;
    if (index == head)
        ++head;
    else
        ordered.erase(ordered.begin() + static_cast<std::ptrdiff_t>(index));
    if (head == ordered.size())
    {
        ordered.clear();
        head = 0;
    }
    popped.store(popped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return task;
}

Task* TaskQueue::fetchNext(uint32_t& retryMs, size_t arrivalsSeen)
{
    Task* picked = nullptr;
    {
        ScopedLockT<SpinLock> schedule(scheduleLock);
        retryMs = 0xFFFFFFFFu;
        // When the head of the ordered list is ready and no arrival outranks it, it is the pick
        // whatever arrived (equal priorities go behind it), so the producers' lock stays
        // untouched.
        Task* askedHead = nullptr;
        uint32_t headRetry = 0xFFFFFFFFu;
        if (head < ordered.size() &&
            priorityChanges.load(std::memory_order_seq_cst) == seenPriorityChanges &&
            ordered[head].priority >= topArrivalPriority.load(std::memory_order_acquire))
        {
            askedHead = ordered[head].task;
            if (isReady(ordered[head], headRetry))
                picked = take(head);
        }
        if (!picked)
        {
            takeArrivals();
            for (size_t i = head; i < ordered.size(); ++i)
            {
                uint32_t retry = 0xFFFFFFFFu;
                // A guard is asked once per pick: the head's answer from above still holds.
                if (ordered[i].task == askedHead)
                    retry = headRetry;
                else if (isReady(ordered[i], retry))
                {
                    picked = take(i);
                    break;
                }
                retryMs = std::min(retryMs, retry);
            }
        }
        // Reported when taken rather than after the run: the same length, unless tasks arrive
        // meanwhile, and those report themselves.
        if (picked && picksProfiler)
        {
            const size_t in = arrivalsSeen == kArrivalsUnknown ? getNumArrivals() : arrivalsSeen;
            const size_t out = popped.load(std::memory_order_relaxed);
            picksProfiler->taskExecuted(picksMode, in > out ? in - out : 0, in + out);
        }
    }
    // Out of the queue: a priority change from now on needs no re-sort (one that still sees the
    // task queued only costs a spare re-sort). Done after the lock, and without a full fence, so
    // neither waits for the task's memory to arrive.
    if (picked)
        picked->queuedIn.store(nullptr, std::memory_order_release);
    return picked;
}

bool TaskQueue::unQueueTask(Task* task, const WaitableEvent* expectedEvent)
{
    ScopedLockT<SpinLock> schedule(scheduleLock);
    ScopedLockT<SpinLock> lock(queueLock);
    // Only entries of the queue are read; they are alive as long as they are queued.
    auto matches = [&](const Entry& entry) {
        return entry.task == task && (!expectedEvent || entry.task->getCompletionEvent() == expectedEvent);
    };
    auto it = std::find_if(ordered.begin() + static_cast<std::ptrdiff_t>(head), ordered.end(), matches);
    if (it != ordered.end())
    {
        take(static_cast<size_t>(it - ordered.begin()));
    }
    else
    {
        auto at = std::find_if(tasks.begin(), tasks.end(), matches);
        if (at == tasks.end())
            return false;
        tasks.erase(at);
        popped.store(popped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    task->queuedIn.store(nullptr, std::memory_order_seq_cst);
    if (picksProfiler)
        reportLengthLocked(*picksProfiler);
    return true;
}

std::vector<Task*> TaskQueue::fetchAll(bool sorted)
{
    ScopedLockT<SpinLock> schedule(scheduleLock);
    ScopedLockT<SpinLock> lock(queueLock);
    std::vector<Task*> all;
    all.reserve(ordered.size() - head + tasks.size());
    for (size_t i = head; i < ordered.size(); ++i)
        all.push_back(ordered[i].task);
    for (const Entry& entry : tasks)
        all.push_back(entry.task);
    ordered.clear();
    head = 0;
    tasks.clear();
    topArrivalPriority.store(kNoArrivals, std::memory_order_relaxed);
    popped.store(pushed.load(std::memory_order_relaxed), std::memory_order_release);
    for (Task* task : all)
        task->queuedIn.store(nullptr, std::memory_order_seq_cst);
    if (picksProfiler)
        reportLengthLocked(*picksProfiler);
    if (sorted)
        TaskScheduler::sort(all);
    return all;
}

void TaskQueue::reportTo(TaskProfiler* profiler, TaskThreadMode mode)
{
    ScopedLockT<SpinLock> schedule(scheduleLock);
    ScopedLockT<SpinLock> lock(queueLock);
    arrivalsProfiler = profiler;
    picksProfiler = profiler;
    arrivalsMode = mode;
    picksMode = mode;
    // A profiler that comes while tasks wait starts from their number, not from 0.
    if (profiler)
        reportLengthLocked(*profiler);
}

// Under both locks: the length is exact.
void TaskQueue::reportLengthLocked(TaskProfiler& profiler)
{
    const size_t in = pushed.load(std::memory_order_relaxed);
    const size_t out = popped.load(std::memory_order_relaxed);
    profiler.taskExecuted(picksMode, in > out ? in - out : 0, in + out);
}

size_t TaskQueue::getNumRemainingTasks()
{
    ScopedLockT<SpinLock> schedule(scheduleLock);
    ScopedLockT<SpinLock> lock(queueLock);
    return ordered.size() - head + tasks.size();
}

size_t TaskQueue::getNumNonRecurringTasks()
{
    ScopedLockT<SpinLock> schedule(scheduleLock);
    ScopedLockT<SpinLock> lock(queueLock);
    size_t n = 0;
    for (size_t i = head; i < ordered.size(); ++i)
        n += ordered[i].task->isRecurringTask() ? 0 : 1;
    for (const Entry& entry : tasks)
        n += entry.task->isRecurringTask() ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------------------------------------
// TaskThread

TaskThread::TaskThread(TaskManager& owner)
    : Thread("Unnamed ZenKit Thread"), manager(owner), workAvailable(false, false)
{
}

TaskThread::~TaskThread()
{
    stopThreadNow(250);
}

namespace {
// Set on the manager's worker threads, so a worker that asks to run something on the pool and
// wait for it does not wait for itself.
thread_local bool t_isTaskWorker = false;
// The worker running on this thread, if any (its manager batches the slots it frees).
thread_local TaskThread* t_worker = nullptr;
} // namespace

namespace {
// About 10 us of pausing, then a few yields.
constexpr uint32_t kWatchRounds = 64;
} // namespace

bool TaskThread::isThisTaskThread()
{
    return t_isTaskWorker;
}

void TaskThread::run()
{
    t_isTaskWorker = true;
    t_worker = this;
    struct Leave
    {
        TaskThread& worker;
        ~Leave()
        {
            worker.manager.releaseFreedSlots(worker);
            t_worker = nullptr;
        }
    } leave{ *this };
    uint32_t retryMs = 0xFFFFFFFFu;
    while (!threadShouldStop())
    {
        // Note the arrivals before looking, so that a task queued after the last look but before
        // we are registered as idle is not missed.
        const uint64_t seen = manager.threadedArrivals();
        retryMs = 0xFFFFFFFFu;
        while (manager.executeNextTask(TTM_THREADED, &retryMs))
        {
            if (threadShouldStop())
                return;
            retryMs = 0xFFFFFFFFu;
        }
        manager.releaseFreedSlots(*this);
        // More work often follows within microseconds: watch for it a little (bounded, yielding
        // after a short spin) before parking, since waking a parked worker costs the producer a
        // system call.
        bool arrived = false;
        SpinBackoff backoff;
        for (uint32_t round = 0; round < kWatchRounds && !threadShouldStop(); ++round)
        {
            if (manager.threadedArrivals() != seen)
            {
                arrived = true;
                break;
            }
            backoff.pause();
        }
        if (arrived)
            continue;
        manager.parkWorker(this);
        if (manager.threadedArrivals() != seen || threadShouldStop())
        {
            manager.unparkWorker(this);
            continue;
        }
        if (retryMs == 0xFFFFFFFFu)
            workAvailable.waitForTrigger();
        else
            workAvailable.waitForTrigger(retryMs);
        manager.unparkWorker(this);
    }
}

// ---------------------------------------------------------------------------------------------
// TaskManager

namespace {
std::unique_ptr<TaskManager> g_managerOwner;
std::atomic<TaskManager*> g_manager{ nullptr };
CriticalSection& instanceLock()
{
    static CriticalSection lock(false, "TaskManager::instance");
    return lock;
}

// A clock of a few milliseconds' resolution that costs next to nothing: workers note the start
// of every task with it, for the shutdown's log lines.
int64_t coarseMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The task's own name, or else the type of its function as the compiler names it (for a lambda
// that says where it was written).
std::string describeTask(const char* name, const std::type_info* type)
{
    if (name)
        return name;
    if (!type || *type == typeid(void))
        return "unnamed task";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string text = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    return text;
}

// The manager being deleted, while its destructor runs.
std::atomic<TaskManager*> g_doomedManager{ nullptr };

} // namespace

// A task still running on a worker of the manager being deleted keeps using that manager (which
// drops what it is given): making a new one there would mix tasks of two pools, and leave a
// manager behind that the caller of DeleteInstance believes gone.
TaskManager* TaskManager::managerOfThisWorkerWhileDeleted()
{
    TaskManager* doomed = g_doomedManager.load(std::memory_order_acquire);
    if (!doomed || !t_worker || &t_worker->manager != doomed)
        return nullptr;
    return doomed;
}

TaskManager& TaskManager::Instance(uint8_t numThreads)
{
    if (TaskManager* manager = g_manager.load(std::memory_order_acquire))
        return *manager;
    if (TaskManager* doomed = managerOfThisWorkerWhileDeleted())
        return *doomed;
    ScopedLockT<CriticalSection> lock(instanceLock());
    if (!g_managerOwner)
    {
        g_managerOwner.reset(new TaskManager(numThreads));
        g_manager.store(g_managerOwner.get(), std::memory_order_release);
    }
    return *g_managerOwner;
}

TaskManager* TaskManager::InstanceNoCreate()
{
    if (TaskManager* manager = g_manager.load(std::memory_order_acquire))
        return manager;
    return managerOfThisWorkerWhileDeleted();
}

void TaskManager::DeleteInstance()
{
    std::unique_ptr<TaskManager> doomed;
    {
        ScopedLockT<CriticalSection> lock(instanceLock());
        g_manager.store(nullptr, std::memory_order_release);
        doomed = std::move(g_managerOwner);
        if (!doomed)
            return;
        g_doomedManager.store(doomed.get(), std::memory_order_release);
    }
    doomed.reset();
    g_doomedManager.store(nullptr, std::memory_order_release);
}

TaskManager::TaskManager(uint8_t count)
    : idleLock(false, "TaskManager::idleWorkers"), taskPool(kTaskPoolSlots, kTaskSlotBytes, 1), numThreads(count),
      tickSource(&getTickCount)
{
    taskPool.enableChaining();
    threads.reserve(count);
    idleWorkers.reserve(count);
    for (uint32_t i = 1; i <= count; ++i)
    {
        auto thread = std::make_unique<TaskThread>(*this);
        thread->setThreadName("ZenKit Task Thread #" + std::to_string(i));
        thread->startThread(5);
        threads.push_back(std::move(thread));
    }
    logPrint(INFO, "Created TaskManager with %u threads.", static_cast<unsigned>(count));
}

TaskManager::~TaskManager()
{
    // Anything queued from now on (a running task or group queuing more work) is dropped at
    // once: a worker waiting for it would otherwise keep the joins below waiting forever.
    shuttingDown.store(true, std::memory_order_seq_cst);
    for (auto& thread : threads)
        thread->requestThreadStop();
    for (auto& thread : threads)
        thread->wake();
    clearAllQueues();
    // Every worker has ended before any is destroyed: a task still running may queue work and
    // wake an idle worker, which must still exist.
    for (auto it = threads.rbegin(); it != threads.rend(); ++it)
        awaitWorker(**it);
    {
        ScopedLockT<SpinLock> lock(idleLock);
        idleWorkers.clear();
    }
    while (!threads.empty())
        threads.pop_back();
    clearAllQueues();
    disableProfiler();
}

void TaskManager::awaitWorker(TaskThread& worker)
{
    // Destroyed from inside one of its own tasks: that worker cannot be waited for here.
    if (t_worker == &worker)
        return;
    uint32_t stepMs = kFirstShutdownWaitMs;
    while (!worker.stopThreadWithin(stepMs))
    {
        const char* name = worker.runningName.load(std::memory_order_relaxed);
        const std::type_info* type = worker.runningType.load(std::memory_order_relaxed);
        const double seconds =
            static_cast<double>(coarseMs() - worker.runningSinceMs.load(std::memory_order_relaxed)) / 1000.0;
        const std::string task = describeTask(name, type);
        logPrint(WARNING, "TaskManager: shutdown waits for '%s', still running task '%s' after %.1f s.",
                 worker.getThreadName().c_str(), task.c_str(), seconds);
        stepMs = std::min(stepMs * 2, kLongestShutdownWaitMs);
    }
}

static_assert(sizeof(Task) <= TaskManager::kTaskSlotBytes, "a task must fit one pool slot");

Task* TaskManager::constructTask(TaskThreadMode mode, TaskPriority priority, Task::Function function, bool recurring)
{
    void* slot = taskPool.aquireObject();
    if (!slot)
        return new Task(std::move(function), mode, priority, recurring);
    Task* task = new (slot) Task(std::move(function), mode, priority, recurring);
    task->pooled = true;
    return task;
}

void TaskManager::destructTask(Task* task)
{
    if (!task)
        return;
    // The flag spares a walk along the chained pools just to ask whether it is ours.
    if (task->pooled)
    {
        task->~Task();
        TaskThread* worker = t_worker;
        if (worker && &worker->manager == this)
        {
            worker->freedSlots[worker->numFreed++] = task;
            if (worker->numFreed == TaskThread::kFreedBatch)
                releaseFreedSlots(*worker);
        }
        else
        {
            taskPool.unaquireObject(task);
        }
    }
    else
    {
        delete task;
    }
}

WaitableEvent* TaskManager::fireTask(TaskThreadMode mode, Task::Function function, bool wantEvent,
                                     TaskPriority priority)
{
    Task* task = constructTask(mode, priority, std::move(function), false);
    WaitableEvent* event = nullptr;
    if (wantEvent)
    {
        event = new WaitableEvent(false);
        task->installCompletionEvent(event);
    }
    queueTask(task);
    return event;
}

void TaskManager::queueTask(Task* task)
{
    if (shuttingDown.load(std::memory_order_seq_cst))
    {
        dropTask(task);
        return;
    }
    const TaskThreadMode mode = task->getThreadMode();
    queues[mode].queueTask(task);
    // Shutdown began while we queued: its sweep has taken the task, or we take it back here.
    if (shuttingDown.load(std::memory_order_seq_cst))
    {
        if (queues[mode].unQueueTask(task))
            dropTask(task);
        return;
    }
    if (mode == TTM_THREADED)
        wakeOneWorker();
}

void TaskManager::wakeOneWorker()
{
    // Pairs with parkWorker: either the parking worker sees this arrival and does not sleep,
    // or we see it registered (both sides are sequentially consistent).
    arrivals.fetch_add(1, std::memory_order_seq_cst);
    if (numIdle.load(std::memory_order_seq_cst) == 0)
        return;
    TaskThread* worker = nullptr;
    {
        ScopedLockT<SpinLock> lock(idleLock);
        if (!idleWorkers.empty())
        {
            worker = idleWorkers.back();
            idleWorkers.pop_back();
            numIdle.fetch_sub(1, std::memory_order_seq_cst);
        }
    }
    if (worker)
        worker->wake();
}

void TaskManager::releaseFreedSlots(TaskThread& worker)
{
    taskPool.unaquireObjects(worker.freedSlots, worker.numFreed);
    worker.numFreed = 0;
}

void TaskManager::parkWorker(TaskThread* worker)
{
    ScopedLockT<SpinLock> lock(idleLock);
    idleWorkers.push_back(worker);
    numIdle.fetch_add(1, std::memory_order_seq_cst);
}

void TaskManager::unparkWorker(TaskThread* worker)
{
    ScopedLockT<SpinLock> lock(idleLock);
    auto it = std::find(idleWorkers.begin(), idleWorkers.end(), worker);
    if (it != idleWorkers.end())
    {
        idleWorkers.erase(it);
        numIdle.fetch_sub(1, std::memory_order_seq_cst);
    }
}

void TaskManager::executeTasks(TaskThreadMode mode, double budgetSeconds)
{
    const double start = tickSource();
    const size_t n = queues[mode].size();
    for (size_t i = 0; i < n; ++i)
    {
        if (budgetSeconds > 0.0 && (tickSource() - start) / 1000.0 > budgetSeconds)
            break;
        if (!executeNextTask(mode))
            break;
    }
}

bool TaskManager::executeNextTask(TaskThreadMode mode, uint32_t* retryMs)
{
    uint32_t retry = 0xFFFFFFFFu;
    TaskQueue& queue = queues[mode];
    // Nothing queued: no need to contend for the picker's lock.
    const size_t out = queue.getNumDepartures();
    const size_t in = queue.getNumArrivals();
    Task* task = in > out ? queue.fetchNext(retry, in) : nullptr;
    if (retryMs)
        *retryMs = retry;
    if (!task)
        return false;
    runTask(*task);
    if (task->isRecurringTask())
        queueTask(task);
    else
        destructTask(task);
    return true;
}

void TaskManager::runTask(Task& task)
{
    TaskThread* worker = t_worker;
    if (!worker || &worker->manager != this)
    {
        task.execute();
        return;
    }
    // A task may run others on this thread (a waiting group): note the outer one again after.
    const char* outerName = worker->runningName.load(std::memory_order_relaxed);
    const std::type_info* outerType = worker->runningType.load(std::memory_order_relaxed);
    const int64_t outerSince = worker->runningSinceMs.load(std::memory_order_relaxed);
    worker->runningName.store(task.getName(), std::memory_order_relaxed);
    worker->runningType.store(&task.getFunctionType(), std::memory_order_relaxed);
    worker->runningSinceMs.store(coarseMs(), std::memory_order_relaxed);
    struct Restore
    {
        TaskThread& w;
        const char* name;
        const std::type_info* type;
        int64_t since;
        ~Restore()
        {
            w.runningName.store(name, std::memory_order_relaxed);
            w.runningType.store(type, std::memory_order_relaxed);
            w.runningSinceMs.store(since, std::memory_order_relaxed);
        }
    } restore{ *worker, outerName, outerType, outerSince };
    task.execute();
}

bool TaskManager::unqueueTask(Task* task, bool runNow)
{
    if (!task)
        return false;
    return unqueueTask(task->getThreadMode(), task, nullptr, runNow);
}

bool TaskManager::unqueueTask(TaskThreadMode mode, Task* task, const WaitableEvent* expectedEvent, bool runNow)
{
    if (!task || static_cast<uint32_t>(mode) >= kNumTaskQueues)
        return false;
    if (!queues[mode].unQueueTask(task, expectedEvent))
        return false;
    if (runNow)
        task->execute();
    destructTask(task);
    return true;
}

void TaskManager::dropTask(Task* task)
{
    task->abandon();
    destructTask(task);
}

void TaskManager::freeTasks(std::vector<Task*>& tasks)
{
    for (Task* task : tasks)
        dropTask(task);
    tasks.clear();
}

void TaskManager::clearAllQueues()
{
    for (auto& queue : queues)
    {
        std::vector<Task*> tasks = queue.fetchAll(false);
        freeTasks(tasks);
    }
}

size_t TaskManager::getNumPendingTasks(TaskThreadMode mode) const
{
    return queues[mode].size();
}

void TaskManager::enableProfiler()
{
    // Made (and its timer started) before the switch, so reports pause for no longer than the
    // switch itself.
    installProfiler(std::make_unique<TaskProfiler>());
}

void TaskManager::disableProfiler()
{
    installProfiler(nullptr);
}

void TaskManager::installProfiler(std::unique_ptr<TaskProfiler> fresh)
{
    std::unique_ptr<TaskProfiler> replaced;
    {
        std::lock_guard<std::mutex> lock(profilerLock);
        for (uint32_t mode = 0; mode < kNumTaskQueues; ++mode)
            queues[mode].reportTo(fresh.get(), static_cast<TaskThreadMode>(mode));
        // No queue reports to the old profiler any more, and no report to it is still running.
        currentProfiler.store(fresh.get(), std::memory_order_release);
        replaced = std::exchange(profiler, std::move(fresh));
    }
    // Its timer stops here, outside the lock.
}

// ---------------------------------------------------------------------------------------------
// Run-on-thread classes

namespace {
WaitableEvent* runHereOrFire(bool here, TaskThreadMode mode, Task::Function function, bool wantEvent,
                             TaskPriority priority)
{
    if (here)
    {
        function();
        if (!wantEvent)
            return nullptr;
        auto* event = new WaitableEvent(false);
        event->triggerAll();
        return event;
    }
    return TaskManager::Instance(8).fireTask(mode, std::move(function), wantEvent, priority);
}

template <typename ExecuteFn>
void executeAndWait(ExecuteFn execute, Task::Function function)
{
    std::unique_ptr<WaitableEvent> event(execute(std::move(function), true, TaskPriority::XTHREAD_SYNC_EXECUTE));
    if (event)
        event->waitForTrigger();
}
} // namespace

WaitableEvent* RenderThread::execute(Task::Function function, bool wantEvent, TaskPriority priority)
{
    return runHereOrFire(Thread::isThisRenderThread(), TTM_RENDER, std::move(function), wantEvent, priority);
}

void RenderThread::executeNow(Task::Function function)
{
    executeAndWait(&RenderThread::execute, std::move(function));
}

WaitableEvent* MessageThread::execute(Task::Function function, bool wantEvent, TaskPriority priority)
{
    return runHereOrFire(Thread::isThisMessageThread(), TTM_MESSAGE, std::move(function), wantEvent, priority);
}

WaitableEvent* MessageThread::executeAsync(Task::Function function, bool wantEvent, TaskPriority priority)
{
    return runHereOrFire(false, TTM_MESSAGE, std::move(function), wantEvent, priority);
}

void MessageThread::executeNow(Task::Function function)
{
    executeAndWait(&MessageThread::execute, std::move(function));
}

WaitableEvent* ControlThread::execute(Task::Function function, bool wantEvent, TaskPriority priority)
{
    return runHereOrFire(Thread::isThisControlThread(), TTM_CONTROL, std::move(function), wantEvent, priority);
}

void ControlThread::executeNow(Task::Function function)
{
    executeAndWait(&ControlThread::execute, std::move(function));
}

WaitableEvent* InputThread::execute(Task::Function function, bool wantEvent, TaskPriority priority)
{
    return runHereOrFire(false, TTM_INPUT, std::move(function), wantEvent, priority);
}

void InputThread::executeNow(Task::Function function)
{
    // On the input thread the queued task could only run after this wait: run it here.
    if (Thread::isThisInputThread())
    {
        function();
        return;
    }
    executeAndWait(&InputThread::execute, std::move(function));
}

WaitableEvent* TaskThreads::execute(Task::Function function, bool wantEvent, TaskPriority priority)
{
    return runHereOrFire(false, TTM_THREADED, std::move(function), wantEvent, priority);
}

void TaskThreads::executeNow(Task::Function function)
{
    // A worker waiting for the pool may wait for a task that no free worker is left to run.
    if (t_isTaskWorker)
    {
        function();
        return;
    }
    executeAndWait(&TaskThreads::execute, std::move(function));
}

} // namespace zk
