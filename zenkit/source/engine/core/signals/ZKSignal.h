#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/threads/ZKScopedLock.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"

namespace zk {
template <typename... Args>
class Delegate;
struct SignalTestAccess;
} // namespace zk

namespace zk {
namespace detail {

class DelegateBase
{
public:
    virtual ~DelegateBase() = default;
    virtual size_t getNumConnections() const = 0;
};

// Which signals each delegate is attached to, and which delegates each signal calls, change
// under one process-wide mutex. Changes are rare, and with one lock a signal and a delegate torn
// down at the same moment on two threads have no order of locks to get wrong. Emissions never
// take it; a thread holding it never waits for an emission.
inline std::mutex& connectionsLock()
{
    static std::mutex lock;
    return lock;
}

// Signalled when a delegate lets go of a signal it had to wait for (see SignalBase::pins).
inline std::condition_variable& connectionReleased()
{
    static std::condition_variable released;
    return released;
}

// What a change leaves to free once every lock is released: old call lists, and owned
// delegates whose destructors take the locks themselves.
using Garbage = std::vector<std::shared_ptr<const void>>;

class SignalBase
{
public:
    virtual ~SignalBase() = default;
    virtual void detach(DelegateBase* delegate) = 0;
    virtual bool isConnectedTo(DelegateBase* delegate) const = 0;

protected:
    template <typename...>
    friend class zk::Delegate;
    friend struct zk::SignalTestAccess;

    // With the connections lock held: drop a delegate that is leaving and rebuild the list.
    virtual void forgetLocked(DelegateBase* delegate, Garbage& garbage) = 0;
    // Makes the newest list the one emissions use, after emissions on other threads have ended.
    virtual void publish(Garbage& garbage) = 0;

    // Delegates that left this signal and have yet to wait for its emissions; the signal's
    // destructor waits for them. Guarded by the connections lock.
    uint32_t pins = 0;
};

// Whether a const reference argument may be copied into a queued call instead of referring to
// the caller's object, which may be a temporary gone by the time the call runs. Polymorphic
// types (passes, views, sources) stay references: copying them would slice.
template <typename T>
struct is_value_like : std::bool_constant<std::is_copy_constructible_v<T> && !std::is_polymorphic_v<T>>
{
};

// How a queued record stores an argument declared as A: values and value-like const references
// by value, everything else as the reference.
template <typename A>
using stored_arg_t = std::conditional_t<
    !std::is_reference_v<A>, std::decay_t<A>,
    std::conditional_t<std::is_const_v<std::remove_reference_t<A>> && is_value_like<std::decay_t<A>>::value,
                       std::decay_t<A>, A>>;

// The queued delegate call running on this thread, so that a call which detaches its own
// delegate does not wait for itself.
inline thread_local const TaskHandle* runningDelegateCall = nullptr;

} // namespace detail

// The receiving end of a signal: a function and the thread mode it runs in (5: at once, on the
// emitting thread; otherwise queued as a task on that mode's thread). A delegate keeps a handle to
// every call it queued and, when it detaches or dies, finishes them (on its mode's thread: runs
// them; elsewhere: waits for them), so no queued call runs after it is gone.
template <typename... Args>
class Delegate : public detail::DelegateBase
{
public:
    using Function = std::function<void(Args...)>;

    Delegate(const Function& fn, TaskThreadMode threadMode)
        : function(fn), taskQueueLock(false, "Delegate::taskQueueLock"), mode(threadMode)
    {
    }

    template <typename T>
    Delegate(T* object, void (T::*member)(Args...), TaskThreadMode threadMode)
        : Delegate(Function([object, member](Args... args) { (object->*member)(std::forward<Args>(args)...); }),
                   threadMode)
    {
    }

    template <typename T>
    Delegate(const T* object, void (T::*member)(Args...) const, TaskThreadMode threadMode)
        : Delegate(Function([object, member](Args... args) { (object->*member)(std::forward<Args>(args)...); }),
                   threadMode)
    {
    }

    ~Delegate() override
    {
        beginDying();
        detach();
        // Calls queued by emissions on other threads after the finishing step: take them back.
        stopAll(false);
    }

    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;

