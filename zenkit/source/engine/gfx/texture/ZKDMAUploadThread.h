#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThread.h"
#include "core/tasks/ZKThreadSafeQueue.h"
#include "core/threads/ZKWaitableEvent.h"
#include "gfx/ZKFence.h"
#include "gfx/buffer/ZKPixelBufferObject.h"
#include "gfx/texture/ZKTextureUpload.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zk {

class Context;
class GPUMonitor;
class Renderer;

// "DMA Upload Thread": moves frames into textures off the render thread, on the DMA context. It
// hands out mapped upload pixel buffers for producers to write into, turns filled ones into
// textures with copies from the buffer, fences them, and recycles a buffer when its consumer is
// done, gave up (orphaned) or never used it (cancelled). The mapped pointer identifies a request
// everywhere.
//
// Producers call acquirePBO, uploadDataAsync and the three queue calls on their own threads; the
// render thread calls update. Locks: "DMA Upload Thread PBOs" guards the mapped and in-flight
// lists, "DMA Upload queue lock" the request lists (only to append or take them), "DMA Upload
// Thread FlyingTextures" the textures made here until they may go back to their pool.
//
// A stopped thread takes no requests: a buffer request is answered with null (the uploader then
// uploads inline) and an upload request with no textures. Requests queued when it stops are
// answered the same way (buffers) or carried out (uploads) before it ends.
class DMAUploadThread : public Thread
{
public:
    using BufferPair = std::pair<void*, std::shared_ptr<PixelBufferObject>>;
    using KickoffData = TextureUpload::KickoffData;

    struct PBOs
    {
        CriticalSection lock{ false, "DMA Upload Thread PBOs" };
        std::vector<BufferPair> mapped;
        std::vector<BufferPair> inFlight;
    };

    struct FlyingTextures
    {
        CriticalSection lock{ false, "DMA Upload Thread FlyingTextures" };
        std::vector<TextureRef> textures;
    };

    static constexpr uint32_t IDLE_WAIT_MS = 50;
    static constexpr uint32_t STOP_WAIT_MS = 500;
    static constexpr uint32_t RELEASE_STOP_WAIT_MS = 250;
    static constexpr uint32_t RELEASE_STEP_MS = 50;
    // release waits this long for the queues to drain before it gives up (logged).
    static constexpr uint32_t RELEASE_DRAIN_LIMIT_MS = 10000;
    // Unused textures that may wait for the render thread's update before an upload waits for it
    // (at most RECYCLE_WAIT_LIMIT_MS) rather than make a new texture; only while updates come
    // (the last one at most RECYCLE_UPDATES_MS ago): a host that runs none is not waited for.
    static constexpr size_t MAX_UNUSED_FLYING_TEXTURES = 8;
    static constexpr uint32_t RECYCLE_WAIT_LIMIT_MS = 200;
    static constexpr uint32_t RECYCLE_WAIT_STEP_MS = 5;
    static constexpr double RECYCLE_UPDATES_MS = 3000.0;

    DMAUploadThread(std::shared_ptr<Context> context, GPUMonitor& gpuMonitor, bool startNow);
    ~DMAUploadThread() override;

    bool start();
    void stop();
    // Drains the finished, cancelled and orphaned queues (running the thread for it if needed),
    // drops the flying textures and what waits for a render fence, then stops.
    void release();

    std::future<void*> acquirePBOAsync(uint64_t size);
    void* acquirePBO(uint64_t size);
    std::future<KickoffData> uploadDataAsync(TextureUpload& upload);
    KickoffData uploadData(TextureUpload& upload);
    void cancelUpload(void* pointer);
    void orphanUpload(std::unique_ptr<Fence> fence, void* pointer);
    void uploadFinished(void* pointer);

    // Render thread, with its context current: every fenced batch of unused textures whose fence
    // passed back to their pool, and a new batch fenced.
    void update();

    void run() override;

    // Inspection.
    size_t getNumMappedBuffers();
    size_t getNumInFlightBuffers();
    size_t getNumFlyingTextures();
    // Flying textures nobody but this thread holds any more, waiting for the next update.
    size_t getNumUnusedFlyingTextures();
    // Whether the calling thread is the one that runs update(): while it waits for an upload to
    // start it runs the updates itself, which the upload thread may be waiting for.
    bool updatesOnThisThread() const { return updater.load() == std::this_thread::get_id(); }
    // Waits for recycling that ran to their limit (each held an upload RECYCLE_WAIT_LIMIT_MS).
    size_t getNumRecyclingWaitsRunOut() const { return recyclingWaitsRunOut.load(); }
    size_t getNumTexturesAwaitingRelease() const;
    size_t getNumPendingQueueEntries();
    // The mapped buffer handed out under pointer, or null.
    std::shared_ptr<PixelBufferObject> findMappedBuffer(void* pointer);
    Context& getContext() const { return *context; }
    GPUMonitor& getGPUMonitor() const { return gpuMonitor; }

private:
    struct BufferRequest
    {
        uint64_t size = 0;
        std::shared_ptr<PixelBufferObject> pbo; // a buffer to map, else one is acquired
        std::promise<void*> result;
    };

    struct UploadRequest
    {
        void* pointer = nullptr;
        uint64_t frameSize = 0;
        std::vector<TextureUpload::OutputConfig> configs;
        std::promise<KickoffData> result;
    };

    struct Requests
    {
        CriticalSection lock{ false, "DMA Upload queue lock" };
        bool accepting = false;
        std::vector<BufferRequest> buffers;
        std::vector<UploadRequest> uploads;
    };

    Renderer& renderer() const;
    bool isIdle();
    // One pass of the loop with the DMA context current; closing answers buffer requests with
    // null and takes no more.
    void pass(bool closing);
    void* handleAcquireRequest(uint64_t size);
    void* handleMapRequest(const std::shared_ptr<PixelBufferObject>& pbo);
    void* mapAndRecord(const std::shared_ptr<PixelBufferObject>& pbo, const char* function, int line,
                       const char* reason);
    KickoffData handleUploadRequest(const UploadRequest& request);
    // While the render thread lags, waits a while for its update to take the unused textures.
    void waitForRecycling();
    void handleFinished(void* pointer);
    void handleCancelled(void* pointer);

    std::shared_ptr<Context> context;
    GPUMonitor& gpuMonitor;
    WaitableEvent startEvent{ true };
    PBOs pbos;
    ThreadSafeQueue<void*> finishedQueue;
    ThreadSafeQueue<void*> cancelledQueue;
    ThreadSafeQueue<std::shared_ptr<std::pair<std::unique_ptr<Fence>, void*>>> orphanedQueue;
    Requests requests;
    FlyingTextures flying;
    // Render thread only.
    std::deque<std::pair<std::unique_ptr<Fence>, std::vector<TextureRef>>> releaseList;
    // Tick-clock time of the last update; none yet: a negative time.
    std::atomic<double> lastUpdateMs{ -1.0 };
    std::atomic<std::thread::id> updater{};
    std::atomic<size_t> recyclingWaitsRunOut{ 0 };
};

} // namespace zk
