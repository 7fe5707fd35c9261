/*
 * Runs a named thread over pthreads and stops it by agreement: a flag and a wake-up ask run() to
 * return, and nothing here cancels it. Thread holds the running and stop flags plus two events,
 * while the back end owns the native handle behind a mutex. A start joins the previous native
 * thread, clears the stop flag and the finish event, then creates the new one. When run() returns,
 * the new thread clears the flags and triggers the finish event, on which a stopping caller waits
 * before it joins. The end of the code lowers a thread's nice value for a scope and puts it back.
 */
#include "core/threads/ZKThread.h"

#include "core/ZKLogger.h"
#include "core/threads/ZKThreadHooks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zk {

namespace {

bool defaultMessageThreadCheck()
{
    return Thread::getCurrentThreadID() == Thread::messageThreadID.load(std::memory_order_acquire);
}

bool isCurrentThread(const std::atomic<ThreadID>& id)
{
    // 0 never names a live thread, so an unset identity is false everywhere.
    return id.load(std::memory_order_acquire) == Thread::getCurrentThreadID();
}

// The POSIX back end. The native thread is created joinable and joined by the controlling
// side once its run has returned, so the thread object outlives every use the native thread
// makes of it.
class ThreadPimplPosix final : public Thread::ThreadPimpl
{
public:
    ThreadPimplPosix(Thread& t, std::atomic<bool>& runningFlag) : thread(t), running(runningFlag) {}

    // The native thread holds a plain pointer to this object, so it has to be joined before the
    // members go.
    ~ThreadPimplPosix() override { joinFinishedThread(); }

    bool startThread(int priority, const std::string& threadName) override
    {
        std::lock_guard<std::mutex> lock(handleLock);
        // Checked again under the lock: two callers may both have passed the check in
        // Thread::startThread, and the second has to find the flag that the first one set.
        if (running.load(std::memory_order_acquire))
        {
            std::printf("ZKThread: thread already running\n");
            std::fflush(stdout);
            return false;
        }
        // The handle of an earlier run is joined before it is overwritten, as an unjoined thread
        // would keep its resources.
        joinLocked();
        // Copied before the native thread exists, since entry reads it without the lock.
        name = threadName;
        // Marked running before the native thread exists: a run that returns at once must
        // find the flag set so that its finish clears it.
        running.store(true, std::memory_order_release);
        pthread_t created{};
        if (pthread_create(&created, nullptr, &ThreadPimplPosix::entry, this) != 0)
        {
            // With no thread to clear the flag at its end, a failed start must do so here, or
            // later starts would be refused and stops would wait for a finish that cannot come.
            running.store(false, std::memory_order_release);
            return false;
        }
        handle = created;
        hasHandle = true;
        // The result is dropped on purpose of the return value: the thread is already running, so
        // a refused priority does not turn the start into a failure.
        setPriorityLocked(priority);
        return true;
    }

    bool setPriority(int priority) override
    {
        std::lock_guard<std::mutex> lock(handleLock);
        return setPriorityLocked(priority);
    }

    void joinFinishedThread() override
    {
        std::lock_guard<std::mutex> lock(handleLock);
        joinLocked();
    }

    void threadFinished() override {}

    bool isCallingThread() const override
    {
        // True only between the two stores in entry, that is, while run() is on the calling
        // thread. Outside a run the stored 0 matches no live thread.
        return nativeSelf.load(std::memory_order_acquire) == currentThreadID();
    }

private:
    static void* entry(void* arg)
    {
        auto* self = static_cast<ThreadPimplPosix*>(arg);
        runThreadStartHook();
        self->nativeSelf.store(currentThreadID(), std::memory_order_release);
        // Linux keeps at most 15 characters of a thread name.
        const std::string shortName = self->name.substr(0, 15);
        pthread_setname_np(pthread_self(), shortName.c_str());
        try
        {
            self->thread.run();
        }
        catch (abi::__forced_unwind&)
        {
            // The C library ends a cancelled or exiting thread by unwinding with this exception
            // and aborts the process if it is swallowed, so it must be passed on before catch
            // (...) can take it.
            throw;
        }
        catch (const std::exception& e)
        {
            logPrint(ERROR, "Thread '%s' ended with an exception: %s", self->name.c_str(), e.what());
        }
        catch (...)
        {
            logPrint(ERROR, "Thread '%s' ended with an unknown exception", self->name.c_str());
        }
        // Cleared before the finish is announced, because a thread ID can be reused once its
        // thread has ended.
        self->nativeSelf.store(0, std::memory_order_release);
        self->thread.threadFinished();
        // Runs after the finish event has been triggered, yet a successful timed or untimed wait
        // still covers it, because the waiter goes on to join this native thread.
        runThreadEndHook();
        return nullptr;
    }

