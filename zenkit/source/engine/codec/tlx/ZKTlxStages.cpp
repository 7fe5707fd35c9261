/*
 * Wraps the DXTR, YCoCg, LZF and LZ4 coders in common signatures and arranges them in constant
 * tables. A caller fetches a Stage by frame type, or the one slice stage, sizes its scratch with
 * bound, then runs compress; decode is given the exact size the block data must have. The wrappers
 * also translate argument order, integer widths and failure values, so callers see only a byte
 * count or a bool.
 */
#include "codec/tlx/ZKTlxStages.h"

#include "codec/stages/ZKDxtr.h"
#include "codec/stages/ZKYCoCgCoder.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzf.h>

#include <climits>
#include <limits>

namespace zk::tlx3 {

size_t dxtrCompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity)
{
    return DXTR_compressDXT1(src, srcSize, dst, dstCapacity);
}

size_t dxtrCompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity)
{
    return DXTR_compressDXT5(src, srcSize, dst, dstCapacity);
}

// The YCoCg coders take the destination first, the DXTR ones the source. Both are byte pointers,
// so the compiler may not notice a swap.
size_t dxtrCompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity)
{
    return YCoCg6_compress(dst, dstCapacity, src, srcSize);
}

size_t dxtrCompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity)
{
    return YACoCg10_compress(dst, dstCapacity, src, srcSize);
}

size_t lzfCompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity)
{
    // LZF takes unsigned lengths; a larger size would be cut by the cast and only part of the
    // input coded.
    if (src == nullptr || dst == nullptr || srcSize == 0 || srcSize > std::numeric_limits<unsigned>::max())
        return 0;
    // A capacity can be lowered instead of refused, as a smaller limit only makes LZF give up
    // sooner.
    const size_t capacity = std::min<size_t>(dstCapacity, std::numeric_limits<unsigned>::max());
    return lzf_compress(src, unsigned(srcSize), dst, unsigned(capacity));
}

bool dxtrDecompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize)
{
    return DXTR_uncompressDXT1(src, srcSize, dst, dstSize) != 0;
}

bool dxtrDecompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize)
{
    return DXTR_uncompressDXT5(src, srcSize, dst, dstSize) != 0;
}

bool dxtrDecompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize)
{
    return YCoCg6_decompress(dst, dstSize, dstSize, src, srcSize) != 0;
}

bool dxtrDecompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize)
{
    return YACoCg10_decompress(dst, dstSize, dstSize, src, srcSize) != 0;
}

bool lzfDecompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize)
{
    // lzf_decompress reports an error as 0, so a dstSize of 0 would make a failure compare equal
    // to success.
    if (src == nullptr || dst == nullptr || srcSize == 0 || dstSize == 0 ||
        srcSize > std::numeric_limits<unsigned>::max() || dstSize > std::numeric_limits<unsigned>::max())
        return false;
    // Anything short of the whole block data is a damaged frame, not a decoded one.
    return lzf_decompress(src, unsigned(srcSize), dst, unsigned(dstSize)) == dstSize;
}

} // namespace zk::tlx3

namespace zk::tlx4 {

size_t lz4Compress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity)
{
    // LZ4's input limit lies below INT_MAX, so this test also keeps the cast to int exact.
    if (src == nullptr || dst == nullptr || srcSize == 0 || srcSize > size_t(LZ4_MAX_INPUT_SIZE))
        return 0;
    const int capacity = int(std::min<size_t>(dstCapacity, INT_MAX));
    const int r = LZ4_compress_HC(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(srcSize),
                                  capacity, 8);
    return r > 0 ? size_t(r) : 0;
}

// Returns 0 for the same oversized inputs that lz4Compress refuses. For 65536 bytes the bound is
// 65536 + 257 + 16 = 65809.
size_t lz4Bound(size_t n)
{
    return n > size_t(LZ4_MAX_INPUT_SIZE) ? 0 : size_t(LZ4_compressBound(int(n)));
}

bool lz4Decompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize)
{
    if (src == nullptr || dst == nullptr || srcSize == 0 || srcSize > size_t(INT_MAX) || dstSize > size_t(INT_MAX))
        return false;
    const int r = LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(srcSize),
                                      int(dstSize));
    // LZ4 returns a negative value for malformed input, so the sign is tested before the cast to
    // size_t.
    return r > 0 && size_t(r) == dstSize;
}

} // namespace zk::tlx4

namespace zk::tlxcodec {

namespace {
// For 1044480 bytes of DXT1 blocks this gives 1044480 + 130560 + 64 = 1175104.
size_t dxtrBound(size_t n) { return n + n / 8 + 64; }
size_t ycocgBound(size_t n) { return n + n / 32 + 64; }
// No room for growth is needed: lzf_compress returns 0 when its output does not fit.
size_t lzfBound(size_t n) { return n; }

// Indexed by frame type 0 to 7.
const Stage kWholeFrame[8] = {
    {tlx3::dxtrCompressDXT1, dxtrBound, tlx3::dxtrDecompressDXT1},
    {tlx3::dxtrCompressDXT5, dxtrBound, tlx3::dxtrDecompressDXT5},
    {tlx3::dxtrCompressYCOCG6, ycocgBound, tlx3::dxtrDecompressYCOCG6},
    {tlx3::dxtrCompressYACOCG10, ycocgBound, tlx3::dxtrDecompressYACOCG10},
    {nullptr, nullptr, tlx3::lzfDecompress},
    {nullptr, nullptr, tlx3::lzfDecompress},
    {},
    {tlx3::lzfCompress, lzfBound, tlx3::lzfDecompress},
};
const Stage kNone{};
const Stage kSlice{tlx4::lz4Compress, tlx4::lz4Bound, tlx4::lz4Decompress};
} // namespace

const Stage& wholeFrameStage(uint32_t type)
{
    // Values past the table get an empty stage. Callers must test the function pointer they want:
    // types 4 and 5 have only decode, and type 6 has none.
    return type < 8 ? kWholeFrame[type] : kNone;
}

const Stage& sliceStage()
{
    return kSlice;
}

} // namespace zk::tlxcodec
