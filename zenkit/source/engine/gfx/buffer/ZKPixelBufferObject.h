#pragma once

#include "gfx/texture/ZKHardwareBuffer.h"

#include <cstdint>

namespace zk {

// A GL pixel buffer: an upload buffer (pixel-unpack target, stream draw) feeds texture copies, a
// read-back buffer (pixel-pack target, stream read) receives glReadPixels. Movable: the buffer and
// its direction travel together.
class PixelBufferObject : public HardwareBuffer
{
public:
    explicit PixelBufferObject(bool forUpload = true);
    PixelBufferObject(PixelBufferObject&& other) noexcept;
    PixelBufferObject& operator=(PixelBufferObject&& other) noexcept;

    // size bytes without data; false when GL refuses.
    bool init(uint64_t size);
    // width x height x bytes per pixel (false when the product overflows).
    bool init(uint64_t width, uint64_t height, uint64_t bytesPerPixel);

    bool isForUpload() const { return forUpload; }

private:
    bool forUpload;
};

} // namespace zk
