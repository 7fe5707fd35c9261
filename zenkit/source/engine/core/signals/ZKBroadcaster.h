#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/signals/ZKAsyncUpdatable.h"
#include "core/memory/ZKFixedVector.h"
#include "core/ZKLogger.h"
#include "core/memory/ZKPoolAllocator.h"
#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKReadWriteCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"
#include "core/threads/ZKThreadID.h"

namespace zk {

// Which listener groups an announcement serves, and on which side.
struct CallType
{
    constexpr CallType(bool callSync, bool callAsync, bool forceSyncToAsync = false, bool forceAsyncToSync = false)
        : flags(static_cast<uint8_t>((callSync ? 1 : 0) | (callAsync ? 2 : 0) | (forceSyncToAsync ? 4 : 0) |
                                     (forceAsyncToSync ? 8 : 0)))
    {
    }

    constexpr bool hasCallSync() const { return flags & 1; }
    constexpr bool hasCallAsync() const { return flags & 2; }
    constexpr bool hasForceSyncToAsync() const { return flags & 4; }
    constexpr bool hasForceAsyncToSync() const { return flags & 8; }

    static const CallType standard;
    static const CallType forced;
    static const CallType onlySync;
    static const CallType onlyAsync;
    static const CallType onlyAsyncForced;
    static const CallType callEverythingAsync;

    uint8_t flags;
};

inline const CallType CallType::standard{ true, true, false, false };
inline const CallType CallType::forced{ true, true, false, true };
inline const CallType CallType::onlySync{ true, false, false, false };
inline const CallType CallType::onlyAsync{ false, true, false, false };
inline const CallType CallType::onlyAsyncForced{ false, true, false, true };
inline const CallType CallType::callEverythingAsync{ true, true, true, false };

namespace detail {

// The broadcasters whose listeners the calling thread is serving right now. A registration made
// from inside such a pass must not wait for the other readers (two of them upgrading would wait
// for each other); it changes the list in place instead.
class BroadcastPasses
{
public:
    explicit BroadcastPasses(const void* broadcaster) : owner(broadcaster) { active().push_back(owner); }
    ~BroadcastPasses()
    {
        auto& list = active();
        auto it = std::find(list.rbegin(), list.rend(), owner);
        if (it != list.rend())
            list.erase(std::next(it).base());
    }
    BroadcastPasses(const BroadcastPasses&) = delete;
    BroadcastPasses& operator=(const BroadcastPasses&) = delete;

    static bool isInPass(const void* broadcaster)
    {
        const auto& list = active();
        return std::find(list.begin(), list.end(), broadcaster) != list.end();
    }

private:
    static std::vector<const void*>& active()
    {
        static thread_local std::vector<const void*> passes;
        return passes;
    }
    const void* owner;
};

} // namespace detail

// The listener list of one interface L. Call records of asynchronous announcements come from a
// pool of N slots of S bytes, with a heap fallback.
//
// During a pass a listener may add or remove listeners, itself included: an added one is called
// in the same pass, a removed one is not called again. A removal returns only once no other
// thread is inside a call of the removed listener, so its owner may delete it then; from inside
// a pass that wait covers only that listener's calls, never the calling thread's own.
template <typename L, size_t N, size_t S>
class Broadcaster
{
public:
    Broadcaster()
        : handler(*this), listeners(false, "Broadcaster Listeners"), asyncFunctions(),
          pool(static_cast<uint32_t>(N), static_cast<uint32_t>(S), 1)
    {
    }

    ~Broadcaster()
    {
        handler.cleanup();
        ScopedLockT<CriticalSection> back(asyncFunctions.backBufferLock);
        ScopedLockT<SpinLock> spin(asyncFunctions.lock);
        for (auto& buffer : asyncFunctions.buffers)
        {
            for (AsyncFunction* record : buffer)
                freeFunction(record);
            buffer.clear();
        }
    }

    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    bool addListener(L& listener, bool async)
    {
        return changeListeners([&] {
            auto& list = async ? listeners.async : listeners.sync;
            if (std::find(list.begin(), list.end(), &listener) != list.end())
                return false;
            list.push_back(&listener);
            return true;
        });
    }

    // Once this returns, the listener is not called again and no other thread is inside a call
    // of it (the calling thread's own call, if it is one, goes on).
    bool removeListener(L& listener)
    {
        const auto erase = [&] {
            for (auto* list : { &listeners.sync, &listeners.async })
            {
                auto it = std::find(list->begin(), list->end(), &listener);
                if (it != list->end())
                {
                    list->erase(it);
                    return true;
                }
            }
            return false;
        };
        if (detail::BroadcastPasses::isInPass(this))
        {
            // See changeListeners; instead of the write lock, wait for the calls of this one
            // listener that other threads' passes are making.
            const ThreadID me = currentThreadID();
            {
                ScopedLockT<SpinLock> lock(listLock);
                if (!countedChange(erase))
                    return false;
                if (!isCalledElsewhere(me, &listener))
                    return true;
                if (wouldWaitForItself(me, &listener))
                {
                    lock.exit();
                    logPrint(WARNING, "%s: A removed listener is still being called on another thread that waits for "
                                      "a call on this one; returning without waiting.", "removeListener");
                    return true;
                }
                waiting.push_back({ me, &listener });
            }
            waitForCallsElsewhere(me, &listener);
            return true;
        }
        return changeListeners(erase);
    }

