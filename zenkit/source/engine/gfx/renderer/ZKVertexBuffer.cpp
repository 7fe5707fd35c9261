/*
 * Ties a GL array buffer to the format its bytes are laid out in, so that its size can be given
 * and read in vertices.
 */
#include "gfx/renderer/ZKVertexBuffer.h"

#include "gfx/ZKOpenGL.h"

#include <utility>

namespace zk {

VertexBuffer::VertexBuffer() : HardwareBuffer(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING) {}

VertexBuffer::VertexBuffer(const VertexFormat& f) : VertexBuffer()
{
    format = f;
}

VertexBuffer::VertexBuffer(VertexBuffer&& other) noexcept : VertexBuffer()
{
    baseMove(other);
    format = std::move(other.format);
}

VertexBuffer& VertexBuffer::operator=(VertexBuffer&& other) noexcept
{
    if (this != &other)
    {
        baseMove(other);
        format = std::move(other.format);
    }
    return *this;
}

bool VertexBuffer::init(const VertexFormat& f, uint64_t vertexCount, HardwareBufferUsage usage)
{
    const uint64_t vertexSize = f.getVertexSize();
    // Keeps the product below from wrapping; the zero test comes first because the division needs
    // a nonzero size.
    if (vertexSize != 0 && vertexCount > UINT64_MAX / vertexSize)
        return false;
    if (!HardwareBuffer::init(usage, vertexCount * vertexSize, nullptr))
        return false;
    // Taken last, so a failed init leaves the former format in place.
    format = f;
    return true;
}

uint64_t VertexBuffer::getMaxNumVertices() const
{
    const uint64_t vertexSize = format.getVertexSize();
    // A remainder is dropped: 100 bytes of 32-byte vertices count as 3.
    return getSize() == 0 || vertexSize == 0 ? 0 : getSize() / vertexSize;
}

} // namespace zk
