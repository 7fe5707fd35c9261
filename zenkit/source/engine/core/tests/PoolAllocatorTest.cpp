#include "core/memory/ZKAlignedMemory.h"
#include "core/memory/ZKPoolAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

struct LayoutCase
{
    uint32_t count, objectSize, alignment;
    uint32_t stride;
    size_t blockBytes;
};

TEST(PoolAllocatorTest, LayoutOfSlotsAndBlock)
{
    const LayoutCase cases[] = {
        { 3, 10, 8, 16, 56 },
        { 1024, 32, 1, 32, 32768 },
        { 32, 65536, 64, 65536, 32 * 65536 + 64 },
        { 4, 24, 16, 32, 4 * 32 + 16 },
        { 2, 1, 1, 8, 16 },  // a slot always has room for the free-list link
        { 2, 3, 4, 8, 20 },
        { 0, 16, 8, 16, 24 }, // a count below 1 is taken as 1
        { 5, 16, 0, 16, 80 }, // alignment 0 means none
    };
    for (const LayoutCase& c : cases)
    {
        zk::PoolAllocator pool(c.count, c.objectSize, c.alignment);
        SCOPED_TRACE(testing::Message() << c.count << ", " << c.objectSize << ", " << c.alignment);
        EXPECT_EQ(pool.getStride(), c.stride);
        EXPECT_EQ(pool.getBlockBytes(), c.blockBytes);
        EXPECT_EQ(pool.getObjectSize(), c.objectSize);
        // Nothing is allocated before the first acquire; a pointer given back before it is foreign.
        EXPECT_FALSE(pool.hasBlock());
        int outside = 0;
        pool.unaquireObject(&outside);
        EXPECT_FALSE(pool.containsObject(&outside));
        EXPECT_FALSE(pool.hasBlock());

        const uint32_t slots = c.count > 0 ? c.count : 1;
        const uint32_t align = c.alignment > 1 ? c.alignment : 1;
        std::vector<void*> taken;
        for (uint32_t i = 0; i < slots; ++i)
        {
            void* slot = pool.aquireObject();
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(pool.hasBlock());
            EXPECT_TRUE(pool.containsObject(slot));
            EXPECT_EQ(addr(slot) % align, 0u);
            if (!taken.empty())
            {
                EXPECT_EQ(addr(slot) - addr(taken.back()), c.stride);
            }
            std::memset(slot, 0xAB, c.objectSize); // the whole object fits in the slot
            taken.push_back(slot);
        }
        EXPECT_EQ(pool.aquireObject(), nullptr) << "no chaining: empty";
        for (void* slot : taken)
            pool.unaquireObject(slot);
    }
}

TEST(PoolAllocatorTest, ThreeSlotsThenNullWithoutChaining)
{
    zk::PoolAllocator pool(3, 10, 8);
    EXPECT_FALSE(pool.isChainingEnabled());
    void* a = pool.aquireObject();
    void* b = pool.aquireObject();
    void* c = pool.aquireObject();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(addr(a) % 8, 0u);
    EXPECT_EQ(pool.aquireObject(), nullptr);
    EXPECT_EQ(pool.getNext(), nullptr);
    EXPECT_EQ(pool.construct<uint64_t>(7u), nullptr);
    pool.unaquireObject(b);
    EXPECT_EQ(pool.aquireObject(), b);
}

TEST(PoolAllocatorTest, ReleaseThenAcquireIsLastInFirstOut)
{
    zk::PoolAllocator pool(4, 16, 16);
    void* a = pool.aquireObject();
    void* b = pool.aquireObject();
    pool.unaquireObject(a);
    pool.unaquireObject(b);
    EXPECT_EQ(pool.aquireObject(), b);
    EXPECT_EQ(pool.aquireObject(), a);
}

