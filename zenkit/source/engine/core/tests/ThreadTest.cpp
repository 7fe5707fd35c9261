/*
 * Drives zk::Thread through three subclasses: one loop that heeds stop requests, one that ignores
 * them and one whose run returns at once. Atomics carry results from the running thread back to
 * the test, which polls for them with a deadline before checking. The stubborn thread is steered
 * by globals that outlive a test, so each test sets the ones it relies on before starting it. The
 * last tests cover the process-wide thread identities and the nice value changed by
 * ScopedLowerPriority.
 */
#include "core/threads/ZKThread.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Counts wake-ups until asked to stop: the cooperative kind.
class LoopThread : public zk::Thread
{
public:
    LoopThread() : zk::Thread("Loop Thread") {}
    // Ends the run while the counters below still exist, since run writes them up to its last
    // statement.
    ~LoopThread() override { stopThreadNow(); }

    void run() override
    {
        policy = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy.value, &param);
        // Set last: a test that has seen ready may then read the plain int value without a race.
        policy.ready = true;
        while (!threadShouldStop())
        {
            // A stop request ends this wait as well as a notify, so wakeups can exceed the
            // notifies sent; the tests only ask for at least one.
            if (wait(10000))
                ++wakeups;
        }
        // Counted after the loop, so a run whose stop request came before its first check is
        // counted too.
        ++runs;
    }

    struct Policy
    {
        // SCHED_OTHER is 0 on Linux, so a policy that was never read cannot pass for it.
        int value = -1;
        std::atomic<bool> ready{ false };
        Policy& operator=(int v)
        {
            value = v;
            return *this;
        }
    } policy;
    std::atomic<int> wakeups{ 0 };
    std::atomic<int> runs{ 0 };
};

// Ignores the stop request until the test lets it go.
std::atomic<bool> g_letGo{ false };
std::atomic<bool> g_stubbornStarted{ false };

class StubbornThread : public zk::Thread
{
public:
    // No stop in a destructor here, unlike the other two: the base destructor is left to wait for
    // the run, which touches only globals and no members.
    StubbornThread() : zk::Thread("Stubborn Thread") {}
    void run() override
    {
        g_stubbornStarted = true;
        while (!g_letGo)
            std::this_thread::sleep_for(1ms);
    }
};

class OneShotThread : public zk::Thread
{
public:
    OneShotThread() : zk::Thread("One Shot") {}
    ~OneShotThread() override { stopThreadNow(); }
    void run() override { ++runs; }
    std::atomic<int> runs{ 0 };
};

// Gives up silently after 20 seconds, so callers check the condition again themselves where a
// timeout must fail the test.
void waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

TEST(ThreadTest, StartNotifyAndCooperativeStop)
{
    LoopThread t;
    EXPECT_FALSE(t.isThreadRunning());
    EXPECT_EQ(t.getThreadName(), "Loop Thread");
    ASSERT_TRUE(t.startThread(5));
    EXPECT_TRUE(t.isThreadRunning());
    t.notify();
    waitUntil([&] { return t.wakeups.load() > 0; });
    EXPECT_GE(t.wakeups.load(), 1);
    EXPECT_TRUE(t.stopThreadNow(20000));
    EXPECT_FALSE(t.isThreadRunning());
    // A completed stop leaves no request behind; otherwise the next run would end at its first
    // check.
    EXPECT_FALSE(t.threadShouldStop());
    EXPECT_EQ(t.runs.load(), 1);
    EXPECT_TRUE(t.stopThreadNow()); // not running: at once
}

TEST(ThreadTest, StartingARunningThreadFails)
{
    LoopThread t;
    ASSERT_TRUE(t.startThread());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(t.startThread());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ZKThread: thread already running\n");
    EXPECT_TRUE(t.stopThreadNow());
}

TEST(ThreadTest, FinishedThreadCanStartAgain)
{
    OneShotThread t;
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(t.startThread());
        waitUntil([&] { return !t.isThreadRunning(); });
        EXPECT_FALSE(t.isThreadRunning());
        // The run adds to the count before it ends, so once the thread is seen stopped the count
        // equals the number of starts.
        EXPECT_EQ(t.runs.load(), i);
    }
    // A stale finish from an earlier run does not end a wait on a later one.
    LoopThread loop;
    ASSERT_TRUE(loop.startThread());
    ASSERT_TRUE(loop.stopThreadNow());
    ASSERT_TRUE(loop.startThread());
    EXPECT_TRUE(loop.isThreadRunning());
    EXPECT_TRUE(loop.stopThreadNow());
    EXPECT_EQ(loop.runs.load(), 2);
}

