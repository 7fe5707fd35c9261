/*
 * Reads rendered frames back into CPU memory through a ring of slots kept in pending. A frame
 * enters by beginRead, a draw and endRead, or by readTexture alone; both ways meet in
 * startReadAndDeliver, which starts the new read in the last slot and hands the first slot's frame
 * to the delegate. lendOut turns a mapped read-back into that frame, and the shared Lending record
 * takes it back when the frame is dropped, for takeReadback to use again. flush and release both
 * empty the ring, but only flush delivers what was started.
 */
#include "tarnel/coreext/readback/ZKPixelReader.h"

#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "core/memory/ZKMemoryManager.h"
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
    // 3 falls through to the four-channel format; readFormatFor then leaves the alpha out of the
    // read.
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

// A maxPending of 0 or -3 becomes 1, the blocking case in which each frame is mapped right after
// its own read starts.
PixelReader::PixelReader(int w, int h, int bpp, int order, int maxPending)
    : delegate(std::make_unique<FrameDelegate>(this, &PixelReader::discardPixels, TTM_IMMEDIATE)),
      width(w),
      height(h),
      bytesPerPixel(bpp),
      pixelOrder(order),
      // A ring of no slots would never deliver.
      maxPendingReads(std::max(1, maxPending)),
      lending(std::make_shared<Lending>())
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
    // While the ring fills, each frame gets a new slot at the back. Once it is full, the back slot
    // is the one delivered last, and it is used again.
    if (pending.size() < size_t(maxPendingReads))
    {
        // Checked before emplace_back, so that a size of 0 leaves no empty slot in the ring.
        if (width <= 0 || height <= 0)
            return -2;
        pending.emplace_back();
    }
    // A slot that last read a texture directly has no target yet.
    PendingRead& entry = pending.back();
    if (!entry.renderTarget.isValid())
    {
        if (width <= 0 || height <= 0 ||
            !entry.renderTarget.create2D(renderer.getTextureManager(), uint32_t(width), uint32_t(height), *format))
        {
            if (!entry.started && !entry.readback)
                pending.pop_back();
            return -2;
        }
        ++renderTargetsMade;
    }
    return renderer.pushRenderTarget(entry.renderTarget) ? 1 : -3;
}

int PixelReader::endRead(Renderer& renderer)
{
    if (pending.empty())
        return -1;
    PendingRead& entry = pending.back();
    // lendOut takes the read-back away with a delivered frame, so a reused slot usually comes here
    // without one; after a failed map it still has its own.
    if (!entry.readback)
        entry.readback = takeReadback(entry.renderTarget.getWidth(), entry.renderTarget.getHeight());
    if (!entry.readback)
    {
        // Balances the push of beginRead on the failing path; otherwise the pop runs as afterRead.
        renderer.popRenderTarget();
        return -1;
    }
    return startReadAndDeliver(entry, [&renderer] { renderer.popRenderTarget(); });
}

int PixelReader::readTexture(Renderer&, const Texture& texture)
{
    // These tests come before any GL call or change to the ring, so after NOT_DIRECT the caller
    // can still draw the texture through beginRead and endRead.
    if ((bytesPerPixel != 3 && bytesPerPixel != 4) || width <= 0 || height <= 0 || !texture.isValid() ||
        texture.getTarget() != GL_TEXTURE_2D || !(texture.getFormat() == Texture::RGBA8) ||
        texture.getWidth() != uint64_t(width) || texture.getHeight() != uint64_t(height))
        return NOT_DIRECT;
    // The read framebuffer bound by the caller is remembered here and bound again by detach on
    // each way out below.
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    if (readFramebuffer == 0)
        glGenFramebuffers(1, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getGLName(), 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // The texture stays attached only for the read: it goes back to its owner untouched.
    auto detach = [previous] {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    };
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        detach();
        return NOT_DIRECT;
    }
    if (pending.size() < size_t(maxPendingReads))
        pending.emplace_back();
    PendingRead& entry = pending.back();
    if (!entry.readback)
        entry.readback = takeReadback(width, height);
    if (!entry.readback)
    {
        detach();
        // Only a bare slot is dropped; one with a render target from an earlier beginRead stays,
        // so the target need not be made again.
        if (!entry.started && !entry.renderTarget.isValid())
            pending.pop_back();
        return -1;
    }
    return startReadAndDeliver(entry, detach);
}

template <typename AfterRead>
int PixelReader::startReadAndDeliver(PendingRead& entry, AfterRead afterRead)
{
    // With the ring full, the frame just drawn is sent off before the oldest one is mapped, so
    // that the map does not wait behind its drawing. The same frame is delivered as when the map
    // follows the read.
    std::shared_ptr<PixelsCached> oldest;
    // With maxPendingReads 3, the first two frames only start their reads. The third is due: it
    // lends out frame 1, starts frame 3 and moves slot 1 to the back, where frame 4 will use it
    // while frame 2 goes out. Frames thus arrive two behind. A ring of one has no older frame and
    // takes the branch below.
    const bool due = pending.size() >= size_t(maxPendingReads) && pending.size() > 1;
    if (due)
    {
        glFlush();
        oldest = lendOut(pending.front());
    }
    entry.readback->startPixelRead();
    entry.started = true;
    // Must follow startPixelRead, since it takes away the framebuffer the read gets its pixels
    // from.
    afterRead();
    if (!due)
    {
        const int delivered = deliverOldest();
        if (delivered < 0)
            return delivered;
        return delivered == 1 ? DELIVERED : PENDING;
    }
    // The delivered slot goes behind the others: the next frame reads into it.
    pending.push_back(std::move(pending.front()));
    // The slot moves to the back even when its map gave nothing, and before the delegate runs, so
    // the ring is in order for the next frame either way.
    pending.pop_front();
    if (!oldest)
    {
        ++lostFrames;
        return -2;
    }
    (*delegate)(oldest);
    return DELIVERED;
}

