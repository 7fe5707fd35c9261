// Objects owned with a signal_deleter and watched through use_ptr: the deletion signal fires once,
// after the last owner and before the destructor; handles go null with the last owner, also when
// it goes on another thread while this one reads them.

#include "core/signals/ZKUsePtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Base
{
    virtual ~Base() = default;
};

// Records its destruction in the shared log; the deletion must come through Base's destructor.
struct Watched : Base
{
    explicit Watched(std::vector<std::string>& events) : log(events) {}
    ~Watched() override { log.push_back("deleted"); }
    std::vector<std::string>& log;
};

TEST(SignalDeleter, SignalFiresOnceAfterTheLastOwnerAndBeforeDeletion)
{
    std::vector<std::string> events;
    std::shared_ptr<Base> first(static_cast<Base*>(new Watched(events)), zk::signal_deleter());
    zk::use_ptr<Base> handle(first);
    zk::Signal<>* deletion = zk::getDeletionSignal(first);
    ASSERT_NE(deletion, nullptr);
    zk::Delegate<> watcher(
        [&] {
            // Announced with the object still whole and every handle already empty.
            events.push_back(std::string("signal ") + (handle.get() ? "object" : "null") +
                             (handle.lock() ? " owner" : " none"));
        },
        zk::TTM_IMMEDIATE);
    deletion->attachDelegate(&watcher);

    std::shared_ptr<Base> second = first;
    first.reset();
    EXPECT_TRUE(events.empty()) << "an owner is left";
    EXPECT_NE(handle.get(), nullptr);
    EXPECT_EQ(handle.lock(), second);

    second.reset();
    EXPECT_EQ(events, (std::vector<std::string>{ "signal null none", "deleted" }));
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_FALSE(handle.lock());
    EXPECT_EQ(watcher.getNumConnections(), 0u) << "the signal is destroyed with the object";
}

TEST(SignalDeleter, OnlyItsOwnPointersCarryASignal)
{
    EXPECT_EQ(zk::getDeletionSignal(std::make_shared<int>(1)), nullptr);
    EXPECT_EQ(zk::getDeletionSignal(std::shared_ptr<int>()), nullptr);
    std::shared_ptr<int> owned(new int(2), zk::signal_deleter());
    EXPECT_NE(zk::getDeletionSignal(owned), nullptr);
    // Each pointer has a signal of its own.
    std::shared_ptr<int> other(new int(3), zk::signal_deleter());
    EXPECT_NE(zk::getDeletionSignal(owned), zk::getDeletionSignal(other));
}

// The last owner goes on another thread while this one keeps asking: from the first empty answer
// on, every answer is empty, and the object is deleted exactly once (ThreadSanitizer watches the
// handle's reads against the release).
TEST(UsePtr, EmptyOnceTheLastOwnerLeftOnAnotherThread)
{
    for (int round = 0; round < 50; ++round)
    {
        std::atomic<int> deletions{ 0 };
        std::atomic<int> signals{ 0 };
        struct Counted
        {
            explicit Counted(std::atomic<int>& c) : count(c) {}
            ~Counted() { count.fetch_add(1); }
            std::atomic<int>& count;
        };
        auto owner = std::shared_ptr<Counted>(new Counted(deletions), zk::signal_deleter());
        zk::Delegate<> watcher([&] { signals.fetch_add(1); }, zk::TTM_IMMEDIATE);
        zk::getDeletionSignal(owner)->attachDelegate(&watcher);
        const zk::use_ptr<Counted> handle(owner);
        std::atomic<bool> started{ false };

        std::thread releaser([&started, owner = std::move(owner)]() mutable {
            while (!started.load())
                std::this_thread::yield();
            owner.reset();
        });
        bool sawEmpty = false;
        started.store(true);
        for (;;)
        {
            const std::shared_ptr<Counted> locked = handle.lock();
            if (!locked)
            {
                sawEmpty = true;
                break;
            }
            EXPECT_EQ(deletions.load(), 0) << "an owner was handed out after deletion";
        }
        releaser.join();
        EXPECT_TRUE(sawEmpty);
        EXPECT_EQ(handle.get(), nullptr);
        EXPECT_FALSE(handle.lock());
        EXPECT_EQ(deletions.load(), 1);
        EXPECT_EQ(signals.load(), 1);
    }
}

TEST(UsePtr, EmptyAndResetHandles)
{
    zk::use_ptr<int> none;
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(none);
    auto owner = std::shared_ptr<int>(new int(7), zk::signal_deleter());
    zk::use_ptr<int> handle(owner);
    ASSERT_TRUE(handle);
    EXPECT_EQ(*handle, 7);
    handle.reset();
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(*owner, 7) << "a handle owns nothing";
}

TEST(DiscardCall, TakesAnySignalsArgumentsAndIgnoresThem)
{
    int calls = 0;
    zk::Signal<int, const std::string&> changed;
    zk::Delegate<int, const std::string&> delegate(zk::make_discard_call([&calls] { ++calls; }), zk::TTM_IMMEDIATE);
    changed.attachDelegate(&delegate);
    changed(4, "four");
    changed(5, "five");
    EXPECT_EQ(calls, 2);
}

} // namespace