    size_t getNumConnections() const override
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        return signals.size();
    }

    virtual void operator()(Args... args) const
    {
        if (mode == TTM_IMMEDIATE)
        {
            function(std::forward<Args>(args)...);
            return;
        }
        ScopedLockT<SpinLock> lock(taskQueueLock);
        pendingTasks.erase(std::remove_if(pendingTasks.begin(), pendingTasks.end(),
                                          [](const std::shared_ptr<TaskHandle>& h) { return h->isTaskDone(); }),
                           pendingTasks.end());
        auto handle = std::make_shared<TaskHandle>();
        pendingTasks.push_back(handle);
        // The call owns copies of value-like arguments; the handle lives as long as the call, so
        // its event is still there when the run finishes even if the delegate let go of it.
        std::tuple<detail::stored_arg_t<Args>...> stored(args...);
        const Function* fn = &function;
        handle->start(
            mode, TaskPriority::AVERAGE,
            [fn, stored, handle]() {
                const TaskHandle* outer = detail::runningDelegateCall;
                detail::runningDelegateCall = handle.get();
                std::apply([fn](auto&&... a) { (*fn)(a...); }, stored);
                detail::runningDelegateCall = outer;
            },
            true);
    }

    // The signal's side of the bookkeeping; false, changing nothing, once the delegate is dying.
    bool attachSignal(detail::SignalBase* signal)
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        return addSignalLocked(signal);
    }

    bool detachSignal(detail::SignalBase* signal)
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        if (dying.load(std::memory_order_acquire))
            return false;
        eraseSignalLocked(signal);
        return true;
    }

    // Finishes the pending calls, then leaves every signal. Returns once no emission of those
    // signals on another thread is still running.
    void detach()
    {
        stopAll(true);
        std::vector<detail::SignalBase*> left;
        detail::Garbage garbage;
        {
            std::lock_guard<std::mutex> lock(detail::connectionsLock());
            left.swap(signals);
            for (detail::SignalBase* signal : left)
            {
                signal->forgetLocked(this, garbage);
                ++signal->pins; // keeps it alive until we have waited for its emissions
            }
        }
        for (detail::SignalBase* signal : left)
        {
            signal->publish(garbage);
            std::lock_guard<std::mutex> lock(detail::connectionsLock());
            --signal->pins; // from here on the signal may go
        }
        if (!left.empty())
            detail::connectionReleased().notify_all();
    }

    template <bool finish>
    void stopAllPendingTasks()
    {
        stopAll(finish);
    }

    // On a thread of the delegate's mode a call still queued is run here; elsewhere it is waited
    // for. A worker counts as a thread of TTM_THREADED: waiting there could wait for a call that
    // no free worker is left to run.
    void finishPendingTask(TaskHandle& handle) const
    {
        if (&handle == detail::runningDelegateCall)
            return;
        if (isThisModesThread())
            handle.stop(true);
        else if (!TaskManager::InstanceNoCreate())
            handle.stop(false); // the manager went and freed the call unrun: nothing to wait for
        else if (!handle.isTaskDone())
            handle.getCompletionEvent().waitForTrigger();
    }

    TaskThreadMode getThreadMode() const { return mode; }
    bool isDying() const { return dying.load(std::memory_order_acquire); }

    // A call queued for a delegate, followed without the delegate: the handle outlives it.
    struct QueuedCall
    {
        TaskThreadMode mode;
        std::shared_ptr<TaskHandle> handle;
    };

    // Returns once the call is done. On a thread of its mode the mode's queue is run here, in
    // its order, until the call has run; elsewhere the call is waited for. The handle is only
    // read, so the delegate may finish or take back the same call meanwhile on another thread.
    static void awaitQueuedCall(const QueuedCall& call)
    {
        if (call.handle.get() == detail::runningDelegateCall)
            return;
        TaskManager* manager = TaskManager::InstanceNoCreate();
        if (!manager)
            return; // the manager went and freed the call unrun: nothing to wait for
        const bool ownThread = isThreadOfMode(call.mode);
        while (!call.handle->isTaskDone())
        {
            if (ownThread && manager->executeNextTask(call.mode))
                continue;
            // Taken by another thread of the mode, or queued where only that thread runs it.
            call.handle->getCompletionEvent().waitForTrigger(ownThread ? 1u : 20u);
        }
    }

