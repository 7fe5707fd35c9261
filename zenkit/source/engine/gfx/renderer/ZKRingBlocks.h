#pragma once

// What the renderer's immediate-mode drawing shares: filling one block of a streaming ring buffer
// per draw.

#include "core/ZKLogger.h"
#include "core/memory/ZKStreamingRingBuffer.h"
#include "gfx/renderer/ZKVertexBuffer.h"

#include <cstdint>

namespace zk::ringblocks {

// A block of the ring filled by write; an invalid handle, logged, when the data cannot fit (a
// single draw carries at most the ring's whole size) or the ring cannot be mapped.
template <typename Write>
StreamingRingBufferHandle streamBlock(StreamingRingBuffer& ring, uint64_t bytes, const char* function, Write write)
{
    const uint64_t capacity = ring.getHardwareBuffer().getSize();
    if (bytes > capacity)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %llu bytes of vertices exceed the %llu of the streaming buffer, "
                        "the draw is skipped.",
                 function, __LINE__, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(capacity));
        return {};
    }
    StreamingRingBufferHandle block = ring.mapBlock(bytes);
    if (!block.isValid() || !block.getMemory())
        return {};
    write(block.getMemory());
    ring.unmapLastBlock();
    return block;
}

inline VertexBuffer& ringVertexBuffer(StreamingRingBuffer& ring)
{
    // The renderer makes each ring over a vertex buffer of its format.
    return static_cast<VertexBuffer&>(ring.getHardwareBuffer());
}

} // namespace zk::ringblocks
