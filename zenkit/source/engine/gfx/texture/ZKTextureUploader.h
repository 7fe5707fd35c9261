#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "gfx/ZKFence.h"
#include "gfx/texture/ZKTextureUpload.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>

namespace zk {

class Context;
class DMAUploadThread;
class GPUMonitor;
class MemoryManager;

enum TextureUploadPath : int
{
    TUP_AUTODETECT = 0,
    TUP_DMA = 1,
    TUP_INLINE = 2,
};

// Writes the path's name (nothing for other values).
std::ostream& operator<<(std::ostream& out, TextureUploadPath path);
// Reads one word: "TUP_AUTODETECT" and "TUP_DMA" as themselves, anything else as TUP_INLINE.
std::istream& operator>>(std::istream& in, TextureUploadPath& path);

// The library root's one way for frames to reach the GPU: hands producers uploads on the inline
// path (CPU memory, copied on the render thread) or the DMA path (mapped pixel buffers of the DMA
// upload thread, copied on its own context).
//
// Producers call allocateUpload and beginUpload on their own threads; update and release run on
// the render thread.
class TextureUploader
{
public:
    TextureUploader(MemoryManager& memoryManager, GPUMonitor& gpuMonitor);
    ~TextureUploader();

    TextureUploader(const TextureUploader&) = delete;
    TextureUploader& operator=(const TextureUploader&) = delete;

    // Decides the autodetected path and creates the DMA thread on the (DMA) context, running
    // when the actual path is TUP_DMA; false without a context that has a renderer.
    bool initialize(std::shared_ptr<Context> context);
    TextureUploadPath determineAutoDetectSetting();

    TextureUploadPath getPreferredUploadPath() const { return preferredPath.load(); }
    // Starts or stops the DMA thread to match.
    void setPreferredUploadPath(TextureUploadPath path);
    TextureUploadPath getActualUploadPath() const;
    TextureUploadPath getAutoDetectedUploadPath() const { return autodetectedPath.load(); }

    // An upload of size bytes: DMA when that is the actual path, a thread runs and forceInline is
    // false, else inline. A DMA upload whose buffer cannot be had falls back to inline (logged).
    // The flag has no effect.
    std::unique_ptr<TextureUpload> allocateUpload(uint64_t size, bool flag, bool forceInline);
    bool usesIntermediateDecompressionBuffer() const { return false; }
    // True when the upload is on its way (a DMA upload queued, an inline one ready).
    bool beginUpload(TextureUpload& upload);

    void cancelUpload(void* pointer);
    void orphanUpload(std::unique_ptr<Fence> fence, void* pointer);
    void uploadFinished(void* pointer);

    // Render task: the DMA thread's texture recycling.
    void update(float elapsed);
    // Releases and destroys the DMA thread.
    void release();

    // The DMA thread, or null before initialize and after release.
    std::shared_ptr<DMAUploadThread> getDMAUploadThread() const;
    MemoryManager& getMemoryManager() const { return memoryManager; }

private:
    MemoryManager& memoryManager;
    GPUMonitor& gpuMonitor;
    std::atomic<TextureUploadPath> preferredPath{ TUP_DMA };
    std::atomic<TextureUploadPath> autodetectedPath{ TUP_DMA };
    mutable CriticalSection threadLock{ false, "TextureUploader thread" };
    std::shared_ptr<DMAUploadThread> thread;
};

} // namespace zk
