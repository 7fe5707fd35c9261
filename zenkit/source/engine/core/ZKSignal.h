#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/ZKTask.h"
#include "core/ZKTaskHandle.h"
#include "core/ZKCriticalSection.h"
#include "core/ZKSpinLock.h"
#include "core/ZKThread.h"

namespace zk {
namespace detail {

class DelegateBase
{
public:
    virtual ~DelegateBase() = default;
    virtual size_t getNumConnections() const = 0;
};

class SignalBase
{
public:
    virtual ~SignalBase() = default;
    virtual void detach(DelegateBase* delegate) = 0;
    virtual bool isConnectedTo(DelegateBase* delegate) const = 0;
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

// Scope guard for the lock types that have enter/exit.
template <typename Lock>
class LockGuard
{
public:
    explicit LockGuard(Lock& l) : lock(l) { lock.enter(); }
    ~LockGuard() { lock.exit(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock;
};

// The queued delegate call running on this thread, so that a call which detaches its own
// delegate does not wait for itself.
inline thread_local const TaskHandle* runningDelegateCall = nullptr;

} // namespace detail

template <typename... Args>
class Signal;

template <typename... Args>
class Delegate : public detail::DelegateBase
{
public:
    using Function = std::function<void(Args...)>;

    Delegate(const Function& fn, TaskThreadMode threadMode)
        : function(fn), taskQueueLock(false, "Delegate::taskQueueLock"), signalLock(false, "Delegate::signalLock"),
          mode(threadMode)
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
        detail::LockGuard<RecursiveSpinlock> lock(signalLock);
        return signals.size();
    }