    bool isListener(const L& listener) const
    {
        ScopedReadLock read(listeners);
        ScopedLockT<SpinLock> lock(listLock);
        L* target = const_cast<L*>(&listener);
        return std::find(listeners.sync.begin(), listeners.sync.end(), target) != listeners.sync.end() ||
               std::find(listeners.async.begin(), listeners.async.end(), target) != listeners.async.end();
    }

    void callListeners(void (L::*fn)(), const CallType& type) { announce(type, false, fn); }

    template <typename A>
    void callListeners(void (L::*fn)(A), std::type_identity_t<A> a, const CallType& type)
    {
        announce(type, false, fn, std::forward<A>(a));
    }

    template <typename A, typename B>
    void callListeners(void (L::*fn)(A, B), std::type_identity_t<A> a, std::type_identity_t<B> b, const CallType& type)
    {
        announce(type, true, fn, std::forward<A>(a), std::forward<B>(b));
    }

    template <typename... Params, typename... CallArgs>
    void broadcast(const CallType& type, void (L::*fn)(Params...), CallArgs&&... args)
    {
        announce(type, true, fn, std::forward<CallArgs>(args)...);
    }

    size_t getNumListeners(bool async) const
    {
        ScopedLockT<SpinLock> lock(listLock);
        return async ? listeners.async.size() : listeners.sync.size();
    }

private:
    friend struct BroadcasterTestAccess;

    // A queued announcement: the member to call and its arguments, value-like ones copied so
    // that no record refers to the announcer's temporaries.
    class AsyncFunction
    {
    public:
        AsyncFunction(bool sync, bool async) : callSync(sync), callAsync(async) {}
        virtual ~AsyncFunction() = default;
        virtual void call(Broadcaster& broadcaster) = 0;
        bool callSync;
        bool callAsync;
    };

    template <typename... Params>
    class VariadicFunction : public AsyncFunction
    {
    public:
        template <typename... CallArgs>
        VariadicFunction(bool sync, bool async, void (L::*member)(Params...), CallArgs&&... args)
            : AsyncFunction(sync, async), fn(member), stored(std::forward<CallArgs>(args)...)
        {
        }

        void call(Broadcaster& broadcaster) override
        {
            std::apply([&](auto&... a) { broadcaster.deliver(this->callSync, fn, a...); }, stored);
        }

    private:
        void (L::*fn)(Params...);
        std::tuple<detail::stored_arg_t<Params>...> stored;
    };

    class AsyncHandler : public AsyncUpdatable
    {
    public:
        explicit AsyncHandler(Broadcaster& owner) : broadcaster(owner) {}
        void asyncCallback() override { broadcaster.deliverQueued(); }

    private:
        Broadcaster& broadcaster;
    };

    struct Listeners : public ReadWriteCriticalSection
    {
        using ReadWriteCriticalSection::ReadWriteCriticalSection;
        std::vector<L*> sync;
        std::vector<L*> async;
    };

    struct AsyncFunctions
    {
        AsyncFunctions()
            : lock(false, "Broadcaster AsyncFunctions::SpinLock"),
              backBufferLock(false, "Broadcaster AsyncFunctions.backBufferLock")
        {
        }
        SpinLock lock;
        CriticalSection backBufferLock;
        std::deque<AsyncFunction*> buffers[2];
        uint32_t current = 0;
    };

    template <typename Change>
    bool changeListeners(Change change)
    {
        if (detail::BroadcastPasses::isInPass(this))
        {
            // Inside one of our own passes on this thread: we already read, and upgrading while
            // another thread reads too would deadlock. Passes re-read the list at every step, so
            // the change takes effect for them at once.
            ScopedLockT<SpinLock> lock(listLock);
            return countedChange(change);
        }
        // Outside a pass: wait until passes on other threads have ended, so that once a removal
        // returns no pass calls the removed listener any more.
        ScopedWriteLock write(listeners);
        ScopedLockT<SpinLock> lock(listLock);
        return countedChange(change);
    }

    // Under listLock: applies the change and records it for passes and announcements.
    template <typename Change>
    bool countedChange(Change& change)
    {
        listVersion.fetch_add(1, std::memory_order_acq_rel);
        const bool changed = change();
        listenerTotal.store(listeners.sync.size() + listeners.async.size(), std::memory_order_release);
        return changed;
    }

