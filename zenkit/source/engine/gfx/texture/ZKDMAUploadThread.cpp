#include "gfx/texture/ZKDMAUploadThread.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKHardwareBuffer.h"

#include <algorithm>

namespace zk {

namespace {

// Takes the pair of pointer out of list; empty when it is not there.
DMAUploadThread::BufferPair takePair(std::vector<DMAUploadThread::BufferPair>& list, void* pointer)
{
    const auto found =
        std::find_if(list.begin(), list.end(), [pointer](const auto& pair) { return pair.first == pointer; });
    if (found == list.end())
        return {};
    DMAUploadThread::BufferPair pair = std::move(*found);
    list.erase(found);
    return pair;
}

std::future<void*> readyPointer(void* pointer)
{
    std::promise<void*> promise;
    promise.set_value(pointer);
    return promise.get_future();
}

} // namespace

DMAUploadThread::DMAUploadThread(std::shared_ptr<Context> c, GPUMonitor& monitor, bool startNow)
    : Thread("DMA Upload Thread"), context(std::move(c)), gpuMonitor(monitor)
{
    if (startNow)
        start();
}

DMAUploadThread::~DMAUploadThread()
{
    // run() uses the members: it must have ended before they go.
    if (!stopThreadNow(RELEASE_STOP_WAIT_MS))
        stopThreadNow();
}

Renderer& DMAUploadThread::renderer() const
{
    return *context->getRenderer();
}

bool DMAUploadThread::start()
{
    if (isThreadRunning())
        return true;
    {
        ScopedLock guard(requests.lock);
        requests.accepting = true;
    }
    startEvent.reset();
    if (!startThread(8))
    {
        ScopedLock guard(requests.lock);
        requests.accepting = false;
        return false;
    }
    startEvent.waitForTrigger();
    return true;
}

void DMAUploadThread::stop()
{
    stopThreadNow(STOP_WAIT_MS);
}

void DMAUploadThread::release()
{
    const bool drained = [this] {
        return finishedQueue.empty() && cancelledQueue.empty() && orphanedQueue.empty();
    }();
    if (!drained)
    {
        // Only the loop empties the queues: a stopped thread runs until it has.
        const bool wasRunning = isThreadRunning();
        if (!wasRunning)
            start();
        uint32_t waited = 0;
        while (!(finishedQueue.empty() && cancelledQueue.empty() && orphanedQueue.empty()))
        {
            if (waited >= RELEASE_DRAIN_LIMIT_MS)
            {
                logPrint(ERROR, "Escaped from error in %s(%i): %s %u ms.", "release", __LINE__,
                         "DMA upload queues still not empty after", RELEASE_DRAIN_LIMIT_MS);
                break;
            }
            notify();
            Thread::sleep(int(RELEASE_STEP_MS));
            waited += RELEASE_STEP_MS;
        }
    }
    {
        ScopedLock guard(flying.lock);
        flying.textures.clear();
    }
    releaseList.clear();
    stopThreadNow(RELEASE_STOP_WAIT_MS);
}

std::future<void*> DMAUploadThread::acquirePBOAsync(uint64_t size)
{
    std::shared_ptr<PixelBufferObject> pbo = renderer().getBufferManager().acquirePBO(size, true);
    if (pbo && HardwareBuffer::AreImmutableBuffersSupported())
    {
        // Immutable storage is mapped persistently: no GL call on the producer's thread.
        void* pointer = pbo->map(true, true);
        if (!pointer)
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "acquirePBOAsync", 128,
                     "Immutable pbo's mapped pointer is null");
            return readyPointer(nullptr);
        }
        ScopedLock guard(pbos.lock);
        pbos.mapped.emplace_back(pointer, std::move(pbo));
        return readyPointer(pointer);
    }
    BufferRequest request;
    request.size = size;
    request.pbo = std::move(pbo);
    std::future<void*> future = request.result.get_future();
    {
        ScopedLock guard(requests.lock);
        if (!requests.accepting)
        {
            request.result.set_value(nullptr);
            return future;
        }
        requests.buffers.push_back(std::move(request));
    }
    notify();
    return future;
}

void* DMAUploadThread::acquirePBO(uint64_t size)
{
    return acquirePBOAsync(size).get();
}

std::future<DMAUploadThread::KickoffData> DMAUploadThread::uploadDataAsync(TextureUpload& upload)
{
    UploadRequest request;
    request.pointer = upload.getMappedPointer();
    request.frameSize = upload.getFrameSize();
    // The thread works on its own copy of the configurations: the upload is the render thread's.
    upload.forEachOutputConfig([&](TextureUpload::OutputConfig& config) {
        request.configs.push_back(
            TextureUpload::OutputConfig{ config.offset, config.width, config.height, config.format, TextureRef() });
    });
    std::future<KickoffData> future = request.result.get_future();
    {
        ScopedLock guard(requests.lock);
        if (!requests.accepting)
        {
            request.result.set_value(KickoffData{});
            return future;
        }
        requests.uploads.push_back(std::move(request));
    }
    notify();
    return future;
}