    virtual void operator()(Args... args) const
    {
        if (mode == TTM_IMMEDIATE)
        {
            function(std::forward<Args>(args)...);
            return;
        }
        detail::LockGuard<RecursiveSpinlock> lock(taskQueueLock);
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

    bool attachSignal(detail::SignalBase* signal)
    {
        if (dying.load(std::memory_order_acquire))
            return false;
        detail::LockGuard<RecursiveSpinlock> lock(signalLock);
        // Again under the lock: a destructor that began meanwhile may already have taken the
        // list it leaves, and would never leave this signal.
        if (dying.load(std::memory_order_acquire))
            return false;
        if (std::find(signals.begin(), signals.end(), signal) == signals.end())
            signals.push_back(signal);
        return true;
    }

    // False while dying, or while this delegate is itself detaching from that signal (the
    // signal's destructor then retries until the detach has reached it).
    bool detachSignal(detail::SignalBase* signal)
    {
        if (dying.load(std::memory_order_acquire))
            return false;
        detail::LockGuard<RecursiveSpinlock> lock(signalLock);
        if (std::find(detaching.begin(), detaching.end(), signal) != detaching.end())
            return false;
        auto it = std::find(signals.begin(), signals.end(), signal);
        if (it != signals.end())
            signals.erase(it);
        return true;
    }

    void detach()
    {
        stopAllPendingTasks<true>();
        std::vector<detail::SignalBase*> leaving;
        {
            detail::LockGuard<RecursiveSpinlock> lock(signalLock);
            leaving.swap(signals);
            detaching.insert(detaching.end(), leaving.begin(), leaving.end());
        }
        // No lock of ours is held while the signals wait for their emissions.
        for (detail::SignalBase* signal : leaving)
            signal->detach(this);
        detail::LockGuard<RecursiveSpinlock> lock(signalLock);
        for (detail::SignalBase* signal : leaving)
        {
            auto it = std::find(detaching.begin(), detaching.end(), signal);
            if (it != detaching.end())
                detaching.erase(it);
        }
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

    // Cleared when destruction begins; emissions holding an older list check it before calling.
    const std::shared_ptr<std::atomic<bool>>& aliveToken() const { return alive; }

protected:
    void beginDying()
    {
        if (!dying.exchange(true, std::memory_order_acq_rel))
            alive->store(false, std::memory_order_release);
    }

private:
    bool isThisModesThread() const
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
            detail::LockGuard<RecursiveSpinlock> lock(taskQueueLock);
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

    std::vector<detail::SignalBase*> signals;
    std::vector<detail::SignalBase*> detaching;
    std::atomic<bool> dying{ false };
    Function function;
    mutable std::vector<std::shared_ptr<TaskHandle>> pendingTasks;
    mutable RecursiveSpinlock taskQueueLock;
    mutable RecursiveSpinlock signalLock;
    TaskThreadMode mode;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

template <typename... Args>
class Signal : public detail::SignalBase, public Delegate<Args...>
{
public:
    using DelegateType = Delegate<Args...>;

    explicit Signal(TaskThreadMode threadMode = TTM_IMMEDIATE)
        : DelegateType([this](Args... args) { signal(std::forward<Args>(args)...); }, threadMode),
          callbackLock(false, "Signal::callbackLock"), delegatesMutex(false, "Signal::delegatesMutex")
    {
        callback = std::make_shared<const Snapshot>();
    }

    ~Signal() override
    {
        // Leave the signals that our delegate face listens to.
        DelegateType::detach();

        delegatesMutex.enter();
        while (!delegates.empty())
        {
            if (delegates.front()->detachSignal(this))
            {
                delegates.erase(delegates.begin());
                continue;
            }
            // That delegate is leaving on another thread and needs our mutex to do so.
            delegatesMutex.exit();
            Thread::sleep(1);
            delegatesMutex.enter();
        }
        for (auto& entry : ownedDelegates)
            entry.second->detachSignal(this);
        delegatesMutex.exit();
        // Wait for attach and detach calls still on their way out.
        while (inFlight.load(std::memory_order_acquire) != 0)
            Thread::sleep(1);
    }

    void signal(Args... args) const
    {
        // No reference is counted per emission: a list that a delegate on this thread replaces
        // during it is parked in `retired` until the outermost emission ends, and dropped after
        // the lock, so no destructor runs under it.
        std::vector<std::shared_ptr<const Snapshot>> dropped;
        {
            detail::LockGuard<RecursiveSpinlock> lock(callbackLock);
            Emitting emitting(*this, dropped);
            (*callback)(args...);
        }
    }

    void operator()(Args... args) const override { signal(std::forward<Args>(args)...); }

    void attachDelegate(DelegateType* delegate)
    {
        InFlight flight(*this);
        std::shared_ptr<const Snapshot> snapshot;
        {
            detail::LockGuard<CriticalSection> lock(delegatesMutex);
            // Attach once: a repeated attach would leave an entry that outlives the delegate's
            // record of us; a dying delegate refuses and is not listed.
            if (delegate != static_cast<DelegateType*>(this) &&
                std::find(delegates.begin(), delegates.end(), delegate) == delegates.end() &&
                delegate->attachSignal(this))
                delegates.push_back(delegate);
            snapshot = updateCallback();
        }
        publish(std::move(snapshot));
    }

    void detachDelegate(DelegateType* delegate)
    {
        InFlight flight(*this);
        std::shared_ptr<const Snapshot> snapshot;
        {
            detail::LockGuard<CriticalSection> lock(delegatesMutex);
            auto it = std::find(delegates.begin(), delegates.end(), delegate);
            if (it != delegates.end())
            {
                delegate->detachSignal(this);
                delegates.erase(it);
            }
            snapshot = updateCallback();
        }
        publish(std::move(snapshot));
    }

    void attachOwnedDelegate(const void* ownerKey, const std::function<void(Args...)>& fn, TaskThreadMode mode)
    {
        InFlight flight(*this);
        std::shared_ptr<const Snapshot> snapshot;
        {
            detail::LockGuard<CriticalSection> lock(delegatesMutex);
            if (ownedDelegates.find(ownerKey) == ownedDelegates.end())
                ownedDelegates.emplace(ownerKey, std::make_shared<DelegateType>(fn, mode));
            snapshot = updateCallback();
        }
        publish(std::move(snapshot));
    }

    void detach(detail::DelegateBase* delegate) override
    {
        InFlight flight(*this);
        std::shared_ptr<DelegateType> dropped;
        std::shared_ptr<const Snapshot> snapshot;
        {
            detail::LockGuard<CriticalSection> lock(delegatesMutex);
            auto it = std::find_if(delegates.begin(), delegates.end(),
                                   [delegate](DelegateType* d) { return static_cast<detail::DelegateBase*>(d) == delegate; });
            if (it != delegates.end())
                delegates.erase(it);
            for (auto owned = ownedDelegates.begin(); owned != ownedDelegates.end(); ++owned)
            {
                if (static_cast<detail::DelegateBase*>(owned->second.get()) == delegate)
                {
                    dropped = std::move(owned->second);
                    ownedDelegates.erase(owned);
                    break;
                }
            }
            snapshot = updateCallback();
        }
        publish(std::move(snapshot));
    }

    bool isConnectedTo(detail::DelegateBase* delegate) const override
    {
        detail::LockGuard<CriticalSection> lock(delegatesMutex);
        return std::any_of(delegates.begin(), delegates.end(),
                           [delegate](DelegateType* d) { return static_cast<detail::DelegateBase*>(d) == delegate; });
    }

    // Returns once no other thread is inside an emission of this signal.
    void awaitCallbackCompletion() const
    {
        detail::LockGuard<RecursiveSpinlock> lock(callbackLock);
    }

private:
    struct Entry
    {
        DelegateType* delegate;
        std::shared_ptr<std::atomic<bool>> alive;
    };

    struct Snapshot
    {
        uint64_t version = 0;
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

    // Counts attach and detach calls in progress, which touch the signal after releasing its
    // mutex; the destructor waits for them.
    struct InFlight
    {
        explicit InFlight(const Signal& s) : signal(s) { signal.inFlight.fetch_add(1, std::memory_order_acq_rel); }
        ~InFlight() { signal.inFlight.fetch_sub(1, std::memory_order_acq_rel); }
        const Signal& signal;
    };

    // Called with delegatesMutex held; the caller publishes the result once it has let go of
    // the mutex.
    std::shared_ptr<const Snapshot> updateCallback()
    {
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->version = ++builtVersions;
        snapshot->delegates.reserve(delegates.size());
        for (DelegateType* delegate : delegates)
            snapshot->delegates.push_back({ delegate, delegate->aliveToken() });
        snapshot->owned.reserve(ownedDelegates.size());
        for (auto& entry : ownedDelegates)
            snapshot->owned.push_back(entry.second);
        return snapshot;
    }

    // Replaces the list under the emission lock, which also waits for emissions on other
    // threads to end. delegatesMutex is not held here: an immediate delegate of a running
    // emission may need it to attach or detach. A list built later is never replaced by an
    // earlier one. The old list is released after the lock.
    void publish(std::shared_ptr<const Snapshot> snapshot)
    {
        detail::LockGuard<RecursiveSpinlock> lock(callbackLock);
        if (!callback || snapshot->version > callback->version)
        {
            callback.swap(snapshot);
            // Replaced from inside an emission on this thread (we hold its lock): that emission
            // still walks the old list.
            if (emitDepth > 0 && snapshot)
                retired.push_back(std::move(snapshot));
        }
    }

    // Marks an emission in progress (under callbackLock); the outermost one takes the retired
    // lists with it, to be released after the lock.
    struct Emitting
    {
        Emitting(const Signal& s, std::vector<std::shared_ptr<const Snapshot>>& out) : signal(s), dropped(out)
        {
            ++signal.emitDepth;
        }
        ~Emitting()
        {
            if (--signal.emitDepth == 0 && !signal.retired.empty())
                dropped.swap(signal.retired);
        }
        const Signal& signal;
        std::vector<std::shared_ptr<const Snapshot>>& dropped;
    };

    std::shared_ptr<const Snapshot> callback; // guarded by callbackLock
    mutable uint32_t emitDepth = 0;           // guarded by callbackLock
    mutable std::vector<std::shared_ptr<const Snapshot>> retired; // guarded by callbackLock
    uint64_t builtVersions = 0;               // guarded by delegatesMutex
    mutable RecursiveSpinlock callbackLock;
    mutable CriticalSection delegatesMutex;
    std::map<const void*, std::shared_ptr<DelegateType>> ownedDelegates;
    std::vector<DelegateType*> delegates;
    mutable std::atomic<uint32_t> inFlight{ 0 };
};

} // namespace zk
