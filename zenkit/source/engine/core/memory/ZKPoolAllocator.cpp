#include "core/memory/ZKPoolAllocator.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zk {

namespace {

// A free slot keeps the address of the next free slot in its first bytes. Slots need not be
// pointer-aligned (alignment 1), so the link is copied rather than dereferenced.
void* readLink(const void* slot)
{
    void* nextSlot = nullptr;
    std::memcpy(&nextSlot, slot, sizeof(nextSlot));
    return nextSlot;
}

void writeLink(void* slot, void* nextSlot)
{
    std::memcpy(slot, &nextSlot, sizeof(nextSlot));
}

} // namespace

PoolAllocator::PoolAllocator(uint32_t objectCount, uint32_t size, uint32_t align)
    : count(objectCount > 0 ? objectCount : 1), objectSize(size), alignment(align > 0 ? align : 1)
{
    // Every slot must be able to hold the free-list link, whatever the object size.
    const uint64_t slotBytes = objectSize < sizeof(void*) ? sizeof(void*) : objectSize;
    const uint64_t rounded = (slotBytes + alignment - 1) / alignment * alignment;
    stride = static_cast<uint32_t>(rounded);
    const uint64_t total = uint64_t(count) * rounded + (alignment >= 2 ? alignment : 0);
    blockBytes = static_cast<size_t>(total);
    if (rounded > UINT32_MAX || total > static_cast<uint64_t>(PTRDIFF_MAX))
        blockBytes = 0;
    // The block comes with the first acquire: most pools (one in every parameter's animation
    // chain) never hand out a slot, and thousands of idle ones would hold their blocks for nothing.
}

// Called with our lock held (or before the pool is shared).
bool PoolAllocator::allocateBlock()
{
    if (block)
        return true;
    if (blockBytes == 0)
        return false;
    block.reset(new (std::nothrow) uint8_t[blockBytes]);
    if (!block)
        return false; // exhausted: a later acquire tries again
    const uintptr_t raw = reinterpret_cast<uintptr_t>(block.get());
    firstSlot = block.get() + (alignment - raw % alignment) % alignment;
    // Build the free list so that slots go out in address order.
    void* head = nullptr;
    for (uint32_t i = count; i-- > 0;)
    {
        void* slot = firstSlot + size_t(i) * stride;
        writeLink(slot, head);
        head = slot;
    }
    freeList = head;
    return true;
}

bool PoolAllocator::hasBlock() const
{
    ScopedSpinLock guard(lock);
    return block != nullptr;
}

PoolAllocator::~PoolAllocator() = default;

void* PoolAllocator::popFree()
{
    void* slot = freeList;
    freeList = readLink(slot);
    return slot;
}

void PoolAllocator::pushFree(void* slot)
{
    writeLink(slot, freeList);
    freeList = slot;
}

uint32_t PoolAllocator::ChainIndex::firstWithFree() const
{
    for (size_t word = 0; word < withFree.size(); ++word)
        if (withFree[word])
            return static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(withFree[word])));
    return static_cast<uint32_t>(pools.size());
}

void PoolAllocator::ChainIndex::markFree(uint32_t position, bool hasFree)
{
    const uint64_t bit = uint64_t(1) << (position % 64);
    if (hasFree)
        withFree[position / 64] |= bit;
    else
        withFree[position / 64] &= ~bit;
}

uint32_t PoolAllocator::ChainIndex::find(const void* pointer) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    auto after = std::upper_bound(byAddress.begin(), byAddress.end(), p,
                                  [](uintptr_t value, const std::pair<uintptr_t, uint32_t>& entry) {
                                      return value < entry.first;
                                  });
    if (after == byAddress.begin())
        return static_cast<uint32_t>(pools.size());
    const uint32_t position = std::prev(after)->second;
    return pools[position]->inBlock(pointer) ? position : static_cast<uint32_t>(pools.size());
}

void* PoolAllocator::aquireObject()
{
    ScopedSpinLock guard(lock);
    if (freeList)
        return popFree();
    if (!block)
        return allocateBlock() ? popFree() : nullptr;
    if (!chaining)
        return nullptr;
    return aquireChained();
}

