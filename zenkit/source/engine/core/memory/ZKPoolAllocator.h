#pragma once

#include "core/threads/ZKSpinLock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zk {

// A fixed number of fixed-size slots in one block (allocated by the first acquire), handed out and taken back through an
// intrusive free list. With chaining on, a further pool of the same shape is added whenever
// the pool runs dry. Slots are raw memory: the pool neither constructs nor destroys objects
// (construct() is the one convenience that does).
class PoolAllocator
{
public:
    // A count below 1 is taken as 1; an alignment of 0 or 1 means none.
    PoolAllocator(uint32_t count, uint32_t objectSize, uint32_t alignment);
    ~PoolAllocator();

    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // A free slot, or null when there is none (and chaining is off or memory is exhausted).
    void* aquireObject();
    // Gives a slot back to the pool of the chain that holds it; anything else is ignored.
    void unaquireObject(void* slot);
    // The same for several slots, under one lock round-trip.
    void unaquireObjects(void* const* slots, size_t numSlots);

    template <typename T, typename... Args>
    T* construct(Args&&... args)
    {
        if (sizeof(T) > objectSize)
            return nullptr;
        void* slot = aquireObject();
        if (!slot)
            return nullptr;
        if (reinterpret_cast<uintptr_t>(slot) % alignof(T) != 0)
        {
            unaquireObject(slot);
            return nullptr;
        }
        try
        {
            return new (slot) T(std::forward<Args>(args)...);
        }
        catch (...)
        {
            unaquireObject(slot);
            throw;
        }
    }

    void enableChaining();
    bool isChainingEnabled() const;
    uint32_t getObjectSize() const { return objectSize; }
    uint32_t getCount() const { return count; }
    uint32_t getStride() const { return stride; }
    size_t getBlockBytes() const { return blockBytes; }
    // Whether the first pool's block has been allocated (by an acquire).
    bool hasBlock() const;
    // True when the pointer lies in this pool's block or in a chained pool's.
    bool containsObject(const void* pointer) const;
    // The chained pool, null when none has been needed yet.
    const PoolAllocator* getNext() const;

private:
    // Kept by the first pool of a chain once it has chained one, guarded by the first pool's
    // lock (which also guards the free lists of the chained pools): the chained pools in chain
    // order, the same sorted by block address to find a slot's pool in O(log n), and one bit
    // per chained pool that has free slots, so neither acquire nor release walks the chain.
    struct ChainIndex
    {
        std::vector<PoolAllocator*> pools;
        std::vector<std::pair<uintptr_t, uint32_t>> byAddress; // block start, position in pools
        std::vector<uint64_t> withFree;
        uint32_t firstWithFree() const;
        void markFree(uint32_t position, bool hasFree);
        uint32_t find(const void* pointer) const; // position, or pools.size() when no pool holds it
    };

    bool allocateBlock();
    bool inBlock(const void* pointer) const;
    bool isSlotStart(const void* pointer) const;
    void* popFree();
    void pushFree(void* slot);
    void* aquireChained();
    void releaseLocked(void* slot);

    uint32_t count;
    uint32_t objectSize;
    uint32_t stride;
    size_t blockBytes;
    uint32_t alignment;
    std::unique_ptr<uint8_t[]> block;
    uint8_t* firstSlot = nullptr;
    void* freeList = nullptr;
    mutable SpinLock lock{ false, "PoolAllocator" };
    bool chaining = false;
    std::unique_ptr<PoolAllocator> next;
    std::unique_ptr<ChainIndex> chainIndex;
};

// A pool of N objects of S bytes aligned to A, chaining further pools when full.
template <uint32_t N, uint32_t S, uint32_t A>
class SizablePoolAllocator : public PoolAllocator
{
public:
    SizablePoolAllocator() : PoolAllocator(N, S, A) { enableChaining(); }

    // The process-wide pool of this shape (the short-string pool uses it).
    static SizablePoolAllocator& instance()
    {
        static SizablePoolAllocator pool;
        return pool;
    }
};

// A short string in a pooled slot of S bytes: at most S - 1 characters, always terminated.
template <uint32_t N, uint32_t S>
class PoolString
{
public:
    using Pool = SizablePoolAllocator<N, S, 1>;

    explicit PoolString(const char* text = nullptr) : pool(Pool::instance())
    {
        buffer = static_cast<char*>(pool.aquireObject());
        if (!buffer)
            return;
        std::fill(buffer, buffer + S, '\0');
        if (text)
        {
            for (uint32_t i = 0; i + 1 < S && text[i] != '\0'; ++i)
                buffer[i] = text[i];
        }
    }

    PoolString(const PoolString& other) : PoolString(other.c_str()) {}
    PoolString(PoolString&& other) noexcept : pool(other.pool), buffer(std::exchange(other.buffer, nullptr)) {}
    PoolString& operator=(PoolString other) noexcept
    {
        std::swap(buffer, other.buffer);
        return *this;
    }

    ~PoolString()
    {
        if (buffer)
            pool.unaquireObject(buffer);
        buffer = nullptr;
    }

    const char* c_str() const { return buffer ? buffer : ""; }

private:
    Pool& pool;
    char* buffer = nullptr;
};

} // namespace zk
