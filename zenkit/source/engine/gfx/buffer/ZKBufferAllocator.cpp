/*
 * Hands out pixel buffer objects from the preallocated list, then from the pool of returned
 * buffers, and creates a new one only when neither has a fit. Returned buffers go back to the list
 * they came from, into the pool, or to destruction, which waits in a queue while no context is
 * current. The regular update drains that queue, expires pooled buffers and creates the sizes
 * setPreallocationConfig left pending. A byte counter shared by the whole process decides whether
 * buffers are kept or preallocated.
 */
#include "gfx/buffer/ZKBufferAllocator.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKPreallocationConfig.h"

#include <algorithm>

namespace zk {

// Static, so the buffers of all allocators count against each one's budget. internalAllocatePBO
// adds getSize(), and each path that deletes a buffer must subtract the same amount.
std::atomic<int64_t> BufferAllocator::currentPinnedMemoryUsage{ 0 };

namespace {

bool smallerFirst(const PixelBufferObject* a, const PixelBufferObject* b)
{
    return a->getSize() < b->getSize();
}

} // namespace

const SystemMonitor& BufferAllocator::processSystemMonitor()
{
    static const SystemMonitor monitor;
    return monitor;
}

// The budget is worked out once, here: 1000 MB from getMaxPinnedMemoryMB gives 700 MB. An empty
// clock is replaced by getTickCount.
BufferAllocator::BufferAllocator(GPUMonitor& monitor, const SystemMonitor& system, Clock tickCountMs)
    : gpuMonitor(monitor),
      systemMonitor(system),
      pinnedBudget(static_cast<uint64_t>(static_cast<double>(system.getMaxPinnedMemoryMB()) * 1024.0 * 1024.0 * 0.7)),
      clock(tickCountMs ? std::move(tickCountMs) : Clock(getTickCount))
{
}

BufferAllocator::~BufferAllocator()
{
    // Cut before anything is collected, so that a shared pointer released later takes the fallback
    // in makeReturnFunction instead of calling into a destroyed allocator. Handed-out buffers are
    // not collected here; they stay with their holders.
    lifeline.cut();
    std::vector<PixelBufferObject*> left = std::move(preallocated.free);
    for (PixelBufferObject* pbo : reusable.takeAll())
        left.push_back(pbo);
    while (PixelBufferObject* queued = deletionQueue.peekAndPop())
        left.push_back(queued);
    for (PixelBufferObject* pbo : left)
    {
        currentPinnedMemoryUsage.fetch_sub(static_cast<int64_t>(pbo->getSize()));
        GfxObject::deleteUsingManager(pbo);
    }
}

int64_t BufferAllocator::now() const
{
    return static_cast<int64_t>(clock());
}

// The caller must hold preallocated.lock. Ascending order makes the first fit in allocatePBO the
// smallest one, so code that appends to the free list has to sort afterwards.
void BufferAllocator::sortFree()
{
    std::stable_sort(preallocated.free.begin(), preallocated.free.end(), smallerFirst);
}

PixelBufferObject* BufferAllocator::allocatePBO(uint64_t size, bool forUpload)
{
    // The direction must match but the size may be larger: a 5 MB request can get an 8 MB buffer.
    auto fits = [&](const PixelBufferObject& pbo) { return pbo.isForUpload() == forUpload && pbo.getSize() >= size; };
    {
        ScopedLock guard(preallocated.lock);
        auto found = std::find_if(preallocated.free.begin(), preallocated.free.end(),
                                  [&](const PixelBufferObject* pbo) { return fits(*pbo); });
        if (found != preallocated.free.end())
        {
            PixelBufferObject* pbo = *found;
            preallocated.free.erase(found);
            preallocated.handedOut.push_back(pbo);
            return pbo;
        }
    }
    if (PixelBufferObject* pbo = reusable.takeNewest(fits))
        return pbo;
    // Both lists are tried first because handing out an existing buffer needs no context. Without
    // one, a request that found no fit ends in null.
    if (!Context::isAnyContextActive())
        return nullptr;
    return internalAllocatePBO(size, forUpload, false);
}

PixelBufferObject* BufferAllocator::internalAllocatePBO(uint64_t size, bool forUpload, bool immutable)
{
    auto pbo = std::make_unique<PixelBufferObject>(forUpload);
    const bool made = immutable && HardwareBuffer::AreImmutableBuffersSupported()
                          ? pbo->initImmutable(size, !forUpload, forUpload, false)
                          : pbo->init(size);
    if (!made)
        return nullptr;
    // Counted only once the storage exists. When init fails, the unique_ptr frees the object and
    // the counter stays as it was.
    currentPinnedMemoryUsage.fetch_add(static_cast<int64_t>(pbo->getSize()));
    if (immutable)
    {
        // Touch the storage once so that the first real transfer does not pay for it.
        if (pbo->map(false, true))
            pbo->unmap();
    }
    glFlush();
    return pbo.release();
}

std::shared_ptr<PixelBufferObject> BufferAllocator::allocateRefCountedPBO(uint64_t size, bool forUpload)
{
    PixelBufferObject* pbo = allocatePBO(size, forUpload);
    if (!pbo)
        return nullptr;
    return std::shared_ptr<PixelBufferObject>(pbo, makeReturnFunction());
}

std::function<void(PixelBufferObject*)> BufferAllocator::makeReturnFunction() const
{
    // The fallback uses only the static counter and the GfxObject manager, so it works without an
    // allocator.
    return lifeline.returnFunction(&BufferAllocator::deallocatePBO, [](PixelBufferObject* p) {
        currentPinnedMemoryUsage.fetch_sub(static_cast<int64_t>(p->getSize()));
        GfxObject::deleteUsingManager(p);
    });
}

bool BufferAllocator::isMemoryUsageAllGoodToKeepReusablePBOs() const
{
    // Stricter than the budget itself: with a budget of 700 MB, returned buffers are pooled only
    // while usage is below 490 MB.
    return static_cast<double>(currentPinnedMemoryUsage.load()) < static_cast<double>(pinnedBudget) * 0.7;
}

void BufferAllocator::deallocatePBO(PixelBufferObject* pbo)
{
    if (!pbo)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "deallocatePBO", 252, "Cannot deallocate a nullptr pbo");
        return;
    }
    {
        ScopedLock guard(preallocated.lock);
        // Membership in handedOut, not size, decides the way back. A preallocated buffer returns
        // to the free list however high memory usage is.
        auto out = std::find(preallocated.handedOut.begin(), preallocated.handedOut.end(), pbo);
        if (out != preallocated.handedOut.end())
        {
            preallocated.handedOut.erase(out);
            preallocated.free.push_back(pbo);
            sortFree();
            return;
        }
    }
    if (isMemoryUsageAllGoodToKeepReusablePBOs())
    {
        reusable.add(now() + REUSE_MS, pbo);
        return;
    }
    destroyOrQueue(pbo);
}

