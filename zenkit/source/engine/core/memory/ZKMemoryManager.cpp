/*
 * Hands out RAM blocks from three sources in turn: free preallocated blocks, recently released
 * blocks, then malloc. deallocateRam() sends a block back to the list its preallocated flag names,
 * and update() later frees released blocks that have expired. setPreallocationConfig() merely
 * records the sizes still lacking a block; update() allocates them bit by bit. The preallocated
 * lists and the released list each have their own lock, and no method here holds both at once.
 */
#include "core/memory/ZKMemoryManager.h"

#include "animation/ZKTime.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/ZKSystemMonitor.h"

#include <algorithm>
#include <cstdlib>

namespace zk {

namespace {

// Orders by size, smallest first, which lets allocateRam() take the first block that fits as the
// tightest one.
void sortBySize(std::vector<MemoryHandle>& blocks)
{
    std::stable_sort(blocks.begin(), blocks.end());
}

int64_t monotonicMs()
{
    return static_cast<int64_t>(getTickCount());
}

} // namespace

MemoryManager::Hooks MemoryManager::defaultHooks()
{
    // The budget question goes to the manager's own system monitor (see the constructor).
    return Hooks{ &monotonicMs, &getTickCount, {} };
}

MemoryManager::MemoryManager(SystemMonitor& monitor) : MemoryManager(monitor, defaultHooks()) {}

// Hooks left empty are filled in one by one, so a caller may replace a single clock and keep the
// other defaults.
MemoryManager::MemoryManager(SystemMonitor& monitor, Hooks h) : systemMonitor(monitor), hooks(std::move(h))
{
    const Hooks d = defaultHooks();
    if (!hooks.expiryClockMs)
        hooks.expiryClockMs = d.expiryClockMs;
    if (!hooks.tickCountMs)
        hooks.tickCountMs = d.tickCountMs;
    if (!hooks.canDoNonEssentialAllocation)
        hooks.canDoNonEssentialAllocation = [this](uint64_t bytes) {
            return systemMonitor.canDoNonEssentialAllocation(bytes);
        };
}

MemoryManager::~MemoryManager()
{
    // Blocks still handed out are their holders' to give back; they are not freed here.
    for (const MemoryHandle& h : preallocatedMemory.freeBlocks)
        internalDeallocate(h);
    for (const auto& entry : reusableMemory.entries)
        internalDeallocate(entry.second);
}

MemoryHandle MemoryManager::internalAllocateRam(uint64_t size, bool preallocated)
{
    // Where size_t has 32 bits, the cast would shrink 4 GB + 16 to 16 bytes; such a size yields a
    // null address instead. The handle keeps the requested size even on failure, so callers must
    // test the address.
    void* address = size <= SIZE_MAX ? std::malloc(static_cast<size_t>(size)) : nullptr;
    return MemoryHandle(size, address, preallocated);
}

void MemoryManager::internalDeallocate(const MemoryHandle& handle)
{
    std::free(handle.getAddress());
}

// A block may be larger than asked for and keeps its full size: with 4 MB and 8 MB blocks free, a
// 5 MB request takes the 8 MB one. If malloc fails too, the handle returned has a null address.
MemoryHandle MemoryManager::allocateRam(uint64_t size)
{
    {
        ScopedWriteLock lock(preallocatedMemory);
        auto& freeBlocks = preallocatedMemory.freeBlocks;
        for (auto it = freeBlocks.begin(); it != freeBlocks.end(); ++it)
        {
            if (isAcceptableSize(*it, size))
            {
                const MemoryHandle handle = *it;
                freeBlocks.erase(it);
                preallocatedMemory.usedBlocks.push_back(handle);
                return handle;
            }
        }
    }
    {
        ScopedLock lock(reusableMemory.lock);
        auto& entries = reusableMemory.entries;
        // Searches from the newest release back and takes the first fit, not the tightest, which
        // leaves older blocks to expire.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        {
            if (isAcceptableSize(it->second, size))
            {
                const MemoryHandle handle = it->second;
                // A reverse iterator's base() lies one element past it, so it is advanced first to
                // make base() name the block itself.
                entries.erase(std::next(it).base());
                return handle;
            }
        }
    }
    return internalAllocateRam(size, false);
}

std::shared_ptr<MemoryHandle> MemoryManager::allocatedRefCountedRam(uint64_t size)
{
    // The deleter keeps a bare pointer to this manager and runs on whichever thread drops the last
    // reference.
    return std::shared_ptr<MemoryHandle>(new MemoryHandle(allocateRam(size)), [this](MemoryHandle* handle) {
        deallocateRam(*handle);
        delete handle;
    });
}