    bool setPriorityLocked(int priority)
    {
        if (!hasHandle)
            return false;
        priority = std::clamp(priority, 0, 10);
        (void)priority; // every priority maps to normal time-sharing scheduling
        int policy = 0;
        sched_param param{};
        if (pthread_getschedparam(handle, &policy, &param) != 0)
            return false;
        // Normal scheduling on Linux has the single static priority 0, so priorities 2 and 9 have
        // the same effect.
        param.sched_priority = sched_get_priority_min(SCHED_OTHER);
        return pthread_setschedparam(handle, SCHED_OTHER, &param) == 0;
    }

    // Needs handleLock held. The join blocks until entry has returned, so call it only when run()
    // is over or about to be; without a handle it does nothing.
    void joinLocked()
    {
        if (!hasHandle)
            return;
        if (pthread_equal(handle, pthread_self()))
            pthread_detach(handle); // a thread cannot join itself
        else
            pthread_join(handle, nullptr);
        hasHandle = false;
    }

    Thread& thread;
    std::atomic<bool>& running;
    std::mutex handleLock;
    pthread_t handle{};
    bool hasHandle = false;
    std::atomic<ThreadID> nativeSelf{ 0 };
    std::string name;
};

} // namespace

std::atomic<ThreadID> Thread::messageThreadID{ 0 };
std::atomic<ThreadID> Thread::renderThreadID{ 0 };
std::atomic<ThreadID> Thread::controlThreadID{ 0 };
std::atomic<ThreadID> Thread::inputThreadID{ 0 };
std::atomic<ThreadID> Thread::audioThreadID{ 0 };
std::atomic<Thread::MessageThreadCheck> Thread::messageThreadCheck{ &defaultMessageThreadCheck };

std::unique_ptr<Thread::ThreadPimpl> Thread::ThreadPimpl::create(Thread& thread, std::atomic<bool>& running)
{
    return std::make_unique<ThreadPimplPosix>(thread, running);
}

// The back end receives a reference to running before that member is initialised, which works
// because its constructor merely binds the reference.
Thread::Thread(const std::string& threadName) : pimpl(ThreadPimpl::create(*this, running)), name(threadName)
{
}

// Asks for a stop and waits 250 ms, then without limit. On the thread itself neither wait is
// possible, so the join below detaches it instead. That join is also needed when running is
// already false, since the native thread may still be on its way out of entry.
Thread::~Thread()
{
    if (!stopThreadNow(250) && !pimpl->isCallingThread())
    {
        // Freeing the object under a running thread would leave it using freed memory.
        logPrint(ERROR, "Waiting for thread '%s' to finish before it is destroyed.", name.c_str());
        stopThreadNow();
    }
    pimpl->joinFinishedThread();
}

bool Thread::startThread(int priority)
{
    if (isThreadRunning())
    {
        std::printf("ZKThread: thread already running\n");
        std::fflush(stdout);
        return false;
    }
    // A previous run may still be leaving its entry function: let it go before the finish
    // event is reset, so its trigger cannot leak into the new run.
    pimpl->joinFinishedThread();
    stopRequested.store(false, std::memory_order_release);
    finishedEvent.reset();
    return pimpl->startThread(priority, name);
}

bool Thread::setPriority(int priority)
{
    return pimpl->setPriority(priority);
}

void Thread::requestThreadStop()
{
    // The flag is set before the wake-up, so a thread that leaves wait() because of it finds
    // threadShouldStop() true.
    stopRequested.store(true, std::memory_order_release);
    wakeEvent.triggerAll();
}

// Shared by the stop calls; a null ms waits without limit. If run() ends just after the first
// check, the finish event stays triggered and the wait passes at once.
bool Thread::waitForFinish(const uint32_t* ms)
{
    if (!isThreadRunning())
        return true;
    requestThreadStop();
    if (pimpl->isCallingThread())
        return false; // asked from inside run: it stops when run returns
    const bool finished = ms ? finishedEvent.waitForTrigger(*ms) : finishedEvent.waitForTrigger();
    if (!finished)
        return false;
    pimpl->joinFinishedThread();
    // Cleared again because the request above may have landed after threadFinished had already
    // cleared the flag.
    stopRequested.store(false, std::memory_order_release);
    return true;
}

