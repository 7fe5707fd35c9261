/*
 * Tests a thread-safe queue, an atomic shared pointer and two deferred deleters, first on one
 * thread for exact values and order, then on several for lost items, broken objects and stalls.
 * The threaded cases keep their results in atomics declared before the threads and read the totals
 * after the joins, so the final checks need no further locking. Loops that wait for work end on a
 * count of finished items, since an empty queue may only mean that the other side is behind. The
 * deletion cases log or count from destructors, so the log or counter has to outlive the objects
 * that refer to it.
 */
#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "core/tasks/ZKThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace zk;

TEST(ThreadSafeQueueTest, EmptyValuesAndOrder)
{
    // With raw pointers an empty queue answers null, so a stored null could not be told apart from
    // an empty queue.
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
    // popAndPeek drops the head and returns the one after it, not the one removed.
    EXPECT_EQ(shared.popAndPeek(), nullptr); // one element: empty afterwards
    EXPECT_TRUE(shared.empty());
    for (int i = 0; i < 3; ++i)
        shared.push(std::make_shared<int>(i));
    std::vector<int> walked;
    // peek shows 0 without removing it; popAndPeek then removes 0 and shows 1, removes 1 and shows
    // 2, removes 2 and returns null, which ends the loop. The condition tests the pointer, so the
    // stored value 0 does not stop it.
    for (auto item = shared.peek(); item; item = shared.popAndPeek())
        walked.push_back(*item);
    EXPECT_EQ(walked, (std::vector<int>{ 0, 1, 2 }));

    ThreadSafeQueue<std::pair<int*, bool>> pairs;
    // For a type that has no null of its own, an empty queue gives a value-initialised element,
    // here a null pointer and false.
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
        // Two producers push 1000 items each, so the consumers stop at 2000 taken. A null pop only
        // means trying again; a lost item would keep this loop running for good.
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
    // 1 + 2 + ... + 1000 is 500500, once for each producer. An item taken twice in place of
    // another would reach the right count but, in general, not this sum.
    EXPECT_EQ(sum.load(), 2 * 500500);
}

TEST(AtomicSharedPtrTest, ReadersKeepTheOldObject)
{
    atomic_shared_ptr<const int> ptr(std::make_shared<const int>(1));
    // This copy shares ownership of the first object, so the store below can replace the pointer
    // but not free the 1.
    std::shared_ptr<const int> held = ptr.load();
    ptr.store(std::make_shared<const int>(2));
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(*ptr.load(), 2);
    std::atomic<bool> stop{ false };
    std::thread reader([&] {
        // The stored values start at 2 and only rise, so a smaller number would mean a read of
        // something that was never stored.
        while (!stop.load())
            EXPECT_GE(*ptr.load(), 1);
    });
    for (int i = 3; i < 500; ++i)
        ptr.store(std::make_shared<const int>(i));
    stop = true;
    reader.join();
}

// An object that knows whether it is whole, and how many of its kind live.
struct Checked
{
    // id and its complement are set together, for instance 0 and 0xFFFFFFFF, and whole() holds
    // while they still match. The tests build these objects in place with make_shared; an implicit
    // copy would not raise live although its destructor would lower it.
    explicit Checked(uint32_t n) : id(n), check(~n) { live.fetch_add(1); }
    ~Checked()
    {
        // No number equals its own complement, so after this write whole() is false whatever the
        // id was. The write is allowed even for an object created const, because constness no
        // longer applies during destruction.
        check = id; // a reader of a freed object would see it broken, where AddressSanitizer does not run
        live.fetch_sub(1);
    }
    bool whole() const { return check == ~id; }
    uint32_t id;
    uint32_t check;
    static inline std::atomic<int> live{ 0 };
};

TEST(AtomicSharedPtrTest, ObjectsStayWholeUntilTheirLastReaderAndAreFreedOnce)
{
    // Readers copy and drop the pointer while two writers replace it, one storing, one
    // exchanging; every object read is whole, and all are gone with the pointer.
    {
        atomic_shared_ptr<const Checked> ptr(std::make_shared<const Checked>(0));
        std::atomic<int> writersLeft{ 2 };
        std::atomic<int> broken{ 0 };
        std::atomic<uint64_t> reads{ 0 };
        const auto reader = [&] {
            // Holds the object from the previous round while a new one is loaded, which gives the
            // writers time to replace it. It must still be whole when it is looked at a second
            // time.
            std::shared_ptr<const Checked> kept;
            while (writersLeft.load() > 0)
            {
                std::shared_ptr<const Checked> now = ptr.load();
                broken += now && !now->whole() ? 1 : 0;
                if (kept && !kept->whole())
                    ++broken;
                // Lets go of the previous object. If the writers have already replaced it, this
                // may be the last reference, and the destructor then runs on the reader's thread.
                kept = std::move(now);
                ++reads;
            }
        };
        const auto writer = [&](bool exchanging, uint32_t base) {
            for (uint32_t i = 1; i <= 3000; ++i)
            {
                auto fresh = std::make_shared<const Checked>(base + i);
                if (exchanging)
                {
                    std::shared_ptr<const Checked> old = ptr.exchange(std::move(fresh));
                    broken += old && !old->whole() ? 1 : 0;
                }
                else
                    ptr.store(std::move(fresh));
            }
            // Counted down only after the last write, so readers keep loading for as long as
            // either writer is replacing objects.
            --writersLeft;
        };
        std::vector<std::thread> threads;
        for (int r = 0; r < 3; ++r)
            threads.emplace_back(reader);
        // The bases keep the ids apart: the storing writer makes 1 to 3000, the exchanging one
        // 1048577 to 1051576.
        threads.emplace_back(writer, false, 0u);
        threads.emplace_back(writer, true, 1u << 20);
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(broken.load(), 0);
        EXPECT_GT(reads.load(), 0u);
        // After the joins the threads' own copies are gone, so the pointer holds the last
        // reference and storing null must bring the live count to zero.
        ptr.store(nullptr);
        EXPECT_EQ(ptr.load(), nullptr);
        EXPECT_EQ(Checked::live.load(), 0) << "replaced objects are freed once their readers let go";
        // Leaves one object in place so that the end of this scope tests the pointer's destructor
        // as well.
        ptr.store(std::make_shared<const Checked>(7));
    }
    EXPECT_EQ(Checked::live.load(), 0) << "the pointer frees what it holds";
}

