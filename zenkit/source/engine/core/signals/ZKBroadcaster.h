#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
        for (size_t i = list.size(); i-- > 0;)
            if (list[i] == owner)
            {
                list.erase(i);
                break;
            }
    }
    BroadcastPasses(const BroadcastPasses&) = delete;
    BroadcastPasses& operator=(const BroadcastPasses&) = delete;

    static bool isInAnyPass() { return !active().empty(); }

private:
    // Room inside for the nesting that occurs: a thread's first pass (an audio thread's first
    // parameter change, say) allocates nothing.
    static fixed_vector<const void*, 16>& active()
    {
        static thread_local fixed_vector<const void*, 16> passes;
        return passes;
    }
    const void* owner;
};

// Removals made inside passes that are waiting for other threads' calls of a listener, from all
// broadcasters: a wait may close a circle through several lists. Each entry can list the threads
// it waits for. A waiting thread makes no call and ends none until its wait ends, so the threads
// a waiter waits for stay as they were; the lock makes each look-and-register one step.
struct RemovalWait
{
    using Callers = void (*)(const void* broadcaster, const void* listener, ThreadID except,
                             std::vector<ThreadID>& out);
    ThreadID thread;
    const void* broadcaster;
    const void* listener;
    Callers callers;
};

struct RemovalWaits
{
    std::mutex lock;
    std::vector<RemovalWait> waits;

    static RemovalWaits& instance()
    {
        static RemovalWaits all;
        return all;
    }

    // Under lock: whether waiting for `first`'s callers would wait, through other waiting
    // removals, for a call that `me` is making.
    bool wouldWaitFor(ThreadID me, const RemovalWait& first) const
    {
        std::vector<ThreadID> pending, seen;
        first.callers(first.broadcaster, first.listener, me, pending);
        while (!pending.empty())
        {
            const ThreadID thread = pending.back();
            pending.pop_back();
            if (thread == me)
                return true;
            if (std::find(seen.begin(), seen.end(), thread) != seen.end())
                continue;
            seen.push_back(thread);
            for (const RemovalWait& w : waits)
                if (w.thread == thread)
                    w.callers(w.broadcaster, w.listener, thread, pending);
        }
        return false;
    }
};

} // namespace detail

// What removeListener found. It converts to true when the listener was registered. A listener
// that is still in use cannot be deleted yet: another thread is inside a call of it and waiting
// for that call would close a circle of waits (it waits, directly or through other removals,
// for the calling thread). The listener is out of the lists and will not be called again, but
// its owner must keep it until those calls have ended; removeListener with a release function
// does that for the owner.
class ListenerRemoval
{
public:
    enum Outcome : uint8_t
    {
        notFound,
        removed,
        stillInUse,
    };

    constexpr ListenerRemoval(Outcome o) : outcome(o) {}
    constexpr operator bool() const { return outcome != notFound; }
    constexpr bool mayDelete() const { return outcome != stillInUse; }
    constexpr bool operator==(const ListenerRemoval&) const = default;

    Outcome outcome;
};

