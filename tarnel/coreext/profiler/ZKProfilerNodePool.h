#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace zk {

// Room for the thread index's tree nodes inside the profiler graph: 128 slots of 48 bytes with a
// free list. Beyond 128 threads, or for anything larger than a slot, nodes come from the heap.
class ProfilerNodePool
{
public:
    static constexpr size_t kSlots = 128;
    static constexpr size_t kSlotBytes = 48;

    ProfilerNodePool()
    {
        for (size_t i = 0; i < kSlots; ++i)
            next[i] = i + 1 < kSlots ? static_cast<int32_t>(i + 1) : -1;
    }
    ProfilerNodePool(const ProfilerNodePool&) = delete;
    ProfilerNodePool& operator=(const ProfilerNodePool&) = delete;

    void* allocate(size_t bytes, size_t alignment)
    {
        if (bytes <= kSlotBytes && alignment <= alignof(std::max_align_t) && firstFree >= 0)
        {
            const int32_t slot = firstFree;
            firstFree = next[slot];
            return storage + static_cast<size_t>(slot) * kSlotBytes;
        }
        ++heapNodes;
        return ::operator new(bytes, std::align_val_t(alignment));
    }

    void deallocate(void* pointer, size_t alignment)
    {
        auto* bytes = static_cast<unsigned char*>(pointer);
        if (bytes >= storage && bytes < storage + sizeof(storage))
        {
            const auto slot = static_cast<int32_t>(static_cast<size_t>(bytes - storage) / kSlotBytes);
            next[slot] = firstFree;
            firstFree = slot;
            return;
        }
        --heapNodes;
        ::operator delete(pointer, std::align_val_t(alignment));
    }

    size_t getHeapNodes() const { return heapNodes; }

private:
    alignas(std::max_align_t) unsigned char storage[kSlots * kSlotBytes];
    int32_t next[kSlots];
    int32_t firstFree = 0;
    size_t heapNodes = 0;
};

// A standard allocator over a node pool, for the tree's single-node allocations.
template <typename T>
class ProfilerNodeAllocator
{
public:
    using value_type = T;

    explicit ProfilerNodeAllocator(ProfilerNodePool& pool) : pool(&pool) {}
    template <typename U>
    ProfilerNodeAllocator(const ProfilerNodeAllocator<U>& other) : pool(other.getPool())
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(pool->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* pointer, size_t) { pool->deallocate(pointer, alignof(T)); }

    ProfilerNodePool* getPool() const { return pool; }

    template <typename U>
    bool operator==(const ProfilerNodeAllocator<U>& other) const
    {
        return pool == other.getPool();
    }

private:
    ProfilerNodePool* pool;
};

} // namespace zk