TEST(AtomicSharedPtrTest, AStreamOfReadersNeverKeepsAWriterWaiting)
{
    // Readers back to back on many threads leave the count of readers almost never at zero; a
    // writer must still get through, waiting only for those that came before its store.
    atomic_shared_ptr<const int> ptr(std::make_shared<const int>(0));
    std::atomic<bool> stop{ false };
    std::atomic<int> started{ 0 };
    std::vector<std::thread> readers;
    // hardware_concurrency may return 0 when the number is unknown; the lower bound then still
    // gives four readers.
    const int count = std::max(4, int(std::thread::hardware_concurrency()) / 2);
    for (int r = 0; r < count; ++r)
        readers.emplace_back([&] {
            ++started;
            while (!stop.load(std::memory_order_relaxed))
                (void)ptr.load();
        });
    // The writer starts only once every reader thread is running, so that its first stores already
    // meet the load.
    while (started.load() < count)
        std::this_thread::yield();
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i)
            ptr.store(std::make_shared<const int>(i));
        done.set_value();
    });
    // The time limit turns a starved writer into a failed check instead of a hang. The result is
    // taken before stop is set, because the writer may well get through once the readers leave.
    const bool through = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop = true;
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_TRUE(through) << "the writer waited for readers that came after its store";
    EXPECT_EQ(*ptr.load(), 2000);
}

TEST(AtomicSharedPtrTest, AReaderNeverWaitsOnALockAnotherThreadHolds)
{
#if defined(__GLIBCXX__)
    // The library's atomic shared pointer functions lock one of a few mutexes picked by the
    // pointer's address, shared by every such pointer in the process; a thread that holds it and
    // is descheduled would stall the audio callback. Holding that mutex here, a reader must
    // still come through.
    atomic_shared_ptr<const int> ptr(std::make_shared<const int>(5));
    std::promise<int> read;
    std::future<int> result = read.get_future();
    // Declared outside the block so that the join comes after the lock is released; a reader that
    // did wait for the lock can then finish and be joined.
    std::thread reader;
    {
        const std::_Sp_locker held(static_cast<const void*>(&ptr));
        reader = std::thread([&] { read.set_value(*ptr.load()); });
        const bool came = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // This check must not leave the function: returning with the thread still joinable would
        // end the process through std::terminate.
        EXPECT_TRUE(came) << "the reader waited on the library's lock";
    }
    reader.join();
    EXPECT_EQ(result.get(), 5);
#else
    GTEST_SKIP() << "the lock this guards against is libstdc++'s";
#endif
}

// Writes its preparation and its destruction to the caller's log without a lock, so it suits the
// cases that queue and delete on one thread.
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
    // Oldest first, and each object is prepared and deleted before the next one is prepared. The
    // null queued earlier leaves no trace.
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
    // Shutdown runs the same two steps for each object, but in the reverse of the order
    // deleteObjects uses.
    EXPECT_EQ(log, (std::vector<std::string>{ "prepare b", "delete b", "prepare a", "delete a" }));
    log.clear();
    manager.addForDeletion(new Audio(log, "late"));
    // After shutdown the object is deleted inside addForDeletion itself, without a call to
    // prepareForDeletion.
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
    // A drain may find nothing while the other thread is still adding, so the loop runs until 500
    // destructors have been counted.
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
    // An empty list is recognised by ManagedNode::end as its first node.
    EXPECT_EQ(ManagedDeleter::getFirst(), ManagedNode::end);
    std::atomic<int> deleted{ 0 };
    std::thread pusher([&] {
        for (int i = 0; i < 200; ++i)
            ManagedDeleter::push(new Node(deleted));
    });
    for (int i = 0; i < 200; ++i)
        ManagedDeleter::push(new Node(deleted));
    pusher.join();
    // 200 nodes from each thread. A push lost in a race between the two would show here, before
    // anything is deleted.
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
    // Needs a process in which nobody has asked for the instance yet; the cases above use local
    // managers and leave it alone.
    EXPECT_EQ(zk::AudioObjectManager::getInstanceNoCreate(), nullptr);
    zk::AudioObjectManager& manager = zk::AudioObjectManager::getInstance();
    EXPECT_EQ(&manager, &zk::AudioObjectManager::getInstance());
    // The reference above dangles from here on, so the last check goes through
    // getInstanceNoCreate, which does not build a new instance.
    zk::AudioObjectManager::deleteInstance();
    EXPECT_EQ(zk::AudioObjectManager::getInstanceNoCreate(), nullptr);
}

} // namespace