protected:
    // From now on no signal lists the delegate, and emissions that still hold an older list skip
    // it.
    void beginDying()
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        if (!dying.exchange(true, std::memory_order_acq_rel))
            alive->store(false, std::memory_order_release);
    }

private:
    template <typename...>
    friend class Signal;

    // Connections lock held.
    bool addSignalLocked(detail::SignalBase* signal)
    {
        if (dying.load(std::memory_order_acquire))
            return false;
        if (std::find(signals.begin(), signals.end(), signal) == signals.end())
            signals.push_back(signal);
        return true;
    }

    void eraseSignalLocked(detail::SignalBase* signal)
    {
        auto it = std::find(signals.begin(), signals.end(), signal);
        if (it != signals.end())
            signals.erase(it);
    }

    // Taken with the connections lock held, so the delegate cannot go meanwhile.
    void collectQueuedCallsLocked(std::vector<QueuedCall>& calls) const
    {
        if (mode == TTM_IMMEDIATE)
            return;
        ScopedLockT<SpinLock> lock(taskQueueLock);
        for (const auto& handle : pendingTasks)
            if (!handle->isTaskDone())
                calls.push_back({ mode, handle });
    }

    bool isThisModesThread() const { return isThreadOfMode(mode); }

    static bool isThreadOfMode(TaskThreadMode mode)
    {
        switch (mode)
        {
        case TTM_RENDER: return Thread::isThisRenderThread();
        case TTM_MESSAGE: return Thread::isThisMessageThread();
        case TTM_INPUT: return Thread::isThisInputThread();
        case TTM_CONTROL: return Thread::isThisControlThread();
        case TTM_THREADED: return TaskThread::isThisTaskThread();
        default: return false;
        }
    }

    void stopAll(bool finish)
    {
        // Take the handles out first: waiting with the lock held would stall the very thread
        // that has to run the calls, if it emits to us meanwhile.
        std::vector<std::shared_ptr<TaskHandle>> handles;
        {
            ScopedLockT<SpinLock> lock(taskQueueLock);
            handles.swap(pendingTasks);
        }
        for (auto& handle : handles)
        {
            if (handle.get() == detail::runningDelegateCall)
                continue;
            if (finish)
                finishPendingTask(*handle);
            else
                handle->stop(false);
        }
        while (!handles.empty())
            handles.pop_back();
    }

    std::vector<detail::SignalBase*> signals; // guarded by the connections lock
    std::atomic<bool> dying{ false };
    Function function;
    mutable std::vector<std::shared_ptr<TaskHandle>> pendingTasks;
    mutable SpinLock taskQueueLock;
    TaskThreadMode mode;
    // Cleared when destruction begins; lists of calls hold it, so an emission that began before
    // can skip the delegate.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

// The library's notification source. Emitting calls every attached delegate, in order of
// attachment, then the owned delegates in order of their keys; emissions of one signal run one
// at a time (a delegate may emit the same signal again on its own thread). When an attach or
// detach returns, no emission that began earlier on another thread is still running, and later
// emissions use the new list; on the emitting thread itself nothing waits and the running
// emission keeps its list (skipping a delegate destroyed meanwhile). A signal is also a delegate
// (its delegate face), so it can be attached to another signal and re-emits at once.
template <typename... Args>
class Signal : public detail::SignalBase, public Delegate<Args...>
{
public:
    using DelegateType = Delegate<Args...>;

    explicit Signal(TaskThreadMode threadMode = TTM_IMMEDIATE)
        : DelegateType([this](Args... args) { signal(std::forward<Args>(args)...); }, threadMode),
          callbackLock(false, "Signal::callbackLock"), callback(std::make_shared<const Snapshot>()), latest(callback)
    {
    }