// Called with our lock held, our own free list being empty.
void* PoolAllocator::aquireChained()
{
    if (!chainIndex)
    {
        chainIndex.reset(new (std::nothrow) ChainIndex);
        if (!chainIndex)
            return nullptr;
    }
    ChainIndex& index = *chainIndex;
    uint32_t position = index.firstWithFree();
    if (position == index.pools.size())
    {
        // Every pool is full: chain one more. A pool whose block could not be had is dropped,
        // so a later acquire tries again.
        std::unique_ptr<PoolAllocator> added(new (std::nothrow) PoolAllocator(count, objectSize, alignment));
        if (!added || !added->allocateBlock())
            return nullptr;
        added->enableChaining();
        PoolAllocator* raw = added.get();
        try
        {
            index.pools.reserve(index.pools.size() + 1);
            index.byAddress.reserve(index.byAddress.size() + 1);
            if (index.withFree.size() * 64 < index.pools.size() + 1)
                index.withFree.push_back(0);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        PoolAllocator* last = index.pools.empty() ? this : index.pools.back();
        if (last == this)
        {
            next = std::move(added);
        }
        else
        {
            // The chained pool's own lock guards its link for readers walking from it.
            ScopedSpinLock linkGuard(last->lock);
            last->next = std::move(added);
        }
        position = static_cast<uint32_t>(index.pools.size());
        index.pools.push_back(raw);
        const std::pair<uintptr_t, uint32_t> entry(reinterpret_cast<uintptr_t>(raw->block.get()), position);
        index.byAddress.insert(std::upper_bound(index.byAddress.begin(), index.byAddress.end(), entry), entry);
        index.markFree(position, true);
    }
    PoolAllocator* pool = index.pools[position];
    void* slot = pool->popFree();
    if (!pool->freeList)
        index.markFree(position, false);
    return slot;
}

void PoolAllocator::unaquireObject(void* slot)
{
    if (!slot)
        return;
    ScopedSpinLock guard(lock);
    releaseLocked(slot);
}

void PoolAllocator::unaquireObjects(void* const* slots, size_t numSlots)
{
    if (!slots || numSlots == 0)
        return;
    ScopedSpinLock guard(lock);
    for (size_t i = 0; i < numSlots; ++i)
        if (slots[i])
            releaseLocked(slots[i]);
}

void PoolAllocator::releaseLocked(void* slot)
{
    if (inBlock(slot))
    {
        // A pointer into the block that is not a slot start would corrupt the free list.
        if (isSlotStart(slot))
            pushFree(slot);
        return;
    }
    if (!chainIndex)
        return;
    const uint32_t position = chainIndex->find(slot);
    if (position == chainIndex->pools.size())
        return;
    PoolAllocator* pool = chainIndex->pools[position];
    if (!pool->isSlotStart(slot))
        return;
    pool->pushFree(slot);
    chainIndex->markFree(position, true);
}

void PoolAllocator::enableChaining()
{
    ScopedSpinLock guard(lock);
    chaining = true;
}

bool PoolAllocator::isChainingEnabled() const
{
    ScopedSpinLock guard(lock);
    return chaining;
}

const PoolAllocator* PoolAllocator::getNext() const
{
    ScopedSpinLock guard(lock);
    return next.get();
}

bool PoolAllocator::containsObject(const void* pointer) const
{
    const PoolAllocator* chained = nullptr;
    {
        ScopedSpinLock guard(lock);
        if (inBlock(pointer))
            return true;
        if (chainIndex)
            return chainIndex->find(pointer) != chainIndex->pools.size();
        chained = next.get();
    }
    return chained && chained->containsObject(pointer);
}

bool PoolAllocator::inBlock(const void* pointer) const
{
    if (!block)
        return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block.get());
    return p >= start && p - start < blockBytes;
}

bool PoolAllocator::isSlotStart(const void* pointer) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t first = reinterpret_cast<uintptr_t>(firstSlot);
    return p >= first && (p - first) % stride == 0 && (p - first) / stride < count;
}

} // namespace zk
