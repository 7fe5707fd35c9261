#include "ParamTestSupport.h"

#include "core/tests/LogCapture.h"

#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "params/messaging/ZKInputController.h"
#include "params/messaging/ZKParamPoller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using zk::InputController;
using zk::ParamInputMessage;
using Affinity = zk::ParamBase::ThreadAffinity;
using Clock = std::chrono::steady_clock;

// Records each listener call: the group, whether it came before or after applying, and the thread.
class Recorder : public zk::InputControllerListener
{
public:
    void inputMessageWillBeApplied(const ParamInputMessage& m) override { add(m, false); }
    void inputMessageApplied(const ParamInputMessage& m) override { add(m, true); }

    struct Call
    {
        zk::MessageGroup group;
        bool applied;
        zk::ThreadID thread;
    };
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }
    std::function<void(const ParamInputMessage&, bool)> hook;

private:
    void add(const ParamInputMessage& m, bool applied)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            heard.push_back({ m.group, applied, zk::Thread::getCurrentThreadID() });
        }
        if (hook)
            hook(m, applied);
    }
    mutable std::mutex mutex;
    std::vector<Call> heard;
};

std::shared_ptr<zk::Parameter<int>> intParam(Affinity affinity)
{
    auto p = std::make_shared<zk::Parameter<int>>("N", 0, 0, zk::ParamBase::PhaseSourceFactory());
    p->setThreadAffinity(affinity);
    return p;
}

ParamInputMessage setInt(const std::shared_ptr<zk::Parameter<int>>& p, int value)
{
    return zk::make_input_message<zk::ParamValueInput<int>>(-1.0, zk::ChangeSource::MIDI, p, value,
                                                             zk::ParamOperation::Set);
}

template <typename F>
bool waitFor(F condition, int ms = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A task manager for the test and this thread as the message thread (unless a test says else).
class InputControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tasks = &zk::TaskManager::Instance(4);
        zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
    }
    void TearDown() override
    {
        zk::Thread::setMessageThreadID(0);
        zk::TaskManager::DeleteInstance();
    }
    void pumpMessages() { tasks->executeTasks(zk::TTM_MESSAGE, 0.0); }

    zk::TaskManager* tasks = nullptr;
};

TEST_F(InputControllerTest, MessageAffinityOnTheMessageThreadIsAppliedBeforePushReturns)
{
    Recorder recorder;
    InputController controller(*tasks);
    controller.addListener(recorder, false);
    auto p = intParam(Affinity::Message);

    controller.pushMessage(setInt(p, 5));
    EXPECT_EQ(p->getValue(), 5);
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_FALSE(recorder.calls()[0].applied);
    EXPECT_TRUE(recorder.calls()[1].applied);
    EXPECT_EQ(controller.getNumMessagesInFlight(), 0);

    // From another thread it waits for the message queue.
    std::thread([&] { controller.pushMessage(setInt(p, 6)); }).join();
    EXPECT_EQ(p->getValue(), 5);
    EXPECT_EQ(controller.getNumMessagesInFlight(), 1);
    pumpMessages();
    EXPECT_EQ(p->getValue(), 6);
    EXPECT_EQ(controller.getNumMessagesInFlight(), 0);
    ASSERT_EQ(recorder.calls().size(), 4u);
    EXPECT_EQ(recorder.calls()[3].thread, zk::Thread::getCurrentThreadID());
    controller.removeListener(recorder);
}

