#pragma once

#include "gfx/renderer/ZKVertexFormat.h"
#include "gfx/texture/ZKHardwareBuffer.h"

namespace zk {

// A GL array buffer of interleaved vertices in one format. Movable, not copyable.
class VertexBuffer : public HardwareBuffer
{
public:
    VertexBuffer();
    explicit VertexBuffer(const VertexFormat& format);
    VertexBuffer(VertexBuffer&& other) noexcept;
    VertexBuffer& operator=(VertexBuffer&& other) noexcept;

    // Allocates count x vertex size bytes without data and, on success, takes the format.
    bool init(const VertexFormat& format, uint64_t vertexCount, HardwareBufferUsage usage);

    const VertexFormat& getVertexFormat() const { return format; }
    // Buffer size / vertex size; 0 when either is 0.
    uint64_t getMaxNumVertices() const;

private:
    VertexFormat format;
};

} // namespace zk
