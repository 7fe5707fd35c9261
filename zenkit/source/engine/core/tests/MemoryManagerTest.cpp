/*
 * Checks how the memory manager handles its two stores: blocks preallocated from a configuration,
 * and ordinary blocks kept for a while after release. The fixture passes the manager hooks that
 * read the fixture's own fields, so a test moves time or withdraws permission by changing a field
 * and then calling update(), which carries out pending preallocations and drops expired blocks.
 * MemoryManagerTestAccess reaches the reusable store's lock and expiry times directly. Two tests
 * add real threads, and one leaves the hooks out to check the default clock.
 */
#include "core/memory/ZKMemoryManager.h"
#include "animation/ZKTime.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/ZKSystemMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zk {
struct MemoryManagerTestAccess
{
    // Hands out the store's own lock by reference, so a test can hold it on another thread while
    // the manager tries to use the store.
    static CriticalSection& reusableLock(MemoryManager& m) { return m.reusableMemory.lock; }
    // Copies the entry keys, which are expiry times in ms, under the lock; the result is a
    // snapshot that later changes to the store do not touch.
    static std::vector<int64_t> expiries(MemoryManager& m)
    {
        ScopedLock lock(m.reusableMemory.lock);
        std::vector<int64_t> out;
        for (const auto& entry : m.reusableMemory.entries)
            out.push_back(entry.first);
        return out;
    }
};
} // namespace zk

namespace {

using zk::MemoryManagerTestAccess;

using zk::MemoryHandle;
using zk::MemoryManager;

// A manager on a hand-driven clock and a switchable allowance for preallocation.
class MemoryManagerTest : public ::testing::Test
{
protected:
    // The lambdas capture this and read the fields at each call, so a change to now, tickStep or
    // allow takes effect at once. The fixture must therefore outlive the manager that holds them.
    MemoryManager::Hooks hooks()
    {
        MemoryManager::Hooks h;
        h.expiryClockMs = [this] { return now; };
        // Advances before returning, so a reading is later than the previous one by tickStep. With
        // the default step of 0 no time seems to pass during an update().
        h.tickCountMs = [this] { return tick += tickStep; };
        h.canDoNonEssentialAllocation = [this](uint64_t) { return allow; };
        return h;
    }

    // Members are constructed in this order and destroyed in reverse, so the monitor and the
    // values behind the hooks exist for the manager's whole life. Keep manager last.
    zk::SystemMonitor monitor;
    int64_t now = 1'000'000;
    double tick = 0;
    double tickStep = 0;
    bool allow = true;
    MemoryManager manager{ monitor, hooks() };
};

TEST(MemoryHandle, Comparisons)
{
    int a = 0, b = 0;
    EXPECT_TRUE(MemoryHandle() == nullptr);
    // Either a zero size or a null address is enough to make a handle equal to nullptr.
    EXPECT_TRUE(MemoryHandle(0, &a, false) == nullptr);
    EXPECT_TRUE(MemoryHandle(8, nullptr, false) == nullptr);
    EXPECT_TRUE(MemoryHandle(8, &a, false) != nullptr);
    // Two handles are equal when their addresses are, even though size and flag differ here;
    // against an integer or with <, the size counts.
    EXPECT_TRUE(MemoryHandle(8, &a, false) == MemoryHandle(16, &a, true));
    EXPECT_FALSE(MemoryHandle(8, &a, false) == MemoryHandle(8, &b, false));
    EXPECT_TRUE(MemoryHandle(8, &a, false) == uint64_t(8));
    EXPECT_TRUE(MemoryHandle(8, &a, false) < MemoryHandle(9, &a, false));
    EXPECT_TRUE(zk::isAcceptableSize(MemoryHandle(8, &a, false), 8));
    EXPECT_FALSE(zk::isAcceptableSize(MemoryHandle(8, &a, false), 9));
}

TEST_F(MemoryManagerTest, SmallestFittingPreallocatedBlockFirst)
{
    // The sizes are deliberately unsorted: for a request of 100, 50 is too small and 200 comes
    // before 150, so taking the first fit would give the wrong block.
    manager.setPreallocationConfig(zk::PreallocationConfig({ 50, 200, 150 }));
    EXPECT_EQ(manager.getNumPendingPreallocations(), 3u);
    // Setting the configuration only queues the blocks; update() allocates them.
    manager.update();
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 3u);
    const MemoryHandle h = manager.allocateRam(100);
    EXPECT_EQ(h.getSize(), 150u);
    EXPECT_TRUE(h.IsPreallocated());
    EXPECT_EQ(manager.getNumUsedPreallocatedBlocks(), 1u);
    manager.deallocateRam(h);
    EXPECT_EQ(manager.getNumUsedPreallocatedBlocks(), 0u);
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 3u);
    EXPECT_EQ(manager.getNumReusableBlocks(), 0u); // preallocated blocks never expire
    const MemoryHandle back = manager.allocateRam(100); // and come back
    EXPECT_EQ(back, h);
    manager.deallocateRam(back);
    // 500 exceeds the largest preallocated block, 200, so the request falls through to an ordinary
    // allocation.
    const MemoryHandle big = manager.allocateRam(500);
    EXPECT_FALSE(big.IsPreallocated());
    manager.deallocateRam(big);
}

