#include "core/signals/ZKBroadcaster.h"
#include "core/tests/AsyncPump.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zk {
// Sees how many removals made inside a pass are waiting for other threads' calls.
struct BroadcasterTestAccess
{
    template <typename B>
    static size_t waitingRemovals(B& broadcaster)
    {
        return broadcaster.waitingRemovals.load();
    }
};
} // namespace zk

namespace {

using namespace zk;

struct Listener
{
    virtual ~Listener() = default;
    virtual void ping() {}
    virtual void value(int) {}
    virtual void text(const std::wstring&) {}
    virtual void pair(int, const std::wstring&) {}
    virtual void three(int, int, int) {}
};

using TestBroadcaster = Broadcaster<Listener, 4, 96>;

// Records every call as "<name>:<what>".
struct Recorder : Listener
{
    Recorder(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void ping() override { log.push_back(name + ":ping"); }
    void value(int v) override { log.push_back(name + ":" + std::to_string(v)); }
    void text(const std::wstring& t) override { log.push_back(name + ":" + std::string(t.begin(), t.end())); }
    void pair(int v, const std::wstring& t) override
    {
        log.push_back(name + ":" + std::to_string(v) + std::string(t.begin(), t.end()));
    }
    void three(int a, int b, int c) override { log.push_back(name + ":" + std::to_string(a + b + c)); }
    std::string name;
    std::vector<std::string>& log;
};

using zktest::PumpScheduler;

class BroadcasterTest : public ::testing::Test
{
protected:
    void TearDown() override { zktest::removePump(); }
    // Broadcasters made after this deliver asynchronous calls on drain().
    PumpScheduler& installPump() { return zktest::installPump(); }
    void drain() { zktest::drainPump(); }

    std::vector<std::string> log;
};

TEST(CallTypeTest, FlagValues)
{
    EXPECT_EQ(CallType::standard.flags, 3);
    EXPECT_EQ(CallType::forced.flags, 11);
    EXPECT_EQ(CallType::onlySync.flags, 1);
    EXPECT_EQ(CallType::onlyAsync.flags, 2);
    EXPECT_EQ(CallType::onlyAsyncForced.flags, 10);
    EXPECT_EQ(CallType::callEverythingAsync.flags, 7);
    EXPECT_TRUE(CallType(false, false, true, false).hasForceSyncToAsync());
}

TEST_F(BroadcasterTest, RegistrationPerList)
{
    TestBroadcaster b;
    Recorder r("r", log);
    EXPECT_TRUE(b.addListener(r, false));
    EXPECT_FALSE(b.addListener(r, false));
    EXPECT_TRUE(b.addListener(r, true));
    EXPECT_TRUE(b.isListener(r));
    EXPECT_TRUE(b.removeListener(r)); // synchronous list first
    EXPECT_EQ(b.getNumListeners(false), 0u);
    EXPECT_EQ(b.getNumListeners(true), 1u);
    EXPECT_TRUE(b.removeListener(r));
    EXPECT_FALSE(b.removeListener(r));
    EXPECT_FALSE(b.isListener(r));
}

TEST_F(BroadcasterTest, SyncAndAsyncWithoutSchedulerRunInsideTheAnnouncement)
{
    TestBroadcaster b;
    Recorder s("s", log), a("a", log);
    b.addListener(s, false);
    b.addListener(a, true);
    b.callListeners(&Listener::value, 1, CallType::standard);
    // The default update runs the delivery at once, without deadlocking on our own locks.
    EXPECT_EQ(log, (std::vector<std::string>{ "s:1", "a:1" }));
    log.clear();
    // Two arguments and broadcast skip asynchronous listeners while no scheduler is installed.
    b.callListeners(&Listener::pair, 2, std::wstring(L"x"), CallType::standard);
    b.broadcast(CallType::standard, &Listener::three, 1, 2, 3);
    EXPECT_EQ(log, (std::vector<std::string>{ "s:2x", "s:6" }));
}

TEST_F(BroadcasterTest, CallTypesTable)
{
    struct Row
    {
        const char* name;
        CallType type;
        std::vector<std::string> during; // called inside the announcement
        std::vector<std::string> after;  // added by the drain
    };
    const Row rows[] = {
        { "standard", CallType::standard, { "s:5" }, { "s:5", "a:5" } },
        { "forced", CallType::forced, { "s:5", "a:5" }, { "s:5", "a:5" } },
        { "onlySync", CallType::onlySync, { "s:5" }, { "s:5" } },
        { "onlyAsync", CallType::onlyAsync, {}, { "a:5" } },
        { "onlyAsyncForced", CallType::onlyAsyncForced, { "a:5" }, { "a:5" } },
        { "callEverythingAsync", CallType::callEverythingAsync, {}, { "s:5", "a:5" } },
    };
    installPump();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        log.clear();
        TestBroadcaster b;
        Recorder s("s", log), a("a", log);
        b.addListener(s, false);
        b.addListener(a, true);
        b.callListeners(&Listener::value, 5, row.type);
        EXPECT_EQ(log, row.during);
        drain();
        EXPECT_EQ(log, row.after);
    }
}

TEST_F(BroadcasterTest, NothingQueuedForAnEmptyGroup)
{
    PumpScheduler& pump = installPump();
    TestBroadcaster b;
    Recorder s("s", log);
    b.addListener(s, false);
    b.callListeners(&Listener::ping, CallType::standard);
    EXPECT_EQ(pump.requests, 0);
    EXPECT_EQ(log, (std::vector<std::string>{ "s:ping" }));
}

TEST_F(BroadcasterTest, WithSchedulerEveryFormQueuesAndDeliversInOrder)
{
    installPump();
    TestBroadcaster b; // pool of 4 records: the rest go to the heap
    Recorder a("a", log);
    b.addListener(a, true);
    b.callListeners(&Listener::ping, CallType::standard);
    for (int i = 0; i < 6; ++i)
        b.callListeners(&Listener::value, i, CallType::standard);
    b.callListeners(&Listener::pair, 7, std::wstring(L"p"), CallType::standard);
    b.broadcast(CallType::standard, &Listener::three, 1, 1, 1);
    EXPECT_TRUE(log.empty());
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{ "a:ping", "a:0", "a:1", "a:2", "a:3", "a:4", "a:5", "a:7p", "a:3" }));
}

