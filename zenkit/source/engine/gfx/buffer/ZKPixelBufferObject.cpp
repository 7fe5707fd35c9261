/*
 * Derives the GL target, its binding query and the usage hint of a buffer from one direction flag,
 * leaving the storage itself to the base class.
 */
#include "gfx/buffer/ZKPixelBufferObject.h"

#include "gfx/ZKOpenGL.h"

#include <utility>

namespace zk {

PixelBufferObject::PixelBufferObject(bool upload)
    : HardwareBuffer(upload ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER,
                     upload ? GL_PIXEL_UNPACK_BUFFER_BINDING : GL_PIXEL_PACK_BUFFER_BINDING),
      forUpload(upload)
{
}

// Starts as an empty buffer of the same direction, then takes over the other's state.
PixelBufferObject::PixelBufferObject(PixelBufferObject&& other) noexcept : PixelBufferObject(other.forUpload)
{
    baseMove(other);
}

PixelBufferObject& PixelBufferObject::operator=(PixelBufferObject&& other) noexcept
{
    if (this != &other)
    {
        baseMove(other);
        std::swap(forUpload, other.forUpload);
    }
    return *this;
}

bool PixelBufferObject::init(uint64_t bytes)
{
    return HardwareBuffer::init(forUpload ? HBU_STREAM_DRAW : HBU_STREAM_READ, bytes, nullptr);
}

bool PixelBufferObject::init(uint64_t width, uint64_t height, uint64_t bytesPerPixel)
{
    uint64_t bytes = 0;
    // The first product is checked before it is used in the second; 1920 x 1080 x 4 gives 8294400
    // bytes.
    if (__builtin_mul_overflow(width, height, &bytes) || __builtin_mul_overflow(bytes, bytesPerPixel, &bytes))
        return false;
    return init(bytes);
}

} // namespace zk
