#pragma once

#include "core/threads/ZKThreadID.h"
#include "core/threads/ZKWaitableEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zk {

// A named thread. Subclasses implement run() and look at threadShouldStop() in their loops:
// stopping is cooperative. A thread that does not stop within the time given is reported in
// the log and left to finish on its own; it is never cancelled.
//
// Subclasses whose run() uses their own members must stop the thread in their own destructor
// (stopThreadNow()), since those members are gone by the time ~Thread runs.
class Thread
{
public:
    // The native back end: starts, re-prioritises and joins the native thread.
    class ThreadPimpl
    {
    public:
        static std::unique_ptr<ThreadPimpl> create(Thread& thread, std::atomic<bool>& running);
        virtual ~ThreadPimpl() = default;
        virtual bool startThread(int priority, const std::string& name) = 0;
        virtual bool setPriority(int priority) = 0;
        // Waits for a native thread whose run has returned and forgets it.
        virtual void joinFinishedThread() = 0;
        virtual void threadFinished() = 0;
        virtual bool isCallingThread() const = 0;
    };

    using MessageThreadCheck = bool (*)();

    explicit Thread(const std::string& name);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Sets the stop flag and wakes the thread's wait().
    virtual void requestThreadStop();
    // Requests a stop and waits until run has returned; true.
    virtual bool stopThreadNow();
    // Requests a stop and waits at most ms; false (and an ERROR line) when run has not returned
    // by then: the thread keeps running with its stop flag set.
    virtual bool stopThreadNow(uint32_t ms);
    // Requests a stop and waits at most ms, logging nothing (for callers that report in their
    // own words); false when run has not returned by then, or when called from inside run.
    bool stopThreadWithin(uint32_t ms);
    virtual void run() = 0;
    // Called on the thread after run has returned.
    virtual void threadFinished();

    // Priority 0 (lowest) to 10; threads always run under normal scheduling.
    bool startThread(int priority = 5);
    bool setPriority(int priority);

    // Wakes the thread's wait() (for all waiters).
    void notify();
    bool wait();
    // At most ms on the monotonic clock; true when notified.
    bool wait(uint32_t ms);

    bool isThreadRunning() const { return running.load(std::memory_order_acquire); }
    bool threadShouldStop() const { return stopRequested.load(std::memory_order_acquire); }
    std::string getThreadName() const { return name; }
    void setThreadName(const std::string& newName) { name = newName; }

    static void sleep(int ms);
    static ThreadID getCurrentThreadID() { return currentThreadID(); }

    static bool isThisMessageThread();
    static bool isThisRenderThread();
    static bool isThisControlThread();
    static bool isThisInputThread();
    static bool isThisAudioThread();
    static void setMessageThreadID(ThreadID id);
    static ThreadID getMessageThreadID();

    // Identities of the threads that hosts and the library register (0: not set). Each is
    // stored by the thread it names, e.g. inputThreadID = Thread::getCurrentThreadID().
    static std::atomic<ThreadID> messageThreadID;
    static std::atomic<ThreadID> renderThreadID;
    static std::atomic<ThreadID> controlThreadID;
    static std::atomic<ThreadID> inputThreadID;
    static std::atomic<ThreadID> audioThreadID;
    // Decides isThisMessageThread(); a host may install its own test. Null restores the default.
    static std::atomic<MessageThreadCheck> messageThreadCheck;

protected:
    std::atomic<bool> stopRequested{ false };

private:
    bool waitForFinish(const uint32_t* ms);

    std::unique_ptr<ThreadPimpl> pimpl;
    std::string name;
    std::atomic<bool> running{ false };
    WaitableEvent finishedEvent{ false };
    WaitableEvent wakeEvent{ false };
};

// Lowers the calling thread's scheduling priority for the scope, by raising its nice value (the
// system keeps one for each thread) by the steps given, up to 19, and puts it back at the end: for
// work that can wait while the process's other threads run, on a pooled thread that must go back
// as it came. Only where the process may lower a nice value again (CAP_SYS_NICE, or an RLIMIT_NICE
// that reaches the old value): elsewhere nothing changes, as a thread that could not be put back
// would stay low for every task it ran afterwards.
class ScopedLowerPriority
{
public:
    explicit ScopedLowerPriority(int steps);
    ~ScopedLowerPriority();

    ScopedLowerPriority(const ScopedLowerPriority&) = delete;
    ScopedLowerPriority& operator=(const ScopedLowerPriority&) = delete;

    bool isLowered() const { return lowered; }
    // Whether a thread of this process may lower its nice value again once raised (asked once,
    // of a thread of its own).
    static bool canRestore();
    // The calling thread's nice value.
    static int getCurrentNice();

private:
    int threadId = 0;
    int previous = 0;
    bool lowered = false;
};

} // namespace zk