    ~Signal() override
    {
        // Leave the signals that our delegate face listens to.
        DelegateType::detach();
        detail::Garbage garbage;
        {
            std::unique_lock<std::mutex> lock(detail::connectionsLock());
            for (DelegateType* delegate : delegates)
                delegate->eraseSignalLocked(this);
            delegates.clear();
            for (auto& entry : ownedDelegates)
                garbage.push_back(std::move(entry.second));
            ownedDelegates.clear();
            garbage.push_back(std::exchange(latest, std::make_shared<const Snapshot>()));
            // Delegates that just left still wait for our emissions through us.
            detail::connectionReleased().wait(lock, [this] { return pins == 0; });
        }
        publish(garbage);
    }

    void signal(Args... args) const
    {
        // Lists replaced during the emission are released after the lock: one may hold the last
        // reference to an owned delegate, whose destructor takes locks of its own.
        detail::Garbage released;
        ScopedLockT<RecursiveSpinlock> lock(callbackLock);
        Emitting emitting(*this, released);
        (*callback)(args...);
    }

    void operator()(Args... args) const override { signal(std::forward<Args>(args)...); }

    // Attaches once; the signal's own delegate face and a dying delegate are not listed.
    void attachDelegate(DelegateType* delegate)
    {
        change([&](detail::Garbage&) {
            if (delegate != static_cast<DelegateType*>(this) &&
                std::find(delegates.begin(), delegates.end(), delegate) == delegates.end() &&
                delegate->addSignalLocked(this))
                delegates.push_back(delegate);
        });
    }

    void detachDelegate(DelegateType* delegate)
    {
        change([&](detail::Garbage&) {
            auto it = std::find(delegates.begin(), delegates.end(), delegate);
            if (it != delegates.end())
            {
                delegate->eraseSignalLocked(this);
                delegates.erase(it);
            }
        });
    }

    // A delegate the signal owns, under the key; a key already taken keeps its delegate.
    void attachOwnedDelegate(const void* ownerKey, const std::function<void(Args...)>& fn, TaskThreadMode mode)
    {
        auto made = std::make_shared<DelegateType>(fn, mode);
        change([&](detail::Garbage& garbage) {
            if (ownedDelegates.find(ownerKey) == ownedDelegates.end())
                ownedDelegates.emplace(ownerKey, std::move(made));
            else
                garbage.push_back(std::move(made));
        });
    }

    void detach(detail::DelegateBase* delegate) override
    {
        change([&](detail::Garbage& garbage) {
            auto it = std::find_if(delegates.begin(), delegates.end(), [delegate](DelegateType* d) {
                return static_cast<detail::DelegateBase*>(d) == delegate;
            });
            if (it != delegates.end())
            {
                (*it)->eraseSignalLocked(this);
                delegates.erase(it);
            }
            dropOwnedLocked(delegate, garbage);
        });
    }

    bool isConnectedTo(detail::DelegateBase* delegate) const override
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        return std::any_of(delegates.begin(), delegates.end(),
                           [delegate](DelegateType* d) { return static_cast<detail::DelegateBase*>(d) == delegate; });
    }

    // The delegates attached to this signal (listed and keyed); getNumConnections counts the
    // signals its own delegate face listens to instead.
    size_t getNumDelegates() const
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        return delegates.size() + ownedDelegates.size();
    }

    // Returns once no other thread is inside an emission of this signal.
    void awaitCallbackCompletion() const { ScopedLockT<RecursiveSpinlock> lock(callbackLock); }

    // Returns once every call queued before it for the delegates attached (listed and keyed) is
    // done: on a delegate's own thread its queue is run here, elsewhere its calls are waited for.
    // The calls are gathered under the connections lock and finished after it, so a queued call
    // may attach, detach or emit meanwhile. Calls queued by emissions after the gathering are
    // left queued. Not from inside a queued call of this signal that another thread waits for.
    void finishPendingTasks() const
    {
        std::vector<typename DelegateType::QueuedCall> calls;
        {
            std::lock_guard<std::mutex> lock(detail::connectionsLock());
            for (const DelegateType* delegate : delegates)
                delegate->collectQueuedCallsLocked(calls);
            for (const auto& entry : ownedDelegates)
                entry.second->collectQueuedCallsLocked(calls);
        }
        for (const auto& call : calls)
            DelegateType::awaitQueuedCall(call);
    }

