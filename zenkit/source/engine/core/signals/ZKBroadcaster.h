#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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

// What one thread is doing in broadcaster passes: an entry per pass it is in, innermost last,
// with the broadcaster, the list the pass reads and the listener it is calling. Only the owning
// thread changes it, under the record's own lock; list changes and removals on other threads
// read it under that lock. Each record has a cache line of its own, so a delivery writes nothing
// that a delivery on another thread reads.
struct alignas(64) PassRecord
{
    struct Entry
    {
        const void* broadcaster;
        const void* list;
        const void* listener;
    };
    SpinLock lock{ false, "Broadcaster PassRecord" };
    ThreadID thread = 0;
    // Room inside for the nesting that occurs: a thread's passes allocate nothing.
    fixed_vector<Entry, 16> entries;
};

// Every thread's record. A record outlives its thread and serves the next thread that starts
// passes, so the set stays as large as the most threads that were ever in passes at once.
class PassRecords
{
public:
    static PassRecords& instance()
    {
        static PassRecords* all = new PassRecords; // threads may end after static destruction
        return *all;
    }

    // The calling thread's record.
    static PassRecord& mine()
    {
        static thread_local PassRecord* record = nullptr;
        if (!record)
            record = instance().acquire(record);
        return *record;
    }

    // Runs `look` on every record in use, with that record's lock held.
    template <typename Look>
    void forEach(Look look)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (PassRecord* record : used)
        {
            ScopedLockT<SpinLock> hold(record->lock);
            look(*record);
        }
    }

private:
    // Records made up front, so a thread's first pass (an audio callback's, say) allocates nothing
    // until more threads than this are in passes at once.
    static constexpr size_t kPrepared = 128;

    PassRecords()
    {
        used.reserve(kPrepared);
        spare.reserve(kPrepared);
        for (size_t i = 0; i < kPrepared; ++i)
            spare.push_back(new PassRecord);
    }

    // Hands the record back when the thread ends.
    struct Holder
    {
        PassRecord** slot = nullptr;
        ~Holder()
        {
            if (slot && *slot)
                instance().release(*slot);
            if (slot)
                *slot = nullptr;
        }
    };

    PassRecord* acquire(PassRecord*& slot)
    {
        static thread_local Holder holder;
        PassRecord* record;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (spare.empty())
            {
                record = new PassRecord;
            }
            else
            {
                record = spare.back();
                spare.pop_back();
            }
            record->thread = currentThreadID();
            used.push_back(record);
        }
        holder.slot = &slot;
        return record;
    }

    void release(PassRecord* record)
    {
        std::lock_guard<std::mutex> guard(lock);
        used.erase(std::find(used.begin(), used.end(), record));
        spare.push_back(record);
    }

    std::mutex lock;
    std::vector<PassRecord*> used;
    std::vector<PassRecord*> spare;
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
// thread is inside a call of the removed listener, so its owner may delete it then; that wait
// covers only that listener's calls, never the calling thread's own, and where it would wait for
// itself (through other removals waiting inside passes) the result says the listener is still
// in use.
//
// Passes read a list that is never changed once published: a change publishes a new one. Each
// thread notes its passes in its own record (detail::PassRecord), which is what removals look at
// and what keeps a replaced list alive while a pass still reads it; a delivery writes no memory
// shared with deliveries on other threads.
template <typename L, size_t N, size_t S>
class Broadcaster
{
public:
    Broadcaster() : handler(*this), asyncFunctions(), pool(static_cast<uint32_t>(N), static_cast<uint32_t>(S), 1) {}

    ~Broadcaster()
    {
        handler.cleanup();
        {
            ScopedLockT<CriticalSection> back(asyncFunctions.backBufferLock);
            ScopedLockT<SpinLock> spin(asyncFunctions.lock);
            for (auto& buffer : asyncFunctions.buffers)
            {
                for (AsyncFunction* record : buffer)
                    freeFunction(record);
                buffer.clear();
            }
        }
        for (auto& list : lists)
            delete list.load(std::memory_order_relaxed);
        for (const List* list : retired)
            delete list;
    }

    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    bool addListener(L& listener, bool async)
    {
        std::lock_guard<std::mutex> guard(changeLock);
        const List& list = *lists[async ? 1 : 0].load(std::memory_order_relaxed);
        if (std::find(list.begin(), list.end(), &listener) != list.end())
            return false;
        auto fresh = std::make_unique<List>(list);
        fresh->push_back(&listener);
        publish(async ? 1 : 0, std::move(fresh));
        return true;
    }