void BufferAllocator::destroy(PixelBufferObject* pbo)
{
    currentPinnedMemoryUsage.fetch_sub(static_cast<int64_t>(pbo->getSize()));
    pbo->release();
    delete pbo;
}

void BufferAllocator::destroyOrQueue(PixelBufferObject* pbo)
{
    // Without a current context the buffer stays counted as pinned memory until the queue is
    // drained.
    if (Context::isAnyContextActive())
        destroy(pbo);
    else
        deletionQueue.push(pbo);
}

void BufferAllocator::setPreallocationConfig(const PreallocationConfig& config)
{
    std::vector<uint64_t> wanted;
    for (int i = 0; i < config.getNumStagingBuffers(); ++i)
        wanted.push_back(config.getStagingBufferSize(i));
    // Each match uses up one wanted entry, so duplicates count. For sizes 8, 8 and 16 with an 8
    // handed out and a 16 and a 32 free, the 32 is unwanted and one 8 becomes pending.
    auto takeWanted = [&](const PixelBufferObject* pbo) {
        auto it = std::find(wanted.begin(), wanted.end(), pbo->getSize());
        if (it == wanted.end())
            return false;
        wanted.erase(it);
        return true;
    };
    std::vector<PixelBufferObject*> unwanted;
    {
        ScopedLock guard(preallocated.lock);
        // A handed-out buffer no size wants stops counting as preallocated; when it comes back
        // it goes the reusable way.
        std::erase_if(preallocated.handedOut,
                      [&](PixelBufferObject* pbo) { return pbo->isForUpload() && !takeWanted(pbo); });
        std::erase_if(preallocated.free, [&](PixelBufferObject* pbo) {
            if (!pbo->isForUpload() || takeWanted(pbo))
                return false;
            unwanted.push_back(pbo);
            return true;
        });
        // Replaces the old pending list, so repeated calls do not pile up requests.
        preallocated.pendingSizes.assign(wanted.begin(), wanted.end());
    }
    // Done after the lock is released, so that destruction does not hold up allocating threads.
    for (PixelBufferObject* pbo : unwanted)
        destroyOrQueue(pbo);
}