    // A listener being called by a pass, and the thread of that pass.
    struct Call
    {
        ThreadID thread;
        L* listener;
        bool operator==(const Call& other) const { return thread == other.thread && listener == other.listener; }
    };

    // Whether a thread other than `me` is inside a call of the listener (listLock held).
    bool isCalledElsewhere(ThreadID me, const L* listener) const
    {
        return std::any_of(passes.begin(), passes.end(),
                           [&](const Call* c) { return c->listener == listener && c->thread != me; });
    }

    // Whether waiting for the other threads' calls of the listener would wait, through removals
    // that wait already, for a call that `me` is making: those threads would never get going.
    bool wouldWaitForItself(ThreadID me, const L* listener) const
    {
        std::vector<ThreadID> pending, seen;
        auto addCallers = [&](const L* target, ThreadID except) {
            for (const Call* c : passes)
                if (c->listener == target && c->thread != except)
                    pending.push_back(c->thread);
        };
        addCallers(listener, me);
        while (!pending.empty())
        {
            const ThreadID thread = pending.back();
            pending.pop_back();
            if (thread == me)
                return true;
            if (std::find(seen.begin(), seen.end(), thread) != seen.end())
                continue;
            seen.push_back(thread);
            for (const Call& w : waiting)
                if (w.thread == thread)
                    addCallers(w.listener, thread);
        }
        return false;
    }

    // After a removal inside a pass, registered as waiting: returns once no other thread is
    // inside a call of the listener. The current thread's own calls are not waited for (they are
    // what we are in). The sleep lock is held from each look until the wait has begun, so an
    // ending call cannot notify in between.
    void waitForCallsElsewhere(ThreadID me, L* listener)
    {
        std::unique_lock<std::mutex> sleeper(sleepLock);
        for (;;)
        {
            {
                ScopedLockT<SpinLock> lock(listLock);
                if (!isCalledElsewhere(me, listener))
                {
                    waiting.erase(std::find(waiting.begin(), waiting.end(), Call{ me, listener }));
                    return;
                }
            }
            callEnded.wait(sleeper);
        }
    }

    // Wakes the waiting removals after a call ended.
    void notifyCallEnded()
    {
        std::lock_guard<std::mutex> sleeper(sleepLock);
        callEnded.notify_all();
    }

    // One delivery pass over one list: every listener found in the list, at most once, reading
    // the list afresh after each call. The pass is on record with the listener it is calling.
    template <typename Fn, typename... CallArgs>
    void makeListenerCalls(bool syncList, Fn fn, CallArgs&... args)
    {
        detail::BroadcastPasses pass(this);
        fixed_vector<L*, 8> called;
        // The pass's record, listed from its first call to its end (also when a listener throws).
        struct Ongoing
        {
            Broadcaster& broadcaster;
            Call call;
            bool listed = false;
            ~Ongoing()
            {
                if (!listed)
                    return;
                bool wake;
                {
                    ScopedLockT<SpinLock> lock(broadcaster.listLock);
                    auto& all = broadcaster.passes;
                    all.erase(std::find(all.begin(), all.end(), &call));
                    wake = call.listener && !broadcaster.waiting.empty();
                }
                if (wake)
                    broadcaster.notifyCallEnded();
            }
        } ongoing{ *this, { currentThreadID(), nullptr } };
        // While the list stays as it was at the previous step, the search goes on after the
        // listener called last instead of from the front.
        uint64_t seenVersion = 0;
        size_t seenSize = 0;
        size_t from = 0;
        bool seen = false;
        for (;;)
        {
            // Past the end of a list that has not changed since: done, without the list lock
            // (the last call's record, if any, ends on the way out).
            if (seen && from >= seenSize && listVersion.load(std::memory_order_acquire) == seenVersion)
                return;
            L* next = nullptr;
            {
                ScopedLockT<SpinLock> lock(listLock);
                const auto& list = syncList ? listeners.sync : listeners.async;
                // Room for every listener up front, so the pass allocates at most once.
                if (called.empty() && list.size() > called.capacity())
                    called.reserve(list.size());
                const uint64_t version = listVersion.load(std::memory_order_relaxed);
                if (!seen || seenVersion != version)
                    from = 0;
                seen = true;
                seenVersion = version;
                seenSize = list.size();
                for (size_t i = from; i < list.size(); ++i)
                {
                    if (!called.contains(list[i]))
                    {
                        next = list[i];
                        from = i + 1;
                        break;
                    }
                }
                // The previous call has ended: a removal may be waiting for it.
                const bool wake = ongoing.call.listener && !waiting.empty();
                ongoing.call.listener = next;
                if (next && !ongoing.listed)
                {
                    passes.push_back(&ongoing.call);
                    ongoing.listed = true;
                }
                lock.exit();
                if (wake)
                    notifyCallEnded();
            }
            if (!next)
                return;
            called.push_back(next);
            (next->*fn)(args...);
        }
    }