    // Once this returns, the listener is not called again and, unless the result says it is
    // still in use, no other thread is inside a call of it (the calling thread's own call, if it
    // is one, goes on).
    ListenerRemoval removeListener(L& listener)
    {
        {
            std::lock_guard<std::mutex> guard(changeLock);
            bool found = false;
            for (size_t which : { size_t{ 0 }, size_t{ 1 } })
            {
                const List& list = *lists[which].load(std::memory_order_relaxed);
                auto it = std::find(list.begin(), list.end(), &listener);
                if (it == list.end())
                    continue;
                auto fresh = std::make_unique<List>(list);
                fresh->erase(fresh->begin() + (it - list.begin()));
                publish(which, std::move(fresh));
                found = true;
                break;
            }
            if (!found)
                return ListenerRemoval::notFound;
        }
        // Every pass not seen calling it now reads the new list before its next call. Wait for
        // those that were, on other threads.
        const ThreadID me = currentThreadID();
        if (!isCalledElsewhere(me, &listener))
            return ListenerRemoval::removed;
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
            waitingRemovals.fetch_add(1, std::memory_order_seq_cst);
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
            // Noted before the look: a call that ends after the look sees the note.
            std::lock_guard<std::mutex> guard(changeLock);
            deferred.push_back({ &listener, std::move(release) });
            deferredReleases.fetch_add(1, std::memory_order_seq_cst);
            if (isCalledAnywhere(&listener))
                return result;
            // The calls ended in the meantime.
            release = std::move(deferred.back().second);
            deferred.pop_back();
            deferredReleases.fetch_sub(1, std::memory_order_relaxed);
        }
        release();
        return result;
    }

    bool isListener(const L& listener) const
    {
        std::lock_guard<std::mutex> guard(changeLock);
        L* target = const_cast<L*>(&listener);
        for (const auto& list : lists)
        {
            const List& l = *list.load(std::memory_order_relaxed);
            if (std::find(l.begin(), l.end(), target) != l.end())
                return true;
        }
        return false;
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

    size_t getNumListeners(bool async) const { return listCount[async ? 1 : 0].load(std::memory_order_acquire); }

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

    using List = std::vector<L*>;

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

    // Under changeLock: makes `fresh` the list passes read from now on. The list it replaces is
    // freed once no pass reads it, here or at a later change.
    void publish(size_t which, std::unique_ptr<List> fresh)
    {
        const size_t size = fresh->size();
        retired.push_back(lists[which].exchange(fresh.release(), std::memory_order_acq_rel));
        listCount[which].store(size, std::memory_order_release);
        listenerTotal.store(listCount[0].load(std::memory_order_relaxed) + listCount[1].load(std::memory_order_relaxed),
                            std::memory_order_release);
        std::vector<const void*> read;
        detail::PassRecords::instance().forEach([&](const detail::PassRecord& record) {
            for (const auto& entry : record.entries)
                if (entry.broadcaster == this)
                    read.push_back(entry.list);
        });
        retired.erase(std::remove_if(retired.begin(), retired.end(),
                                     [&](const List* list) {
                                         if (std::find(read.begin(), read.end(), list) != read.end())
                                             return false;
                                         delete list;
                                         return true;
                                     }),
                      retired.end());
    }

    // Whether a thread other than `me` is inside a call of the listener.
    bool isCalledElsewhere(ThreadID me, const L* listener) const
    {
        bool called = false;
        detail::PassRecords::instance().forEach([&](const detail::PassRecord& record) {
            if (record.thread == me)
                return;
            for (const auto& entry : record.entries)
                called = called || (entry.broadcaster == this && entry.listener == listener);
        });
        return called;
    }

    // Whether any pass, on any thread, is inside a call of the listener.
    bool isCalledAnywhere(const L* listener) const { return isCalledElsewhere(0, listener); }

    // The threads other than `except` inside a call of the listener, for the wait graph.
    static void collectCallers(const void* self, const void* listener, ThreadID except, std::vector<ThreadID>& out)
    {
        detail::PassRecords::instance().forEach([&](const detail::PassRecord& record) {
            if (record.thread == except)
                return;
            for (const auto& entry : record.entries)
                if (entry.broadcaster == self && entry.listener == listener)
                {
                    out.push_back(record.thread);
                    return;
                }
        });
    }

    // After a call of `ended` ended on this thread: wakes the removals waiting for calls to end,
    // and runs the releases that were waiting for its last call. Both are rare; finding neither
    // reads two counters that only they change.
    void callEnded(const L* ended)
    {
        if (waitingRemovals.load(std::memory_order_seq_cst) != 0)
        {
            std::lock_guard<std::mutex> sleeper(sleepLock);
            callEndedSignal.notify_all();
        }
        if (deferredReleases.load(std::memory_order_seq_cst) == 0)
            return;
        std::vector<std::function<void()>> releases;
        {
            std::lock_guard<std::mutex> guard(changeLock);
            if (deferred.empty() || isCalledAnywhere(ended))
                return;
            for (auto it = deferred.begin(); it != deferred.end();)
            {
                if (it->first == ended)
                {
                    releases.push_back(std::move(it->second));
                    it = deferred.erase(it);
                    deferredReleases.fetch_sub(1, std::memory_order_relaxed);
                }
                else
                {
                    ++it;
                }
            }
        }
        for (auto& release : releases)
            release();
    }

    // After a removal, registered as waiting: returns once no other thread is inside a call of
    // the listener. The current thread's own calls are not waited for (they are what we are
    // in). The sleep lock is held from each look until the wait has begun, so an ending call
    // cannot notify in between.
    void waitForCallsElsewhere(ThreadID me, L* listener)
    {
        std::unique_lock<std::mutex> sleeper(sleepLock);
        while (isCalledElsewhere(me, listener))
            callEndedSignal.wait(sleeper);
        waitingRemovals.fetch_sub(1, std::memory_order_relaxed);
    }

    // One delivery pass over one list: every listener found in the list, at most once, in list
    // order, looking at the list afresh before each call. The thread's record shows the pass,
    // the list it reads and the listener it is calling, from its start to its end (also when a
    // listener throws).
    template <typename Fn, typename... CallArgs>
    void makeListenerCalls(bool syncList, Fn fn, CallArgs&... args)
    {
        detail::PassRecord& record = detail::PassRecords::mine();
        const std::atomic<const List*>& current = lists[syncList ? 0 : 1];
        struct Ongoing
        {
            Broadcaster& broadcaster;
            detail::PassRecord& record;
            size_t index; // nested passes end first: the last entry by the time this one ends
            ~Ongoing()
            {
                const void* ended;
                {
                    ScopedLockT<SpinLock> lock(record.lock);
                    ended = record.entries[index].listener;
                    record.entries.erase(index);
                }
                if (ended)
                    broadcaster.callEnded(static_cast<const L*>(ended));
            }
        };
        const List* list;
        {
            ScopedLockT<SpinLock> lock(record.lock);
            list = current.load(std::memory_order_acquire);
            record.entries.push_back({ this, list, nullptr });
        }
        Ongoing ongoing{ *this, record, record.entries.size() - 1 };
        fixed_vector<L*, 8> called;
        // While the list stays the one read at the previous step, the search goes on after the
        // listener called last; a new list is searched from the front.
        size_t from = 0;
        for (;;)
        {
            // Past the end of the list, which is still the current one: done (the last call's
            // entry, if any, ends on the way out).
            if (from >= list->size() && current.load(std::memory_order_acquire) == list)
                return;
            L* next = nullptr;
            const void* ended;
            {
                // The look at the list and the note of the call are one step under the record's
                // lock: a change on another thread that looks at the record after it sees the
                // call, and one that looked before had published its list, which this step reads.
                ScopedLockT<SpinLock> lock(record.lock);
                auto& entry = record.entries[ongoing.index];
                const List* now = current.load(std::memory_order_acquire);
                if (now != list)
                {
                    list = now;
                    entry.list = now;
                    from = 0;
                }
                for (size_t i = from; i < list->size(); ++i)
                {
                    if (!called.contains((*list)[i]))
                    {
                        next = (*list)[i];
                        from = i + 1;
                        break;
                    }
                }
                if (!next)
                    from = list->size();
                ended = entry.listener;
                entry.listener = next;
            }
            if (ended)
                callEnded(static_cast<const L*>(ended));
            if (!next)
                return;
            // Room for every listener up front, so the pass allocates at most once.
            if (called.empty() && list->size() > called.capacity())
                called.reserve(list->size());
            called.push_back(next);
            (next->*fn)(args...);
        }
    }

    // Called by a record during the asynchronous delivery.
    template <typename Fn, typename... CallArgs>
    void deliver(bool syncList, Fn fn, CallArgs&... args)
    {
        makeListenerCalls(syncList, fn, args...);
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
        // An empty group costs nothing (as in announce, a listener being added meanwhile counts
        // as added afterwards).
        if (listCount[syncList ? 0 : 1].load(std::memory_order_acquire) == 0)
            return;
        if (now)
        {
            makeListenerCalls(syncList, fn, args...);
            return;
        }
        queueRecord(syncList, fn, std::forward<CallArgs>(args)...);
        // With no lock held: the update may run the delivery at once, here.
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
        // The scheduler is looked up only for listeners to queue for (the look takes a lock
        // that every announcing thread shares).
        if (type.hasCallAsync() && listCount[1].load(std::memory_order_acquire) != 0)
        {
            if (type.hasForceAsyncToSync())
                serve(false, true, fn, args...);
            else if (!queueNeedsScheduler || AsyncScheduler::isInstalled())
                serve(false, false, fn, args...);
        }
    }

    void deliverQueued()
    {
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
    // The synchronous and the asynchronous list as passes read them; never null.
    std::atomic<const List*> lists[2] = { new List, new List };
    std::atomic<size_t> listenerTotal{ 0 };      // both lists together, written under changeLock
    std::atomic<size_t> listCount[2] = { 0, 0 }; // each list's size, likewise
    // Changes of the lists, the replaced lists and the deferred releases.
    mutable std::mutex changeLock;
    std::vector<const List*> retired; // replaced lists, each until no pass reads it
    // Releases of listeners removed while still in use, run when their last call ends.
    std::vector<std::pair<const L*, std::function<void()>>> deferred;
    std::atomic<uint32_t> deferredReleases{ 0 }; // deferred's size, for ending calls to look at
    std::atomic<uint32_t> waitingRemovals{ 0 };  // removals waiting for calls on other threads
    std::mutex sleepLock;                        // where waiting removals sleep
    std::condition_variable callEndedSignal;
    AsyncFunctions asyncFunctions;
    PoolAllocator pool;
};

} // namespace zk