TEST(ThreadTest, ThreadThatWillNotStopIsReportedNotKilled)
{
    zktest::LogCapture log;
    // Another test may have left this true, which would let the thread finish before the 50 ms are
    // up.
    g_letGo = false;
    StubbornThread t;
    ASSERT_TRUE(t.startThread());
    EXPECT_FALSE(t.stopThreadNow(50));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "  ERROR: Thread 'Stubborn Thread' did not stop on its own within 50 ms; it keeps running with its stop "
              "request set.");
    EXPECT_TRUE(t.isThreadRunning());
    EXPECT_TRUE(t.threadShouldStop());
    // Without this the second stop would time out as well, and the destructor would wait for good.
    g_letGo = true;
    EXPECT_TRUE(t.stopThreadNow());
    EXPECT_FALSE(t.isThreadRunning());
}

TEST(ThreadTest, DestroyingABusyThreadWaitsForIt)
{
    zktest::LogCapture log;
    // The capture is declared outside the inner block so that it still receives what the
    // destructor logs.
    g_letGo = false;
    // Let the thread go only once the destructor has reported it.
    log.onLine = [](const std::string& line) {
        if (line.find("did not stop") != std::string::npos)
            g_letGo = true;
    };
    {
        // A previous stubborn run leaves this true, and the wait below would then return before
        // this thread has begun.
        g_stubbornStarted = false;
        StubbornThread t;
        ASSERT_TRUE(t.startThread());
        // Its run must have begun before the subclass part of the object goes.
        waitUntil([] { return g_stubbornStarted.load(); });
    }
    // Read after the block, when the destructor has returned and both of its messages are in.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("'Stubborn Thread' did not stop on its own within 250 ms"), std::string::npos);
    EXPECT_EQ(lines[1], "  ERROR: Waiting for thread 'Stubborn Thread' to finish before it is destroyed.");
    log.onLine = nullptr;
}

TEST(ThreadTest, EveryPriorityRunsUnderNormalScheduling)
{
    // Includes values below 0 and above 10, which must start a thread just as well.
    for (int priority : { -3, 0, 1, 5, 10, 42 })
    {
        LoopThread t;
        ASSERT_TRUE(t.startThread(priority));
        waitUntil([&] { return t.policy.ready.load(); });
        EXPECT_EQ(t.policy.value, SCHED_OTHER) << "priority " << priority;
        EXPECT_TRUE(t.setPriority(10));
        EXPECT_TRUE(t.stopThreadNow());
    }
    LoopThread notStarted;
    EXPECT_FALSE(notStarted.setPriority(3));
}

TEST(ThreadTest, WaitTimesOutAndNotifyWakes)
{
    LoopThread t; // not started: its wake event is used from this thread
    EXPECT_FALSE(t.wait(5));
    t.notify();
    // The notify came before anyone waited and is kept, so even a zero timeout succeeds.
    EXPECT_TRUE(t.wait(0));
    t.requestThreadStop();
    EXPECT_TRUE(t.wait());
}