// The listener list of one interface L. Call records of asynchronous announcements come from a
// pool of N slots of S bytes, with a heap fallback.
//
// During a pass a listener may add or remove listeners, itself included: an added one is called
// in the same pass, a removed one is not called again. A removal returns only once no other
// thread is inside a call of the removed listener, so its owner may delete it then; from inside
// a pass (of any broadcaster) that wait covers only that listener's calls, never the calling
// thread's own, and where it would wait for itself the result says the listener is still in use.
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

    // Once this returns, the listener is not called again and, unless the result says it is
    // still in use, no other thread is inside a call of it (the calling thread's own call, if it
    // is one, goes on).
    ListenerRemoval removeListener(L& listener)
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
        if (!detail::BroadcastPasses::isInAnyPass())
            return changeListeners(erase) ? ListenerRemoval::removed : ListenerRemoval::notFound;

        // See changeListeners; instead of the write lock, wait for the calls of this one listener
        // that other threads' passes are making.
        const ThreadID me = currentThreadID();
        {
            ScopedLockT<SpinLock> lock(listLock);
            if (!countedChange(erase))
                return ListenerRemoval::notFound;
            if (!isCalledElsewhere(me, &listener))
                return ListenerRemoval::removed;
        }
        auto& graph = detail::RemovalWaits::instance();
        const detail::RemovalWait wait{ me, this, &listener, &Broadcaster::collectCallers };
        {
            std::unique_lock<std::mutex> look(graph.lock);
            if (graph.wouldWaitFor(me, wait))
            {
                look.unlock();
                logPrint(WARNING, "%s: A removed listener is still being called on another thread that waits for "
                                  "a call on this one; returning without waiting.", "removeListener");
                return ListenerRemoval::stillInUse;
            }
            graph.waits.push_back(wait);
            ScopedLockT<SpinLock> lock(listLock);
            waiting.push_back({ me, &listener });
        }
        waitForCallsElsewhere(me, &listener);
        {
            std::lock_guard<std::mutex> look(graph.lock);
            graph.waits.erase(std::find_if(graph.waits.begin(), graph.waits.end(), [&](const detail::RemovalWait& w) {
                return w.thread == me && w.broadcaster == this && w.listener == &listener;
            }));
        }
        return ListenerRemoval::removed;
    }

    // For the owner of the listener: removes it and runs `release` (which typically deletes it)
    // once no pass calls it any more: at once, or when the last call still in progress ends, on
    // the thread of that call.
    ListenerRemoval removeListener(L& listener, std::function<void()> release)
    {
        const ListenerRemoval result = removeListener(listener);
        if (result.mayDelete())
        {
            release();
            return result;
        }
        {
            ScopedLockT<SpinLock> lock(listLock);
            if (isCalledAnywhere(&listener))
            {
                deferred.push_back({ &listener, std::move(release) });
                return result;
            }
        }
        // The calls ended in the meantime.
        release();
        return result;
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
        if (detail::BroadcastPasses::isInAnyPass())
        {
            // Inside a pass on this thread, of this broadcaster or another: the thread holds a
            // read lock, and waiting for a write lock here while a pass on another thread waits
            // for one of ours would never end. Passes re-read the list at every step, so the
            // change takes effect for them at once.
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
        listCount[0].store(listeners.sync.size(), std::memory_order_release);
        listCount[1].store(listeners.async.size(), std::memory_order_release);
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

    // Whether any pass, on any thread, is inside a call of the listener (listLock held).
    bool isCalledAnywhere(const L* listener) const
    {
        return std::any_of(passes.begin(), passes.end(), [&](const Call* c) { return c->listener == listener; });
    }

    // The threads other than `except` inside a call of the listener, for the wait graph.
    static void collectCallers(const void* self, const void* listener, ThreadID except, std::vector<ThreadID>& out)
    {
        const auto& broadcaster = *static_cast<const Broadcaster*>(self);
        ScopedLockT<SpinLock> lock(broadcaster.listLock);
        for (const Call* c : broadcaster.passes)
            if (c->listener == listener && c->thread != except)
                out.push_back(c->thread);
    }

    // Under listLock, after a call of `ended` ended: takes out the releases that were waiting
    // for its last call.
    void takeReleases(const L* ended, std::vector<std::function<void()>>& out)
    {
        if (deferred.empty() || isCalledAnywhere(ended))
            return;
        for (auto it = deferred.begin(); it != deferred.end();)
        {
            if (it->first == ended)
            {
                out.push_back(std::move(it->second));
                it = deferred.erase(it);
            }
            else
            {
                ++it;
            }
        }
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
                std::vector<std::function<void()>> releases;
                {
                    ScopedLockT<SpinLock> lock(broadcaster.listLock);
                    auto& all = broadcaster.passes;
                    all.erase(std::find(all.begin(), all.end(), &call));
                    wake = call.listener && !broadcaster.waiting.empty();
                    if (call.listener)
                        broadcaster.takeReleases(call.listener, releases);
                }
                if (wake)
                    broadcaster.notifyCallEnded();
                for (auto& release : releases)
                    release();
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
                L* ended = ongoing.call.listener;
                ongoing.call.listener = next;
                if (next && !ongoing.listed)
                {
                    passes.push_back(&ongoing.call);
                    ongoing.listed = true;
                }
                // Rarely any: releases of listeners removed while still in use.
                std::vector<std::function<void()>> releases;
                if (ended && !deferred.empty())
                    takeReleases(ended, releases);
                lock.exit();
                if (wake)
                    notifyCallEnded();
                for (auto& release : releases)
                    release();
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
        // An empty group costs no lock (as in announce, a listener being added meanwhile counts
        // as added afterwards).
        if (listCount[syncList ? 0 : 1].load(std::memory_order_acquire) == 0)
            return;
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
    std::atomic<size_t> listCount[2] = { 0, 0 }; // the synchronous and the asynchronous list, likewise
    std::vector<Call*> passes; // passes in progress, each with the listener it is calling
    std::vector<Call> waiting; // in-pass removals waiting, with the listener each waits for
    // Releases of listeners removed while still in use, run when their last call ends.
    std::vector<std::pair<const L*, std::function<void()>>> deferred;
    std::mutex sleepLock;      // where waiting removals sleep
    std::condition_variable callEnded;
    AsyncFunctions asyncFunctions;
    PoolAllocator pool;
};

} // namespace zk
