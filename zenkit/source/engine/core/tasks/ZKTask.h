#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/threads/ZKCriticalSection.h"
#include "core/memory/ZKPoolAllocator.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"
#include "core/threads/ZKWaitableEvent.h"

namespace zk {

// Which thread runs a task. The value 5 (no name in the task manager) means "call at once on
// the calling thread"; delegates and signals use it, the task manager is never given it.
enum TaskThreadMode : uint32_t
{
    TTM_RENDER = 0,
    TTM_THREADED = 1,
    TTM_MESSAGE = 2,
    TTM_INPUT = 3,
    TTM_CONTROL = 4,
};

constexpr uint32_t kNumTaskQueues = 5;
constexpr TaskThreadMode TTM_IMMEDIATE = static_cast<TaskThreadMode>(5);

extern const char* const TTMToString[kNumTaskQueues];
// Index of the first equal name, or 5 when the text is none of them.
TaskThreadMode StringToTTM(const std::string& text);

// Signed 8-bit priority; higher runs first. A value outside ALAP ... ASAP is clamped to the
// nearer end when it is made, never wrapped (200 stays a high priority).
struct TaskPriority
{
    constexpr TaskPriority() = default;
    template <std::integral T>
    constexpr TaskPriority(T v) : value(clampToRange(v))
    {
    }
    constexpr operator int8_t() const { return value; }

    static constexpr int8_t ASAP = 127;
    static constexpr int8_t XTHREAD_SYNC_EXECUTE = 100;
    static constexpr int8_t DECOMPRESS_CURRENT_FRAME = 60;
    static constexpr int8_t DECOMPRESS_NEXT_FRAME = 50;
    static constexpr int8_t VIDEO_RECORDING = 0;
    static constexpr int8_t ASYNC_READER_LOAD = 0;
    static constexpr int8_t ASYNC_RENDER_DATA_UPDATE = 0;
    static constexpr int8_t HANDLE_INPUT_MESSAGE = 0;
    static constexpr int8_t AVERAGE = 0;
    static constexpr int8_t ALAP = -128;

    int8_t value = 0;

private:
    template <std::integral T>
    static constexpr int8_t clampToRange(T v)
    {
        if (std::cmp_greater(v, ASAP))
            return ASAP;
        if (std::cmp_less(v, ALAP))
            return ALAP;
        return static_cast<int8_t>(v);
    }
};

// Lets a task stay queued until canExecute says yes; pickers retry after getRetryTimeout ms.
class TaskGuard
{
public:
    virtual ~TaskGuard() = default;
    virtual bool canExecute() = 0;
    uint32_t getRetryTimeout() const { return retryTimeout; }

protected:
    uint32_t retryTimeout = 10;
};

class TaskQueue;
class TaskProfiler;

class Task
{
public:
    using Function = std::function<void()>;
    using Counter = std::atomic<uint32_t>;

    Task(Function function, TaskThreadMode mode, TaskPriority priority, bool recurring);
    virtual ~Task();

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // second waits until first has run. Set up before either is queued.
    static void setUpDependency(Task& first, Task& second);

    void installCompletionEvent(WaitableEvent* event) { completionEvent = event; }
    WaitableEvent* getCompletionEvent() const { return completionEvent; }
    // Set (before the completion event is triggered) when the task is dropped without a run.
    void installAbandonedNote(std::atomic<bool>* note) { abandonedNote = note; }
    void installExecutionGuard(TaskGuard* newGuard) { guard.reset(newGuard); }
    void stopRecurring() { recurring.store(false, std::memory_order_release); }
    bool isRecurringTask() const { return recurring.load(std::memory_order_acquire); }
    void setThreadMode(TaskThreadMode mode) { threadMode = mode; }
    TaskThreadMode getThreadMode() const { return threadMode; }
    void setPriority(TaskPriority newPriority);
    TaskPriority getPriority() const { return priority.load(std::memory_order_relaxed); }

    bool isReadyForExecution(uint32_t& retryMs) const;
    void execute();