TEST(ThreadTest, SleepWithZeroOrNegativeReturnsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    zk::Thread::sleep(0);
    zk::Thread::sleep(-1000000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    zk::Thread::sleep(2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);
}

TEST(ThreadTest, ThreadIdentities)
{
    // The identities are static and shared by the whole process; the destructor clears them on
    // every way out, so later tests find them unset.
    struct Reset
    {
        ~Reset()
        {
            zk::Thread::renderThreadID = 0;
            zk::Thread::inputThreadID = 0;
            zk::Thread::setMessageThreadID(0);
            zk::Thread::messageThreadCheck = nullptr;
        }
    } reset;

    // Unset identities are false on every thread.
    EXPECT_FALSE(zk::Thread::isThisRenderThread());
    EXPECT_FALSE(zk::Thread::isThisMessageThread());
    EXPECT_FALSE(zk::Thread::isThisControlThread());
    EXPECT_FALSE(zk::Thread::isThisInputThread());
    EXPECT_FALSE(zk::Thread::isThisAudioThread());

    const zk::ThreadID me = zk::Thread::getCurrentThreadID();
    EXPECT_NE(me, 0u);
    zk::Thread::renderThreadID = me;
    zk::Thread::setMessageThreadID(me);
    EXPECT_EQ(zk::Thread::getMessageThreadID(), me);
    EXPECT_TRUE(zk::Thread::isThisRenderThread());
    EXPECT_TRUE(zk::Thread::isThisMessageThread());
    EXPECT_FALSE(zk::Thread::isThisInputThread());

    // Each starts as the opposite of what is expected, so an answer that was never written fails
    // the test.
    bool otherRender = true, otherMessage = true, otherInput = false;
    zk::ThreadID otherID = 0;
    std::thread other([&] {
        otherID = zk::Thread::getCurrentThreadID();
        otherRender = zk::Thread::isThisRenderThread();
        otherMessage = zk::Thread::isThisMessageThread();
        zk::Thread::inputThreadID = zk::Thread::getCurrentThreadID();
        otherInput = zk::Thread::isThisInputThread();
    });
    other.join();
    EXPECT_NE(otherID, me);
    EXPECT_FALSE(otherRender);
    EXPECT_FALSE(otherMessage);
    EXPECT_TRUE(otherInput);
    EXPECT_FALSE(zk::Thread::isThisInputThread());

    // A host's own message-thread test replaces the identity check.
    zk::Thread::messageThreadCheck = +[] { return false; };
    // The message thread ID is still this thread's, so a false answer can only come from the
    // installed check.
    EXPECT_FALSE(zk::Thread::isThisMessageThread());
}

// A scope lowers its thread by the steps given, never past nice 19, and puts it back as it was,
// so that a pooled thread goes back as it came. Each row on a thread of its own, which may start
// lower than this one.
TEST(ThreadTest, ScopedLowerPriorityLowersItsThreadAndPutsItBack)
{
    if (!zk::ScopedLowerPriority::canRestore())
        GTEST_SKIP() << "this process may not lower a nice value again (no CAP_SYS_NICE, and RLIMIT_NICE below "
                        "it): the scope changes nothing here";
    const int base = zk::ScopedLowerPriority::getCurrentNice();
    // The largest fixed row ends 7 above base (start 3, then 4 steps), and 12 + 7 = 19 is the
    // lowest priority there is.
    if (base > 12)
        GTEST_SKIP() << "the test runs at nice " << base << ", with too little lower priority left";
    // Expected values are offsets from base. With base 0, "held at 19" asks for 40 steps and gets
    // 19; "at 19 already" has nothing left to lower, so isLowered is false.
    const struct
    {
        const char* name;
        int startAbove; // the row's thread starts this far above this one's nice
        int steps;
        int during;     // above this thread's nice
        bool lowered;
    } cases[] = {
        { "no steps", 0, 0, 0, false },       { "five steps", 0, 5, 5, true },
        { "held at 19", 0, 40, 19 - base, true }, { "from a lower start", 3, 4, 7, true },
        { "at 19 already", 19 - base, 3, 19 - base, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Outside the nice range of -20 to 19, so a value that was never read cannot match.
        int start = -100, during = -100, after = -100;
        bool lowered = false;
        std::thread row([&] {
            // On Linux the nice value belongs to the single thread, so passing gettid() leaves the
            // test's own thread at base.
            if (c.startAbove > 0)
                setpriority(PRIO_PROCESS, id_t(gettid()), base + c.startAbove);
            start = zk::ScopedLowerPriority::getCurrentNice();
            {
                zk::ScopedLowerPriority scope(c.steps);
                lowered = scope.isLowered();
                during = zk::ScopedLowerPriority::getCurrentNice();
            }
            // Read after the scope has closed, on the same thread, to see the starting value
            // restored.
            after = zk::ScopedLowerPriority::getCurrentNice();
        });
        row.join();
        EXPECT_EQ(start, base + c.startAbove);
        EXPECT_EQ(during, base + c.during);
        EXPECT_EQ(lowered, c.lowered);
        EXPECT_EQ(after, start);
    }
    // The thread that asks is left alone by the question.
    EXPECT_EQ(zk::ScopedLowerPriority::getCurrentNice(), base);
}

} // namespace
