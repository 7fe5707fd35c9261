#pragma once

#include "core/signals/ZKSignal.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/buffer/ZKPixelReadback.h"
#include "gfx/rendertarget/ZKRenderTarget.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zk {

class PixelsCached;
class Renderer;
class Texture;

// Turns frames drawn on the GPU into CPU frames without stalling on each one: a ring of render
// targets, each with its own asynchronous read-back, where the oldest frame is mapped only once
// maxPendingReads frames are in flight. A delivered frame is the mapped buffer of its read-back
// itself, not a copy (rows packed, the target's bottom row first): the read-back stays mapped and
// out of use until the frame's last holder lets go, on whatever thread, and is unmapped and read
// into again only after that. All other calls come from the one thread that renders, with its
// context current.
class PixelReader : public GfxObject
{
public:
    // endRead: a frame was delivered, or the read started and nothing was due yet.
    static constexpr int DELIVERED = 1;
    static constexpr int PENDING = 2;
    // readTexture: this texture is not read directly; draw it into the target instead.
    static constexpr int NOT_DIRECT = -4;

    // bytesPerPixel 3 or 4 (8-bit channels) or 8 (16-bit channels); pixelOrder 1 reads
    // blue-green-red(-alpha), any other value red-green-blue(-alpha). Makes no GL object.
    PixelReader(int width, int height, int bytesPerPixel, int pixelOrder, int maxPendingReads);
    ~PixelReader() override;

    PixelReader(const PixelReader&) = delete;
    PixelReader& operator=(const PixelReader&) = delete;

    // Pushes the render target for the next frame: 1 pushed; -1 unsupported bytes per pixel;
    // -2 no render target could be made (size 0 or above the texture limit); -3 push refused.
    int beginRead(Renderer& renderer);
    // Starts the read of the frame just drawn, pops the target and delivers the oldest frame when
    // the ring is full: 1 delivered, 2 nothing due yet, -1 no read-back could be made, -2 the
    // oldest frame's map gave no data (that frame is lost and counted).
    int endRead(Renderer& renderer);
    // In place of beginRead, a draw of the texture unchanged over the whole target, and endRead:
    // reads a 2D RGBA8 texture of exactly the reader's size (3 or 4 bytes per pixel) as its
    // own frame, its first row first, with the results of endRead; NOT_DIRECT for any other.
    int readTexture(Renderer& renderer, const Texture& texture);
    // Delivers every started frame, oldest first, and empties the ring; frames whose map gives no
    // data are counted as lost. The read-backs go too, those of frames still held once let go.
    void flush();
    // Empties the ring without delivering anything.
    void release() override;

    void discardPixels(std::shared_ptr<PixelsCached> pixels);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getBytesPerPixel() const { return bytesPerPixel; }
    size_t getNumPendingReads() const { return pending.size(); }
    // Read-backs whose frames are still held, or let go and not unmapped yet.
    size_t getNumLentReadbacks() const;
    // Frames whose read had started but whose map gave nothing, since construction.
    uint64_t getNumLostFrames() const { return lostFrames; }
    // GL objects made since construction: once the ring is full no frame adds any.
    uint64_t getNumRenderTargetsMade() const { return renderTargetsMade; }
    uint64_t getNumReadbacksMade() const { return readbacksMade; }

    using FrameDelegate = Delegate<std::shared_ptr<PixelsCached>>;
    // Callers put their own function and mode in before the first frame (the default drops
    // every frame, at once on the calling thread).
    void setDelegate(const FrameDelegate::Function& function, TaskThreadMode mode);
    const FrameDelegate& getDelegate() const { return *delegate; }

protected:
    // The read-back of a ring slot; null when its buffer cannot be made. A seam for tests.
    virtual std::unique_ptr<PixelReadback> createReadback(uint16_t readWidth, uint16_t readHeight, uint32_t format,
                                                          uint32_t type);

private:
    struct PendingRead
    {
        RenderTarget renderTarget;
        std::unique_ptr<PixelReadback> readback;
        bool started = false;
    };

    // Read-backs whose frames went out; the frames give them back here when let go, and once
    // the reader is released the last frame of each deletes it instead.
    struct Lending
    {
        std::mutex lock;
        std::vector<PixelReadback*> returned;
        size_t out = 0;
        bool open = true;
    };

    // Maps the entry's read-back and lends it out as the frame; null when the map gives nothing
    // (the read-back then stays with the entry).
    std::shared_ptr<PixelsCached> lendOut(PendingRead& entry);
    // Unmaps the read-backs whose frames were let go and keeps them for the next reads.
    void reclaimReadbacks();
    std::unique_ptr<PixelReadback> takeReadback(int readWidth, int readHeight);
    // Frees every read-back not lent out and lets the lent ones free themselves.
    void retireReadbacks();
    // 1 delivered, 0 the ring is not full yet, -2 the map gave nothing.
    int deliverOldest();
    // Starts the read of the bound read framebuffer into the entry (the ring's newest), runs
    // afterRead and delivers what is due: endRead's results.
    template <typename AfterRead>
    int startReadAndDeliver(PendingRead& entry, AfterRead afterRead);
    void deleteReadFramebuffer();
    static void freeEntry(PendingRead& entry);

    std::unique_ptr<FrameDelegate> delegate;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    int32_t pixelOrder;
    int32_t maxPendingReads;
    std::deque<PendingRead> pending;
    std::shared_ptr<Lending> lending;
    std::vector<std::unique_ptr<PixelReadback>> spareReadbacks;
    // Made by the first readTexture, in the context that reads; framebuffers are not shared.
    uint32_t readFramebuffer = 0;
    uint64_t lostFrames = 0;
    uint64_t renderTargetsMade = 0;
    uint64_t readbacksMade = 0;
};

} // namespace zk