    // Called by a record during the asynchronous delivery (read lock already held).
    template <typename Fn, typename... CallArgs>
    void deliver(bool syncList, Fn fn, CallArgs&... args)
    {
        makeListenerCalls(syncList, fn, args...);
    }

    bool isEmpty(bool syncList) const
    {
        ScopedLockT<SpinLock> lock(listLock);
        return syncList ? listeners.sync.empty() : listeners.async.empty();
    }

    template <typename... Params, typename... CallArgs>
    void queueRecord(bool syncList, void (L::*fn)(Params...), CallArgs&&... args)
    {
        using Record = VariadicFunction<Params...>;
        AsyncFunction* record = nullptr;
        if constexpr (sizeof(Record) <= S && S % alignof(Record) == 0)
        {
            if (void* slot = pool.aquireObject())
                record = new (slot) Record(syncList, !syncList, fn, std::forward<CallArgs>(args)...);
        }
        if (!record)
            record = new Record(syncList, !syncList, fn, std::forward<CallArgs>(args)...);
        ScopedLockT<SpinLock> lock(asyncFunctions.lock);
        asyncFunctions.buffers[asyncFunctions.current].push_back(record);
    }

    void freeFunction(AsyncFunction* record)
    {
        if (pool.containsObject(record))
        {
            record->~AsyncFunction();
            pool.unaquireObject(record);
        }
        else
        {
            delete record;
        }
    }

    // Serves one half of an announcement: now, or by queuing a record for the async update.
    template <typename... Params, typename... CallArgs>
    void serve(bool syncList, bool now, void (L::*fn)(Params...), CallArgs&&... args)
    {
        bool queued = false;
        {
            ScopedReadLock read(listeners);
            if (now)
            {
                makeListenerCalls(syncList, fn, args...);
            }
            else if (!isEmpty(syncList))
            {
                queueRecord(syncList, fn, std::forward<CallArgs>(args)...);
                queued = true;
            }
        }
        // After every lock is released: the update may run the delivery at once, here.
        if (queued)
            handler.triggerAsyncUpdate();
    }

    template <typename... Params, typename... CallArgs>
    void announce(const CallType& type, bool queueNeedsScheduler, void (L::*fn)(Params...), CallArgs&&... args)
    {
        // Most lists are empty most of the time: no lock to take then. A listener added on
        // another thread at this moment counts as added after this announcement.
        if (listenerTotal.load(std::memory_order_acquire) == 0)
            return;
        if (type.hasCallSync())
            serve(true, !type.hasForceSyncToAsync(), fn, args...);
        if (type.hasCallAsync())
        {
            if (type.hasForceAsyncToSync())
                serve(false, true, fn, args...);
            else if (!queueNeedsScheduler || AsyncScheduler::isInstalled())
                serve(false, false, fn, args...);
        }
    }

    void deliverQueued()
    {
        // The read lock comes first: a delivery that held the back-buffer lock while a waiting
        // writer kept it from reading would stall a listener that announces from inside its pass
        // (it reads already and needs the back-buffer lock for its own delivery at once).
        ScopedReadLock read(listeners);
        ScopedLockT<CriticalSection> back(asyncFunctions.backBufferLock);
        uint32_t index;
        {
            ScopedLockT<SpinLock> lock(asyncFunctions.lock);
            index = asyncFunctions.current;
            asyncFunctions.current ^= 1u;
        }
        for (;;)
        {
            AsyncFunction* record = nullptr;
            {
                ScopedLockT<SpinLock> lock(asyncFunctions.lock);
                auto& buffer = asyncFunctions.buffers[index];
                if (buffer.empty())
                    break;
                record = buffer.front();
                buffer.pop_front();
            }
            record->call(*this);
            freeFunction(record);
        }
    }

    AsyncHandler handler;
    mutable Listeners listeners;
    // Guards the two lists against the in-pass changes, and the call records below.
    mutable SpinLock listLock{ false, "Broadcaster Listeners::list" };
    // Advanced (under listLock) before every change of a list; passes read it without the lock
    // only to see that nothing changed.
    std::atomic<uint64_t> listVersion{ 0 };
    std::atomic<size_t> listenerTotal{ 0 }; // both lists together, written under listLock
    std::vector<Call*> passes; // passes in progress, each with the listener it is calling
    std::vector<Call> waiting; // in-pass removals waiting, with the listener each waits for
    std::mutex sleepLock;      // where waiting removals sleep
    std::condition_variable callEnded;
    AsyncFunctions asyncFunctions;
    PoolAllocator pool;
};

} // namespace zk