void BufferAllocator::update()
{
    const bool contextCurrent = Context::isAnyContextActive();
    if (contextCurrent)
        while (PixelBufferObject* pbo = deletionQueue.peekAndPop())
            destroy(pbo);

    // A thread busy with the list holds up this tick only while pinned memory runs high.
    const std::vector<PixelBufferObject*> expired = reusable.takeExpired(now(), !isMemoryUsageAllGoodToKeepReusablePBOs());
    for (PixelBufferObject* pbo : expired)
        destroyOrQueue(pbo);

    if (!contextCurrent)
        return;
    // Preallocation is optional work: if another thread holds the lock, it waits for a later
    // update.
    ScopedTryLock guard(preallocated.lock);
    if (!guard.isLocked() || preallocated.pendingSizes.empty())
        return;
    const double start = clock();
    while (!preallocated.pendingSizes.empty())
    {
        const uint64_t size = preallocated.pendingSizes.front();
        // Clamped because a negative count cast to unsigned would become huge and block
        // preallocation.
        const uint64_t usage = static_cast<uint64_t>(std::max<int64_t>(currentPinnedMemoryUsage.load(), 0));
        // Breaking before the pop keeps the size at the front, so a later update tries it again.
        if (!systemMonitor.canDoNonEssentialAllocation(size) || usage + size > pinnedBudget)
            break;
        if (PixelBufferObject* pbo = internalAllocatePBO(size, true, true))
            preallocated.free.push_back(pbo);
        preallocated.pendingSizes.pop_front();
        // Checked after each buffer, so one update makes at least one attempt when memory allows,
        // then stops once a millisecond has passed.
        if (clock() - start >= 1.0)
            break;
    }
    sortFree();
}

// Calls destroy without the context check of destroyOrQueue, so the caller needs a current
// context. Handed-out buffers and pending sizes are left alone.
void BufferAllocator::release()
{
    std::vector<PixelBufferObject*> doomed;
    {
        ScopedLock guard(preallocated.lock);
        doomed.swap(preallocated.free);
    }
    for (PixelBufferObject* pbo : doomed)
        destroy(pbo);
    releaseReusable();
}

void BufferAllocator::releaseReusable()
{
    std::vector<PixelBufferObject*> doomed = reusable.takeAll();
    while (PixelBufferObject* queued = deletionQueue.peekAndPop())
        doomed.push_back(queued);
    for (PixelBufferObject* pbo : doomed)
        destroy(pbo);
}

size_t BufferAllocator::getNumFreePreallocated()
{
    ScopedLock guard(preallocated.lock);
    return preallocated.free.size();
}

size_t BufferAllocator::getNumHandedOutPreallocated()
{
    ScopedLock guard(preallocated.lock);
    return preallocated.handedOut.size();
}

size_t BufferAllocator::getNumPendingPreallocations()
{
    ScopedLock guard(preallocated.lock);
    return preallocated.pendingSizes.size();
}

size_t BufferAllocator::getNumReusable()
{
    return reusable.size();
}

} // namespace zk
