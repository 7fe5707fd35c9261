#include "core/ZKPoolAllocator.h"

#include <cstring>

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
    {
        blockBytes = 0;
        return;
    }
    block.reset(new (std::nothrow) uint8_t[blockBytes]);
    if (!block)
        return; // exhausted: the pool hands out nothing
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
}

PoolAllocator::~PoolAllocator() = default;

void* PoolAllocator::aquireObject()
{
    PoolAllocator* chained = nullptr;
    {
        ScopedSpinLock guard(lock);
        if (freeList)
        {
            void* slot = freeList;
            freeList = readLink(slot);
            return slot;
        }
        if (!chaining || !block)
            return nullptr;
        if (!next)
        {
            next.reset(new (std::nothrow) PoolAllocator(count, objectSize, alignment));
            if (!next)
                return nullptr;
            next->enableChaining();
        }
        chained = next.get();
    }
    // The chain only grows, so the next pool outlives this call without our lock.
    return chained->aquireObject();
}

void PoolAllocator::unaquireObject(void* slot)
{
    if (!slot)
        return;
    PoolAllocator* chained = nullptr;
    {
        ScopedSpinLock guard(lock);
        if (inBlock(slot))
        {
            // A pointer into the block that is not a slot start would corrupt the free list.
            if (isSlotStart(slot))
            {
                writeLink(slot, freeList);
                freeList = slot;
            }
            return;
        }
        chained = next.get();
    }
    if (chained)
        chained->unaquireObject(slot);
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