// Several messages pushed at once go each to its own thread, as one push each would; those for
// the input thread keep their order.
TEST_F(InputControllerTest, MessagesPushedTogetherGoEachToItsThreadInOrder)
{
    const struct
    {
        const char* name;
        std::vector<Affinity> affinities;
        bool stopped;
    } rows[] = {
        { "all for the input thread", { Affinity::Input, Affinity::Input, Affinity::Input }, false },
        { "one for the message thread among them", { Affinity::Input, Affinity::Message, Affinity::Input }, false },
        { "one alone", { Affinity::Input }, false },
        { "after a stop", { Affinity::Input, Affinity::Input }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        InputController controller(*tasks);
        controller.addListener(recorder, false);
        if (row.stopped)
            controller.stop();
        // The input ones share a parameter: the last value pushed is the one that stays.
        auto shared = intParam(Affinity::Input);
        std::vector<std::shared_ptr<zk::Parameter<int>>> targets;
        std::vector<ParamInputMessage> messages;
        for (size_t i = 0; i < row.affinities.size(); ++i)
        {
            targets.push_back(row.affinities[i] == Affinity::Input ? shared : intParam(row.affinities[i]));
            messages.push_back(setInt(targets.back(), static_cast<int>(i) + 1));
        }
        controller.pushMessages(messages.data(), messages.size());
        int lastInput = 0;
        for (size_t i = 0; i < row.affinities.size(); ++i)
        {
            if (row.affinities[i] == Affinity::Input)
            {
                lastInput = static_cast<int>(i) + 1;
            }
            else if (!row.stopped)
            {
                // This is the message thread: its message is applied before the push returns.
                EXPECT_EQ(targets[i]->getValue(), static_cast<int>(i) + 1);
            }
        }
        if (row.stopped)
        {
            EXPECT_EQ(controller.getNumMessagesInFlight(), 0);
            EXPECT_TRUE(recorder.calls().empty());
        }
        else
        {
            ASSERT_TRUE(waitFor([&] { return controller.getNumMessagesInFlight() == 0; }, 60000));
            EXPECT_EQ(shared->getValue(), lastInput);
            EXPECT_EQ(recorder.calls().size(), 2 * row.affinities.size());
        }
        controller.removeListener(recorder);
    }
}

// A push for the input thread made on the input thread waits for the next pass.
TEST_F(InputControllerTest, AnInputPushFromTheInputThreadWaitsForTheNextPass)
{
    Recorder recorder;
    InputController controller(*tasks);
    controller.addListener(recorder, false);
    auto first = intParam(Affinity::Input);
    auto second = intParam(Affinity::Input);
    std::atomic<int> secondSeenDuringFirst{ -1 };
    recorder.hook = [&](const ParamInputMessage& m, bool applied) {
        const auto& kind = std::get<zk::ParamValueInput<int>>(m.payload);
        if (applied && kind.param == first)
        {
            controller.pushMessage(setInt(second, 2));
            // Give a would-be immediate run every chance.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            secondSeenDuringFirst = second->getValue();
        }
    };
    controller.pushMessage(setInt(first, 1));
    // Values are read here only once the count says both were applied (it orders the reads).
    ASSERT_TRUE(waitFor([&] { return secondSeenDuringFirst.load() >= 0 && controller.getNumMessagesInFlight() == 0; }));
    EXPECT_EQ(second->getValue(), 2);
    EXPECT_EQ(secondSeenDuringFirst.load(), 0);
    for (const auto& call : recorder.calls())
        EXPECT_EQ(call.thread, zk::Thread::inputThreadID.load());
    controller.removeListener(recorder);
}

TEST_F(InputControllerTest, GroupsAreMarkedBeginMiddleEnd)
{
    using zk::MessageGroup;
    const struct
    {
        size_t count;
        std::vector<MessageGroup> groups;
    } cases[] = {
        { 0, {} },
        { 1, { MessageGroup::Middle } }, // a single message keeps its own group
        { 3, { MessageGroup::Begin, MessageGroup::Middle, MessageGroup::End } },
        { 4, { MessageGroup::Begin, MessageGroup::Middle, MessageGroup::Middle, MessageGroup::End } },
    };
    for (const auto& c : cases)
    {
        Recorder recorder;
        InputController controller(*tasks);
        controller.addListener(recorder, false);
        auto p = intParam(Affinity::Message);
        std::vector<ParamInputMessage> messages;
        for (size_t i = 0; i < c.count; ++i)
        {
            messages.push_back(setInt(p, static_cast<int>(i)));
            messages.back().group = MessageGroup::Middle;
        }
        controller.pushMessageGroup(messages);
        std::vector<MessageGroup> seen;
        for (const auto& call : recorder.calls())
            if (call.applied)
                seen.push_back(call.group);
        EXPECT_EQ(seen, c.groups) << c.count;
        controller.removeListener(recorder);
    }
}

TEST_F(InputControllerTest, AfterStopNothingIsCounted)
{
    InputController controller(*tasks);
    auto p = intParam(Affinity::Input);
    controller.pushMessage(setInt(p, 1));
    ASSERT_TRUE(waitFor([&] { return controller.getNumMessagesInFlight() == 0; }));
    EXPECT_EQ(p->getValue(), 1);
    controller.stop();
    for (Affinity a : { Affinity::Input, Affinity::Message, Affinity::Control })
        controller.pushMessage(setInt(intParam(a), 3));
    EXPECT_EQ(controller.getNumMessagesInFlight(), 0);
    EXPECT_EQ(tasks->getNumPendingTasks(zk::TTM_INPUT), 0u);
}

// Messages that cannot run when the controller goes are counted out; destruction ends in time,
// and the queued task later releases its message unapplied.
TEST_F(InputControllerTest, DestructionEndsWithMessagesThatCannotRun)
{
    const struct
    {
        const char* name;
        bool destroyOnMessageThread;
        int limitMs;
    } cases[] = {
        // Nobody pumps the message thread: the bounded wait runs out.
        { "unpumped message thread", false, 1000 },
        // The destructor runs on the message thread, so its queued messages cannot run: no wait.
        { "destroyed on the message thread", true, 400 },
    };
    for (const auto& c : cases)
    {
        zk::Thread::setMessageThreadID(c.destroyOnMessageThread ? zk::Thread::getCurrentThreadID() : 0);
        auto controller = std::make_unique<InputController>(*tasks);
        auto p = intParam(Affinity::Message);
        std::thread([&] { controller->pushMessage(setInt(p, 7)); }).join();
        EXPECT_EQ(controller->getNumMessagesInFlight(), 1) << c.name;
        EXPECT_EQ(p.use_count(), 2) << c.name;
        const auto start = Clock::now();
        controller.reset();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_LT(ms, c.limitMs) << c.name;
        // The queued task finds the controller gone and lets its message go unapplied.
        zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
        pumpMessages();
        EXPECT_EQ(p->getValue(), 0) << c.name;
        EXPECT_EQ(p.use_count(), 1) << c.name;
    }
}

// Messages queued for the input thread when it stops are applied in its last pass.
TEST_F(InputControllerTest, StopAppliesWhatTheInputQueueHolds)
{
    InputController controller(*tasks);
    auto p = intParam(Affinity::Input);
    for (int i = 0; i < 100; ++i)
        controller.pushMessage(zk::make_input_message<zk::ParamValueInput<int>>(-1.0, zk::ChangeSource::MIDI, p, 1,
                                                                                 zk::ParamOperation::Add));
    controller.stop();
    EXPECT_EQ(p->getValue(), 100);
    EXPECT_EQ(controller.getNumMessagesInFlight(), 0);
}

// A push under way (its message being applied inside pushMessage) when destruction starts: the
// destructor waits for it, and neither side touches a freed controller.
TEST_F(InputControllerTest, DestructionWaitsForAnApplicationUnderWay)
{
    auto controller = std::make_unique<InputController>(*tasks);
    Recorder recorder;
    controller->addListener(recorder, false);
    std::atomic<bool> inside{ false };
    recorder.hook = [&](const ParamInputMessage&, bool applied) {
        if (!applied)
        {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    auto p = intParam(Affinity::Message);
    std::thread pusher([&] {
        zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
        controller->pushMessage(setInt(p, 9));
    });
    ASSERT_TRUE(waitFor([&] { return inside.load(); }));
    InputController* raw = controller.release();
    delete raw;
    pusher.join();
    EXPECT_EQ(p->getValue(), 9);
    EXPECT_EQ(recorder.calls().size(), 2u);
}

// Four threads push while the controller stops: every message let in is applied (the last pass
// takes what the input queue holds), nothing is counted twice. Run under ThreadSanitizer too.
TEST_F(InputControllerTest, PushesRacingStopAreCountedExactly)
{
    InputController controller(*tasks);
    auto p = std::make_shared<zk::Parameter<int>>("N", 0, 0, zk::ParamBase::PhaseSourceFactory());
    std::atomic<int> applied{ 0 };
    struct Counting : zk::InputControllerListener
    {
        std::atomic<int>* applied;
        void inputMessageApplied(const ParamInputMessage&) override { applied->fetch_add(1); }
    } listener;
    listener.applied = &applied;
    controller.addListener(listener, false);
    std::atomic<bool> go{ false };
    std::atomic<int> returned{ 0 };
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
        pushers.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i)
            {
                controller.pushMessage(zk::make_input_message<zk::ParamValueInput<int>>(
                    -1.0, zk::ChangeSource::MIDI, p, 1, zk::ParamOperation::Add));
                returned.fetch_add(1);
            }
        });
    go = true;
    // Stop once some pushes are in, however slowly a loaded machine starts the pushers; those
    // were let in before the stop, so they must all be applied.
    ASSERT_TRUE(waitFor([&] { return returned.load() >= 100; }, 60000));
    controller.stop();
    for (auto& t : pushers)
        t.join();
    EXPECT_EQ(p->getValue(), applied.load());
    EXPECT_GE(applied.load(), 100);
    EXPECT_EQ(controller.getNumMessagesInFlight(), 0);
    EXPECT_EQ(tasks->getNumPendingTasks(zk::TTM_INPUT), 0u);
    controller.removeListener(listener);
}

