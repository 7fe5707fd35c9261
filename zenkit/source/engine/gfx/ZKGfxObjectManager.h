#pragma once

#include "core/threads/ZKThreadID.h"
#include "core/tasks/ZKThreadSafeQueue.h"

#include <atomic>
#include <memory>
#include <utility>

namespace zk {

class GfxObject;

// Defers the end of GPU objects dropped off the render thread: their GL resources are released
// on the render thread (releaseObjects, from the render tick) and the objects themselves deleted
// on the message thread afterwards (deleteObjects, from the message tick). Any thread may queue;
// each queue holds its lock only for one push or pop, so release() and destructors run outside
// the locks.
class GfxObjectManager
{
public:
    GfxObjectManager() = default;
    ~GfxObjectManager() = default;

    GfxObjectManager(const GfxObjectManager&) = delete;
    GfxObjectManager& operator=(const GfxObjectManager&) = delete;

    // Queue for release only; on the render thread released before returning.
    void addForReleasing(std::shared_ptr<GfxObject> object);
    // Queue for release and, after it, deletion.
    void addForDeletion(std::shared_ptr<GfxObject> object);
    void addForDeletion(GfxObject* object);
    // Release at once on the render thread, else queue for releasing.
    void safeRelease(std::shared_ptr<GfxObject> object);

    // Render thread, with a context of the share group current.
    void releaseObjects();
    // Message thread; true when there was anything to delete.
    bool deleteObjects();
    // Both passes until both queues are empty (releases may queue more objects).
    void cleanAll();

    // For single-threaded shutdown and tools: every queued object is released and deleted at
    // once on the queuing thread, which must have a context current.
    void enableImmediateMode();
    void disableImmediateMode();
    bool isInImmediateMode() const { return immediateMode.load(std::memory_order_acquire); }

    size_t getNumReleasingObjects() { return releasing.size(); }
    size_t getNumDeletingObjects() { return deleting.size(); }

private:
    using Entry = std::pair<std::shared_ptr<GfxObject>, bool>;

    ThreadSafeQueue<Entry> releasing;
    ThreadSafeQueue<std::shared_ptr<GfxObject>> deleting;
    std::atomic<bool> immediateMode{ false };
    std::atomic<ThreadID> immediateModeThread{ 0 };
};

} // namespace zk