TEST_F(BroadcasterTest, QueuedRecordsOwnCopiesOfReferencedStrings)
{
    installPump();
    TestBroadcaster b;
    Recorder a("a", log);
    b.addListener(a, true);
    {
        std::wstring name(40, L'n');
        b.callListeners(&Listener::text, name, CallType::standard);
        b.callListeners(&Listener::pair, 1, std::wstring(L"temp"), CallType::standard);
        name.assign(40, L'x');
    }
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{ "a:" + std::string(40, 'n'), "a:1temp" }));
}

TEST_F(BroadcasterTest, DeliveryUsesListenersRegisteredAtDeliveryTime)
{
    installPump();
    TestBroadcaster b;
    Recorder a("a", log), late("late", log);
    b.addListener(a, true);
    b.callListeners(&Listener::value, 1, CallType::standard);
    b.removeListener(a);
    b.addListener(late, true);
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{ "late:1" }));
}

TEST_F(BroadcasterTest, DestroyingWithQueuedRecordsCallsNoOne)
{
    installPump();
    Recorder a("a", log);
    {
        TestBroadcaster b;
        b.addListener(a, true);
        for (int i = 0; i < 10; ++i)
            b.callListeners(&Listener::value, i, CallType::standard);
    }
    drain();
    EXPECT_TRUE(log.empty());
}

// Listener that edits the list while being called.
struct Editor : Listener
{
    std::function<void()> onPing;
    void ping() override
    {
        ++calls;
        if (onPing)
            onPing();
    }
    std::atomic<int> calls{ 0 };
};

TEST_F(BroadcasterTest, ListenerChangesDuringAPass)
{
    TestBroadcaster b;
    Editor first, victim, added, self;
    first.onPing = [&] {
        b.removeListener(victim);
        b.addListener(added, false);
    };
    self.onPing = [&] {
        b.removeListener(self);
        b.addListener(self, false);
    };
    b.addListener(first, false);
    b.addListener(victim, false);
    b.addListener(self, false);
    b.callListeners(&Listener::ping, CallType::onlySync);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(victim.calls, 0); // removed before its turn
    EXPECT_EQ(added.calls, 1);  // added during the pass: called in it, once
    EXPECT_EQ(self.calls, 1);   // removed and added again: still once
}