TEST_F(MemoryManagerTest, ReleasedBlocksAreReusedForTenSeconds)
{
    const MemoryHandle first = manager.allocateRam(1 << 20);
    ASSERT_TRUE(first != nullptr);
    manager.deallocateRam(first);
    // Released at 1,000,000, the block expires at 1,010,000; the clock now reads 1,009,999, one ms
    // short of that.
    now += 9'999;
    manager.update();
    const MemoryHandle again = manager.allocateRam(1000); // smaller requests fit too
    EXPECT_EQ(again, first);
    EXPECT_EQ(again.getSize(), uint64_t(1 << 20));
    // This release starts a new period: the expiry is now 1,019,999, which the next step reaches
    // exactly.
    manager.deallocateRam(again);
    now += 10'000; // exactly at the expiry: kept
    manager.update();
    EXPECT_EQ(manager.getNumReusableBlocks(), 1u);
    now += 1;
    manager.update();
    EXPECT_EQ(manager.getNumReusableBlocks(), 0u);
}

TEST_F(MemoryManagerTest, LastReleasedIsReusedFirstAndOnlyExpiredGo)
{
    const MemoryHandle a = manager.allocateRam(4096);
    const MemoryHandle b = manager.allocateRam(4096);
    manager.deallocateRam(a);
    now += 5000;
    manager.deallocateRam(b);
    // Both blocks fit, and b was released last. Releasing it again at 1,005,000 sets its expiry to
    // 1,015,000, while a keeps 1,010,000; the check below runs at 1,011,000.
    EXPECT_EQ(manager.allocateRam(4096), b);
    manager.deallocateRam(b);
    now += 6000; // a has expired, b (released again now) has not
    manager.update();
    EXPECT_EQ(manager.getNumReusableBlocks(), 1u);
    EXPECT_EQ(manager.allocateRam(4096), b);
    manager.deallocateRam(b);
}

TEST_F(MemoryManagerTest, SharedHandlesGiveTheBlockBack)
{
    std::shared_ptr<MemoryHandle> held = manager.allocatedRefCountedRam(64 * 1024);
    ASSERT_TRUE(*held != nullptr);
    void* address = held->getAddress();
    std::shared_ptr<MemoryHandle> second = held;
    held.reset();
    // One owner is left, so the block is still in use; it goes to the reusable store when the last
    // owner lets go.
    EXPECT_EQ(manager.getNumReusableBlocks(), 0u);
    second.reset();
    EXPECT_EQ(manager.getNumReusableBlocks(), 1u);
    EXPECT_EQ(manager.allocatedRefCountedRam(1024)->getAddress(), address);
}

TEST_F(MemoryManagerTest, PreallocationWaitsForRoomAndTime)
{
    allow = false;
    manager.setPreallocationConfig(zk::PreallocationConfig({ 1024, 2048, 4096 }));
    manager.update();
    // Refused blocks stay pending, so a later update() can try them again.
    EXPECT_EQ(manager.getNumPendingPreallocations(), 3u);
    allow = true;
    tickStep = 0.6; // each clock reading advances 0.6 ms: two blocks fit in one update's budget
    manager.update();
    EXPECT_EQ(manager.getNumPendingPreallocations(), 1u);
    tickStep = 5; // slower than the budget: still one block per update
    manager.update();
    EXPECT_EQ(manager.getNumPendingPreallocations(), 0u);
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 3u);
}

