#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "core/tasks/ZKThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace zk;

TEST(ThreadSafeQueueTest, EmptyValuesAndOrder)
{
    ThreadSafeQueue<int*> raw;
    EXPECT_EQ(raw.peekAndPop(), nullptr);
    int a = 1, b = 2;
    raw.push(&a);
    raw.push(&b);
    EXPECT_EQ(raw.peekAndPop(), &a);
    EXPECT_EQ(raw.peekAndPop(), &b);

    ThreadSafeQueue<std::shared_ptr<int>> shared;
    EXPECT_EQ(shared.peek(), nullptr);
    shared.push(std::make_shared<int>(5));
    EXPECT_EQ(shared.popAndPeek(), nullptr); // one element: empty afterwards
    EXPECT_TRUE(shared.empty());
    for (int i = 0; i < 3; ++i)
        shared.push(std::make_shared<int>(i));
    std::vector<int> walked;
    for (auto item = shared.peek(); item; item = shared.popAndPeek())
        walked.push_back(*item);
    EXPECT_EQ(walked, (std::vector<int>{ 0, 1, 2 }));

    ThreadSafeQueue<std::pair<int*, bool>> pairs;
    EXPECT_EQ(pairs.peekAndPop(), std::make_pair(static_cast<int*>(nullptr), false));
}

TEST(ThreadSafeQueueTest, ProducersAndConsumers)
{
    ThreadSafeQueue<std::shared_ptr<int>> queue;
    std::atomic<long> sum{ 0 };
    std::atomic<int> taken{ 0 };
    auto producer = [&] {
        for (int i = 1; i <= 1000; ++i)
            queue.push(std::make_shared<int>(i));
    };
    auto consumer = [&] {
        while (taken.load() < 2000)
        {
            if (auto item = queue.peekAndPop())
            {
                sum += *item;
                ++taken;
            }
        }
    };
    std::thread p1(producer), p2(producer), c1(consumer), c2(consumer);
    p1.join();
    p2.join();
    c1.join();
    c2.join();
    EXPECT_EQ(sum.load(), 2 * 500500);
}

TEST(AtomicSharedPtrTest, ReadersKeepTheOldObject)
{
    atomic_shared_ptr<const int> ptr(std::make_shared<const int>(1));
    std::shared_ptr<const int> held = ptr.load();
    ptr.store(std::make_shared<const int>(2));
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(*ptr.load(), 2);
    std::atomic<bool> stop{ false };
    std::thread reader([&] {
        while (!stop.load())
            EXPECT_GE(*ptr.load(), 1);
    });
    for (int i = 3; i < 500; ++i)
        ptr.store(std::make_shared<const int>(i));
    stop = true;
    reader.join();
}

struct Audio : AudioObjectBase
{
    Audio(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
    void prepareForDeletion() override { log.push_back("prepare " + name); }
    void prepareToPlay(int32_t, double) override {}
    ~Audio() override { log.push_back("delete " + name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(AudioObjectManagerTest, DefersToTheNextDrainInQueueOrder)
{
    std::vector<std::string> log;
    AudioObjectManager manager;
    manager.deleteObjects(); // nothing queued
    manager.addForDeletion(nullptr);
    manager.addForDeletion(new Audio(log, "a"));
    manager.addForDeletion(new Audio(log, "b"));
    EXPECT_TRUE(log.empty());
    manager.deleteObjects();
    EXPECT_EQ(log, (std::vector<std::string>{ "prepare a", "delete a", "prepare b", "delete b" }));
    log.clear();
    manager.addForDeletion(new Audio(log, "c"));
    manager.deleteObjects();
    EXPECT_EQ(log, (std::vector<std::string>{ "prepare c", "delete c" }));
}

TEST(AudioObjectManagerTest, ShutdownDrainsNewestFirstThenDeletesAtOnce)
{
    std::vector<std::string> log;
    AudioObjectManager manager;
    manager.addForDeletion(new Audio(log, "a"));
    manager.addForDeletion(new Audio(log, "b"));
    manager.shutdown();
    EXPECT_EQ(log, (std::vector<std::string>{ "prepare b", "delete b", "prepare a", "delete a" }));
    log.clear();
    manager.addForDeletion(new Audio(log, "late"));
    EXPECT_EQ(log, (std::vector<std::string>{ "delete late" }));
}

TEST(AudioObjectManagerTest, ObjectsQueuedFromAnotherThreadDuringDrainsAllGo)
{
    std::vector<std::string> log;
    AudioObjectManager manager;
    struct Quiet : AudioObjectBase
    {
        explicit Quiet(std::atomic<int>& c) : count(c) {}
        ~Quiet() override { ++count; }
        void prepareToPlay(int32_t, double) override {}
        std::atomic<int>& count;
    };
    std::atomic<int> deleted{ 0 };
    std::thread audio([&] {
        for (int i = 0; i < 500; ++i)
            manager.addForDeletion(new Quiet(deleted));
    });
    while (deleted.load() < 500)
        manager.deleteObjects();
    audio.join();
    manager.deleteObjects();
    EXPECT_EQ(deleted.load(), 500);
}

struct Node : ManagedNode
{
    explicit Node(std::atomic<int>& c) : deleted(c) {}
    ~Node() override { ++deleted; }
    void release() override {}
    std::atomic<int>& deleted;
};

TEST(ManagedDeleterTest, BatchDeletionAndShutdown)
{
    // The deleter is process-wide and its shutdown is final; CTest runs each case on its own.
    if (ManagedDeleter::isShutdown())
        GTEST_SKIP() << "an earlier case in this process shut the deleter down";
    ManagedDeleter::deleteAll(); // empty list
    EXPECT_EQ(ManagedDeleter::getFirst(), ManagedNode::end);
    std::atomic<int> deleted{ 0 };
    std::thread pusher([&] {
        for (int i = 0; i < 200; ++i)
            ManagedDeleter::push(new Node(deleted));
    });
    for (int i = 0; i < 200; ++i)
        ManagedDeleter::push(new Node(deleted));
    pusher.join();
    EXPECT_EQ(ManagedNode::count.load(), 400);
    ManagedDeleter::deleteAll();
    EXPECT_EQ(deleted.load(), 400);
    EXPECT_EQ(ManagedNode::count.load(), 0);
    ManagedDeleter::shutdown();
    ManagedDeleter::push(new Node(deleted)); // deleted at once now
    EXPECT_EQ(deleted.load(), 401);
}

} // namespace

namespace {

TEST(AudioObjectManagerTest, SingletonLifecycle)
{
    EXPECT_EQ(zk::AudioObjectManager::getInstanceNoCreate(), nullptr);
    zk::AudioObjectManager& manager = zk::AudioObjectManager::getInstance();
    EXPECT_EQ(&manager, &zk::AudioObjectManager::getInstance());
    zk::AudioObjectManager::deleteInstance();
    EXPECT_EQ(zk::AudioObjectManager::getInstanceNoCreate(), nullptr);
}

} // namespace
