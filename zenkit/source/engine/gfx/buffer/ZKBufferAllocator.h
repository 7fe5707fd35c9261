#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/tasks/ZKThreadSafeQueue.h"
#include "gfx/ZKPoolLifeline.h"
#include "gfx/ZKReusableList.h"
#include "gfx/buffer/ZKPixelBufferObject.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zk {

class GPUMonitor;
class PreallocationConfig;
class SystemMonitor;

// Owns the pixel buffers of a share group: preallocated upload buffers sized for the configured
// staging buffers, recently freed buffers kept for 50 s of the monotonic clock, all within a budget
// of pinned memory (70 % of the system monitor's maximum pinned memory). The bytes of every pixel
// buffer alive in the process are counted in currentPinnedMemoryUsage.
//
// Any thread may allocate and deallocate (the pbo and reusable locks, never held together); GL
// work happens only with a context current on the calling thread, otherwise destruction waits for
// the next update. update and release run with the context current.
class BufferAllocator
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<double()>;

    static constexpr int64_t REUSE_MS = 50000;
    static std::atomic<int64_t> currentPinnedMemoryUsage;

    // The system monitor (the process's own by default) must outlive the allocator.
    explicit BufferAllocator(GPUMonitor& monitor, const SystemMonitor& system = processSystemMonitor(),
                             Clock tickCountMs = {});
    // Gives what release left (nothing, normally) to the GPU-object manager.
    ~BufferAllocator();

    BufferAllocator(const BufferAllocator&) = delete;
    BufferAllocator& operator=(const BufferAllocator&) = delete;

    // At least size bytes of that direction: a free preallocated buffer, a reusable one, or a new
    // one when a context is current here; null otherwise.
    PixelBufferObject* allocatePBO(uint64_t size, bool forUpload);
    std::shared_ptr<PixelBufferObject> allocateRefCountedPBO(uint64_t size, bool forUpload);
    // Gives a buffer back to this allocator while it lives, else to the GPU-object manager; safe
    // to keep and call after the allocator is gone, from any thread.
    std::function<void(PixelBufferObject*)> makeReturnFunction() const;
    void deallocatePBO(PixelBufferObject* pbo);
    PixelBufferObject* internalAllocatePBO(uint64_t size, bool forUpload, bool immutable);
    bool isMemoryUsageAllGoodToKeepReusablePBOs() const;
    // Adopts the staging-buffer sizes of the configuration (upload buffers); what is missing is
    // made by later updates.
    void setPreallocationConfig(const PreallocationConfig& config);
    void update();
    // Destroys every free preallocated, reusable and queued buffer.
    void release();
    // Destroys the reusable and queued buffers only: the preallocated ones stay. With a context
    // of the share group current on the calling thread.
    void releaseReusable();

    GPUMonitor& getGPUMonitor() const { return gpuMonitor; }
    uint64_t getPinnedBudget() const { return pinnedBudget; }
    size_t getNumFreePreallocated();
    size_t getNumHandedOutPreallocated();
    size_t getNumPendingPreallocations();
    size_t getNumReusable();
    size_t getNumQueuedForDeletion() { return deletionQueue.size(); }

    // The process's system monitor over the running system.
    static const SystemMonitor& processSystemMonitor();

    struct PreallocatedPBOs
    {
        CriticalSection lock{ false, "BufferAllocator pbo Lock" };
        std::vector<PixelBufferObject*> free; // ascending size
        std::vector<PixelBufferObject*> handedOut;
        std::deque<uint64_t> pendingSizes;
    };

    using ReusableBuffers = ReusableList<PixelBufferObject>;

private:
    int64_t now() const;
    void destroy(PixelBufferObject* pbo);
    void destroyOrQueue(PixelBufferObject* pbo);
    void sortFree();

    GPUMonitor& gpuMonitor;
    const SystemMonitor& systemMonitor;
    uint64_t pinnedBudget;
    PreallocatedPBOs preallocated;
    ThreadSafeQueue<PixelBufferObject*> deletionQueue;
    ReusableBuffers reusable{ "BufferAllocator reusable pbos Lock" };
    Clock clock;
    PoolLifeline<BufferAllocator, PixelBufferObject> lifeline{ *this };
};

} // namespace zk