DMAUploadThread::KickoffData DMAUploadThread::uploadData(TextureUpload& upload)
{
    return uploadDataAsync(upload).get();
}

void DMAUploadThread::cancelUpload(void* pointer)
{
    if (!pointer)
        return;
    cancelledQueue.push(pointer);
    notify();
}

void DMAUploadThread::orphanUpload(std::unique_ptr<Fence> fence, void* pointer)
{
    if (!pointer)
        return;
    orphanedQueue.push(std::make_shared<std::pair<std::unique_ptr<Fence>, void*>>(std::move(fence), pointer));
    notify();
}

void DMAUploadThread::uploadFinished(void* pointer)
{
    if (!pointer)
        return;
    finishedQueue.push(pointer);
    notify();
}

void DMAUploadThread::update()
{
    // Fences need a context; without one the textures wait for the next update that has it.
    if (!Context::isAnyContextActive())
        return;
    lastUpdateMs.store(getTickCount());
    updater.store(std::this_thread::get_id());
    // Every batch whose fence has passed goes back, not one a tick: a tick that found its fence
    // pending still added a batch, so the list only ever grew while the jobs kept decoding, and
    // each texture waiting in it had the thread make a new one (dozens of 1080p frames).
    // Fences pass in the order they were made.
    while (!releaseList.empty() && (!releaseList.front().first || releaseList.front().first->isDone()))
        releaseList.pop_front();
    std::vector<TextureRef> unused;
    {
        ScopedLock guard(flying.lock);
        auto& textures = flying.textures;
        // Only the list holds these; nobody can take a new reference while it is locked.
        const auto firstUnused = std::stable_partition(textures.begin(), textures.end(),
                                                       [](const TextureRef& t) { return t.getRefCount() > 1; });
        std::move(firstUnused, textures.end(), std::back_inserter(unused));
        textures.erase(firstUnused, textures.end());
    }
    if (!unused.empty())
    {
        releaseList.emplace_back(Fence::create(true), std::move(unused));
        notify(); // an upload may wait for this
    }
}

bool DMAUploadThread::isIdle()
{
    if (!finishedQueue.empty() || !cancelledQueue.empty() || !orphanedQueue.empty())
        return false;
    ScopedLock guard(requests.lock);
    return requests.buffers.empty() && requests.uploads.empty();
}

void DMAUploadThread::run()
{
    startEvent.triggerAll();
    while (!threadShouldStop())
    {
        if (isIdle())
            wait(IDLE_WAIT_MS);
        if (threadShouldStop())
            break;
        pass(false);
    }
    pass(true);
}

void DMAUploadThread::pass(bool closing)
{
    ScopedContextSelector selector(*context);
    const bool usable = selector.isContextUsable() && context->hasRenderer();
    if (!usable)
        ZK_LOG_ESCAPE("run", "The DMA context cannot be made current");

    if (usable)
    {
        while (void* pointer = cancelledQueue.peekAndPop())
            handleCancelled(pointer);
        while (auto orphan = orphanedQueue.peekAndPop())
        {
            if (orphan->first)
                orphan->first->insertGPUFence();
            orphan->first.reset();
            handleFinished(orphan->second);
        }
        while (void* pointer = finishedQueue.peekAndPop())
            handleFinished(pointer);
    }

    std::vector<BufferRequest> buffers;
    std::vector<UploadRequest> uploads;
    {
        ScopedLock guard(requests.lock);
        if (closing)
            requests.accepting = false;
        buffers.swap(requests.buffers);
        uploads.swap(requests.uploads);
    }
    for (BufferRequest& request : buffers)
    {
        void* pointer = nullptr;
        if (usable && !closing)
            pointer = request.pbo ? handleMapRequest(request.pbo) : handleAcquireRequest(request.size);
        request.pbo.reset();
        request.result.set_value(pointer);
    }
    for (UploadRequest& request : uploads)
        request.result.set_value(usable ? handleUploadRequest(request) : KickoffData{});

    if (usable)
        renderer().flush();
}

void* DMAUploadThread::mapAndRecord(const std::shared_ptr<PixelBufferObject>& pbo, const char* function, int line,
                                    const char* reason)
{
    // Read and write: decoders read back what they wrote (block copies, predictions), which a
    // write-only mapping leaves undefined.
    void* pointer = pbo->map(true, true);
    if (!pointer)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", function, line, reason);
        return nullptr;
    }
    ScopedLock guard(pbos.lock);
    pbos.mapped.emplace_back(pointer, pbo);
    return pointer;
}

void* DMAUploadThread::handleAcquireRequest(uint64_t size)
{
    std::shared_ptr<PixelBufferObject> pbo = renderer().acquirePBO(size, true);
    if (!pbo)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "handleAcquireRequest", 247,
                 "Failed acquiring pbo from renderer");
        return nullptr;
    }
    return mapAndRecord(pbo, "handleAcquireRequest", 255, "Failed mapping newly acquired pbo");
}

void* DMAUploadThread::handleMapRequest(const std::shared_ptr<PixelBufferObject>& pbo)
{
    return mapAndRecord(pbo, "handleMapRequest", 272, "Failed mapping previously acquired pbo");
}

