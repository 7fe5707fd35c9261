/*
 * Checks how asynchronous update requests are delivered on the JUCE message thread: merged,
 * delayed, cancelled, or dropped with their owner. The fixture installs the qn factory as
 * creationFunc, owners count their callbacks, and the tests pump the message loop themselves with
 * flushMessages and runLoopUntil. Between those calls a count is therefore expected to stand
 * still. One test walks a table of single-owner scenarios, and the other lets eight threads post
 * to a hundred owners at once.
 */
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNAsyncUpdatableImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qntest::flushMessages;
using qntest::runLoopUntil;

// Records what a callback looked like, for the test to inspect afterwards. cleanup() runs in this
// class's own destructor because the asyncCallback override is already gone once the base
// destructor runs.
struct CountingUpdatable : zk::AsyncUpdatable
{
    explicit CountingUpdatable(std::atomic<int>* sharedCalls = nullptr) : shared(sharedCalls) {}
    ~CountingUpdatable() override { cleanup(); }

    void asyncCallback() override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
        if (insideRequest)
            calledInsideRequest = true;
        // Set before the count goes up, so a wait that ends on calls finds the time of that
        // callback.
        lastCall = Clock::now();
        ++calls;
        if (shared)
            ++*shared;
    }

    // Optional counter that outlives the owner, so callbacks can still be checked after its
    // destruction.
    std::atomic<int>* shared;
    std::atomic<int> calls{ 0 };
    std::atomic<bool> offMessageThread{ false };
    bool insideRequest = false;
    bool calledInsideRequest = false;
    Clock::time_point lastCall;
};

// A free function can capture nothing, so its count is global; SetUp resets it.
std::atomic<int> hookCalls{ 0 };
void countHook()
{
    ++hookCalls;
}

class AsyncUpdatableImplTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::AsyncUpdatableImpl::creationFunc = &qn::createAsyncUpdatableImpl;
        hookCalls = 0;
    }
    void TearDown() override
    {
        // Cleared here too, because a failed ASSERT in the hook scenario returns before that
        // scenario's own reset.
        qn::asyncUpdatePreCallback = nullptr;
        zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
    }
};