private:
    struct Entry
    {
        DelegateType* delegate;
        std::shared_ptr<std::atomic<bool>> alive;
    };

    // The calls of one emission, as the collections were when it was built.
    struct Snapshot
    {
        std::vector<Entry> delegates;
        std::vector<std::shared_ptr<DelegateType>> owned; // ascending key order

        void operator()(const Args&... args) const
        {
            for (const Entry& entry : delegates)
            {
                // A delegate destroyed earlier in this emission (on this thread) is skipped.
                if (entry.alive->load(std::memory_order_acquire))
                    (*entry.delegate)(args...);
            }
            for (const auto& delegate : owned)
                (*delegate)(args...);
        }
    };

    // One change of the collections: made under the connections lock, then published.
    template <typename Edit>
    void change(Edit edit)
    {
        detail::Garbage garbage;
        {
            std::lock_guard<std::mutex> lock(detail::connectionsLock());
            edit(garbage);
            rebuildLocked(garbage);
        }
        publish(garbage);
    }

    void rebuildLocked(detail::Garbage& garbage)
    {
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->delegates.reserve(delegates.size());
        for (DelegateType* delegate : delegates)
            snapshot->delegates.push_back({ delegate, delegate->alive });
        snapshot->owned.reserve(ownedDelegates.size());
        for (auto& entry : ownedDelegates)
            snapshot->owned.push_back(entry.second);
        garbage.push_back(std::exchange(latest, std::move(snapshot)));
    }

    void dropOwnedLocked(detail::DelegateBase* delegate, detail::Garbage& garbage)
    {
        for (auto owned = ownedDelegates.begin(); owned != ownedDelegates.end(); ++owned)
        {
            if (static_cast<detail::DelegateBase*>(owned->second.get()) == delegate)
            {
                garbage.push_back(std::move(owned->second));
                ownedDelegates.erase(owned);
                return;
            }
        }
    }

    void forgetLocked(detail::DelegateBase* delegate, detail::Garbage& garbage) override
    {
        auto it = std::find_if(delegates.begin(), delegates.end(), [delegate](DelegateType* d) {
            return static_cast<detail::DelegateBase*>(d) == delegate;
        });
        if (it != delegates.end())
            delegates.erase(it);
        dropOwnedLocked(delegate, garbage);
        rebuildLocked(garbage);
    }

    // Taking the emission lock waits for emissions on other threads to end; on this thread the
    // lock is re-entered and a running emission goes on with the list it holds, which is kept
    // until the outermost emission ends. The newest list is taken, whoever built it, so two
    // changes published in either order leave the later one.
    void publish(detail::Garbage& garbage) override
    {
        ScopedLockT<RecursiveSpinlock> emissions(callbackLock);
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        std::shared_ptr<const Snapshot> old = std::exchange(callback, latest);
        (emitDepth > 0 ? retired : garbage).push_back(std::move(old));
    }

    // Marks an emission in progress on this thread (under callbackLock); the outermost one hands
    // the lists replaced meanwhile to its caller, to release after the lock.
    struct Emitting
    {
        Emitting(const Signal& s, detail::Garbage& out) : signal(s), released(out) { ++signal.emitDepth; }
        ~Emitting()
        {
            if (--signal.emitDepth == 0 && !signal.retired.empty())
                released.swap(signal.retired);
        }
        const Signal& signal;
        detail::Garbage& released;
    };

    mutable RecursiveSpinlock callbackLock;
    std::shared_ptr<const Snapshot> callback; // what emissions call; guarded by callbackLock
    mutable uint32_t emitDepth = 0;           // guarded by callbackLock
    mutable detail::Garbage retired;          // lists replaced during an emission; guarded by callbackLock
    std::shared_ptr<const Snapshot> latest;   // built by the last change; guarded by the connections lock
    std::map<const void*, std::shared_ptr<DelegateType>> ownedDelegates; // guarded by the connections lock
    std::vector<DelegateType*> delegates;                                // guarded by the connections lock
};

} // namespace zk
