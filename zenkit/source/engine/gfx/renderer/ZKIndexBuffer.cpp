/*
 * Sizes, fills and describes a GL index buffer on top of HardwareBuffer, whose sizes are in bytes.
 * The value of indexType doubles as the width of one index: init multiplies by it and
 * getNumIndices divides by it, so it has to stay the one the storage was made with. Contents come
 * from the data overload of init or, once storage exists, from fillWithTriangleQuads.
 */
#include "gfx/renderer/ZKIndexBuffer.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"

#include <type_traits>
#include <utility>

namespace zk {

IndexBuffer::IndexBuffer() : HardwareBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING) {}

// Delegating to the default constructor sets the GL target first and gives the swap a valid 16-bit
// type to leave in other.
IndexBuffer::IndexBuffer(IndexBuffer&& other) noexcept : IndexBuffer()
{
    baseMove(other);
    std::swap(indexType, other.indexType);
}

IndexBuffer& IndexBuffer::operator=(IndexBuffer&& other) noexcept
{
    if (this != &other)
    {
        baseMove(other);
        std::swap(indexType, other.indexType);
    }
    return *this;
}

bool IndexBuffer::init(IndexType type, uint64_t count, HardwareBufferUsage usage)
{
    // Refuses a count whose byte size would wrap around 64 bits and so allocate far too little.
    if (count > UINT64_MAX / uint64_t(type == IT_16BIT ? 2 : 4))
        return false;
    indexType = type;
    return HardwareBuffer::init(usage, count * uint64_t(type), nullptr);
}

bool IndexBuffer::init(IndexType type, const void* data, uint64_t count, HardwareBufferUsage usage)
{
    return init(type, count, usage) && update(count * uint64_t(type), data);
}

uint64_t IndexBuffer::getNumIndices() const
{
    return indexType > 0 ? getSize() / uint64_t(indexType) : 0;
}

uint32_t IndexBuffer::getGLIndexFormat() const
{
    return indexType == IT_16BIT ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}

bool IndexBuffer::fillWithTriangleQuads()
{
    if (!Context::isAnyContextActive())
    {
        ZK_LOG_ESCAPE("fillWithTriangleQuads", "Cannot fill IndexBuffer with quad triangles because no context is active");
        return false;
    }
    const uint64_t n = getNumIndices();
    // Zero passes the modulo test, so the lower bound is what rejects an empty buffer.
    if (n <= 5 || n % 6 != 0)
    {
        logPrint(WARNING, "Failed filling IndexBuffer with quad triangles, index count is invalid.");
        return false;
    }
    void* memory = map(false, true);
    if (!memory)
        return false;
    const uint64_t quads = n / 6;
    auto fill = [quads](auto* out) {
        using Index = std::remove_pointer_t<decltype(out)>;
        for (uint64_t q = 0; q < quads; ++q)
        {
            // Four vertices per quad: q = 1 gives base 4 and writes 4, 5, 6, 6, 5, 7 to slots 6 to
            // 11.
            const uint64_t base = 4 * q;
            const uint64_t pattern[6] = { base, base + 1, base + 2, base + 2, base + 1, base + 3 };
            for (uint64_t i = 0; i < 6; ++i)
                out[6 * q + i] = static_cast<Index>(pattern[i]);
        }
    };
    // The pointer type sets the stride of the writes, so it has to match the width the storage was
    // sized for.
    if (indexType == IT_16BIT)
        fill(static_cast<uint16_t*>(memory));
    else
        fill(static_cast<uint32_t*>(memory));
    unmap();
    return true;
}

} // namespace zk
