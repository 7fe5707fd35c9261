#include "codec/ZKTlxStages.h"

#include "codec/ZKDxtBlocks.h"
#include "codec/ZKDxtr.h"
#include "codec/ZKYCoCg.h"
#include "codec/ZKYCoCgCoder.h"
#include "core/ZKMemoryManager.h"
#include "core/ZKZenkit.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzf.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace zk::tlxstages {

namespace {

struct WorkspaceDeleter
{
    void operator()(DXTR_Workspace* w) const { DXTR_freeWorkspace(w); }
};

// One DXTR workspace per thread: frames are encoded on many threads at once.
DXTR_Workspace* threadWorkspace()
{
    thread_local std::unique_ptr<DXTR_Workspace, WorkspaceDeleter> workspace(DXTR_createWorkspace());
    return workspace.get();
}

size_t dxtrCompressDXT1(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
    DXTR_Workspace* w = threadWorkspace();
    return w ? DXTR_compressDXT1_Workspace(w, src, n, dst, capacity) : 0;
}
size_t dxtrCompressDXT5(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
    DXTR_Workspace* w = threadWorkspace();
    return w ? DXTR_compressDXT5_Workspace(w, src, n, dst, capacity) : 0;
}
size_t dxtrBound(size_t n) { return n + n / 8 + 64; }
bool dxtrDecompressDXT1(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n)
{
    return DXTR_uncompressDXT1(src, srcSize, dst, n) != 0;
}
bool dxtrDecompressDXT5(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n)
{
    return DXTR_uncompressDXT5(src, srcSize, dst, n) != 0;
}

// The YCoCg coders keep their operation bytes in a per-thread buffer between frames.
std::vector<uint8_t>* threadYCoCgWork()
{
    thread_local std::vector<uint8_t> work;
    return &work;
}

size_t ycocgBound(size_t n) { return n + n / 32 + 64; }
size_t ycocg6Compress(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
    return YCoCg6_compress(dst, capacity, src, n, threadYCoCgWork());
}
size_t yacocg10Compress(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
    return YACoCg10_compress(dst, capacity, src, n, threadYCoCgWork());
}
bool ycocg6Decompress(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n)
{
    return YCoCg6_decompress(dst, n, n, src, srcSize, threadYCoCgWork()) != 0;
}
bool yacocg10Decompress(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n)
{
    return YACoCg10_decompress(dst, n, n, src, srcSize, threadYCoCgWork()) != 0;
}

size_t lzfCompress(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
    if (n > UINT_MAX || capacity > UINT_MAX)
        return 0;
    return lzf_compress(src, unsigned(n), dst, unsigned(capacity));
}
size_t lzfBound(size_t n) { return n; }
bool lzfDecompress(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n)
{
    if (srcSize > UINT_MAX || n > UINT_MAX || srcSize == 0)
        return false;
    return lzf_decompress(src, unsigned(srcSize), dst, unsigned(n)) == n;
}

} // namespace

WholeFrameStage wholeFrame(uint32_t type)
{
    WholeFrameStage s;
    switch (type)
    {
    case 0: s = {dxtrCompressDXT1, dxtrBound, dxtrDecompressDXT1}; break;
    case 1: s = {dxtrCompressDXT5, dxtrBound, dxtrDecompressDXT5}; break;
    case 2: s = {ycocg6Compress, ycocgBound, ycocg6Decompress}; break;
    case 3: s = {yacocg10Compress, ycocgBound, yacocg10Decompress}; break;
    case 7: s = {lzfCompress, lzfBound, lzfDecompress}; break;
    default: break;
    }
    return s;
}

size_t lz4Compress(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity)
{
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
    if (bytes == nullptr)
    {
        heap.resize(size);
        bytes = heap.data();
        return;
    }
    std::memset(bytes, 0, size);
}

WorkBuffer::~WorkBuffer() = default;

UvMapCoder& uvMapCoder()
{
    static UvMapCoder coder;
    return coder;
}

bool makeBlockData(uint32_t type, const uint8_t* src, size_t sourceStride, uint32_t width, uint32_t height,
                   uint8_t* blockData)
{
    if (type > 3 || src == nullptr || width == 0 || height == 0 || sourceStride < size_t(width) * 4)
        return false;
    const uint32_t w16 = (width + 15) & ~15u, h16 = (height + 15) & ~15u;
    const size_t row = size_t(w16) * 4;
    WorkBuffer rgba(row * h16);
    const bool alpha = type == 1 || type == 3;
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* out = rgba.data() + size_t(y) * row;
        std::memcpy(out, src + size_t(y) * sourceStride, size_t(width) * 4);
        if (!alpha)
            for (uint32_t x = 0; x < width; ++x)
                out[size_t(x) * 4 + 3] = 255;
    }
    switch (type)
    {
    case 0: return tlx3::rygCompress(blockData, rgba.data(), int(w16), int(h16), 0);
    case 1: return tlx3::rygCompress(blockData, rgba.data(), int(w16), int(h16), 1);
    case 2: return YCoCg6_Convertfrom_RGBA32(rgba.data(), int(w16), int(h16), blockData) != 1;
    default: return YACoCg10_Convertfrom_RGBA32(rgba.data(), int(w16), int(h16), blockData) != 1;
    }
}

} // namespace zk::tlxstages