TEST_F(BroadcasterTest, MoreThanEightListenersInOnePass)
{
    TestBroadcaster b;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int i = 0; i < 20; ++i)
    {
        recorders.push_back(std::make_unique<Recorder>(std::to_string(i), log));
        b.addListener(*recorders.back(), false);
    }
    b.callListeners(&Listener::ping, CallType::onlySync);
    ASSERT_EQ(log.size(), 20u);
    EXPECT_EQ(log.front(), "0:ping");
    EXPECT_EQ(log.back(), "19:ping");
}

// A pass goes on after the listener it called last; when the list changes it looks again from
// the front and still calls each listener once, in list order.
TEST_F(BroadcasterTest, ListenersReorderingDuringAPass)
{
    TestBroadcaster b;
    std::vector<std::string> order;
    Editor a, c, d;
    Recorder bee("b", order);
    a.onPing = [&] {
        order.push_back("a");
        b.removeListener(a); // moves itself to the end
        b.addListener(a, false);
    };
    c.onPing = [&] {
        order.push_back("c");
        b.removeListener(bee); // already called: gone for good
        b.addListener(d, false);
    };
    d.onPing = [&] { order.push_back("d"); };
    b.addListener(a, false);
    b.addListener(bee, false);
    b.addListener(c, false);
    b.callListeners(&Listener::ping, CallType::onlySync);
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "b:ping", "c", "d" }));
    EXPECT_EQ(a.calls, 1);
    order.clear();
    b.callListeners(&Listener::ping, CallType::onlySync); // the list as the pass left it
    EXPECT_EQ(order, (std::vector<std::string>{ "c", "a", "d" }));
}