void MemoryManager::deallocateRam(const MemoryHandle& handle)
{
    // A failed allocation holds no memory: keeping it would hand it out again as a block.
    if (handle.getAddress() == nullptr)
        return;
    if (handle.IsPreallocated())
    {
        ScopedWriteLock lock(preallocatedMemory);
        auto& used = preallocatedMemory.usedBlocks;
        // Handles compare by address here, so two blocks of equal size are not confused.
        const auto it = std::find(used.begin(), used.end(), handle);
        if (it != used.end())
        {
            used.erase(it);
            preallocatedMemory.freeBlocks.push_back(handle);
            sortBySize(preallocatedMemory.freeBlocks);
            return;
        }
        // Its size left the configuration while it was out.
        lock.endScope();
        internalDeallocate(handle);
        return;
    }
    // A block released at 5000 ms gets expiry 15000 and stays available until an update() that
    // reads a later time.
    const int64_t expiry = hooks.expiryClockMs() + reuseMs;
    ScopedLock lock(reusableMemory.lock);
    reusableMemory.entries.emplace_back(expiry, handle);
}

void MemoryManager::setPreallocationConfig(const PreallocationConfig& config)
{
    std::vector<uint64_t> wanted;
    const int count = config.getNumRamBuffers();
    for (int i = 0; i < count; ++i)
        wanted.push_back(config.getRamBufferSize(i));

    // Each match uses up one wanted entry, so duplicates count: with 8, 8 and 4 wanted and one 8
    // held, one 8 and the 4 remain.
    auto strike = [&wanted](uint64_t size) {
        const auto it = std::find(wanted.begin(), wanted.end(), size);
        if (it == wanted.end())
            return false;
        wanted.erase(it);
        return true;
    };

    // Collected under the lock and freed after it, so that allocating threads don't wait for the
    // frees.
    std::vector<MemoryHandle> toFree;
    {
        ScopedWriteLock lock(preallocatedMemory);
        auto& used = preallocatedMemory.usedBlocks;
        // Blocks in use claim their sizes before free ones do. One that finds no match is merely
        // forgotten here, as its holder still uses it; deallocateRam() frees it when it comes
        // back.
        used.erase(std::remove_if(used.begin(), used.end(), [&](const MemoryHandle& h) { return !strike(h.getSize()); }),
                   used.end());
        auto& freeBlocks = preallocatedMemory.freeBlocks;
        freeBlocks.erase(std::remove_if(freeBlocks.begin(), freeBlocks.end(),
                                        [&](const MemoryHandle& h) {
                                            if (strike(h.getSize()))
                                                return false;
                                            toFree.push_back(h);
                                            return true;
                                        }),
                         freeBlocks.end());
        // What is left has no block yet and replaces the former pending list.
        preallocatedMemory.pendingSizes.assign(wanted.begin(), wanted.end());
    }
    for (const MemoryHandle& h : toFree)
        internalDeallocate(h);
}

void MemoryManager::update()
{
    {
        ScopedTryLock lock(reusableMemory.lock);
        if (lock.isLocked())
        {
            const int64_t now = hooks.expiryClockMs();
            auto& entries = reusableMemory.entries;
            // Entries are in order of release, so the oldest expire first.
            size_t expired = 0;
            // Stops at the first entry that has not expired; one whose expiry equals the current
            // time stays for a later call.
            while (expired < entries.size() && entries[expired].first < now)
                internalDeallocate(entries[expired++].second);
            entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(expired));
        }
    }

    // Only tried: the message thread never waits here behind an allocating thread.
    if (!preallocatedMemory.tryEnterWrite())
        return;
    auto& pending = preallocatedMemory.pendingSizes;
    if (pending.empty())
    {
        preallocatedMemory.exitWrite();
        return;
    }
    bool added = false;
    const double start = hooks.tickCountMs();
    // The time is checked after each block, so every call that gets here tries at least one, and a
    // slow allocation can overrun the 1 ms.
    do
    {
        const uint64_t size = pending.front();
        // A refused size stays at the front, and the sizes behind it wait as well.
        if (!hooks.canDoNonEssentialAllocation(size))
            break;
        const MemoryHandle handle = internalAllocateRam(size, true);
        if (handle.getAddress() == nullptr)
            break; // stays pending; tried again later
        preallocatedMemory.freeBlocks.push_back(handle);
        pending.pop_front();
        added = true;
    } while (!pending.empty() && hooks.tickCountMs() - start < 1.0);
    // Sorted once per batch, before the lock is released, so that allocateRam() never searches an
    // unordered list.
    if (added)
        sortBySize(preallocatedMemory.freeBlocks);
    preallocatedMemory.exitWrite();
}

// This count and those below are snapshots: another thread may change the list as soon as the lock
// is released.
size_t MemoryManager::getNumFreePreallocatedBlocks()
{
    ScopedReadLock lock(preallocatedMemory);
    return preallocatedMemory.freeBlocks.size();
}

size_t MemoryManager::getNumUsedPreallocatedBlocks()
{
    ScopedReadLock lock(preallocatedMemory);
    return preallocatedMemory.usedBlocks.size();
}

size_t MemoryManager::getNumPendingPreallocations()
{
    ScopedReadLock lock(preallocatedMemory);
    return preallocatedMemory.pendingSizes.size();
}

size_t MemoryManager::getNumReusableBlocks()
{
    ScopedLock lock(reusableMemory.lock);
    return reusableMemory.entries.size();
}

} // namespace zk
