#pragma once

#include "gfx/ZKGfxObject.h"

#include <cstdint>
#include <stack>

namespace zk {

// The GL usage a buffer's storage is allocated with; any other value allocates static draw.
enum HardwareBufferUsage : int
{
    HBU_STATIC_DRAW = 0,
    HBU_DYNAMIC_DRAW = 1,
    HBU_STREAM_DRAW = 2,
    HBU_STATIC_READ = 3,
    HBU_DYNAMIC_READ = 4,
    HBU_STREAM_READ = 5,
};

// One GL buffer object of one target (vertex, index, pixel pack or unpack, uniform): creation,
// mapping and sub-data updates. Vertex, index, uniform and pixel buffers derive from it. Use with
// a context of its share group current; not locked.
class HardwareBuffer : public GfxObject
{
public:
    HardwareBuffer(uint32_t target, uint32_t bindingQuery);
    ~HardwareBuffer() override;

    // Releases any storage, then allocates size bytes from data (may be null). False, with no
    // storage, when GL refuses the allocation.
    bool init(HardwareBufferUsage usage, uint64_t size, const void* data);
    // Immutable storage is not used on this platform: ERROR line, false.
    bool initImmutable(uint64_t size, bool read, bool write, bool persistent);
    static bool AreImmutableBuffersSupported() { return false; }

    void release() override;

    // Null unless read or write is asked for and the buffer has storage.
    void* map(bool read, bool write);
    void* mapRange(uint64_t offset, uint64_t length, bool read, bool write, bool unsynchronized);
    void unmap();

    // Writes size bytes at offset; false (nothing written) without storage, when the range does
    // not lie inside the buffer, or when GL refuses.
    bool update(uint64_t size, const void* data) { return update(0, size, data); }
    bool update(uint64_t offset, uint64_t size, const void* data);

    void bind();
    void unbind();
    // Save the current binding of the target and bind this buffer; restore. These nest.
    void startBind();
    void endBind();

    uint32_t getTarget() const { return target; }
    uint32_t getGLName() const { return name; }
    uint64_t getSize() const { return size; }
    bool isValid() const { return name != 0; }

protected:
    // Releases this buffer and takes over the other's storage (used by derived moves).
    void baseMove(HardwareBuffer& other);

private:
    uint32_t target;
    uint32_t name = 0;
    uint64_t size = 0;
    uint32_t bindingQuery;
    uint32_t accessFlags = 0;
    void* persistentMapping = nullptr;
    std::stack<int32_t> bindStack;
};

} // namespace zk
