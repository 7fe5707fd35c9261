/*
 * Holds a frame's geometry and its reference-counted memory block. Every constructor that needs
 * memory of its own goes through allocate, which takes the block from the library root or the heap
 * and sets dataSize only once it has an address. A frame whose allocation failed keeps its
 * geometry but reports null data and size 0, so users must check before touching bytes.
 */
#include "gfx/texture/ZKPixelsCached.h"

#include "core/memory/ZKMemoryManager.h"
#include "core/ZKZenkit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zk {

PixelsCached::PixelsCached(uint32_t w, uint32_t h, uint16_t bpp)
    : width(w), height(h), bytesPerPixel(bpp), stride(uint64_t(w) * bpp)
{
    allocate(stride * h);
}

PixelsCached::PixelsCached(uint32_t w, uint32_t h, uint16_t bpp, const void* data)
    : width(w), height(h), bytesPerPixel(bpp), stride(uint64_t(w) * bpp)
{
    // Copied frames are written once: the block is zeroed only when there is nothing to copy.
    allocate(stride * h, data == nullptr);
    if (data != nullptr && getData() != nullptr)
        std::memcpy(getData(), data, static_cast<size_t>(dataSize));
}

// The stride comes from the size: 4096 bytes over 4 rows give 1024 bytes a row, whatever the
// width. The division rounds down.
PixelsCached::PixelsCached(uint32_t w, uint32_t h, uint16_t bpp, uint64_t byteSize)
    : width(w), height(h), bytesPerPixel(bpp), stride(h != 0 ? byteSize / h : 0)
{
    if (h != 0)
        allocate(byteSize);
}

PixelsCached::PixelsCached(uint32_t w, uint32_t h, uint16_t bpp, std::shared_ptr<MemoryHandle> lent,
                           uint64_t byteSize)
    : width(w), height(h), bytesPerPixel(bpp), stride(uint64_t(w) * bpp)
{
    if (!lent || lent->getAddress() == nullptr)
        return;
    memory = std::move(lent);
    dataSize = byteSize;
}

PixelsCached::PixelsCached(const PixelsCached& other)
    : width(other.width), height(other.height), bytesPerPixel(other.bytesPerPixel), stride(other.stride)
{
    // A copy of a frame without a block takes over its geometry and stays without one.
    if (other.getDataSize() == 0)
        return;
    allocate(other.getDataSize(), false);
    if (getData() != nullptr)
        std::memcpy(getData(), other.getData(), static_cast<size_t>(other.getDataSize()));
}

PixelsCached::~PixelsCached() = default;

uint8_t* PixelsCached::getData() const
{
    return memory ? static_cast<uint8_t*>(memory->getAddress()) : nullptr;
}

uint64_t PixelsCached::getDataSize() const
{
    return getData() != nullptr ? dataSize : 0;
}

void PixelsCached::resize(uint64_t byteSize)
{
    allocate(byteSize);
}

void PixelsCached::allocate(uint64_t byteSize, bool zeroed)
{
    // The old block is let go before the new one is asked for: resize does not carry the contents
    // over, and a failure leaves the frame empty.
    memory.reset();
    dataSize = 0;
    if (byteSize == 0)
        return;
    if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
    {
        memory = root->getMemoryManager().allocatedRefCountedRam(byteSize);
    }
    else
    {
        void* address = byteSize <= SIZE_MAX ? std::malloc(static_cast<size_t>(byteSize)) : nullptr;
        // The deleter frees the heap block and then its handle. free accepts null, so it also fits
        // a malloc that failed.
        memory = std::shared_ptr<MemoryHandle>(new MemoryHandle(byteSize, address, false), [](MemoryHandle* handle) {
            std::free(handle->getAddress());
            delete handle;
        });
    }
    if (memory->getAddress() == nullptr)
    {
        // A handle without an address is dropped, so a set memory pointer implies usable bytes.
        memory.reset();
        return;
    }
    // The manager hands out blocks at least as large as asked; the frame reports what it asked
    // for, so that sizes and copies do not depend on which block came back.
    dataSize = byteSize;
    if (zeroed)
        std::memset(memory->getAddress(), 0, static_cast<size_t>(byteSize));
}

} // namespace zk