TEST_F(BroadcasterTest, RemoveFromAnotherThreadWaitsForThePass)
{
    TestBroadcaster b;
    WaitableEvent inside(true), release(true);
    Editor slow;
    slow.onPing = [&] {
        inside.triggerAll();
        release.waitForTrigger();
    };
    b.addListener(slow, false);
    std::thread announcer([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
    ASSERT_TRUE(inside.waitForTrigger(5000));
    std::atomic<bool> removed{ false };
    std::thread remover([&] {
        b.removeListener(slow);
        removed = true;
    });
    Thread::sleep(20);
    EXPECT_FALSE(removed.load());
    release.triggerAll();
    announcer.join();
    remover.join();
    EXPECT_TRUE(removed.load());
}

TEST_F(BroadcasterTest, ListenersEditingDuringPassesOnTwoThreadsDoNotDeadlock)
{
    // Two threads announce at once; each pass's listener adds and removes listeners. With an
    // upgrade of the read lock this would wait forever on each other.
    TestBroadcaster b;
    Editor extraA, extraB;
    std::atomic<int> edits{ 0 };
    WaitableEvent bothInside(true);
    std::atomic<int> inside{ 0 };
    Editor editor;
    editor.onPing = [&] {
        if (inside.fetch_add(1) + 1 >= 2)
            bothInside.triggerAll();
        bothInside.waitForTrigger(200);
        b.addListener(extraA, false);
        b.removeListener(extraB);
        b.addListener(extraB, true);
        b.removeListener(extraA);
        ++edits;
    };
    b.addListener(editor, false);
    for (int round = 0; round < 20; ++round)
    {
        inside = 0;
        bothInside.reset();
        std::thread t1([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
        std::thread t2([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
        t1.join();
        t2.join();
    }
    EXPECT_EQ(edits.load(), 40);
}

TEST_F(BroadcasterTest, ListenerRemovedOnAnotherThreadIsNeverCalledAfterwards)
{
    // Bounded stress: listeners are added, removed and destroyed on one thread while another
    // announces. A removed listener's memory is poisoned right after removeListener returns.
    TestBroadcaster b;
    struct Guarded : Listener
    {
        void value(int) override { EXPECT_TRUE(alive.load()); }
        std::atomic<bool> alive{ true };
    };
    std::atomic<bool> stop{ false };
    std::thread announcer([&] {
        while (!stop.load())
            b.callListeners(&Listener::value, 1, CallType::onlySync);
    });
    for (int i = 0; i < 300; ++i)
    {
        auto listener = std::make_unique<Guarded>();
        b.addListener(*listener, false);
        Thread::sleep(0);
        EXPECT_TRUE(b.removeListener(*listener));
        listener->alive = false;
    }
    stop = true;
    announcer.join();
}

TEST_F(BroadcasterTest, AsyncDeliveryOnAnotherThreadWhileAnnouncing)
{
    // Bounded stress: a drain thread serves while two threads announce; every record is
    // delivered exactly once.
    installPump();
    TestBroadcaster b;
    struct Counter : Listener
    {
        void value(int v) override { sum += v; }
        std::atomic<long> sum{ 0 };
    } counter;
    b.addListener(counter, true);
    std::atomic<bool> stop{ false };
    std::thread drainer([&] {
        while (!stop.load())
            drain();
    });
    auto announcer = [&] {
        for (int i = 0; i < 500; ++i)
            b.callListeners(&Listener::value, 1, CallType::standard);
    };
    std::thread a1(announcer), a2(announcer);
    a1.join();
    a2.join();
    stop = true;
    drainer.join();
    drain();
    EXPECT_EQ(counter.sum.load(), 1000);
}


// Runs the delivery at once like the default update, but can hold one chosen thread at its
// trigger: after the announcement has let go of its locks, before the delivery takes any.
std::atomic<std::thread::id> g_heldThread{};
WaitableEvent* g_heldAtTrigger = nullptr;
WaitableEvent* g_releaseHeld = nullptr;

struct GateImpl : AsyncUpdatableImpl
{
    using AsyncUpdatableImpl::AsyncUpdatableImpl;
    using AsyncUpdatableImpl::triggerAsyncUpdateDerived;
    void triggerAsyncUpdateDerived() override
    {
        if (std::this_thread::get_id() == g_heldThread.load())
        {
            g_heldAtTrigger->triggerAll();
            g_releaseHeld->waitForTrigger();
        }
        owner.asyncCallback();
    }
    void cancelPendingUpdateDerived() override {}
};

AsyncUpdatableImpl* createGateImpl(AsyncUpdatable& owner)
{
    return new GateImpl(owner);
}

TEST_F(BroadcasterTest, InlineDeliveryFromAPassWhileAWriterWaitsDoesNotDeadlock)
{
    // C: a listener announces from inside its pass (holding a read lock); the delivery runs at
    // once on C. D: a registration waits for C's read lock, and so keeps new readers out.
    // A: a delivery that starts meanwhile must not sit on the back-buffer lock that C needs
    // while it waits for a read lock that D keeps from it.
    AsyncUpdatableImpl::creationFunc = &createGateImpl;
    TestBroadcaster b;
    struct Sum : Listener
    {
        void value(int v) override { sum += v; }
        std::atomic<int> sum{ 0 };
    } asyncSink;
    Editor nester, extra;
    WaitableEvent cInPass(true), goC(true), aHeld(true), goA(true), finished(true);
    nester.onPing = [&] {
        cInPass.triggerAll();
        goC.waitForTrigger();
        b.callListeners(&Listener::value, 2, CallType::onlyAsync);
    };
    b.addListener(nester, false);
    b.addListener(asyncSink, true);
    g_heldAtTrigger = &aHeld;
    g_releaseHeld = &goA;
    std::thread watchdog([&] {
        if (!finished.waitForTrigger(20000))
        {
            std::fprintf(stderr, "broadcaster deliveries wait for each other\n");
            std::_Exit(1);
        }
    });

    std::thread c([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
    ASSERT_TRUE(cInPass.waitForTrigger(5000));
    std::thread a([&] {
        g_heldThread = std::this_thread::get_id();
        b.callListeners(&Listener::value, 1, CallType::onlyAsync);
    });
    ASSERT_TRUE(aHeld.waitForTrigger(5000));
    std::thread d([&] { b.addListener(extra, false); });
    Thread::sleep(30); // D now waits for C's read lock
    goA.triggerAll();
    Thread::sleep(30); // A's delivery now waits for a read lock
    goC.triggerAll();
    c.join();
    a.join();
    d.join();
    finished.triggerAll();
    watchdog.join();
    g_heldThread = std::thread::id{};
    EXPECT_EQ(asyncSink.sum.load(), 3);
    EXPECT_TRUE(b.isListener(extra));
}

TEST_F(BroadcasterTest, RemovalInsideAPassWaitsForAnotherThreadsCallOfThatListener)
{
    // U is inside the victim; T removes the victim from inside its own pass and, as owners do,
    // deletes it once removeListener returns. The removal must wait for U's call to end (and
    // only for that call: T's own pass goes on).
    TestBroadcaster b;
    struct Victim : Listener
    {
        void value(int) override
        {
            during();
            touched = 1; // after the wait: freed memory here if the removal did not wait
        }
        std::function<void()> during;
        int touched = 0;
    };
    auto victim = std::make_unique<Victim>();
    WaitableEvent victimInside(true);
    std::atomic<bool> removalReturned{ false }, callEnded{ false };
    victim->during = [&] {
        victimInside.triggerAll();
        // Stay inside until T's removal is seen waiting (or has returned without waiting), and a
        // little longer: a removal that only claimed to wait would return meanwhile.
        while (BroadcasterTestAccess::waitingRemovals(b) == 0 && !removalReturned.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000 && !removalReturned.load(); ++i)
            std::this_thread::yield();
        callEnded = true;
    };
    bool endedFirst = false;
    Editor remover;
    remover.onPing = [&] {
        ASSERT_TRUE(b.removeListener(*victim));
        removalReturned = true;
        endedFirst = callEnded.load();
        victim.reset();
    };
    b.addListener(remover, false);
    b.addListener(*victim, false);
    std::thread u([&] { b.callListeners(&Listener::value, 1, CallType::onlySync); });
    ASSERT_TRUE(victimInside.waitForTrigger(10000));
    std::thread t([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
    t.join();
    u.join();
    EXPECT_TRUE(endedFirst);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(b.getNumListeners(false), 1u);
}

TEST_F(BroadcasterTest, RemovalsInsidePassesThatWouldWaitForEachOtherBothReturn)
{
    // T is inside A and removes B; U is inside B and removes A. Waiting both ways would never
    // end: the second removal sees the first one waiting for it and returns with a warning.
    zktest::LogCapture capture;
    TestBroadcaster b;
    WaitableEvent aInside(true), bInside(true), finished(true);
    std::thread watchdog([&] {
        if (!finished.waitForTrigger(20000))
        {
            std::fprintf(stderr, "removals inside passes wait for each other\n");
            std::_Exit(1);
        }
    });
    struct Both : Listener
    {
        void ping() override { onPing(); }
        void value(int) override { onValue(); }
        std::function<void()> onPing = [] {};
        std::function<void()> onValue = [] {};
    } a, c;
    std::atomic<int> stillInUse{ 0 };
    a.onPing = [&] {
        aInside.triggerAll();
        bInside.waitForTrigger();
        const ListenerRemoval removal = b.removeListener(c);
        EXPECT_TRUE(removal);
        stillInUse += removal.mayDelete() ? 0 : 1;
    };
    c.onValue = [&] {
        bInside.triggerAll();
        aInside.waitForTrigger();
        const ListenerRemoval removal = b.removeListener(a);
        EXPECT_TRUE(removal);
        stillInUse += removal.mayDelete() ? 0 : 1;
    };
    b.addListener(a, false);
    b.addListener(c, false);
    std::thread t([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
    std::thread u([&] { b.callListeners(&Listener::value, 1, CallType::onlySync); });
    t.join();
    u.join();
    finished.triggerAll();
    watchdog.join();
    EXPECT_EQ(b.getNumListeners(false), 0u);
    // The removal that did not wait tells its caller so.
    EXPECT_EQ(stillInUse.load(), 1);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{ "WARNING: removeListener: A removed listener is still being "
                                                          "called on another thread that waits for a call on this "
                                                          "one; returning without waiting." }));
}

// Two lists, a pass of each on its own thread, and a listener of each pass removing a listener
// of the other list while both passes are inside their calls.
struct CrossRemovalCase
{
    const char* name;
    bool removeTheCallers; // each removes the listener that the other thread is inside
    bool ownerRelease;     // through the form that hands the listener back to its owner
};

void PrintTo(const CrossRemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrossListRemovalTest : public BroadcasterTest, public ::testing::WithParamInterface<CrossRemovalCase>
{
};

TEST_P(CrossListRemovalTest, BothReturnAndTheOwnerLearnsWhenItMayDelete)
{
    const CrossRemovalCase& c = GetParam();
    zktest::LogCapture capture;
    TestBroadcaster first, second;
    WaitableEvent firstInside(true), secondInside(true), finished(true);
    std::thread watchdog([&] {
        if (!finished.waitForTrigger(20000))
        {
            std::fprintf(stderr, "removals across two lists wait for each other (%s)\n", GetParam().name);
            std::_Exit(1);
        }
    });
    // A caller in each list, which stays inside its call until the other one is inside too, and
    // a bystander in each list.
    struct Caller : Listener
    {
        void ping() override
        {
            inside = true;
            onPing();
            inside = false;
        }
        std::function<void()> onPing;
        std::atomic<bool> inside{ false };
    } firstCaller, secondCaller;
    Listener firstBystander, secondBystander;
    struct Outcome
    {
        ListenerRemoval removal = ListenerRemoval::notFound;
        std::atomic<bool> released{ false };
        std::atomic<bool> releasedDuringCall{ false };
    } fromFirst, fromSecond;
    auto removeFrom = [&](TestBroadcaster& list, Listener& target, const Caller* targetCaller, Outcome& out) {
        if (!c.ownerRelease)
        {
            out.removal = list.removeListener(target);
            if (out.removal.mayDelete())
                out.released = true;
            return;
        }
        out.removal = list.removeListener(target, [&out, targetCaller] {
            // The owner would delete the listener here: no call of it may be running.
            if (targetCaller && targetCaller->inside.load())
                out.releasedDuringCall = true;
            out.released = true;
        });
    };
    firstCaller.onPing = [&] {
        firstInside.triggerAll();
        ASSERT_TRUE(secondInside.waitForTrigger(10000));
        if (c.removeTheCallers)
            removeFrom(second, secondCaller, &secondCaller, fromFirst);
        else
            removeFrom(second, secondBystander, nullptr, fromFirst);
    };
    secondCaller.onPing = [&] {
        secondInside.triggerAll();
        ASSERT_TRUE(firstInside.waitForTrigger(10000));
        if (c.removeTheCallers)
            removeFrom(first, firstCaller, &firstCaller, fromSecond);
        else
            removeFrom(first, firstBystander, nullptr, fromSecond);
    };
    first.addListener(firstCaller, false);
    first.addListener(firstBystander, false);
    second.addListener(secondCaller, false);
    second.addListener(secondBystander, false);
    std::thread t([&] { first.callListeners(&Listener::ping, CallType::onlySync); });
    std::thread u([&] { second.callListeners(&Listener::ping, CallType::onlySync); });
    t.join();
    u.join();
    finished.triggerAll();
    watchdog.join();

    EXPECT_TRUE(fromFirst.removal);
    EXPECT_TRUE(fromSecond.removal);
    EXPECT_EQ(first.getNumListeners(false), 1u);
    EXPECT_EQ(second.getNumListeners(false), 1u);
    const int stillInUse = (fromFirst.removal.mayDelete() ? 0 : 1) + (fromSecond.removal.mayDelete() ? 0 : 1);
    if (c.removeTheCallers)
    {
        // Each waits for the other's call: one of them must not wait, and says so.
        EXPECT_EQ(stillInUse, 1);
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    else
    {
        EXPECT_EQ(stillInUse, 0);
        EXPECT_TRUE(capture.lines().empty());
    }
    if (c.ownerRelease)
    {
        // Every owner gets its listener back once, after the last call of it.
        EXPECT_TRUE(fromFirst.released.load());
        EXPECT_TRUE(fromSecond.released.load());
        EXPECT_FALSE(fromFirst.releasedDuringCall.load());
        EXPECT_FALSE(fromSecond.releasedDuringCall.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossListRemovalTest,
                         ::testing::Values(CrossRemovalCase{ "Bystanders", false, false },
                                           CrossRemovalCase{ "Callers", true, false },
                                           CrossRemovalCase{ "CallersReleasedByTheBroadcaster", true, true },
                                           CrossRemovalCase{ "BystandersReleasedAtOnce", false, true }),
                         [](const ::testing::TestParamInfo<CrossRemovalCase>& info) { return info.param.name; });

} // namespace

namespace {

// A pass on another thread is inside its first listener when a later one is removed: the removal
// returns without waiting for the pass (it waits only for calls of the removed listener), and the
// pass, going on afterwards, skips it, also where the list it started with has been replaced
// many times over (freed under it, ASan would report the pass's next look at it).
struct SkippedRemovalCase
{
    const char* name;
    int churn; // listeners added and removed on the removing thread after the removal
};

void PrintTo(const SkippedRemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkippedRemovalTest : public BroadcasterTest, public ::testing::WithParamInterface<SkippedRemovalCase>
{
};

TEST_P(SkippedRemovalTest, APassUnderwayOnAnotherThreadSkipsAListenerRemovedMeanwhile)
{
    TestBroadcaster b;
    WaitableEvent firstInside(true), removed(true);
    std::atomic<bool> removedInTime{ false };
    Editor first;
    first.onPing = [&] {
        firstInside.triggerAll();
        removedInTime = removed.waitForTrigger(20000);
    };
    struct Counted : Listener
    {
        explicit Counted(std::atomic<int>& c) : calls(c) {}
        void ping() override { ++calls; }
        std::atomic<int>& calls;
    };
    std::atomic<int> laterCalls{ 0 }, lastCalls{ 0 };
    auto later = std::make_unique<Counted>(laterCalls);
    Counted last(lastCalls);
    b.addListener(first, false);
    b.addListener(*later, false);
    b.addListener(last, false);
    std::thread announcer([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
    ASSERT_TRUE(firstInside.waitForTrigger(10000));
    EXPECT_TRUE(b.removeListener(*later));
    std::vector<std::unique_ptr<Listener>> passing;
    for (int i = 0; i < GetParam().churn; ++i)
    {
        passing.push_back(std::make_unique<Listener>());
        b.addListener(*passing.back(), i % 2 == 0);
        if (i % 3 == 0)
            b.removeListener(*passing.back());
    }
    // What the owner does once the removal has returned.
    later.reset();
    removed.triggerAll();
    announcer.join();
    EXPECT_TRUE(removedInTime.load()) << "the removal waited for the whole pass";
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(laterCalls.load(), 0);
    EXPECT_EQ(lastCalls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkippedRemovalTest,
                         ::testing::Values(SkippedRemovalCase{ "ListUnchangedAfterwards", 0 },
                                           SkippedRemovalCase{ "ListReplacedOftenAfterwards", 200 }),
                         [](const ::testing::TestParamInfo<SkippedRemovalCase>& info) { return info.param.name; });

// A thread is inside a call of the victim, possibly with passes of other broadcasters nested in
// that call; another thread removes the victim, from inside a pass of its own or not, and
// deletes it once the removal returns. The removal returns only after the call has ended.
struct CallWaitCase
{
    const char* name;
    int nested;        // passes of other broadcasters inside the victim's call
    bool removerInPass; // the removal is made from inside a listener call
};

void PrintTo(const CallWaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallWaitTest : public BroadcasterTest, public ::testing::WithParamInterface<CallWaitCase>
{
};

TEST_P(CallWaitTest, RemovalFromAnotherThreadWaitsForTheListenersCallToEnd)
{
    const CallWaitCase& c = GetParam();
    TestBroadcaster b;
    std::vector<std::unique_ptr<TestBroadcaster>> inner;
    std::vector<std::unique_ptr<Editor>> innerListeners;
    std::atomic<bool> removalReturned{ false }, callEnded{ false };
    WaitableEvent deepest(true);
    // The innermost call stays until the removal is seen waiting (or has returned at once), and
    // a little longer: a removal that only claimed to wait would return meanwhile.
    auto hold = [&] {
        deepest.triggerAll();
        while (BroadcasterTestAccess::waitingRemovals(b) == 0 && !removalReturned.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000 && !removalReturned.load(); ++i)
            std::this_thread::yield();
    };
    for (int i = 0; i < c.nested; ++i)
    {
        inner.push_back(std::make_unique<TestBroadcaster>());
        innerListeners.push_back(std::make_unique<Editor>());
        inner.back()->addListener(*innerListeners.back(), false);
    }
    for (int i = 0; i < c.nested; ++i)
    {
        if (i + 1 < c.nested)
            innerListeners[i]->onPing = [&, i] { inner[i + 1]->callListeners(&Listener::ping, CallType::onlySync); };
        else
            innerListeners[i]->onPing = hold;
    }
    struct Victim : Listener
    {
        void ping() override
        {
            during();
            *ended = true; // freed memory here if the removal did not wait
        }
        std::function<void()> during;
        std::atomic<bool>* ended = nullptr;
    };
    auto victim = std::make_unique<Victim>();
    victim->ended = &callEnded;
    victim->during = [&] {
        if (c.nested > 0)
            inner[0]->callListeners(&Listener::ping, CallType::onlySync);
        else
            hold();
    };
    bool endedFirst = false;
    auto remove = [&] {
        EXPECT_TRUE(b.removeListener(*victim));
        removalReturned = true;
        endedFirst = callEnded.load();
        victim.reset();
    };
    b.addListener(*victim, false);
    std::thread caller([&] { b.callListeners(&Listener::ping, CallType::onlySync); });
    ASSERT_TRUE(deepest.waitForTrigger(10000));
    TestBroadcaster other;
    Editor remover;
    remover.onPing = remove;
    other.addListener(remover, false);
    std::thread t([&] {
        if (c.removerInPass)
            other.callListeners(&Listener::ping, CallType::onlySync);
        else
            remove();
    });
    t.join();
    caller.join();
    EXPECT_TRUE(endedFirst);
    EXPECT_EQ(victim, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallWaitTest,
                         ::testing::Values(CallWaitCase{ "Direct", 0, false }, CallWaitCase{ "DirectFromAPass", 0, true },
                                           CallWaitCase{ "UnderOneNestedPass", 1, false },
                                           CallWaitCase{ "UnderTwentyNestedPasses", 20, false },
                                           CallWaitCase{ "UnderTwentyNestedPassesFromAPass", 20, true }),
                         [](const ::testing::TestParamInfo<CallWaitCase>& info) { return info.param.name; });

} // namespace

namespace {

// Bounded stress: four threads announce while another keeps replacing the list (listeners
// added, removed and destroyed). Every pass reads lists that the changes retire under it; a
// removed listener is never called once its removal has returned, and no list is freed while a
// pass still reads it (ASan and TSan builds see the latter).
TEST_F(BroadcasterTest, ListsReplacedWhileFourThreadsDeliver)
{
    TestBroadcaster b;
    struct Guarded : Listener
    {
        void value(int) override
        {
            if (!alive.load())
                ++lateCalls;
        }
        std::atomic<bool> alive{ true };
        std::atomic<int> lateCalls{ 0 };
    };
    Guarded resident;
    b.addListener(resident, false);
    std::atomic<bool> stop{ false };
    std::atomic<long> passes{ 0 };
    std::atomic<int> delivering{ 0 };
    std::vector<std::thread> announcers;
    for (int t = 0; t < 4; ++t)
        announcers.emplace_back([&] {
            bool counted = false;
            while (!stop.load())
            {
                b.callListeners(&Listener::value, 1, CallType::onlySync);
                ++passes;
                if (!counted)
                    ++delivering;
                counted = true;
            }
        });
    // The lists change only once every announcer delivers: on a busy machine the changes could
    // otherwise all be over before any of them ran.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivering.load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(delivering.load(), 4) << "the announcers never started";
    // Kept until the end, so that a late call lands in live memory and is counted.
    std::vector<std::unique_ptr<Guarded>> removed;
    for (int i = 0; i < 400; ++i)
    {
        auto first = std::make_unique<Guarded>();
        auto second = std::make_unique<Guarded>();
        b.addListener(*first, false);
        b.addListener(*second, false);
        EXPECT_TRUE(b.removeListener(*first));
        first->alive = false;
        EXPECT_TRUE(b.removeListener(*second));
        second->alive = false;
        removed.push_back(std::move(first));
        removed.push_back(std::move(second));
    }
    stop = true;
    for (auto& t : announcers)
        t.join();
    EXPECT_GT(passes.load(), 0);
    for (const auto& listener : removed)
        EXPECT_EQ(listener->lateCalls.load(), 0);
    EXPECT_EQ(b.getNumListeners(false), 1u);
}

} // namespace