    // A name for log lines about the task (a text that lives as long as the task, usually a
    // literal). Without one the log names the type of the task's function.
    void setName(const char* text) { name = text; }
    const char* getName() const { return name; }
    const std::type_info& getFunctionType() const { return function.target_type(); }

protected:
    friend class TaskQueue;
    friend class TaskManager;
    // The queue that holds the task, if any: a priority change there makes that queue re-sort.
    std::atomic<TaskQueue*> queuedIn{ nullptr };

    void setFunction(Function newFunction) { function = std::move(newFunction); }
    // A guard or dependencies may hold the task back.
    bool hasConditions() const { return guard != nullptr || pendingDependencies != nullptr; }
    // For a task dropped unrun: notes it and wakes whoever waits on its completion event, so
    // no waiter polls forever for a run that will not come.
    void abandon()
    {
        if (abandonedNote)
            abandonedNote->store(true, std::memory_order_release);
        if (completionEvent)
            completionEvent->triggerAll();
    }

private:
    WaitableEvent* completionEvent = nullptr;
    std::atomic<bool>* abandonedNote = nullptr;
    const char* name = nullptr;
    Function function;
    TaskThreadMode threadMode;
    std::atomic<int8_t> priority;
    std::atomic<bool> recurring;
    // Built in the task pool by the manager (else allocated by its maker and deleted). Kept
    // here, in the padding after the small fields, so that a task fits its pool slot.
    bool pooled = false;
    std::unique_ptr<TaskGuard> guard;
    std::vector<std::shared_ptr<Counter>> dependents;
    std::shared_ptr<Counter> pendingDependencies;
};

class TaskScheduler
{
public:
    // Priority descending; equal priorities keep their order.
    static void sort(std::vector<Task*>& tasks);
    static void sort(std::deque<Task*>& tasks);
};

// One queue per thread mode. New tasks land in an unsorted arrival list; a picker merges them
// into the priority-ordered list, so a pick only sorts what arrived since the last one.
class TaskQueue
{
public:
    TaskQueue();

    size_t queueTask(Task* task);
    // Removes the task by identity; with an expected event, only an entry whose completion event
    // is that event matches, so a slot reused by another task is never taken by mistake.
    bool unQueueTask(Task* task, const WaitableEvent* expectedEvent = nullptr);
    // arrivalsSeen: getNumArrivals() as the caller read it just before (read here when not
    // given), for the profiler's report, so that a pick reads no more of the producers' side
    // under its lock.
    static constexpr size_t kArrivalsUnknown = ~size_t(0);
    Task* fetchNext(uint32_t& retryMs, size_t arrivalsSeen = kArrivalsUnknown);
    std::vector<Task*> fetchAll(bool sorted);
    size_t getNumRemainingTasks();
    size_t getNumNonRecurringTasks();
    // A task of this queue changed priority: the next pick re-sorts this queue (only this one).
    void notePriorityChange() { priorityChanges.fetch_add(1, std::memory_order_seq_cst); }
    size_t size() const
    {
        const size_t out = popped.load(std::memory_order_acquire);
        const size_t in = pushed.load(std::memory_order_acquire);
        return in > out ? in - out : 0;
    }
    // How many tasks have entered and left the queue so far.
    size_t getNumArrivals() const { return pushed.load(std::memory_order_acquire); }
    size_t getNumDepartures() const { return popped.load(std::memory_order_acquire); }
    // Reports this queue's length, as the given mode, to the profiler from now on (null: to none),
    // starting with its length now. Every report reads the profiler under one of the queue's two
    // locks and this takes both, so once it returns no report reaches the profiler it replaced.
    void reportTo(TaskProfiler* profiler, TaskThreadMode mode);

private:
    friend struct TaskManagerTestAccess;

    // A queued task with what a pick needs to know of it, noted when it was queued, so that
    // picking does not read the task itself: its priority (refreshed when a queued task's
    // priority changes) and whether it may have to wait (a guard or dependencies, which are
    // set up before a task is queued).
    struct Entry
    {
        Task* task;
        int priority;
        bool conditional;
    };
    static bool higherEntry(const Entry& a, const Entry& b) { return a.priority > b.priority; }

    void mergeArrivals(std::vector<Entry>& arrivals);
    void takeArrivals();
    void reportLengthLocked(TaskProfiler& profiler);
    Task* take(size_t index);
    bool isReady(const Entry& entry, uint32_t& retryMs) const;