bool Thread::stopThreadNow()
{
    return waitForFinish(nullptr);
}

bool Thread::stopThreadWithin(uint32_t ms)
{
    return waitForFinish(&ms);
}

bool Thread::stopThreadNow(uint32_t ms)
{
    if (waitForFinish(&ms))
        return true;
    if (!pimpl->isCallingThread())
        logPrint(ERROR, "Thread '%s' did not stop on its own within %u ms; it keeps running with its stop request set.",
                 name.c_str(), ms);
    return false;
}

// An override has to call this version: nothing else clears running after a run, and waiters would
// stay blocked. The event comes last, so a woken waiter sees both flags already cleared.
void Thread::threadFinished()
{
    pimpl->threadFinished();
    running.store(false, std::memory_order_release);
    stopRequested.store(false, std::memory_order_release);
    finishedEvent.triggerAll();
}

void Thread::notify()
{
    wakeEvent.triggerAll();
}

bool Thread::wait()
{
    // A notify() that comes while nobody waits is kept, and the next wait() passes at once.
    // Several such calls merge into one wake-up.
    return wakeEvent.waitForTrigger();
}

bool Thread::wait(uint32_t ms)
{
    return wakeEvent.waitForTrigger(ms);
}

void Thread::sleep(int ms)
{
    if (ms <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Thread::isThisMessageThread()
{
    MessageThreadCheck check = messageThreadCheck.load(std::memory_order_acquire);
    return check ? check() : defaultMessageThreadCheck();
}

bool Thread::isThisRenderThread()
{
    return isCurrentThread(renderThreadID);
}

bool Thread::isThisControlThread()
{
    return isCurrentThread(controlThreadID);
}

bool Thread::isThisInputThread()
{
    return isCurrentThread(inputThreadID);
}

bool Thread::isThisAudioThread()
{
    return isCurrentThread(audioThreadID);
}

void Thread::setMessageThreadID(ThreadID id)
{
    messageThreadID.exchange(id, std::memory_order_acq_rel);
}

ThreadID Thread::getMessageThreadID()
{
    return messageThreadID.load(std::memory_order_acquire);
}

// ScopedLowerPriority

int ScopedLowerPriority::getCurrentNice()
{
    // A nice value of -1 is valid and is also the error return, so errno, cleared first, tells
    // them apart. On Linux the thread's own ID limits the call to that thread.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    return errno == 0 ? nice : 0;
}

bool ScopedLowerPriority::canRestore()
{
    // Tried on a thread of its own, which ends either way: no thread of the pools is left low.
    static const bool restorable = [] {
        // Written by the probe through a reference and read only after the join. A probe at nice 0
        // goes to 1 and back to 0; one that starts at 19 has no room to rise and reports false.
        bool restored = false;
        std::thread probe([&restored] {
            const id_t self = id_t(gettid());
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, self);
            if (errno != 0 || nice >= 19 || setpriority(PRIO_PROCESS, self, nice + 1) != 0)
                return;
            restored = setpriority(PRIO_PROCESS, self, nice) == 0;
        });
        probe.join();
        return restored;
    }();
    return restorable;
}

ScopedLowerPriority::ScopedLowerPriority(int steps)
{
    if (steps <= 0 || !canRestore())
        return;
    threadId = int(gettid());
    errno = 0;
    previous = getpriority(PRIO_PROCESS, id_t(threadId));
    if (errno != 0)
        return;
    // From nice 17, 5 steps give min(22, 19) = 19. From 19 nothing is left to lower, so lowered
    // stays false and the destructor does nothing.
    const int lower = std::min(previous + steps, 19);
    lowered = lower > previous && setpriority(PRIO_PROCESS, id_t(threadId), lower) == 0;
}

ScopedLowerPriority::~ScopedLowerPriority()
{
    // Uses the stored thread ID, so the value goes back to the thread that was lowered, whichever
    // thread runs the destructor.
    if (lowered && setpriority(PRIO_PROCESS, id_t(threadId), previous) != 0)
        logPrint(ERROR, "A thread's priority could not be put back to nice %d: %s", previous, std::strerror(errno));
}

} // namespace zk