std::unique_ptr<PixelReadback> PixelReader::takeReadback(int readWidth, int readHeight)
{
    // Collecting first lets a frame dropped since the last read save a new buffer. If the receiver
    // holds on to many frames, no spare is left and more read-backs are made.
    reclaimReadbacks();
    if (!spareReadbacks.empty())
    {
        std::unique_ptr<PixelReadback> readback = std::move(spareReadbacks.back());
        spareReadbacks.pop_back();
        return readback;
    }
    std::unique_ptr<PixelReadback> readback =
        createReadback(uint16_t(readWidth), uint16_t(readHeight), readFormatFor(bytesPerPixel, pixelOrder),
                       readTypeFor(bytesPerPixel));
    if (readback)
        ++readbacksMade;
    return readback;
}

void PixelReader::reclaimReadbacks()
{
    std::vector<PixelReadback*> back;
    {
        // The lock covers only the swap and the count, so a thread dropping a frame does not wait
        // for the unmapping below.
        std::lock_guard<std::mutex> hold(lending->lock);
        back.swap(lending->returned);
        lending->out -= back.size();
    }
    for (PixelReadback* readback : back)
    {
        // Unmapped here and not in the frame's deleter, which may run on a thread without the GL
        // context.
        readback->endPixelProcessing();
        spareReadbacks.emplace_back(readback);
    }
}

size_t PixelReader::getNumLentReadbacks() const
{
    std::lock_guard<std::mutex> hold(lending->lock);
    return lending->out;
}

std::shared_ptr<PixelsCached> PixelReader::lendOut(PendingRead& entry)
{
    entry.started = false;
    if (!entry.readback)
        return nullptr;
    const void* data = entry.readback->beginPixelProcessing();
    // The read-back's own size: the frame is exactly what was read.
    const uint64_t expected = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
    // At 1920 x 1080 and 4 bytes the buffer must hold exactly 8294400 bytes. Otherwise the mapping
    // is ended and the read-back stays in its slot for the next read.
    if (data == nullptr || entry.readback->getReadbackBufferSize() != expected)
    {
        entry.readback->endPixelProcessing();
        return nullptr;
    }
    // The frame owns the mapped read-back from here: nothing reads into it until the frame is gone.
    PixelReadback* readback = entry.readback.release();
    // The deleter holds its own reference to this record, so it outlives the reader if a frame
    // does.
    std::shared_ptr<Lending> lender = lending;
    {
        std::lock_guard<std::mutex> hold(lender->lock);
        ++lender->out;
    }
    std::shared_ptr<MemoryHandle> block(new MemoryHandle(expected, const_cast<void*>(data), false),
                                        [lender, readback](MemoryHandle* handle) {
                                            // The handle goes first: once the read-back is in
                                            // returned, the rendering thread may unmap the memory
                                            // it describes.
                                            delete handle;
                                            {
                                                std::lock_guard<std::mutex> hold(lender->lock);
                                                if (lender->open)
                                                {
                                                    lender->returned.push_back(readback);
                                                    return;
                                                }
                                                --lender->out;
                                            }
                                            // The reader let go of its read-backs meanwhile.
                                            GfxObject::deleteUsingManager(readback);
                                        });
    return std::make_shared<PixelsCached>(uint32_t(width), uint32_t(height), uint16_t(bytesPerPixel), std::move(block),
                                          expected);
}

int PixelReader::deliverOldest()
{
    if (pending.size() < size_t(maxPendingReads))
        return 0;
    PendingRead entry = std::move(pending.front());
    pending.pop_front();
    std::shared_ptr<PixelsCached> pixels = lendOut(entry);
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
        // A slot without a started read, such as the one delivered last, has no frame to give and
        // is only freed.
        if (entry.started)
        {
            std::shared_ptr<PixelsCached> pixels = lendOut(entry);
            if (pixels)
                (*delegate)(pixels);
            else
                ++lostFrames;
        }
        freeEntry(entry);
    }
    retireReadbacks();
    deleteReadFramebuffer();
}

void PixelReader::deleteReadFramebuffer()
{
    if (readFramebuffer != 0)
        glDeleteFramebuffers(1, &readFramebuffer);
    readFramebuffer = 0;
}

void PixelReader::retireReadbacks()
{
    // Frames still held delete their read-backs when let go; those let go already go now.
    std::vector<PixelReadback*> back;
    {
        std::lock_guard<std::mutex> hold(lending->lock);
        // Closing and swapping under one lock leaves no gap: a frame dropped earlier is found in
        // back, one dropped later sees open as false and deletes its own read-back.
        lending->open = false;
        back.swap(lending->returned);
        lending->out -= back.size();
    }
    for (PixelReadback* readback : back)
        GfxObject::deleteUsingManager(readback);
    for (std::unique_ptr<PixelReadback>& readback : spareReadbacks)
        GfxObject::deleteUsingManager(readback.release());
    spareReadbacks.clear();
    // A fresh record lets the reader work again after flush. Its count starts at 0, so frames
    // handed out earlier no longer show in getNumLentReadbacks.
    lending = std::make_shared<Lending>();
}

void PixelReader::release()
{
    while (!pending.empty())
    {
        freeEntry(pending.front());
        pending.pop_front();
    }
    retireReadbacks();
    deleteReadFramebuffer();
    GfxObject::release();
}

// Doing nothing is enough: when the last holder lets the frame go, the deleter from lendOut
// returns the read-back.
void PixelReader::discardPixels(std::shared_ptr<PixelsCached>)
{
}

} // namespace zk
