#include "coreext/readback/ZKPixelReader.h"

#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "gfx/texture/ZKTexture.h"

#include <algorithm>
#include <cstring>

namespace zk {

namespace {

// The target is always four channels; a 3-byte frame is read as packed RGB or BGR from it.
const TextureFormat* targetFormatFor(int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 3:
    case 4: return &Texture::RGBA8;
    case 8: return &Texture::RGBA16I;
    default: return nullptr;
    }
}

uint32_t readFormatFor(int bytesPerPixel, int pixelOrder)
{
    const bool bgr = pixelOrder == 1;
    if (bytesPerPixel == 3)
        return bgr ? GL_BGR : GL_RGB;
    return bgr ? GL_BGRA : GL_RGBA;
}

uint32_t readTypeFor(int bytesPerPixel)
{
    return bytesPerPixel == 8 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
}

} // namespace

PixelReader::PixelReader(int w, int h, int bpp, int order, int maxPending)
    : delegate(std::make_unique<FrameDelegate>(this, &PixelReader::discardPixels, TTM_IMMEDIATE)),
      width(w),
      height(h),
      bytesPerPixel(bpp),
      pixelOrder(order),
      // A ring of no slots would never deliver.
      maxPendingReads(std::max(1, maxPending))
{
}

PixelReader::~PixelReader()
{
    release();
}

std::unique_ptr<PixelReadback> PixelReader::createReadback(uint16_t readWidth, uint16_t readHeight, uint32_t format,
                                                           uint32_t type)
{
    return PixelReadback::Create(readWidth, readHeight, format, type, false);
}

void PixelReader::setDelegate(const FrameDelegate::Function& function, TaskThreadMode mode)
{
    delegate = std::make_unique<FrameDelegate>(function, mode);
}

int PixelReader::beginRead(Renderer& renderer)
{
    const TextureFormat* format = targetFormatFor(bytesPerPixel);
    if (format == nullptr)
        return -1;
    if (pending.size() < size_t(maxPendingReads))
    {
        if (width <= 0 || height <= 0)
            return -2;
        PendingRead entry;
        if (!entry.renderTarget.create2D(renderer.getTextureManager(), uint32_t(width), uint32_t(height), *format))
            return -2;
        ++renderTargetsMade;
        pending.push_back(std::move(entry));
    }
    return renderer.pushRenderTarget(pending.back().renderTarget) ? 1 : -3;
}

int PixelReader::endRead(Renderer& renderer)
{
    if (pending.empty())
        return -1;
    PendingRead& entry = pending.back();
    if (!entry.readback)
    {
        entry.readback = createReadback(entry.renderTarget.getWidth(), entry.renderTarget.getHeight(),
                                        readFormatFor(bytesPerPixel, pixelOrder), readTypeFor(bytesPerPixel));
        if (entry.readback)
            ++readbacksMade;
    }
    if (!entry.readback)
    {
        renderer.popRenderTarget();
        return -1;
    }
    // With the ring full, the frame just drawn is sent off before the oldest one is copied out, so
    // that the copy overlaps its drawing rather than waiting behind it. The same frame is
    // delivered as when the copy follows the read.
    std::shared_ptr<PixelsCached> oldest;
    const bool due = pending.size() >= size_t(maxPendingReads) && pending.size() > 1;
    if (due)
    {
        glFlush();
        oldest = copyOut(pending.front());
    }
    entry.readback->startPixelRead();
    entry.started = true;
    renderer.popRenderTarget();
    if (!due)
    {
        const int delivered = deliverOldest();
        if (delivered < 0)
            return delivered;
        return delivered == 1 ? DELIVERED : PENDING;
    }
    // The copied slot goes behind the others: the next frame draws into it.
    pending.push_back(std::move(pending.front()));
    pending.pop_front();
    if (!oldest)
    {
        ++lostFrames;
        return -2;
    }
    (*delegate)(oldest);
    return DELIVERED;
}

std::shared_ptr<PixelsCached> PixelReader::copyOut(PendingRead& entry)
{
    std::shared_ptr<PixelsCached> pixels;
    entry.started = false;
    if (!entry.readback)
        return pixels;
    const void* data = entry.readback->beginPixelProcessing();
    if (data != nullptr)
    {
        // The read-back's own size: the frame is exactly what was read.
        const uint64_t expected = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
        if (entry.readback->getReadbackBufferSize() == expected)
            pixels = std::make_shared<PixelsCached>(uint32_t(width), uint32_t(height), uint16_t(bytesPerPixel), data);
    }
    entry.readback->endPixelProcessing();
    return pixels;
}

int PixelReader::deliverOldest()
{
    if (pending.size() < size_t(maxPendingReads))
        return 0;
    PendingRead entry = std::move(pending.front());
    pending.pop_front();
    std::shared_ptr<PixelsCached> pixels = copyOut(entry);
    pending.push_back(std::move(entry));
    if (!pixels)
    {
        ++lostFrames;
        return -2;
    }
    (*delegate)(pixels);
    return 1;
}

void PixelReader::freeEntry(PendingRead& entry)
{
    // Read-backs go through the manager, which frees them where GL is current.
    GfxObject::deleteUsingManager(entry.readback.release());
    entry.renderTarget.release();
}

void PixelReader::flush()
{
    while (!pending.empty())
    {
        PendingRead entry = std::move(pending.front());
        pending.pop_front();
        if (entry.started)
        {
            std::shared_ptr<PixelsCached> pixels = copyOut(entry);
            if (pixels)
                (*delegate)(pixels);
            else
                ++lostFrames;
        }
        freeEntry(entry);
    }
}

void PixelReader::release()
{
    while (!pending.empty())
    {
        freeEntry(pending.front());
        pending.pop_front();
    }
    GfxObject::release();
}

void PixelReader::discardPixels(std::shared_ptr<PixelsCached>)
{
}

} // namespace zk