TEST(PoolAllocatorTest, ChainingAddsPoolsWhenFull)
{
    zk::PoolAllocator pool(3, 10, 8);
    pool.enableChaining();
    EXPECT_TRUE(pool.isChainingEnabled());
    void* first[3];
    for (void*& slot : first)
        slot = pool.aquireObject();
    void* fourth = pool.aquireObject();
    ASSERT_NE(fourth, nullptr);
    const zk::PoolAllocator* second = pool.getNext();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isChainingEnabled());
    EXPECT_TRUE(second->containsObject(fourth));
    EXPECT_TRUE(pool.containsObject(fourth));
    for (void* slot : first)
        EXPECT_FALSE(second->containsObject(slot));

    // Back onto the second pool's free list: the next acquire from there returns it.
    pool.unaquireObject(fourth);
    EXPECT_EQ(pool.aquireObject(), fourth);

    // A third pool appears when the second runs dry.
    void* more[3];
    for (void*& slot : more)
        slot = pool.aquireObject();
    ASSERT_NE(second->getNext(), nullptr);
    EXPECT_TRUE(second->getNext()->containsObject(more[2]));
    for (void* slot : more)
        pool.unaquireObject(slot);
    pool.unaquireObject(fourth);
    for (void* slot : first)
        pool.unaquireObject(slot);
}

TEST(PoolAllocatorTest, ForeignAndInteriorPointersAreIgnored)
{
    zk::PoolAllocator pool(2, 16, 16);
    pool.enableChaining();
    uint64_t outside = 0;
    pool.unaquireObject(&outside);
    pool.unaquireObject(nullptr);
    EXPECT_FALSE(pool.containsObject(&outside));

    void* a = pool.aquireObject();
    void* b = pool.aquireObject();
    // Not a slot start: giving it back must not put a bogus slot on the free list.
    pool.unaquireObject(static_cast<uint8_t*>(a) + 4);
    void* c = pool.aquireObject(); // comes from a chained pool, not from inside a
    EXPECT_NE(c, static_cast<uint8_t*>(a) + 4);
    EXPECT_FALSE(pool.getNext() == nullptr);
    pool.unaquireObject(a);
    pool.unaquireObject(b);
    pool.unaquireObject(c);
}

size_t chainLength(const zk::PoolAllocator& pool)
{
    size_t n = 0;
    for (const zk::PoolAllocator* p = &pool; p; p = p->getNext())
        ++n;
    return n;
}

// A long chain: every slot goes back to the pool that holds it, and acquiring takes the first
// pool in the chain that has a free slot, whatever order the slots came back in.
TEST(PoolAllocatorTest, LongChainFindsOwnersAndFirstFreePool)
{
    constexpr uint32_t kPerPool = 2;
    constexpr size_t kPools = 150;
    zk::PoolAllocator pool(kPerPool, 24, 8);
    pool.enableChaining();
    std::vector<void*> slots;
    for (size_t i = 0; i < kPerPool * kPools; ++i)
    {
        slots.push_back(pool.aquireObject());
        ASSERT_NE(slots.back(), nullptr);
    }
    ASSERT_EQ(chainLength(pool), kPools);
    EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), slots.size());

    // Position in the chain of a slot, found by walking the chain (slow: only for samples).
    auto positionOf = [&](const void* slot) {
        size_t n = 0;
        for (const zk::PoolAllocator* p = &pool; p; p = p->getNext(), ++n)
            if (p->containsObject(slot) && (!p->getNext() || !p->getNext()->containsObject(slot)))
                return n;
        return n;
    };
    // The pools filled in chain order.
    std::map<void*, size_t> position;
    for (size_t i = 0; i < slots.size(); ++i)
        position[slots[i]] = i / kPerPool;
    for (size_t i = 0; i < slots.size(); i += 37)
        EXPECT_EQ(positionOf(slots[i]), i / kPerPool) << i;

    // Full: a slot given back deep in the chain is the next one out, the lower position first.
    pool.unaquireObject(slots[2 * 120 + 1]);
    pool.unaquireObject(slots[2 * 70]);
    pool.unaquireObject(static_cast<uint8_t*>(slots[2 * 90]) + 4); // interior: ignored
    EXPECT_EQ(pool.aquireObject(), slots[2 * 70]);
    EXPECT_EQ(pool.aquireObject(), slots[2 * 120 + 1]);
    void* extra = pool.aquireObject(); // everything full again: one more pool
    EXPECT_EQ(chainLength(pool), kPools + 1);
    EXPECT_EQ(positionOf(extra), kPools);
    pool.unaquireObject(extra);

    // Back in a scrambled order, then out again: the same slots, first pools first, no growth.
    std::vector<void*> scrambled = slots;
    for (size_t i = 0; i < scrambled.size(); ++i)
        std::swap(scrambled[i], scrambled[(i * 7919 + 13) % scrambled.size()]);
    // Given back as one batch, with a null, a foreign and an interior pointer among them.
    uint64_t foreign = 0;
    scrambled.insert(scrambled.begin() + 10, nullptr);
    scrambled.insert(scrambled.begin() + 20, &foreign);
    scrambled.insert(scrambled.begin() + 30, static_cast<uint8_t*>(slots[5]) + 8);
    pool.unaquireObjects(scrambled.data(), scrambled.size());
    std::set<void*> again;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        void* slot = pool.aquireObject();
        ASSERT_EQ(position.count(slot), 1u) << i;
        EXPECT_EQ(position[slot], i / kPerPool) << i;
        again.insert(slot);
    }
    EXPECT_EQ(again, std::set<void*>(slots.begin(), slots.end()));
    EXPECT_EQ(chainLength(pool), kPools + 1);
    for (void* slot : slots)
        pool.unaquireObject(slot);
}

