/*
 * Supplies the building blocks of a version 4 frame: the choice of whole-frame coder by type, LZ4
 * calls for single slices, temporary buffers and the step from pixels to texture blocks. Functions
 * returning a size report failure as 0 and those returning bool as false, so a caller has to test
 * each result. makeBlockData takes its aligned copy from a WorkBuffer, which lives only for that
 * call.
 */
#include "codec/ZKTlxStages.h"

#include "codec/ZKUvMap.h"
#include "core/ZKMemoryManager.h"
#include "core/ZKZenkit.h"

#include <lz4.h>
#include <lz4hc.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace zk::tlxstages {

// For types other than 0 to 3 and 7 all three pointers stay null, so test them before calling.
WholeFrameStage wholeFrame(uint32_t type)
{
    WholeFrameStage s;
    if (type == 4 || type == 5 || type == 6 || type > 7)
        return s;
    const tlx3::LosslessStage stage = tlx3::losslessStageFor(tlx3::TLXType(type));
    s.compress = stage.compress;
    s.bound = stage.bound;
    s.decompress = tlx3::decodeFunctionFor(tlx3::TLXType(type));
    return s;
}

size_t lz4Compress(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
    // LZ4 takes int sizes, so both are checked before the narrowing casts. When the result does
    // not fit in capacity, LZ4 returns 0, which is passed on as failure.
    if (n > size_t(LZ4_MAX_INPUT_SIZE) || capacity > size_t(INT_MAX))
        return 0;
    const int r = LZ4_compress_HC(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(n),
                                  int(capacity), 8);
    return r > 0 ? size_t(r) : 0;
}

size_t lz4Bound(size_t n)
{
    return n > size_t(LZ4_MAX_INPUT_SIZE) ? 0 : size_t(LZ4_compressBound(int(n)));
}

bool lz4Decompress(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n)
{
    if (srcSize > size_t(INT_MAX) || n > size_t(INT_MAX) || srcSize == 0)
        return false;
    const int r = LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(srcSize),
                                      int(n));
    // A slice that decodes to fewer than n bytes is a failure, and so is n = 0, because r must be
    // positive.
    return r > 0 && size_t(r) == n;
}

WorkBuffer::WorkBuffer(size_t size) : length(size)
{
    if (size == 0)
        return;
    if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
    {
        handle = root->getMemoryManager().allocatedRefCountedRam(size);
        if (handle && handle->getAddress() != nullptr && handle->getSize() >= size)
            bytes = static_cast<uint8_t*>(handle->getAddress());
        else
            handle.reset();
    }
    // Reached without a root, or when the pool's block was missing or too small and its handle was
    // dropped.
    if (bytes == nullptr)
    {
        heap.resize(size);
        bytes = heap.data();
        return;
    }
    // A pooled block can still hold an earlier user's bytes. The heap path returns before this
    // because resize has already zeroed the vector.
    std::memset(bytes, 0, size);
}

WorkBuffer::~WorkBuffer() = default;

UvMapCoder& uvMapCoder()
{
    static UvMapCoder coder{UVM_compress_RGBA16, UVM_decompress_RGBA16, UVM_decompress_LA16A8};
    return coder;
}

bool makeBlockData(uint32_t type, const uint8_t* src, size_t sourceStride, uint32_t width, uint32_t height,
                   uint8_t* blockData)
{
    if (type > 3 || src == nullptr || width == 0 || height == 0 || width > uint32_t(tlx3::kMaxFrameSize) ||
        height > uint32_t(tlx3::kMaxFrameSize) || sourceStride < size_t(width) * 4)
        return false;
    // Rounds up to multiples of 16: 1080 + 15 = 1095, masked to 1088, while 1088 stays 1088.
    // blockData must have room for the blocks of the rounded size, not of the size passed in.
    const int w16 = int((width + 15) & ~15u), h16 = int((height + 15) & ~15u);
    WorkBuffer rgba(size_t(w16) * size_t(h16) * 4);
    const bool alpha = type == 1 || type == 3;
    tlx3::copyToAligned(rgba.data(), w16, h16, src, int(width), int(height), sourceStride, alpha);
    return tlx3::textureCompress(tlx3::TLXType(type), rgba.data(), w16, h16, blockData);
}

} // namespace zk::tlxstages
