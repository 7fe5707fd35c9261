#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/tasks/ZKThreadSafeQueue.h"
#include "gfx/ZKPoolLifeline.h"
#include "gfx/ZKReusableList.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureSizingStrategy.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class GPUMonitor;

// The order of the preallocated lists: narrower first, then lower.
struct SmallestTexturesFirst
{
    bool operator()(const Texture* a, const Texture* b) const;
};

// Keeps GL textures alive for reuse instead of creating and deleting one per frame. It owns every
// texture it creates: preallocated ones for the sizes the active video sources announced (cold
// while free, hot while handed out), and other freed textures for 50 s of the monotonic clock, as
// long as GPU memory allows. Each context has one, but allocation always goes to the one of the
// root context of a share group.
//
// Any thread may allocate and deallocate; GL work (creation, deletion) happens only when a context
// is current on the calling thread, otherwise deletion waits in a queue for the next update. The
// preallocated and reusable locks are never held together. update and release run on the render
// thread with the context current.
class TextureAllocator
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<double()>;

    // Set by the host (the application's "--no-texture-reuse"): freed textures are destroyed
    // instead of kept, where the GPU monitor can tell memory figures.
    static std::atomic<bool> TEXTURE_REUSE_DISABLED;
    // How long a freed texture is kept for reuse.
    static constexpr int64_t REUSE_MS = 50000;

    explicit TextureAllocator(GPUMonitor& monitor, Clock tickCountMs = {});
    // Gives what release left (nothing, normally) to the GPU-object manager; handles still out
    // from allocateRefCountedTexture then let their texture go the same way.
    ~TextureAllocator();

    TextureAllocator(const TextureAllocator&) = delete;
    TextureAllocator& operator=(const TextureAllocator&) = delete;

    // A texture of that logical size and format: a cold preallocated one, a reusable one, or a
    // new one when a context is current here; null otherwise.
    Texture* allocateTexture(uint64_t width, uint64_t height, const TextureFormat& format);
    // The same in a handle that gives the texture back when its last copy goes.
    TextureRef allocateRefCountedTexture(uint64_t width, uint64_t height, const TextureFormat& format);
    // Gives a texture back to this allocator while it lives, else to the GPU-object manager; safe
    // to keep and call after the allocator is gone, from any thread.
    TextureRef::ReleaseFunction makeReturnFunction() const;
    void deallocateTexture(Texture* texture);
    // Adopts the texture part of the configuration; what is missing is made by later updates.
    void setPreallocationConfig(const PreallocationConfig& config);
    // Housekeeping of every flush and present: queued deletions, expiry, preallocation (at most
    // 1 ms, and none above a memory pressure of 0.8).
    void update();
    // Destroys every cold, reusable and queued texture; hot ones stay handed out.
    void release();
    // Destroys the reusable and queued textures only: the preallocated ones stay. With a context
    // of the share group current on the calling thread.
    void releaseReusable();

    void setTextureSizingStrategy(const TextureSizingStrategy& strategy);
    TextureSizingStrategy getTextureSizingStrategy() const;
    void sortColdTextures();
    void sortHotTextures();

    // A new texture on which create succeeded, flushed; null when creation fails.
    Texture* internalAllocate(uint64_t width, uint64_t height, const TextureFormat& format, bool flag);
    // GL release, then delete.
    void internalDeallocate(Texture* texture);

    std::string printStatus();

    GPUMonitor& getGPUMonitor() const { return gpuMonitor; }
    // The pressure read by the last update.
    float getMemoryPressure() const { return memoryPressure.load(std::memory_order_relaxed); }
    size_t getNumColdTextures();
    size_t getNumHotTextures();
    size_t getNumPendingTextures();
    size_t getNumReusableTextures();
    size_t getNumQueuedForDeletion() { return deletionQueue.size(); }

    struct PreallocatedTextures
    {
        PreallocatedTextures() { lock.setupTryProtection(60); }
        CriticalSection lock{ false, "TextureAllocator preallocated textures Lock" };
        std::vector<Texture*> cold; // free, smallest first
        std::vector<Texture*> hot;  // handed out
        std::deque<TextureConfig> pending;
    };

    using ReusableTextures = ReusableList<Texture>;

private:
    int64_t now() const;
    // Destroys now with a context current here, else queues for the next update.
    void destroyOrQueue(Texture* texture);

    GPUMonitor& gpuMonitor;
    std::atomic<float> memoryPressure{ 0.0f };
    std::atomic<int32_t> sizingMode{ TextureSizingStrategy().getMode() };
    PreallocatedTextures preallocated;
    ThreadSafeQueue<Texture*> deletionQueue;
    ReusableTextures reusable{ "TextureAllocator reusable textures Lock" };
    Clock clock;
    PoolLifeline<TextureAllocator, Texture> lifeline{ *this };
};

} // namespace zk
