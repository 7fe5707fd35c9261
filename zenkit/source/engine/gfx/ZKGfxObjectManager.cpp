/*
 * Moves objects through two queues: releasing, then deleting for the entries whose flag asks for
 * it. Objects are pushed to the second queue only after their release() has run, so a destructor
 * started from deleteObjects finds that step done.
 */
#include "gfx/ZKGfxObjectManager.h"

#include "core/threads/ZKThread.h"
#include "gfx/ZKGfxObject.h"

namespace zk {

void GfxObjectManager::addForReleasing(std::shared_ptr<GfxObject> object)
{
    if (!object)
        return;
    releasing.push({ std::move(object), false });
    // This drains the whole queue, so objects queued earlier by other threads are released here
    // too.
    if (Thread::isThisRenderThread())
        releaseObjects();
    if (isInImmediateMode())
        cleanAll();
}

void GfxObjectManager::addForDeletion(std::shared_ptr<GfxObject> object)
{
    if (!object)
        return;
    releasing.push({ std::move(object), true });
    if (isInImmediateMode())
        cleanAll();
}

void GfxObjectManager::addForDeletion(GfxObject* object)
{
    if (object)
        addForDeletion(std::shared_ptr<GfxObject>(object));
}

void GfxObjectManager::safeRelease(std::shared_ptr<GfxObject> object)
{
    if (!object)
        return;
    if (Thread::isThisRenderThread())
        object->release();
    else
        addForReleasing(std::move(object));
}

void GfxObjectManager::releaseObjects()
{
    // Null objects are refused on entry, so a null first member below can only mean that the queue
    // ran empty.
    if (releasing.size() == 0)
        return;
    // Each entry is taken off the queue in one step, so that a second thread running a pass at
    // the same time (a cleanAll during a render tick) can neither release an object twice nor
    // skip one.
    for (Entry entry = releasing.peekAndPop(); entry.first; entry = releasing.peekAndPop())
    {
        entry.first->release();
        // An entry without the flag gives up its reference when the next one replaces it; if that
        // was the last reference, the object is destroyed right here.
        if (entry.second)
            deleting.push(std::move(entry.first));
    }
}

bool GfxObjectManager::deleteObjects()
{
    if (deleting.size() == 0)
        return false;
    while (std::shared_ptr<GfxObject> object = deleting.peekAndPop())
        object.reset();
    return true;
}

void GfxObjectManager::cleanAll()
{
    while (releasing.size() != 0 || deleting.size() != 0)
    {
        releaseObjects();
        deleteObjects();
    }
}

void GfxObjectManager::enableImmediateMode()
{
    cleanAll();
    immediateModeThread.store(Thread::getCurrentThreadID(), std::memory_order_release);
    immediateMode.store(true, std::memory_order_release);
}

void GfxObjectManager::disableImmediateMode()
{
    immediateMode.store(false, std::memory_order_release);
    immediateModeThread.store(0, std::memory_order_release);
}

} // namespace zk