    // Producers touch only the first group, pickers only the second, except when a picker
    // takes in the arrivals; the two groups sit on separate cache lines.
    alignas(64) SpinLock queueLock;
    std::vector<Entry> tasks; // arrivals, in queue order; guarded by queueLock
    std::atomic<size_t> pushed{ 0 }; // written under queueLock
    // Where producers report (written under both locks; a copy of the pickers' below, so that
    // neither side reads the other's line for it).
    TaskProfiler* arrivalsProfiler = nullptr;
    TaskThreadMode arrivalsMode = TTM_RENDER;
    // Highest priority among the arrivals (kNoArrivals when none); written under queueLock,
    // read by pickers without it to learn whether an arrival could come before the next pick.
    // Seldom written, so on a line of its own.
    alignas(64) std::atomic<int> topArrivalPriority{ kNoArrivals };
    std::atomic<uint32_t> priorityChanges{ 0 };

    // Everything a pick touches shares the lock's cache line. The ordered tasks are
    // ordered[head] onwards: picks from the front only advance head.
    alignas(64) SpinLock scheduleLock;
    uint32_t seenPriorityChanges = 0;
    size_t head = 0;
    std::vector<Entry> ordered; // priority order from head on; guarded by scheduleLock
    std::atomic<size_t> popped{ 0 }; // written under scheduleLock
    TaskProfiler* picksProfiler = nullptr; // written under both locks
    TaskThreadMode picksMode = TTM_RENDER;
    std::vector<Entry> spare; // swapped with the arrivals so neither list gives up its capacity

    static constexpr int kNoArrivals = -1000;
};

class TaskManager;

class TaskThread : public Thread
{
public:
    explicit TaskThread(TaskManager& manager);
    ~TaskThread() override;

    // Wakes this worker only: one queued task needs one worker, not all of them.
    void wake() { workAvailable.triggerOne(); }
    // Whether the calling thread is one of the manager's workers.
    static bool isThisTaskThread();

protected:
    void run() override;

private:
    friend class TaskManager;
    TaskManager& manager;
    WaitableEvent workAvailable;
    // The task this worker runs now, for the shutdown's log lines (each field written by the
    // worker alone; read together they may mix two tasks for a moment, which only a log sees).
    std::atomic<const char*> runningName{ nullptr };
    std::atomic<const std::type_info*> runningType{ nullptr };
    std::atomic<int64_t> runningSinceMs{ 0 };
    // Slots of tasks this worker freed, given back to the task pool in one go (when full, and
    // before the worker sleeps or ends), so workers do not queue up on the pool's lock.
    static constexpr uint32_t kFreedBatch = 32;
    void* freedSlots[kFreedBatch];
    uint32_t numFreed = 0;
};

class TaskManager
{
public:
    using TickSource = double (*)();

    // Tasks come from a pool of this many slots of this size (more pools are chained on when
    // it is full).
    static constexpr uint32_t kTaskPoolSlots = 1000;
    static constexpr uint32_t kTaskSlotBytes = 128;
    // Shutdown waits for a worker still in a task in steps, from the first to the longest,
    // logging the task at each step; it never gives up (threads are not killed).
    static constexpr uint32_t kFirstShutdownWaitMs = 250;
    static constexpr uint32_t kLongestShutdownWaitMs = 8000;

    static TaskManager& Instance(uint8_t numThreads);
    static TaskManager* InstanceNoCreate();
    static void DeleteInstance();

    ~TaskManager();

    Task* constructTask(TaskThreadMode mode, TaskPriority priority, Task::Function function, bool recurring);
    void destructTask(Task* task);

    WaitableEvent* fireTask(TaskThreadMode mode, Task::Function function, bool wantEvent,
                            TaskPriority priority = TaskPriority::AVERAGE);
    void queueTask(Task* task);
    void executeTasks(TaskThreadMode mode, double budgetSeconds);
    bool executeNextTask(TaskThreadMode mode, uint32_t* retryMs = nullptr);
    // Reads the task's mode, so the task must be alive (queued or owned by the caller).
    bool unqueueTask(Task* task, bool runNow);
    // Never reads the task unless it is still queued in that mode's queue with that event.
    bool unqueueTask(TaskThreadMode mode, Task* task, const WaitableEvent* expectedEvent, bool runNow);
    void clearAllQueues();

