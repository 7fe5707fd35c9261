#pragma once

// The CPU frame that producers fill and writers consume: height rows, stride bytes apart, in one
// block of the library root's memory manager (the heap when no root exists), held by a shared
// handle so that the block goes back to the manager with its last holder. The channel layout is
// the producer's; only the bytes per pixel describe it. Not locked: filled by one thread, then
// handed whole to the thread that consumes it.

#include <cstdint>
#include <functional>
#include <memory>

namespace zk {

class MemoryHandle;

class PixelsCached
{
public:
    // Stride width x bytes per pixel; a zeroed block of height x stride bytes.
    PixelsCached(uint32_t width, uint32_t height, uint16_t bytesPerPixel);
    // The same, filled from data (height x stride bytes; zeros for null).
    PixelsCached(uint32_t width, uint32_t height, uint16_t bytesPerPixel, const void* data);
    // Rows padded to byteSize / height bytes; a zeroed block of exactly byteSize bytes. A frame
    // of height 0 has no rows: it is empty (stride 0, no block).
    PixelsCached(uint32_t width, uint32_t height, uint16_t bytesPerPixel, uint64_t byteSize);
    // Packed rows in a block its owner lends: byteSize bytes at the handle's address, given back
    // through the handle's deleter with the frame's last holder. Empty for a null handle or address.
    PixelsCached(uint32_t width, uint32_t height, uint16_t bytesPerPixel, std::shared_ptr<MemoryHandle> lent,
                 uint64_t byteSize);
    // A deep copy: a block of its own with the same bytes.
    PixelsCached(const PixelsCached& other);
    PixelsCached& operator=(const PixelsCached&) = delete;
    ~PixelsCached();

    // Null without a block.
    uint8_t* getData() const;
    // The size asked for (the manager's block may be larger); 0 without a block.
    uint64_t getDataSize() const;
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    uint16_t getBPP() const { return bytesPerPixel; }
    uint64_t getStride() const { return stride; }

    void visitModifyableData(const std::function<void(uint8_t*)>& visitor) { visitor(getData()); }
    // A new zeroed block of byteSize bytes; the geometry stays.
    void resize(uint64_t byteSize);

private:
    void allocate(uint64_t byteSize, bool zeroed = true);

    std::shared_ptr<MemoryHandle> memory;
    uint64_t dataSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bytesPerPixel = 0;
    uint64_t stride = 0;
};

} // namespace zk