TEST_F(MemoryManagerTest, ChangingTheConfiguration)
{
    const uint64_t mb8 = 8ull << 20;
    manager.setPreallocationConfig(zk::PreallocationConfig({ mb8, 4096 }));
    manager.update();
    // Takes the 4 KB block as the smallest fit, which leaves the 8 MB one free for the change of
    // configuration.
    const MemoryHandle used = manager.allocateRam(4096);
    ASSERT_TRUE(used.IsPreallocated());
    // The free 8 MB block counts for one of the two wanted; the used 4 KB one is dropped.
    manager.setPreallocationConfig(zk::PreallocationConfig({ mb8, mb8 }));
    EXPECT_EQ(manager.getNumPendingPreallocations(), 1u);
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 1u);
    EXPECT_EQ(manager.getNumUsedPreallocatedBlocks(), 0u);
    // The dropped block is freed when it comes back, not kept anywhere.
    manager.deallocateRam(used);
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 1u);
    EXPECT_EQ(manager.getNumReusableBlocks(), 0u);
    // An empty configuration drops the free blocks at once, without waiting for update().
    manager.setPreallocationConfig(zk::PreallocationConfig());
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 0u);
    EXPECT_EQ(manager.getNumPendingPreallocations(), 0u);
}

TEST_F(MemoryManagerTest, UpdateDoesNotWaitForABusyReusableStore)
{
    const MemoryHandle a = manager.allocateRam(4096);
    manager.deallocateRam(a);
    // Puts the block past its expiry, so update() has something to remove once it can get the
    // lock.
    now += 20'000;
    std::atomic<bool> holding{ false }, release{ false };
    std::thread holder([&] {
        MemoryManagerTestAccess::reusableLock(manager).enter();
        holding = true;
        while (!release)
            std::this_thread::yield();
        MemoryManagerTestAccess::reusableLock(manager).exit();
    });
    // The updates must not start before the other thread really holds the lock, or they would
    // prove nothing.
    while (!holding)
        std::this_thread::yield();
    // release is set only after this loop, so an update() that waited for the lock would hang the
    // test.
    for (int i = 0; i < 900; ++i)
        manager.update(); // returns at once every time
    release = true;
    holder.join();
    manager.update();
    EXPECT_EQ(manager.getNumReusableBlocks(), 0u);
}

TEST(MemoryManagerClock, ReleasedBlocksExpireOnTheMonotonicClockByDefault)
{
    // A wall-clock expiry would lie some 1.7e12 ms away from the monotonic reading.
    zk::SystemMonitor monitor;
    MemoryManager manager(monitor);
    const MemoryHandle block = manager.allocateRam(4096);
    // The two readings bracket the release, so the expiry must lie between them plus reuseMs; the
    // extra 1 ms on either side allows for rounding.
    const int64_t before = static_cast<int64_t>(zk::getTickCount());
    manager.deallocateRam(block);
    const int64_t after = static_cast<int64_t>(zk::getTickCount());
    const std::vector<int64_t> expiries = MemoryManagerTestAccess::expiries(manager);
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_GE(expiries[0], before + MemoryManager::reuseMs - 1);
    EXPECT_LE(expiries[0], after + MemoryManager::reuseMs + 1);
    manager.update(); // not expired yet
    EXPECT_EQ(manager.getNumReusableBlocks(), 1u);
}

TEST_F(MemoryManagerTest, FailedAllocationIsNotKept)
{
    // A size with a null address stands for an allocation that failed.
    const MemoryHandle none(1 << 20, nullptr, false);
    manager.deallocateRam(none);
    EXPECT_EQ(manager.getNumReusableBlocks(), 0u);
}

TEST_F(MemoryManagerTest, ConcurrentUse)
{
    manager.setPreallocationConfig(zk::PreallocationConfig({ 4096, 4096, 8192 }));
    manager.update();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
            {
                // Sizes run from 1 KB to 8 KB, shifted by t so that the threads ask for different
                // sizes. The handle goes out of scope in each pass, which returns the block.
                auto h = manager.allocatedRefCountedRam(1024u * static_cast<uint64_t>(1 + (i + t) % 8));
                static_cast<char*>(h->getAddress())[0] = 1;
            }
        });
    for (int i = 0; i < 200; ++i)
        manager.update();
    for (auto& th : threads)
        th.join();
    // All owners are gone after the joins, so the three preallocated blocks must be free again,
    // none lost or counted twice.
    EXPECT_EQ(manager.getNumUsedPreallocatedBlocks(), 0u);
    EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), 3u);
}

} // namespace