    uint8_t getMaxNumTaskThreads() const { return numThreads; }
    size_t getNumPendingTasks(TaskThreadMode mode) const;

    // The task profiler. enableProfiler makes a new one, replacing any earlier one; a profiler
    // that is replaced or disabled is freed only after every report to it has ended. The
    // pointer getProfiler gives stays valid until the next enableProfiler or disableProfiler:
    // call those on the thread that draws the profiler.
    void enableProfiler();
    void disableProfiler();
    TaskProfiler* getProfiler() const { return currentProfiler.load(std::memory_order_acquire); }

private:
    friend class TaskThread;
    friend struct TaskManagerTestAccess;
    explicit TaskManager(uint8_t numThreads);
    // This thread's manager while it is being deleted, when this is one of its workers.
    static TaskManager* managerOfThisWorkerWhileDeleted();
    // Runs the task on the calling thread; a worker notes it as its running task meanwhile.
    void runTask(Task& task);
    // Waits for one worker to end (its stop already requested), logging what keeps it.
    void awaitWorker(TaskThread& worker);
    // Frees tasks unrun, waking their waiters.
    void freeTasks(std::vector<Task*>& tasks);
    void dropTask(Task* task);
    // Worker parking: a worker that found nothing to do registers as idle before it sleeps; each
    // threaded task queued wakes one idle worker, and none when every worker is busy (busy ones
    // keep picking until the queue is dry).
    void wakeOneWorker();
    uint64_t threadedArrivals() const { return arrivals.load(std::memory_order_seq_cst); }
    void parkWorker(TaskThread* worker);
    void releaseFreedSlots(TaskThread& worker);
    void unparkWorker(TaskThread* worker);
    void installProfiler(std::unique_ptr<TaskProfiler> fresh);

    std::vector<std::unique_ptr<TaskThread>> threads;
    TaskQueue queues[kNumTaskQueues];
    SpinLock idleLock;
    std::vector<TaskThread*> idleWorkers;
    std::atomic<uint32_t> numIdle{ 0 }; // lets producers skip idleLock while every worker is busy
    std::atomic<uint64_t> arrivals{ 0 };
    PoolAllocator taskPool;
    uint8_t numThreads;
    // The clock of the time budgets (milliseconds, monotonic).
    TickSource tickSource;
    // Set first thing in the destructor: from then on queued tasks are dropped, not kept.
    std::atomic<bool> shuttingDown{ false };
    // Serialises enableProfiler and disableProfiler; the queues hold the reporting pointers.
    std::mutex profilerLock;
    std::unique_ptr<TaskProfiler> profiler;
    std::atomic<TaskProfiler*> currentProfiler{ nullptr };
};

// Run a function on a given thread: at once when the caller is that thread, else as a task.
struct RenderThread
{
    static WaitableEvent* execute(Task::Function function, bool wantEvent, TaskPriority priority = TaskPriority::AVERAGE);
    static void executeNow(Task::Function function);
};

struct MessageThread
{
    static WaitableEvent* execute(Task::Function function, bool wantEvent, TaskPriority priority = TaskPriority::AVERAGE);
    static WaitableEvent* executeAsync(Task::Function function, bool wantEvent, TaskPriority priority = TaskPriority::AVERAGE);
    static void executeNow(Task::Function function);
};

struct ControlThread
{
    static WaitableEvent* execute(Task::Function function, bool wantEvent, TaskPriority priority = TaskPriority::AVERAGE);
    static void executeNow(Task::Function function);
};

struct InputThread
{
    static WaitableEvent* execute(Task::Function function, bool wantEvent, TaskPriority priority = TaskPriority::AVERAGE);
    static void executeNow(Task::Function function);
};

struct TaskThreads
{
    static WaitableEvent* execute(Task::Function function, bool wantEvent, TaskPriority priority = TaskPriority::AVERAGE);
    static void executeNow(Task::Function function);
};

} // namespace zk
