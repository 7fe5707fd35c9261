#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKReadWriteCriticalSection.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zk {

class SystemMonitor;
class PreallocationConfig;

// One block of memory from the manager: its size (at least what was asked for), its address and
// whether it belongs to the preallocated store.
class MemoryHandle
{
public:
    MemoryHandle() = default;
    MemoryHandle(uint64_t s, void* a, bool p) : size(s), address(a), preallocated(p) {}

    uint64_t getSize() const { return size; }
    void* getAddress() const { return address; }
    bool IsPreallocated() const { return preallocated; }

    // Equal to null when empty or without memory.
    bool operator==(std::nullptr_t) const { return size == 0 || address == nullptr; }
    bool operator!=(std::nullptr_t) const { return !(*this == nullptr); }
    bool operator==(const MemoryHandle& other) const { return address == other.address; }
    bool operator!=(const MemoryHandle& other) const { return address != other.address; }
    bool operator==(uint64_t s) const { return size == s; }
    bool operator<(const MemoryHandle& other) const { return size < other.size; }

    uint64_t size = 0;
    void* address = nullptr;
    bool preallocated = false;
};

inline bool isAcceptableSize(const MemoryHandle& handle, uint64_t size)
{
    return handle.getSize() >= size;
}

// Large CPU blocks (frames, codec scratch) kept for reuse: preallocated blocks in configured sizes
// for the life of the process, and released blocks for 10 s in case that size is wanted again.
class MemoryManager
{
public:
    // Where the manager reads its clocks and asks for room for preallocation; tests replace them.
    struct Hooks
    {
        // Milliseconds of the monotonic clock for the expiry of released blocks: setting the
        // wall clock must neither expire them early nor keep them for good.
        std::function<int64_t()> expiryClockMs;
        std::function<double()> tickCountMs;
        std::function<bool(uint64_t)> canDoNonEssentialAllocation;
    };
    static Hooks defaultHooks();

    static constexpr int64_t reuseMs = 10000;

    explicit MemoryManager(SystemMonitor& monitor);
    MemoryManager(SystemMonitor& monitor, Hooks hooks);
    ~MemoryManager();

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    MemoryHandle allocateRam(uint64_t size);
    // The block goes back to the manager when the last holder drops it; the manager must outlive
    // its handles.
    std::shared_ptr<MemoryHandle> allocatedRefCountedRam(uint64_t size);
    void deallocateRam(const MemoryHandle& handle);
    void setPreallocationConfig(const PreallocationConfig& config);
    // Message-thread housekeeping: frees expired blocks and preallocates pending sizes, at most
    // about 1 ms per call, without waiting for locks.
    void update();

    MemoryHandle internalAllocateRam(uint64_t size, bool preallocated);
    void internalDeallocate(const MemoryHandle& handle);

    SystemMonitor& getSystemMonitor() { return systemMonitor; }

    // Inspection.
    size_t getNumFreePreallocatedBlocks();
    size_t getNumUsedPreallocatedBlocks();
    size_t getNumPendingPreallocations();
    size_t getNumReusableBlocks();

    struct PreallocatedMemory : ReadWriteCriticalSection
    {
        PreallocatedMemory() : ReadWriteCriticalSection(false, "MemoryManager preallocated memory Lock") {}
        std::vector<MemoryHandle> freeBlocks;
        std::vector<MemoryHandle> usedBlocks;
        std::deque<uint64_t> pendingSizes;
    };

    struct ReusableMemory
    {
        ReusableMemory() { lock.setupTryProtection(900); }
        CriticalSection lock{ false, "MemoryManager reusable memory Lock" };
        std::vector<std::pair<int64_t, MemoryHandle>> entries; // (expiry, block), oldest first
    };

private:
    friend struct MemoryManagerTestAccess;

    SystemMonitor& systemMonitor;
    Hooks hooks;
    PreallocatedMemory preallocatedMemory;
    ReusableMemory reusableMemory;
};

} // namespace zk