TEST(PoolAllocatorTest, ConstructBuildsInASlot)
{
    struct Pair
    {
        Pair(int a, double b) : x(a), y(b) {}
        int x;
        double y;
    };
    zk::PoolAllocator pool(2, sizeof(Pair), alignof(Pair));
    Pair* p = pool.construct<Pair>(3, 2.5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 3);
    EXPECT_EQ(p->y, 2.5);
    EXPECT_TRUE(pool.containsObject(p));
    // Larger than a slot: nothing is built.
    EXPECT_EQ((pool.construct<std::array<char, 64>>()), nullptr);
    p->~Pair();
    pool.unaquireObject(p);
}

TEST(PoolAllocatorTest, SharedBetweenThreads)
{
    zk::PoolAllocator pool(16, 32, 16);
    pool.enableChaining();
    constexpr int kThreads = 6;
    std::atomic<bool> failed{ false };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
            {
                void* slots[8];
                for (void*& s : slots)
                {
                    s = pool.aquireObject();
                    if (!s)
                        failed = true;
                    else
                        std::memset(s, t, 32);
                }
                for (void* s : slots)
                {
                    // Nobody else wrote into a slot while this thread held it.
                    if (s && static_cast<uint8_t*>(s)[31] != t)
                        failed = true;
                    pool.unaquireObject(s);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed);
}

TEST(PoolStringTest, KeepsAtMost31CharactersAndReturnsItsSlot)
{
    struct Case
    {
        const char* text;
        std::string expected;
    };
    const std::string forty(40, 'x');
    const Case cases[] = {
        { nullptr, "" },
        { "", "" },
        { "fps", "fps" },
        { "0123456789012345678901234567890", "0123456789012345678901234567890" }, // 31
        { forty.c_str(), std::string(31, 'x') },
    };
    auto& pool = zk::PoolString<1024, 32>::Pool::instance();
    EXPECT_TRUE(pool.isChainingEnabled());
    for (const Case& c : cases)
    {
        const char* slot = nullptr;
        {
            zk::PoolString<1024, 32> s(c.text);
            EXPECT_EQ(std::string(s.c_str()), c.expected);
            EXPECT_TRUE(pool.containsObject(s.c_str()));
            slot = s.c_str();
            zk::PoolString<1024, 32> copy(s);
            EXPECT_NE(copy.c_str(), s.c_str());
            EXPECT_EQ(std::string(copy.c_str()), c.expected);
            zk::PoolString<1024, 32> moved(std::move(copy));
            EXPECT_EQ(std::string(moved.c_str()), c.expected);
        }
        // Both slots went back: the most recent release comes out first.
        void* again = pool.aquireObject();
        void* again2 = pool.aquireObject();
        EXPECT_TRUE(again == slot || again2 == slot);
        pool.unaquireObject(again2);
        pool.unaquireObject(again);
    }
}

TEST(AlignedMemoryTest, UsableBytesStartAligned)
{
    for (uint32_t alignment : { 0u, 1u, 8u, 64u, 256u, 4096u, 24u })
    {
        zk::AlignedMemory memory(1000, alignment);
        const uint32_t a = alignment ? alignment : 1;
        EXPECT_EQ(addr(memory.getData()) % a, 0u) << alignment;
        EXPECT_EQ(memory.getSize(), 1000u);
        std::memset(memory.getData(), 1, memory.getSize()); // the whole usable size lies inside
    }
}

} // namespace
