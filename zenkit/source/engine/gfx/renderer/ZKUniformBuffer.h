#pragma once

#include "gfx/texture/ZKHardwareBuffer.h"

namespace zk {

// A GL uniform buffer and the limits that bound its use.
class UniformBuffer : public HardwareBuffer
{
public:
    UniformBuffer();

    void bind(uint32_t index);
    void bind(uint32_t index, uint64_t offset, uint64_t size);
    void unbind(uint32_t index);

    // Per stage: the smallest of the vertex, geometry and fragment block limits; else the
    // number of binding points.
    static int32_t getMaxBoundBuffers(bool perStage);
    static int32_t getMaxBufferSize();
    static int32_t getOffsetAlignment();
};

} // namespace zk