// The scenarios are void lambdas without captures, stored as function pointers. A failed ASSERT
// leaves just the current lambda, so the remaining scenarios still run.
TEST_F(AsyncUpdatableImplTest, DeliversOnTheMessageThreadAsRequested)
{
    const struct
    {
        const char* name;
        void (*run)();
    } cases[] = {
        { "three immediate requests from a worker merge into one callback",
          [] {
              CountingUpdatable owner;
              std::thread worker([&] {
                  for (int i = 0; i < 3; ++i)
                      owner.triggerAsyncUpdate();
              });
              worker.join();
              // The worker has ended but the loop has not run since, so a count above 0 would mean
              // a callback outside the message loop.
              EXPECT_EQ(owner.calls.load(), 0);
              ASSERT_TRUE(flushMessages());
              EXPECT_EQ(owner.calls.load(), 1);
              EXPECT_FALSE(owner.offMessageThread.load());
          } },
        { "a delayed request restarted at 50 ms delivers once, 100 ms after the restart",
          [] {
              CountingUpdatable owner;
              // Taken before the request, so the measured span cannot come out shorter than the
              // real delay. The first request is due at 100 ms; the restart at 50 ms or later
              // moves that to 150 ms or later, and a callback at 100 ms would fail.
              const auto first = Clock::now();
              owner.triggerAsyncUpdate(100);
              ASSERT_TRUE(runLoopUntil([&] { return Clock::now() - first >= 50ms; }));
              EXPECT_EQ(owner.calls.load(), 0);
              owner.triggerAsyncUpdate(100);
              ASSERT_TRUE(runLoopUntil([&] { return owner.calls.load() >= 1; }));
              EXPECT_GE(owner.lastCall - first, 150ms)
                  << std::chrono::duration<double, std::milli>(owner.lastCall - first).count() << " ms";
              // Gives a surplus callback already in the queue the chance to show up in the count.
              ASSERT_TRUE(flushMessages());
              EXPECT_EQ(owner.calls.load(), 1);
          } },
        { "a 0 ms delay delivers through the loop, not inside the request",
          [] {
              CountingUpdatable owner;
              // The flag is up just for the duration of the call, so a synchronous callback would
              // be caught by calledInsideRequest.
              owner.insideRequest = true;
              owner.triggerAsyncUpdate(0u);
              owner.insideRequest = false;
              EXPECT_FALSE(owner.calledInsideRequest);
              EXPECT_EQ(owner.calls.load(), 0);
              ASSERT_TRUE(runLoopUntil([&] { return owner.calls.load() >= 1; }));
              EXPECT_FALSE(owner.offMessageThread.load());
          } },
        { "cancelling after an immediate request prevents the callback",
          [] {
              CountingUpdatable owner;
              owner.triggerAsyncUpdate();
              owner.cancelPendingUpdate();
              ASSERT_TRUE(flushMessages());
              EXPECT_EQ(owner.calls.load(), 0);
          } },
        { "cancelling during a running delay leaves it to deliver",
          [] {
              CountingUpdatable owner;
              owner.triggerAsyncUpdate(30);
              // Unlike the posted request of the scenario before, a delay already counting is
              // expected to survive this call.
              owner.cancelPendingUpdate();
              EXPECT_TRUE(runLoopUntil([&] { return owner.calls.load() >= 1; }));
          } },
        { "a delayed request calls the hook at the timer and at the delivery",
          [] {
              qn::asyncUpdatePreCallback = &countHook;
              CountingUpdatable owner;
              owner.triggerAsyncUpdate(20);
              ASSERT_TRUE(runLoopUntil([&] { return owner.calls.load() >= 1; }));
              ASSERT_TRUE(flushMessages());
              EXPECT_EQ(hookCalls.load(), 2);
              EXPECT_EQ(owner.calls.load(), 1);
              qn::asyncUpdatePreCallback = nullptr;
          } },
        { "an owner destroyed with a posted request and a running delay gets no callback",
          [] {
              std::atomic<int> destroyedCalls{ 0 };
              auto owner = std::make_unique<CountingUpdatable>(&destroyedCalls);
              // Both kinds of request are outstanding when the owner goes, so neither the timer
              // nor the posted message may reach it.
              owner->triggerAsyncUpdate(20);
              owner->triggerAsyncUpdate();
              owner.reset();
              // A later delay of its own marks the time by which the dead owner's would have fired.
              CountingUpdatable marker;
              marker.triggerAsyncUpdate(100);
              ASSERT_TRUE(runLoopUntil([&] { return marker.calls.load() >= 1; }));
              ASSERT_TRUE(flushMessages());
              EXPECT_EQ(destroyedCalls.load(), 0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// Run under ThreadSanitizer as well: requests race with deliveries.
TEST_F(AsyncUpdatableImplTest, WorkersPostingToManyOwnersAreEachServedNoMoreThanAsked)
{
    // Merging may make calls smaller than requested, but more calls than requests means a callback
    // nobody asked for.
    struct Owner : zk::AsyncUpdatable
    {
        ~Owner() override { cleanup(); }
        void asyncCallback() override
        {
            if (++calls > requested.load())
                overServed = true;
        }
        std::atomic<int> requested{ 0 };
        std::atomic<int> calls{ 0 };
        std::atomic<bool> overServed{ false };
    };

    constexpr int owners = 100;
    constexpr int workers = 8;
    constexpr int rounds = 50;
    std::vector<std::unique_ptr<Owner>> all;
    for (int i = 0; i < owners; ++i)
        all.push_back(std::make_unique<Owner>());

    std::atomic<int> finished{ 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Worker w starts at (w + r) % 8 and steps by 8: worker 3 in round 6 takes owners 1, 9
            // and so on up to 97. Together the workers ask every owner once per round, 50 times in
            // all, from changing threads.
            for (int r = 0; r < rounds; ++r)
                for (int i = (w + r) % workers; i < owners; i += workers)
                {
                    // Counted before asking, so a delivery never outruns its count.
                    ++all[static_cast<size_t>(i)]->requested;
                    // Every fifth round of an owner uses a 1 ms delay, so 10 of its 50 requests go
                    // through the timer and 40 are posted directly.
                    if ((i + r) % 5 == 0)
                        all[static_cast<size_t>(i)]->triggerAsyncUpdate(1u);
                    else
                        all[static_cast<size_t>(i)]->triggerAsyncUpdate();
                }
            ++finished;
        });

    const bool served = runLoopUntil([&] {
        // Owners are not looked at until the workers have made their last request; 60 seconds is a
        // ceiling, not a fixed wait.
        if (finished.load() < workers)
            return false;
        for (const auto& o : all)
            if (o->calls.load() == 0)
                return false;
        return true;
    }, std::chrono::seconds(60));
    // Joined before any ASSERT can return, since destroying a joinable std::thread ends the
    // process.
    for (auto& t : threads)
        t.join();
    // Owners still counting a delay go on the message thread, which stops their timers.
    ASSERT_TRUE(flushMessages());
    EXPECT_TRUE(served);
    for (int i = 0; i < owners; ++i)
    {
        EXPECT_GE(all[static_cast<size_t>(i)]->calls.load(), 1) << "owner " << i;
        EXPECT_LE(all[static_cast<size_t>(i)]->calls.load(), all[static_cast<size_t>(i)]->requested.load())
            << "owner " << i;
        EXPECT_FALSE(all[static_cast<size_t>(i)]->overServed.load()) << "owner " << i;
    }
}

} // namespace
