#pragma once

#include "gfx/ZKFence.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace zk {

class MemoryHandle;
class TextureManager;
class TextureUploader;

// One frame on its way to the GPU: a buffer a producer fills, and the output configurations
// (offset, size, format) of the textures to make from it. Inline uploads carry a block of the
// memory manager and are copied into textures on the render thread when first asked for; DMA
// uploads carry a mapped pixel buffer of the DMA upload thread, which makes the textures on its
// own context and hands them back with a fence.
//
// A producer: allocateUpload -> write getBuffer() -> addOutputConfig per plane -> beginUpload;
// the render thread: getTexture per index -> destroy. Configurations that would read past the
// frame are refused (empty texture, logged), whatever the producer claimed.
class TextureUpload
{
public:
    struct OutputConfig
    {
        uint64_t offset = 0;
        uint64_t width = 0;
        uint64_t height = 0;
        TextureFormat format;
        TextureRef texture;
    };

    // What the DMA thread returns: one texture per output configuration, in order (empty where
    // none could be made), and the fence after the copies (none when nothing was copied).
    struct KickoffData
    {
        std::vector<TextureRef> textures;
        std::unique_ptr<Fence> fence;
    };

    struct DMAFrame
    {
        std::shared_ptr<MemoryHandle> stagingMemory;
        // Also the request's identity on the DMA thread.
        void* mappedPointer = nullptr;
        std::future<KickoffData> kickoff;
        std::unique_ptr<Fence> fence;
    };

    // DMA path: a mapped buffer of size bytes, optionally with staging memory written first.
    TextureUpload(TextureUploader& uploader, std::shared_ptr<MemoryHandle> stagingMemory, void* mappedPointer,
                  uint64_t size);
    // Inline path: the frame size is the block's.
    TextureUpload(TextureUploader& uploader, std::shared_ptr<MemoryHandle> memory);
    // Waits for a pending kickoff; a started upload never consumed is orphaned (its buffer waits
    // for the GPU), one never begun is cancelled.
    ~TextureUpload();

    TextureUpload(const TextureUpload&) = delete;
    TextureUpload& operator=(const TextureUpload&) = delete;

    void addOutputConfig(uint64_t offset, uint64_t width, uint64_t height, const TextureFormat& format);
    size_t getNumOutputConfigs() const { return outputConfigs.size(); }
    // Null when i is out of range.
    const OutputConfig* getOutputConfig(size_t i) const;
    void forEachOutputConfig(const std::function<void(OutputConfig&)>& function);

    // Where the producer writes: null once a DMA upload has begun, and null when no memory could
    // be had.
    void* getBuffer() const;
    bool isDMAUpload() const;
    uint64_t getFrameSize() const { return frameSize; }

    // Copies staging memory into the mapped buffer, when there are both.
    void prepareForUpload();
    void uploadHasBegun(std::future<KickoffData> future);
    void waitForDMAUploadStarted();
    // On a thread with a GL context: the texture of output configuration index (empty when it
    // could not be made, or when there is no such configuration, logged).
    TextureRef getTexture(TextureManager& textureManager, size_t index);

    void* getMappedPointer() const { return dma.mappedPointer; }

    // The bytes a texture upload of that size and format reads (whole 4 x 4 blocks for
    // compressed formats); false when the size overflows or the format has no size.
    static bool getUploadSize(uint64_t width, uint64_t height, const TextureFormat& format, uint64_t& bytes);
    // Whether the configuration lies inside a frame of frameSize bytes.
    static bool fitsFrame(uint64_t offset, uint64_t width, uint64_t height, const TextureFormat& format,
                          uint64_t frameSize);
    // The refusal's log line for configuration index of a frame of frameSize bytes.
    static void logOutsideFrame(const char* function, size_t index, uint64_t offset, uint64_t width,
                                uint64_t height, const TextureFormat& format, uint64_t frameSize);

private:
    TextureUploader& uploader;
    DMAFrame dma;
    std::shared_ptr<MemoryHandle> memory;
    uint64_t frameSize = 0;
    std::vector<OutputConfig> outputConfigs;
};

} // namespace zk
