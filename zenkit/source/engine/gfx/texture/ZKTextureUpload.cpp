/*
 * Takes a frame from the buffer a producer fills to finished textures, along one of two routes. An
 * inline upload keeps its memory block until the first getTexture copies every configuration. A
 * DMA upload passes through prepareForUpload, uploadHasBegun and waitForDMAUploadStarted, and its
 * progress is read from which members of dma are still set: mapped pointer, then kickoff, then
 * fence. The destructor and getBuffer depend on that state, so each step clears what it has used
 * up.
 */
#include "gfx/texture/ZKTextureUpload.h"

#include "core/ZKLogger.h"
#include "core/memory/ZKMemoryManager.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKTextureManager.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <chrono>
#include <cstring>
#include <limits>

namespace zk {

// The uploader is held by reference and must outlive the upload, since the destructor may still
// hand the pointer back to it.
TextureUpload::TextureUpload(TextureUploader& u, std::shared_ptr<MemoryHandle> staging, void* mapped, uint64_t size)
    : uploader(u), frameSize(size)
{
    dma.stagingMemory = std::move(staging);
    dma.mappedPointer = mapped;
}

TextureUpload::TextureUpload(TextureUploader& u, std::shared_ptr<MemoryHandle> m)
    : uploader(u), memory(std::move(m))
{
    // A block without an address counts as zero bytes, so fitsFrame refuses any configuration that
    // needs data.
    frameSize = memory && memory->getAddress() ? memory->getSize() : 0;
}

TextureUpload::~TextureUpload()
{
    // The kickoff has to be collected first: only then is it known whether there is a fence and
    // whether the pointer still belongs to this upload. A consumed upload has neither left, so
    // nothing is given back twice.
    waitForDMAUploadStarted();
    if (dma.fence)
        uploader.orphanUpload(std::move(dma.fence), dma.mappedPointer);
    else if (dma.mappedPointer)
        uploader.cancelUpload(dma.mappedPointer);
    dma.mappedPointer = nullptr;
}

void TextureUpload::addOutputConfig(uint64_t offset, uint64_t width, uint64_t height, const TextureFormat& format)
{
    // The order of these calls sets the index for getTexture and pairs each configuration with the
    // texture the DMA thread returns.
    outputConfigs.push_back(OutputConfig{ offset, width, height, format, TextureRef() });
}

const TextureUpload::OutputConfig* TextureUpload::getOutputConfig(size_t i) const
{
    // The pointer lasts only until the next addOutputConfig, which may move the vector's elements.
    return i < outputConfigs.size() ? &outputConfigs[i] : nullptr;
}

void TextureUpload::forEachOutputConfig(const std::function<void(OutputConfig&)>& function)
{
    for (OutputConfig& config : outputConfigs)
        function(config);
}

void* TextureUpload::getBuffer() const
{
    if (!isDMAUpload())
        return memory ? memory->getAddress() : nullptr;
    // Once the upload has begun the buffer is being read, so the producer gets no pointer to write
    // through.
    if (dma.kickoff.valid() || dma.fence)
        return nullptr;
    if (dma.stagingMemory)
        return dma.stagingMemory->getAddress();
    return dma.mappedPointer;
}

bool TextureUpload::isDMAUpload() const
{
    // Judged by the DMA state that is left: after getTexture has consumed the upload all four are
    // empty and this turns false.
    return dma.stagingMemory || dma.mappedPointer || dma.kickoff.valid() || dma.fence;
}

void TextureUpload::prepareForUpload()
{
    // Without staging memory the producer has already written straight into the mapped buffer.
    if (!dma.stagingMemory || !dma.mappedPointer)
        return;
    if (dma.stagingMemory->getAddress())
        std::memcpy(dma.mappedPointer, dma.stagingMemory->getAddress(),
                    static_cast<size_t>(std::min(frameSize, dma.stagingMemory->getSize())));
    // Dropping the staging block makes a second call do nothing.
    dma.stagingMemory.reset();
}

void TextureUpload::uploadHasBegun(std::future<KickoffData> future)
{
    dma.kickoff = std::move(future);
}

void TextureUpload::waitForDMAUploadStarted()
{
    // Either nothing was begun or the result was taken before: get() leaves the future invalid, so
    // repeated calls are harmless.
    if (!dma.kickoff.valid())
        return;
    KickoffData data;
    if (dma.kickoff.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        data = dma.kickoff.get();
    else
    {
        // The upload thread may hold this upload back until an update takes the textures let go
        // of; when the thread waiting here is the one that runs the updates, it runs them while
        // it waits instead of waiting the hold out.
        const std::shared_ptr<DMAUploadThread> thread = uploader.getDMAUploadThread();
        if (thread && thread->updatesOnThisThread())
            while (dma.kickoff.wait_for(std::chrono::milliseconds(DMAUploadThread::RECYCLE_WAIT_STEP_MS)) !=
                   std::future_status::ready)
                thread->update();
        data = dma.kickoff.get();
    }
    // Both bounds matter: with three configurations and two returned textures, the third stays
    // empty.
    for (size_t i = 0; i < data.textures.size() && i < outputConfigs.size(); ++i)
        outputConfigs[i].texture = std::move(data.textures[i]);
    dma.fence = std::move(data.fence);
    // Without a fence the thread either never had this buffer or has already given it back:
    // it is no longer this upload's to cancel or report (its pointer may be mapped for another
    // producer by now).
    if (!dma.fence)
        dma.mappedPointer = nullptr;
}

TextureRef TextureUpload::getTexture(TextureManager& textureManager, size_t index)
{
    waitForDMAUploadStarted();
    // Runs once, as the fence is cleared here; later calls for other planes go straight to the
    // lookup. The buffer is reported finished only after the fence has been inserted.
    if (dma.fence)
    {
        dma.fence->insertGPUFence();
        dma.fence.reset();
        uploader.uploadFinished(dma.mappedPointer);
        dma.mappedPointer = nullptr;
    }
    // The first call copies all configurations, whatever index was asked for, because the block is
    // released afterwards. A refused configuration is skipped and the others are still made.
    if (memory)
    {
        const auto* base = static_cast<const uint8_t*>(memory->getAddress());
        for (size_t i = 0; i < outputConfigs.size(); ++i)
        {
            OutputConfig& config = outputConfigs[i];
            if (!base || !fitsFrame(config.offset, config.width, config.height, config.format, frameSize))
            {
                logOutsideFrame("getTexture", i, config.offset, config.width, config.height, config.format,
                                frameSize);
                continue;
            }
            config.texture = textureManager.acquireTexture(config.width, config.height, config.format);
            if (config.texture)
                config.texture->update(base + config.offset, 0, 0, config.width, config.height);
        }
        memory.reset();
    }
    if (index < outputConfigs.size())
        return outputConfigs[index].texture;
    logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getTexture", 115,
             "Cannot get texture for which output config hasn't been added");
    return {};
}

// Each product is checked by division before it is formed, so it cannot wrap. Example: 10 x 6
// pixels at 4 bytes per pixel and block ratio 8 give 8-byte blocks, 3 x 2 of them, 48 bytes.
bool TextureUpload::getUploadSize(uint64_t width, uint64_t height, const TextureFormat& format, uint64_t& bytes)
{
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    bytes = 0;
    const uint64_t bpp = format.getBytesPerPixel();
    if (format.isCompressed())
    {
        if (format.getBlockRatio() <= 0)
            return false;
        // A 4 x 4 block holds 16 pixels at bpp / ratio bytes each.
        const uint64_t blockBytes = 16 * bpp / uint64_t(format.getBlockRatio());
        // Rounds up without adding to width first, which could wrap near the maximum.
        const uint64_t blocksWide = width / 4 + (width % 4 != 0);
        const uint64_t blocksHigh = height / 4 + (height % 4 != 0);
        // Integer division can leave a block size of zero, which would let any dimensions pass as
        // zero bytes.
        if (blockBytes == 0 || (blocksWide != 0 && blocksHigh > max / blocksWide))
            return false;
        const uint64_t blocks = blocksWide * blocksHigh;
        if (blocks != 0 && blockBytes > max / blocks)
            return false;
        bytes = blocks * blockBytes;
        return true;
    }
    if (bpp == 0 || (width != 0 && height > max / width))
        return false;
    const uint64_t pixels = width * height;
    if (pixels != 0 && bpp > max / pixels)
        return false;
    bytes = pixels * bpp;
    return true;
}

bool TextureUpload::fitsFrame(uint64_t offset, uint64_t width, uint64_t height, const TextureFormat& format,
                              uint64_t frameSize)
{
    uint64_t bytes = 0;
    // Testing offset first keeps the subtraction from wrapping, where offset + bytes could. In a
    // frame of 100 bytes, offset 60 leaves room for 40 bytes but not 41.
    return getUploadSize(width, height, format, bytes) && offset <= frameSize && bytes <= frameSize - offset;
}

void TextureUpload::logOutsideFrame(const char* function, size_t index, uint64_t offset, uint64_t width,
                                    uint64_t height, const TextureFormat& format, uint64_t frameSize)
{
    logPrint(ERROR,
             "Escaped from error in %s(%i): Output config %zu (offset %llu, %llu x %llu %s) does not lie "
             "inside the frame of %llu bytes, no texture is made.",
             function, __LINE__, index, static_cast<unsigned long long>(offset),
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
             format.getName().c_str(), static_cast<unsigned long long>(frameSize));
}

} // namespace zk