// Several threads push at once while the input thread drains what they pushed before, alone or a
// run at a time, runs longer than the batch's storage comes in, over many passes of the input
// thread, so that pushes fill storage a pass has emptied: every message is applied once, each
// thread's in the order it pushed them, and a run's messages one after the other.
TEST_F(InputControllerTest, ConcurrentPushesKeepEachThreadsOrder)
{
    const struct
    {
        const char* name;
        int threads;
        int run; // messages a push hands over; 1 is pushMessage
        int pushes; // per thread
        int waitEvery; // pushes after which a thread waits until its last message is applied
    } cases[] = {
        { "one thread, one at a time", 1, 1, 3000, 500 },
        { "four threads, one at a time", 4, 1, 2000, 300 },
        { "four threads, edit brackets", 4, 3, 1000, 150 },
        { "three threads, runs longer than the storage", 3, 300, 12, 3 },
    };
    constexpr int kMaxThreads = 4;
    constexpr int kPerThread = 1000000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InputController controller(*tasks);
        // Each message carries its thread and its place in that thread's sequence.
        struct Order : zk::InputControllerListener
        {
            void inputMessageApplied(const ParamInputMessage& m) override
            {
                const int value = std::get<zk::ParamValueInput<int>>(m.payload).value;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.push_back(value);
                }
                if (value / kPerThread < kMaxThreads)
                    applied[value / kPerThread].fetch_add(1);
            }
            std::mutex mutex;
            std::vector<int> seen;
            std::atomic<int> applied[kMaxThreads] = { 0, 0, 0, 0 }; // per thread, in any order
        } order;
        controller.addListener(order, false);
        auto p = intParam(Affinity::Input);
        std::atomic<bool> go{ false };
        std::atomic<bool> waited{ true };
        std::vector<std::thread> pushers;
        for (int t = 0; t < c.threads; ++t)
            pushers.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                int next = 0;
                std::vector<ParamInputMessage> run;
                for (int i = 0; i < c.pushes; ++i)
                {
                    run.clear();
                    for (int k = 0; k < c.run; ++k)
                        run.push_back(setInt(p, t * kPerThread + next++));
                    if (c.run == 1)
                        controller.pushMessage(std::move(run.front()));
                    else
                        controller.pushMessages(run.data(), run.size());
                    if ((i + 1) % c.waitEvery == 0 && !waitFor([&] { return order.applied[t].load() >= next; }, 60000))
                        waited = false;
                }
            });
        go = true;
        for (auto& t : pushers)
            t.join();
        ASSERT_TRUE(waited.load());
        const int perThread = c.run * c.pushes;
        // Waits for them all, in any order; what came twice or not at all shows below.
        ASSERT_TRUE(waitFor(
            [&] {
                int applied = 0;
                for (int t = 0; t < c.threads; ++t)
                    applied += order.applied[t].load();
                return applied >= c.threads * perThread && controller.getNumMessagesInFlight() <= 0;
            },
            60000));
        controller.removeListener(order);
        EXPECT_EQ(controller.getNumMessagesInFlight(), 0);
        ASSERT_EQ(order.seen.size(), static_cast<size_t>(c.threads * perThread));
        std::vector<int> expected(static_cast<size_t>(c.threads), 0);
        for (size_t i = 0; i < order.seen.size(); ++i)
        {
            const int thread = order.seen[i] / kPerThread;
            const int place = order.seen[i] % kPerThread;
            ASSERT_TRUE(thread >= 0 && thread < c.threads) << order.seen[i];
            ASSERT_EQ(place, expected[static_cast<size_t>(thread)]) << "thread " << thread << ", applied " << i;
            ++expected[static_cast<size_t>(thread)];
            // Inside a run nothing comes between.
            if (place % c.run != 0)
            {
                ASSERT_EQ(order.seen[i - 1], order.seen[i] - 1) << "applied " << i;
            }
        }
        for (int n : expected)
            EXPECT_EQ(n, perThread);
    }
}

