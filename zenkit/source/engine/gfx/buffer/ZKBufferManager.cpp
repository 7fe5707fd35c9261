/*
 * Lends pixel buffers as shared handles whose deleter puts them into a free list, from which later
 * requests are served before the allocator is asked. The list, its lock and the open flag sit in a
 * record that the handles share, so a handle may be dropped after the manager is destroyed. Calls
 * to the allocator are made with the record's lock held, except for returns that come after
 * closing.
 */
#include "gfx/buffer/ZKBufferManager.h"

#include "core/ZKLogger.h"
#include "gfx/buffer/ZKBufferAllocator.h"

#include <algorithm>

namespace zk {

BufferManager::BufferManager(BufferAllocator& a) : allocator(a), record(std::make_shared<Record>())
{
    record->returnToAllocator = allocator.makeReturnFunction();
}

BufferManager::~BufferManager()
{
    // Closing under the lock settles a racing return: one that came first is in the list and goes
    // back here, a later one finds open false and takes returnToAllocator.
    ScopedLock guard(record->lock);
    record->open = false;
    for (PixelBufferObject* pbo : record->freeList)
        allocator.deallocatePBO(pbo);
    record->freeList.clear();
}

void BufferManager::init()
{
    ScopedLock guard(record->lock);
    record->initialised = true;
}

std::shared_ptr<PixelBufferObject> BufferManager::acquirePBO(uint64_t size, bool forUpload)
{
    if (size == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquirePBO", 55, "Cannot create buffer of 0 size");
        return nullptr;
    }
    PixelBufferObject* pbo = nullptr;
    {
        ScopedLock guard(record->lock);
        auto& freeList = record->freeList;
        // The list ascends by size, so the first match is the smallest: with 1024, 4096 and 8192
        // bytes free in one direction, a request for 2000 takes the 4096.
        auto found = std::find_if(freeList.begin(), freeList.end(), [&](const PixelBufferObject* p) {
            return p->isForUpload() == forUpload && p->getSize() >= size;
        });
        if (found != freeList.end())
        {
            pbo = *found;
            freeList.erase(found);
        }
        else
        {
            pbo = allocator.allocatePBO(size, forUpload);
        }
    }
    if (!pbo)
        return nullptr;
    // The deleter holds the record rather than this, which may be gone by then.
    return std::shared_ptr<PixelBufferObject>(pbo, [r = record](PixelBufferObject* p) { releaseInto(r, p); });
}

void BufferManager::releaseInto(const std::shared_ptr<Record>& record, PixelBufferObject* pbo)
{
    if (!pbo)
        return;
    {
        ScopedLock guard(record->lock);
        if (record->open)
        {
            auto& freeList = record->freeList;
            // Keeps the order that the search in acquirePBO relies on; a buffer goes after those
            // of equal size.
            freeList.insert(std::upper_bound(freeList.begin(), freeList.end(), pbo,
                                             [](const PixelBufferObject* a, const PixelBufferObject* b) {
                                                 return a->getSize() < b->getSize();
                                             }),
                            pbo);
            return;
        }
    }
    // The manager is gone: the allocator takes it back if it is still there.
    record->returnToAllocator(pbo);
}

void BufferManager::releasePBO(PixelBufferObject* pbo)
{
    releaseInto(record, pbo);
}

void BufferManager::releaseFreeBuffers()
{
    ScopedLock guard(record->lock);
    for (PixelBufferObject* pbo : record->freeList)
        allocator.deallocatePBO(pbo);
    record->freeList.clear();
}

void BufferManager::release()
{
    releaseFreeBuffers();
    ScopedLock guard(record->lock);
    record->initialised = false;
}

bool BufferManager::isInitialized() const
{
    ScopedLock guard(record->lock);
    return record->initialised;
}

size_t BufferManager::getNumFreeBuffers() const
{
    ScopedLock guard(record->lock);
    return record->freeList.size();
}

} // namespace zk