void DMAUploadThread::waitForRecycling()
{
    // Textures come back to the pool only through the render thread's update. When that thread
    // lags (one that also sets up the next conversion, a second at a time), every frame would
    // get a new texture: 8 MB a 1080p frame, a hundred at a time. Past a few unused ones the
    // upload waits for the update a while instead; producers notify too, hence the steps.
    const double last = lastUpdateMs.load();
    if (last < 0.0 || getTickCount() - last > RECYCLE_UPDATES_MS)
        return;
    uint32_t waited = 0;
    for (; waited < RECYCLE_WAIT_LIMIT_MS && !threadShouldStop() &&
           getNumUnusedFlyingTextures() >= MAX_UNUSED_FLYING_TEXTURES;
         waited += RECYCLE_WAIT_STEP_MS)
        wait(RECYCLE_WAIT_STEP_MS);
    if (waited >= RECYCLE_WAIT_LIMIT_MS)
        ++recyclingWaitsRunOut;
}

DMAUploadThread::KickoffData DMAUploadThread::handleUploadRequest(const UploadRequest& request)
{
    waitForRecycling();
    KickoffData result;
    BufferPair pair;
    {
        ScopedLock guard(pbos.lock);
        pair = takePair(pbos.mapped, request.pointer);
    }
    if (!pair.second)
        return result;
    pair.second->unmap();
    {
        ScopedLock guard(pbos.lock);
        pbos.inFlight.push_back(pair);
    }

    // The buffer holds at least the frame; configurations must lie inside what the producer wrote.
    const uint64_t frameSize = std::min(request.frameSize, pair.second->getSize());
    result.textures.reserve(request.configs.size());
    for (size_t i = 0; i < request.configs.size(); ++i)
    {
        const TextureUpload::OutputConfig& config = request.configs[i];
        if (!TextureUpload::fitsFrame(config.offset, config.width, config.height, config.format, frameSize))
        {
            TextureUpload::logOutsideFrame("handleUploadRequest", i, config.offset, config.width, config.height,
                                           config.format, frameSize);
            result.textures.emplace_back();
            continue;
        }
        TextureRef texture = renderer().acquireTexture(config.width, config.height, config.format);
        if (!texture)
            Logger::Instance().Print(ERROR, "Failed acquiring texture from renderer w/h/fmt: ", config.width, ", ",
                                     config.height, ", ", config.format.getName());
        result.textures.push_back(std::move(texture));
    }
    {
        ScopedLock guard(flying.lock);
        for (const TextureRef& texture : result.textures)
            if (texture)
                flying.textures.push_back(texture);
    }

    pair.second->startBind();
    for (size_t i = 0; i < request.configs.size(); ++i)
    {
        const TextureUpload::OutputConfig& config = request.configs[i];
        if (result.textures[i])
            result.textures[i]->update(reinterpret_cast<const void*>(static_cast<uintptr_t>(config.offset)), 0, 0,
                                       config.width, config.height);
    }
    pair.second->endBind();

    // Flushed: the render thread may wait for it before this pass's flush.
    result.fence = Fence::create(true);
    if (!result.fence)
    {
        // Nobody could wait for the copies: finish them here and give the buffer back now.
        glFinish();
        handleFinished(pair.first);
    }
    return result;
}

void DMAUploadThread::handleFinished(void* pointer)
{
    BufferPair pair;
    {
        ScopedLock guard(pbos.lock);
        pair = takePair(pbos.inFlight, pointer);
    }
    // The buffer goes back to its pool outside the lock.
}

void DMAUploadThread::handleCancelled(void* pointer)
{
    BufferPair pair;
    {
        ScopedLock guard(pbos.lock);
        pair = takePair(pbos.mapped, pointer);
    }
    if (pair.second)
        pair.second->unmap();
}

size_t DMAUploadThread::getNumMappedBuffers()
{
    ScopedLock guard(pbos.lock);
    return pbos.mapped.size();
}

size_t DMAUploadThread::getNumInFlightBuffers()
{
    ScopedLock guard(pbos.lock);
    return pbos.inFlight.size();
}

size_t DMAUploadThread::getNumFlyingTextures()
{
    ScopedLock guard(flying.lock);
    return flying.textures.size();
}

size_t DMAUploadThread::getNumUnusedFlyingTextures()
{
    ScopedLock guard(flying.lock);
    return size_t(std::count_if(flying.textures.begin(), flying.textures.end(),
                                [](const TextureRef& t) { return t.getRefCount() <= 1; }));
}

size_t DMAUploadThread::getNumTexturesAwaitingRelease() const
{
    size_t count = 0;
    for (const auto& entry : releaseList)
        count += entry.second.size();
    return count;
}

std::shared_ptr<PixelBufferObject> DMAUploadThread::findMappedBuffer(void* pointer)
{
    ScopedLock guard(pbos.lock);
    for (const BufferPair& pair : pbos.mapped)
        if (pair.first == pointer)
            return pair.second;
    return nullptr;
}

size_t DMAUploadThread::getNumPendingQueueEntries()
{
    return finishedQueue.size() + cancelledQueue.size() + orphanedQueue.size();
}

} // namespace zk
