#pragma once

#include "gfx/texture/ZKHardwareBuffer.h"

namespace zk {

// The number of bytes per index.
enum IndexType : int32_t
{
    IT_16BIT = 2,
    IT_32BIT = 4,
};

// A GL element-array buffer of 16- or 32-bit indices. Movable, not copyable.
class IndexBuffer : public HardwareBuffer
{
public:
    IndexBuffer();
    IndexBuffer(IndexBuffer&& other) noexcept;
    IndexBuffer& operator=(IndexBuffer&& other) noexcept;

    bool init(IndexType type, uint64_t count, HardwareBufferUsage usage);
    // Allocates, then writes count indices from data.
    bool init(IndexType type, const void* data, uint64_t count, HardwareBufferUsage usage);

    uint64_t getNumIndices() const;
    IndexType getIndexType() const { return indexType; }
    uint32_t getGLIndexFormat() const;

    // Fills the whole buffer with consecutive quads as two triangles each (4q, 4q+1, 4q+2,
    // 4q+2, 4q+1, 4q+3). Needs a current context and a count that is a positive multiple of 6.
    bool fillWithTriangleQuads();

private:
    IndexType indexType = IT_16BIT;
};

} // namespace zk
