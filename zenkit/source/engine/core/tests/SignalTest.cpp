#include "core/signals/ZKSignal.h"
#include "core/tests/MessagePumpTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zk {
struct SignalTestAccess
{
    // Delegates that left the signal and still wait for its emissions.
    static uint32_t pins(detail::SignalBase& signal)
    {
        std::lock_guard<std::mutex> lock(detail::connectionsLock());
        return signal.pins;
    }
};
} // namespace zk

namespace {

using namespace zk;

using SignalTest = zktest::MessagePumpTest<2>;

TEST_F(SignalTest, EmitsToAttachedThenOwnedInKeyOrder)
{
    Signal<int> signal;
    signal(1); // nothing attached
    std::vector<std::string> calls;
    Delegate<int> a([&](int v) { calls.push_back("a" + std::to_string(v)); }, TTM_IMMEDIATE);
    Delegate<int> b([&](int v) { calls.push_back("b" + std::to_string(v)); }, TTM_IMMEDIATE);
    int keys[2];
    signal.attachDelegate(&a);
    signal.attachOwnedDelegate(&keys[1], [&](int v) { calls.push_back("high" + std::to_string(v)); }, TTM_IMMEDIATE);
    signal.attachOwnedDelegate(&keys[0], [&](int v) { calls.push_back("low" + std::to_string(v)); }, TTM_IMMEDIATE);
    signal.attachOwnedDelegate(&keys[0], [&](int) { calls.push_back("ignored"); }, TTM_IMMEDIATE);
    signal.attachDelegate(&b);
    signal(7);
    EXPECT_EQ(calls, (std::vector<std::string>{ "a7", "b7", "low7", "high7" }));
    EXPECT_TRUE(signal.isConnectedTo(&a));
    EXPECT_EQ(a.getNumConnections(), 1u);
    // Two listed, two keyed (the second attach of a key is ignored).
    EXPECT_EQ(signal.getNumDelegates(), 4u);
    signal.detachDelegate(&b);
    EXPECT_EQ(signal.getNumDelegates(), 3u);
}

TEST_F(SignalTest, ThreadModes)
{
    Signal<int> signal;
    std::vector<int> now, later;
    Delegate<int> immediate([&](int v) { now.push_back(v); }, TTM_IMMEDIATE);
    Delegate<int> queued([&](int v) { later.push_back(v); }, TTM_MESSAGE);
    signal.attachDelegate(&immediate);
    signal.attachDelegate(&queued);
    signal(1);
    signal(2);
    EXPECT_EQ(now, (std::vector<int>{ 1, 2 }));
    EXPECT_TRUE(later.empty()); // never inside the emission, even on its own thread
    pump();
    EXPECT_EQ(later, (std::vector<int>{ 1, 2 }));
}

TEST_F(SignalTest, QueuedModesGoToTheirOwnQueueAtAveragePriority)
{
    // Each queued mode lands in its own queue, at priority 0: between a task of priority 1 and
    // one of -1 queued around the emission. The worker pool runs TTM_THREADED on its own.
    struct Row
    {
        TaskThreadMode mode;
        const char* name;
    };
    const Row rows[] = { { TTM_RENDER, "render" }, { TTM_MESSAGE, "message" }, { TTM_INPUT, "input" },
                         { TTM_CONTROL, "control" } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::string> order;
        Signal<int> signal;
        Delegate<int> delegate([&](int v) { order.push_back("delegate" + std::to_string(v)); }, row.mode);
        signal.attachDelegate(&delegate);
        manager->fireTask(row.mode, [&] { order.push_back("low"); }, false, -1);
        signal(7);
        manager->fireTask(row.mode, [&] { order.push_back("high"); }, false, 1);
        EXPECT_TRUE(order.empty());
        for (uint32_t other = 0; other < kNumTaskQueues; ++other)
        {
            if (other != row.mode && other != TTM_THREADED)
            {
                EXPECT_EQ(manager->getNumPendingTasks(static_cast<TaskThreadMode>(other)), 0u);
            }
        }
        EXPECT_EQ(manager->getNumPendingTasks(row.mode), 3u);
        manager->executeTasks(row.mode, 0);
        EXPECT_EQ(order, (std::vector<std::string>{ "high", "delegate7", "low" }));
    }

    std::atomic<bool> onWorker{ false };
    const auto caller = std::this_thread::get_id();
    WaitableEvent ran(true);
    Signal<> signal;
    Delegate<> threaded([&] {
        onWorker = std::this_thread::get_id() != caller;
        ran.triggerAll();
    }, TTM_THREADED);
    signal.attachDelegate(&threaded);
    signal();
    ASSERT_TRUE(ran.waitForTrigger(5000));
    EXPECT_TRUE(onWorker.load());
}

TEST_F(SignalTest, SignalAttachedToSignalReemitsAtOnce)
{
    Signal<int> outer;
    Signal<int> inner(TTM_MESSAGE);
    int got = 0;
    Delegate<int> sink([&](int v) { got = v; }, TTM_IMMEDIATE);
    inner.attachDelegate(&sink);
    outer.attachDelegate(&inner);
    outer(5);
    EXPECT_EQ(got, 5);
    inner.attachDelegate(&inner); // itself: ignored
    EXPECT_FALSE(inner.isConnectedTo(&inner));
}

TEST_F(SignalTest, OwnedDelegatesAreNotConnections)
{
    Signal<> signal;
    int key = 0, runs = 0;
    signal.attachOwnedDelegate(&key, [&] { ++runs; }, TTM_IMMEDIATE);
    signal();
    EXPECT_EQ(runs, 1);
    Delegate<> plain([] {}, TTM_IMMEDIATE);
    EXPECT_FALSE(signal.isConnectedTo(&plain));
}

TEST_F(SignalTest, ValueArgumentsAreCopiedPerDelegateReferencesShared)
{
    Signal<std::string> byValue;
    std::vector<std::string> seen;
    Delegate<std::string> mutate([&](std::string s) { s += "!"; seen.push_back(s); }, TTM_IMMEDIATE);
    Delegate<std::string> observe([&](std::string s) { seen.push_back(s); }, TTM_IMMEDIATE);
    byValue.attachDelegate(&mutate);
    byValue.attachDelegate(&observe);
    byValue("x");
    EXPECT_EQ(seen, (std::vector<std::string>{ "x!", "x" }));

    Signal<int&> byRef;
    Delegate<int&> inc([](int& v) { ++v; }, TTM_IMMEDIATE);
    Delegate<int&> inc2([](int& v) { v += 10; }, TTM_IMMEDIATE);
    byRef.attachDelegate(&inc);
    byRef.attachDelegate(&inc2);
    int value = 0;
    byRef(value);
    EXPECT_EQ(value, 11);
}

TEST_F(SignalTest, QueuedCallCopiesConstReferenceArgumentsOfValueTypes)
{
    // The caller's string is a temporary that is gone long before the message thread runs.
    Signal<const std::string&> signal;
    std::string received;
    Delegate<const std::string&> delegate([&](const std::string& s) { received = s; }, TTM_MESSAGE);
    signal.attachDelegate(&delegate);
    {
        std::string temporary(64, 'q');
        signal(temporary);
        temporary.assign(64, 'z');
    }
    pump();
    EXPECT_EQ(received, std::string(64, 'q'));

    // A non-const reference stays a reference: the callee works on the caller's object.
    Signal<int&> refSignal;
    Delegate<int&> bump([](int& v) { v = 42; }, TTM_MESSAGE);
    refSignal.attachDelegate(&bump);
    int target = 0;
    refSignal(target);
    pump();
    EXPECT_EQ(target, 42);
}

TEST_F(SignalTest, AttachingTwiceListsOnceAndLeavesNoDanglingEntry)
{
    Signal<> signal;
    int runs = 0;
    auto delegate = std::make_unique<Delegate<>>([&] { ++runs; }, TTM_IMMEDIATE);
    signal.attachDelegate(delegate.get());
    signal.attachDelegate(delegate.get());
    signal();
    EXPECT_EQ(runs, 1);
    delegate.reset(); // leaves the signal
    signal();         // must not reach the freed delegate
    EXPECT_EQ(runs, 1);
}

TEST_F(SignalTest, DyingDelegateIsNotListed)
{
    struct Probe : Delegate<>
    {
        using Delegate<>::Delegate;
        void die() { beginDying(); }
    };
    Signal<> signal;
    Probe probe([] {}, TTM_IMMEDIATE);
    probe.die();
    signal.attachDelegate(&probe);
    EXPECT_FALSE(signal.isConnectedTo(&probe));
    EXPECT_EQ(probe.getNumConnections(), 0u);
}

TEST_F(SignalTest, DelegateDestroyedEarlierInTheSameEmissionIsNotCalled)
{
    Signal<> signal;
    int laterRuns = 0;
    auto later = std::make_unique<Delegate<>>([&] { ++laterRuns; }, TTM_IMMEDIATE);
    Delegate<> killer([&] { later.reset(); }, TTM_IMMEDIATE);
    signal.attachDelegate(&killer);
    signal.attachDelegate(later.get());
    signal();
    EXPECT_EQ(laterRuns, 0);
    EXPECT_EQ(later, nullptr);
}

TEST_F(SignalTest, DelegateDetachedInTheSameEmissionMayStillBeCalledAttachedOneIsNot)
{
    Signal<> signal;
    int bRuns = 0, cRuns = 0;
    Delegate<> b([&] { ++bRuns; }, TTM_IMMEDIATE);
    Delegate<> c([&] { ++cRuns; }, TTM_IMMEDIATE);
    Delegate<> a([&] {
        signal.detachDelegate(&b);
        signal.attachDelegate(&c);
    }, TTM_IMMEDIATE);
    signal.attachDelegate(&a);
    signal.attachDelegate(&b);
    signal();
    EXPECT_EQ(bRuns, 1); // the running emission keeps its list
    EXPECT_EQ(cRuns, 0);
    signal();
    EXPECT_EQ(bRuns, 1);
    EXPECT_EQ(cRuns, 1);
}

TEST_F(SignalTest, DestroyingAMessageDelegateFinishesItsQueuedCalls)
{
    Signal<int> signal;
    std::vector<int> runs;
    auto delegate = std::make_unique<Delegate<int>>([&](int v) { runs.push_back(v); }, TTM_MESSAGE);
    signal.attachDelegate(delegate.get());
    signal(1);
    signal(2);
    EXPECT_TRUE(runs.empty());
    delegate.reset(); // on the message thread: runs both now, in order
    EXPECT_EQ(runs, (std::vector<int>{ 1, 2 }));
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
}

TEST_F(SignalTest, DestroyingOnAnotherThreadWaitsForTheMessageThread)
{
    Signal<int> signal;
    std::atomic<int> runs{ 0 };
    auto delegate = std::make_unique<Delegate<int>>([&](int) { ++runs; }, TTM_MESSAGE);
    signal.attachDelegate(delegate.get());
    signal(1);
    signal(2);
    std::atomic<bool> destroyed{ false };
    std::thread destroyer([&] {
        delegate.reset();
        destroyed = true;
    });
    while (!destroyed.load())
    {
        pump();
        Thread::sleep(1);
    }
    destroyer.join();
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(SignalTest, StoppingPendingCallsDropsThem)
{
    Signal<int> signal;
    int runs = 0;
    Delegate<int> delegate([&](int) { ++runs; }, TTM_MESSAGE);
    signal.attachDelegate(&delegate);
    signal(1);
    signal(2);
    delegate.stopAllPendingTasks<false>();
    pump();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
}

TEST_F(SignalTest, QueuedCallThatDetachesItsOwnDelegateDoesNotWaitForItself)
{
    Signal<> signal;
    int runs = 0;
    std::unique_ptr<Delegate<>> delegate;
    delegate = std::make_unique<Delegate<>>([&] {
        ++runs;
        delegate->detach();
    }, TTM_MESSAGE);
    signal.attachDelegate(delegate.get());
    signal();
    pump();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(delegate->getNumConnections(), 0u);
}

TEST_F(SignalTest, DestroyingASignalLeavesItsDelegatesUsable)
{
    Delegate<> delegate([] {}, TTM_IMMEDIATE);
    auto first = std::make_unique<Signal<>>();
    Signal<> second;
    first->attachDelegate(&delegate);
    second.attachDelegate(&delegate);
    EXPECT_EQ(delegate.getNumConnections(), 2u);
    first.reset();
    EXPECT_EQ(delegate.getNumConnections(), 1u);
    Signal<> third;
    third.attachDelegate(&delegate);
    EXPECT_EQ(delegate.getNumConnections(), 2u);
}

TEST_F(SignalTest, DelegateOnTwoSignalsLeavesBoth)
{
    Signal<> s1, s2;
    int runs = 0;
    auto delegate = std::make_unique<Delegate<>>([&] { ++runs; }, TTM_IMMEDIATE);
    s1.attachDelegate(delegate.get());
    s2.attachDelegate(delegate.get());
    Delegate<>* raw = delegate.get();
    delegate.reset();
    EXPECT_FALSE(s1.isConnectedTo(raw));
    EXPECT_FALSE(s2.isConnectedTo(raw));
    s1();
    s2();
    EXPECT_EQ(runs, 0);
}

TEST_F(SignalTest, StressDestroyAgainstEmit)
{
    // Bounded: delegates are attached, detached and destroyed on one thread while two others
    // emit. Once a detach has returned, no emission calls that delegate again; once its
    // destructor has returned, none touches it (AddressSanitizer sees any such call).
    Signal<int> signal;
    constexpr int kDelegates = 400;
    std::vector<std::atomic<bool>> gone(kDelegates);
    std::atomic<int> callsAfterDetach{ 0 };
    std::atomic<long> calls{ 0 };
    std::atomic<bool> stop{ false };
    auto emitter = [&] {
        while (!stop.load())
            signal(1);
    };
    std::thread e1(emitter), e2(emitter);
    for (int i = 0; i < kDelegates; ++i)
    {
        auto d = std::make_unique<Delegate<int>>([&, i](int v) {
            calls += v;
            if (gone[i].load())
                ++callsAfterDetach;
        }, TTM_IMMEDIATE);
        signal.attachDelegate(d.get());
        if (i % 3 == 0)
        {
            signal.detachDelegate(d.get());
            gone[i] = true;
            Thread::sleep(0);
        }
        d.reset();
        gone[i] = true;
    }
    stop = true;
    e1.join();
    e2.join();
    EXPECT_EQ(callsAfterDetach.load(), 0);
    const long before = calls.load();
    signal(1); // nothing left attached
    EXPECT_EQ(calls.load(), before);
}

TEST_F(SignalTest, StressDestroySignalAgainstDyingDelegate)
{
    // A signal and one of its delegates are destroyed at once on two threads; another delegate
    // of that signal comes out attached only to the signal that is left.
    for (int i = 0; i < 100; ++i)
    {
        int survivorRuns = 0;
        Delegate<> survivor([&] { ++survivorRuns; }, TTM_IMMEDIATE);
        Signal<> other;
        other.attachDelegate(&survivor);
        auto signal = std::make_unique<Signal<>>();
        auto dying = std::make_unique<Delegate<>>([] {}, TTM_IMMEDIATE);
        signal->attachDelegate(dying.get());
        signal->attachDelegate(&survivor);
        ASSERT_EQ(survivor.getNumConnections(), 2u);
        std::thread t([&] { dying.reset(); });
        signal.reset();
        t.join();
        EXPECT_EQ(survivor.getNumConnections(), 1u);
        EXPECT_TRUE(other.isConnectedTo(&survivor));
        other();
        EXPECT_EQ(survivorRuns, 1);
    }
}

TEST_F(SignalTest, DelegateLeavingReturnsOnlyAfterAnotherThreadsEmissionEnds)
{
    // A is inside an emission (in `blocker`); B destroys `leaving`, another delegate of the same
    // signal, and must not return before A's emission has ended: A may be about to call it.
    Signal<> signal;
    WaitableEvent inside(true);
    std::atomic<bool> destroyed{ false };
    bool destroyedBeforeTheEmissionEnded = true;
    Delegate<> blocker([&] {
        inside.triggerAll();
        // Stay until B is seen leaving (or has returned without waiting), and a little longer:
        // a leave that did not wait would return meanwhile.
        while (SignalTestAccess::pins(signal) == 0 && !destroyed.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000 && !destroyed.load(); ++i)
            std::this_thread::yield();
        destroyedBeforeTheEmissionEnded = destroyed.load();
    }, TTM_IMMEDIATE);
    auto leaving = std::make_unique<Delegate<>>([] {}, TTM_IMMEDIATE);
    signal.attachDelegate(&blocker);
    signal.attachDelegate(leaving.get());
    std::thread a([&] { signal(); });
    ASSERT_TRUE(inside.waitForTrigger(10000));
    leaving.reset();
    destroyed = true;
    a.join();
    EXPECT_FALSE(destroyedBeforeTheEmissionEnded);
    EXPECT_EQ(SignalTestAccess::pins(signal), 0u);
    signal.detachDelegate(&blocker);
}

TEST_F(SignalTest, StressExplicitDetachAgainstSignalDestruction)
{
    // A live delegate leaves on one thread while its signal is destroyed on another: the two
    // take the delegate's and the signal's locks in opposite orders.
    for (int i = 0; i < 200; ++i)
    {
        auto signal = std::make_unique<Signal<>>();
        Delegate<> delegate([] {}, TTM_IMMEDIATE);
        signal->attachDelegate(&delegate);
        std::thread t([&] { delegate.detach(); });
        signal.reset();
        t.join();
        EXPECT_EQ(delegate.getNumConnections(), 0u);
    }
}

TEST_F(SignalTest, DetachFromAnotherThreadWhileTheMessageThreadKeepsEmitting)
{
    // Finishing the queued calls must not hold the delegate's queue lock while it waits: the
    // message thread that has to run them is emitting to the same delegate meanwhile.
    Signal<int> signal;
    std::atomic<int> runs{ 0 };
    Delegate<int> delegate([&](int) { ++runs; }, TTM_MESSAGE);
    signal.attachDelegate(&delegate);
    signal(1);
    signal(2);
    std::atomic<bool> detached{ false };
    std::thread leaver([&] {
        delegate.detach();
        detached = true;
    });
    while (!detached.load())
    {
        signal(3);
        pump();
    }
    leaver.join();
    pump();
    const int settled = runs.load();
    EXPECT_GE(settled, 2);
    signal(4);
    pump();
    EXPECT_EQ(runs.load(), settled); // no longer attached
}

TEST_F(SignalTest, AttachInsideEmissionWhileAnotherThreadAttachesDoesNotDeadlock)
{
    // An immediate delegate attaches on its own signal while another thread attaches and waits
    // for that emission to end.
    Signal<> signal;
    std::vector<std::unique_ptr<Delegate<>>> extra;
    std::atomic<bool> inside{ false };
    Delegate<> attacher([&] {
        inside = true;
        Thread::sleep(5); // let the other thread enter its attach
        extra.push_back(std::make_unique<Delegate<>>([] {}, TTM_IMMEDIATE));
        signal.attachDelegate(extra.back().get());
    }, TTM_IMMEDIATE);
    signal.attachDelegate(&attacher);
    Delegate<> other([] {}, TTM_IMMEDIATE);
    std::thread t([&] {
        while (!inside.load())
            std::this_thread::yield();
        signal.attachDelegate(&other);
    });
    signal();
    t.join();
    signal.detachDelegate(&attacher);
    EXPECT_TRUE(signal.isConnectedTo(&other));
    EXPECT_TRUE(signal.isConnectedTo(extra.back().get()));
    for (auto& d : extra)
        signal.detachDelegate(d.get());
}

TEST_F(SignalTest, StressQueuedCallsAgainstDestruction)
{
    // A threaded delegate is emitted from two threads while it is destroyed: every queued call
    // either ran before the destructor returned or never runs.
    for (int round = 0; round < 50; ++round)
    {
        Signal<int> signal;
        std::atomic<int> runs{ 0 };
        auto delegate = std::make_unique<Delegate<int>>([&](int) { ++runs; }, TTM_THREADED);
        signal.attachDelegate(delegate.get());
        std::atomic<bool> stop{ false };
        auto emitter = [&] {
            for (int i = 0; i < 20 && !stop.load(); ++i)
                signal(i);
        };
        std::thread e1(emitter), e2(emitter);
        delegate.reset();
        const int afterDestroy = runs.load();
        stop = true;
        e1.join();
        e2.join();
        Thread::sleep(1);
        EXPECT_EQ(runs.load(), afterDestroy);
    }
}

} // namespace

namespace {

TEST(DelegateWithoutManager, DestroyedAfterTheManagerWentDoesNotWait)
{
    zk::TaskManager::Instance(1);
    zk::Signal<int> signal;
    int runs = 0;
    auto delegate = std::make_unique<zk::Delegate<int>>([&](int) { ++runs; }, zk::TTM_RENDER);
    signal.attachDelegate(delegate.get());
    signal(1);
    zk::TaskManager::DeleteInstance(); // frees the queued call unrun
    delegate.reset();                  // not on the render thread: must not wait for it
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(zk::TaskManager::InstanceNoCreate(), nullptr);
}

} // namespace

namespace {

TEST(DelegateOnAWorker, DestroyedOnTheOnlyWorkerRunsItsQueuedCallThere)
{
    // The one worker is busy with this task: waiting for it to run the queued call would wait
    // for itself.
    zk::TaskManager& manager = zk::TaskManager::Instance(1);
    std::atomic<int> runs{ 0 };
    std::atomic<bool> ranHere{ false };
    std::unique_ptr<zk::WaitableEvent> done(manager.fireTask(zk::TTM_THREADED, [&] {
        const auto worker = std::this_thread::get_id();
        zk::Signal<int> signal;
        auto delegate = std::make_unique<zk::Delegate<int>>([&](int v) {
            runs += v;
            ranHere = std::this_thread::get_id() == worker;
        }, zk::TTM_THREADED);
        signal.attachDelegate(delegate.get());
        signal(3);
        delegate.reset();
    }, true));
    ASSERT_TRUE(done->waitForTrigger(5000));
    EXPECT_EQ(runs.load(), 3);
    EXPECT_TRUE(ranHere.load());
    zk::TaskManager::DeleteInstance();
}

} // namespace

namespace {

using namespace zk;

using SignalFinishTest = zktest::MessagePumpTest<2>;

// Where finishPendingTasks is called from: the delegates' own (message) thread, which runs their
// queue there, or another thread, which waits while the message thread pumps.
TEST_F(SignalFinishTest, FinishesTheCallsQueuedBeforeItForListedAndKeyedDelegates)
{
    struct Case
    {
        const char* name;
        bool keyed;
        bool fromOtherThread;
    };
    const Case cases[] = {
        { "listed, on its thread", false, false },
        { "keyed, on its thread", true, false },
        { "listed, from another thread", false, true },
        { "keyed, from another thread", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Signal<int> signal;
        std::mutex runsLock;
        std::vector<int> runs;
        auto record = [&](int v) {
            std::lock_guard<std::mutex> hold(runsLock);
            runs.push_back(v);
        };
        Delegate<int> listed(record, TTM_MESSAGE);
        const int key = 0;
        if (c.keyed)
            signal.attachOwnedDelegate(&key, record, TTM_MESSAGE);
        else
            signal.attachDelegate(&listed);
        // An unrelated task queued first runs too when the queue is run here: order is kept.
        bool unrelated = false;
        manager->fireTask(TTM_MESSAGE, [&] { unrelated = true; }, false, 1);
        signal(1);
        signal(2);
        signal(3);

        if (!c.fromOtherThread)
        {
            signal.finishPendingTasks();
            EXPECT_TRUE(unrelated);
        }
        else
        {
            std::atomic<bool> finished{ false };
            size_t runsAtReturn = 0;
            std::thread finisher([&] {
                signal.finishPendingTasks();
                std::lock_guard<std::mutex> hold(runsLock);
                runsAtReturn = runs.size();
                finished = true;
            });
            // Pumps until the finisher is through, or gives up after a minute (the join then
            // waits for the calls the finisher still waits for, run here below).
            WaitableEvent idle(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!finished.load() && std::chrono::steady_clock::now() < deadline)
            {
                pump();
                idle.waitForTrigger(1);
            }
            EXPECT_TRUE(finished.load()) << "finishPendingTasks never returned";
            while (!finished.load())
                pump();
            EXPECT_EQ(runsAtReturn, 3u) << "returned before the message thread ran the calls";
            finisher.join();
        }
        std::lock_guard<std::mutex> hold(runsLock);
        EXPECT_EQ(runs, (std::vector<int>{ 1, 2, 3 }));
        EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
    }
}

TEST_F(SignalFinishTest, WaitsForCallsOnWorkerThreads)
{
    Signal<int> signal;
    std::atomic<int> sum{ 0 };
    WaitableEvent release(true);
    Delegate<int> slow([&](int v) {
        // The first call holds the worker until the test lets it go.
        if (v == 1)
            release.waitForTrigger(30000);
        sum += v;
    }, TTM_THREADED);
    signal.attachDelegate(&slow);
    for (int v = 1; v <= 4; ++v)
        signal(v);
    std::atomic<int> sumAtReturn{ -1 };
    std::thread finisher([&] {
        signal.finishPendingTasks();
        sumAtReturn = sum.load();
    });
    release.triggerAll();
    finisher.join();
    EXPECT_EQ(sumAtReturn.load(), 10) << "returned before the workers ran every call";
}

TEST_F(SignalFinishTest, CallsThatEmitOrDetachWhileFinishingLeaveLaterCallsQueued)
{
    // A call that emits again queues a call after the gathering: it stays queued. A call that
    // detaches another delegate takes the connections lock, which finishing does not hold.
    Signal<int> signal;
    std::vector<std::string> runs;
    Delegate<int> other([&](int v) { runs.push_back("other" + std::to_string(v)); }, TTM_MESSAGE);
    Delegate<int> reemit([&](int v) {
        runs.push_back("reemit" + std::to_string(v));
        if (v == 1)
        {
            signal.detachDelegate(&other);
            signal(2);
        }
    }, TTM_MESSAGE);
    signal.attachDelegate(&reemit);
    signal.attachDelegate(&other);
    signal(1);
    signal.finishPendingTasks();
    EXPECT_EQ(runs, (std::vector<std::string>{ "reemit1", "other1" }));
    pump();
    EXPECT_EQ(runs, (std::vector<std::string>{ "reemit1", "other1", "reemit2" }));
}

TEST_F(SignalFinishTest, NothingQueuedReturnsAtOnce)
{
    Signal<int> signal;
    int runs = 0;
    Delegate<int> immediate([&](int) { ++runs; }, TTM_IMMEDIATE);
    signal.attachDelegate(&immediate);
    signal.finishPendingTasks();
    signal(1);
    signal.finishPendingTasks();
    EXPECT_EQ(runs, 1);
    Signal<> empty;
    empty.finishPendingTasks();
}

} // namespace