// The root's controller and one made by hand for the same task manager; increments pushed through
// either are applied one at a time.
struct SecondControllerCase
{
    const char* name;
    int throughRoot;
    int throughSecond;
};

void PrintTo(const SecondControllerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecondControllerTest : public ::testing::TestWithParam<SecondControllerCase>
{
};

TEST_P(SecondControllerTest, EveryIncrementIsApplied)
{
    const SecondControllerCase& c = GetParam();
    zk::Zenkit* root = zk::Zenkit::create(0x20);
    ASSERT_TRUE(root->setup());
    InputController* first = root->getInputController();
    ASSERT_NE(first, nullptr);
    zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate();
    ASSERT_NE(tasks, nullptr);
    {
        std::unique_ptr<InputController> second;
        {
            zktest::LogCapture log;
            second = std::make_unique<InputController>(*tasks);
            EXPECT_TRUE(log.containsText("ERROR: InputController: the task manager has an input controller already"));
        }
        EXPECT_TRUE(first->runsInputQueue());
        EXPECT_FALSE(second->runsInputQueue());
        // The threads that applied messages: one, whichever controller a message came through.
        struct Threads : zk::InputControllerListener
        {
            void inputMessageApplied(const ParamInputMessage&) override
            {
                std::lock_guard<std::mutex> lock(mutex);
                const zk::ThreadID me = zk::Thread::getCurrentThreadID();
                if (std::find(seen.begin(), seen.end(), me) == seen.end())
                    seen.push_back(me);
            }
            std::mutex mutex;
            std::vector<zk::ThreadID> seen;
        } threads;
        first->addListener(threads, false);
        second->addListener(threads, false);
        auto p = intParam(Affinity::Input);
        auto pushAll = [&p](InputController& controller, int count) {
            for (int i = 0; i < count; ++i)
                controller.pushMessage(zk::make_input_message<zk::ParamValueInput<int>>(
                    -1.0, zk::ChangeSource::MIDI, p, 1, zk::ParamOperation::Add));
        };
        std::thread a([&] { pushAll(*first, c.throughRoot); });
        std::thread b([&] { pushAll(*second, c.throughSecond); });
        a.join();
        b.join();
        EXPECT_TRUE(waitFor(
            [&] { return first->getNumMessagesInFlight() == 0 && second->getNumMessagesInFlight() == 0; }, 60000));
        EXPECT_EQ(p->getValue(), c.throughRoot + c.throughSecond);
        EXPECT_EQ(threads.seen.size(), 1u);
        first->removeListener(threads);
        second->removeListener(threads);
    }
    root->shutdown();
    zk::Zenkit::deleteInstance();
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondControllerTest,
                         ::testing::Values(SecondControllerCase{ "AllThroughTheRoot", 4000, 0 },
                                           SecondControllerCase{ "AllThroughTheSecond", 0, 4000 },
                                           SecondControllerCase{ "HalfThroughEach", 2000, 2000 }),
                         [](const ::testing::TestParamInfo<SecondControllerCase>& info) { return info.param.name; });

TEST(ParamPollerTest, ReportsEachChangeOnce)
{
    zk::ParamPoller<zk::ParamChoice<unsigned long long>, unsigned long long> poller;
    EXPECT_FALSE(poller.hasChanged());
    auto choice = std::make_shared<zk::ParamChoice<unsigned long long>>("Mixer", 1ull, 1ull);
    poller.setObject(choice);
    EXPECT_FALSE(poller.hasChanged());
    choice->setValue(2ull, zk::ValueChangeInfo());
    EXPECT_TRUE(poller.hasChanged());
    EXPECT_FALSE(poller.hasChanged());
    choice->setValue(3ull, zk::ValueChangeInfo());
    choice->setValue(2ull, zk::ValueChangeInfo());
    EXPECT_FALSE(poller.hasChanged());
    poller.setObject(nullptr);
    EXPECT_FALSE(poller.hasChanged());
}

} // namespace
