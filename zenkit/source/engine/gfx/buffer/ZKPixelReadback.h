#pragma once

#include "gfx/ZKGfxObject.h"
#include "gfx/buffer/ZKPixelBufferObject.h"

#include <cstdint>
#include <memory>

namespace zk {

// Reads the bound read framebuffer into a read-back pixel buffer without stalling: the read is
// queued on the GPU by startPixelRead and the CPU maps the buffer later (typically a frame on),
// when the data has arrived. Users keep two or more and read the oldest while the newest is in
// flight. Every call needs the context it was made in current.
class PixelReadback : public GfxObject
{
public:
    // A read-back of width x height pixels with its buffer, reading at once when start is set;
    // null when the buffer cannot be made.
    static std::unique_ptr<PixelReadback> Create(uint16_t width, uint16_t height, uint32_t format, uint32_t type,
                                                 bool start);

    // No buffer yet.
    PixelReadback(uint16_t width, uint16_t height, uint32_t format, uint32_t type);
    ~PixelReadback() override;

    // RGB/BGR: 3, or 6 for GL_UNSIGNED_SHORT; RGBA/BGRA: 4, or 8 for GL_UNSIGNED_SHORT; else 0.
    static uint32_t calcBpp(uint32_t format, uint32_t type);
    uint64_t getReadbackBufferSize() const;

    // Queues glReadPixels of (0, 0, width, height) into the buffer, packed with alignment 4 when
    // a pixel is a multiple of 4 bytes, else 1; the pack alignment is 4 afterwards.
    void startPixelRead();
    // Maps the buffer for reading (waiting for the data if it has not arrived); null when it
    // cannot be mapped.
    const void* beginPixelProcessing();
    void endPixelProcessing();

    bool isReading() const { return reading; }
    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }
    PixelBufferObject* getBuffer() const { return pbo.get(); }

    void release() override;

private:
    bool reading = false;
    bool mapped = false;
    uint16_t width;
    uint16_t height;
    uint32_t format;
    uint32_t type;
    std::unique_ptr<PixelBufferObject> pbo;
};

} // namespace zk
