/*
 * Reads and writes the slice header and slice table of a sliced frame, picks how many slices an
 * image gets, and wraps the shared encoder and decoder with the version 4 row. The accessors work
 * on raw little-endian frame bytes and check no bounds. The slice count comes in two steps:
 * calculateNumberOfSlices derives one from the image size, then sliceCountDividing raises it until
 * the block data splits evenly.
 */
#include "codec/tlx/ZKTlx4.h"

#include "codec/ZKSliceJobs.h"
#include "core/ZKZenkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk::tlx4 {

const uint8_t* getSliceHeaderPtr(const uint8_t* frame) { return frame + kSliceHeaderOffset; }
uint8_t* getSliceHeaderPtr(uint8_t* frame) { return frame + kSliceHeaderOffset; }

SliceHeader getSliceHeader(const uint8_t* frame)
{
    SliceHeader h;
    h.numSlices = readLE32(frame + kSliceHeaderOffset);
    std::memcpy(h.reserved, frame + kSliceHeaderOffset + 4, sizeof h.reserved);
    return h;
}

const uint8_t* getSlicePtr(const uint8_t* frame, uint32_t index)
{
    return frame + kSliceTableOffset + kSliceEntrySize * size_t(index);
}
uint8_t* getSlicePtr(uint8_t* frame, uint32_t index)
{
    return frame + kSliceTableOffset + kSliceEntrySize * size_t(index);
}

Slice getSlice(const uint8_t* frame, uint32_t index)
{
    const uint8_t* p = getSlicePtr(frame, index);
    Slice s;
    s.offset = readLE32(p);
    s.size = readLE32(p + 4);
    s.mode = p[8];
    return s;
}

// Bytes 9 to 11 of the entry are not touched, so the encoder clears the whole table before it
// writes entries.
void writeSlice(uint8_t* frame, uint32_t index, const Slice& slice)
{
    uint8_t* p = getSlicePtr(frame, index);
    writeLE32(p, slice.offset);
    writeLE32(p + 4, slice.size);
    p[8] = slice.mode;
}

size_t sliceDataOffset(uint32_t numSlices)
{
    // The table has room for one entry more than there are slices: 4 slices put the data at 28 +
    // 12 x 5 = 88.
    return kSliceTableOffset + kSliceEntrySize * (size_t(numSlices) + 1);
}

const uint8_t* getFrameDataWithoutHeaders(const uint8_t* frame)
{
    return frame + sliceDataOffset(readLE32(frame + kSliceHeaderOffset));
}

// Block types round up: 3840 x 2160 gives 4 slices for DXT1 and 8 for YCOCG6. UV maps round down,
// so that no band is shorter than 270 rows: 1000 rows give 3 bands, the last with 460. Other types
// give 0.
uint32_t Helpers::calculateNumberOfSlices(TLXType type, uint32_t width, uint32_t height)
{
    const double area = double(uint32_t(width * height));
    double n = 0;
    switch (type)
    {
    case DXT1:
    case DXT5: n = std::ceil(area / 2073600.0); break;
    case YCOCG6:
    case YACOCG10: n = std::ceil(area / 1036800.0); break;
    case UV_MAP: n = std::floor(double(height) / double(kUvBandRows)); break;
    default: n = 0; break;
    }
    return std::min(uint32_t(n), kMaxSlices);
}

uint32_t sliceCountDividing(uint64_t blockDataSize, uint32_t n)
{
    // For 8388608 bytes and n = 9, the counts 9 to 15 leave a remainder and 16 is returned, for
    // slices of 524288 bytes.
    for (uint32_t k = std::max(n, 1u); k <= kMaxSlices; ++k)
        if (blockDataSize % k == 0)
            return k;
    return n;
}

// ---- Compressor and decompressor: fronts over the shared pipeline ----

namespace {
// The root's configuration bit 0x04 (the task manager); without a root, whether task threads exist.
bool useTaskThreads()
{
    if (const Zenkit* root = Zenkit::getInstanceWithoutCreating())
        return (root->getConfiguration() & 0x04) != 0;
    return slicejobs::haveTaskThreads();
}
} // namespace

Compressor::Compressor(TLXType type_, uint32_t width_, uint32_t height_, bool sliced_)
    : Compressor(type_, width_, height_, sliced_, tlxcodec::rootMemoryManager())
{
}

Compressor::Compressor(TLXType type_, uint32_t width_, uint32_t height_, bool sliced_, MemoryManager* memory,
                       const tlxcodec::UvCoder& uv)
    : type(type_), encoder(tlxcodec::kVersion4, type_, width_, height_, sliced_, memory, uv)
{
}

size_t Compressor::compressFrame(uint8_t* dst, const uint8_t* src, size_t capacity, int, size_t sourceStride) const
{
    return encoder.compressFrame(dst, src, capacity, sourceStride);
}

Decompressor::Decompressor(TLXType type_, uint32_t width_, uint32_t height_)
    : Decompressor(type_, width_, height_, useTaskThreads())
{
}

Decompressor::Decompressor(TLXType type_, uint32_t width_, uint32_t height_, bool useTasks,
                           tlxcodec::SliceRunner runner, const tlxcodec::UvCoder& uv)
    : type(type_), decoder(tlxcodec::kVersion4, type_, width_, height_, uv, std::move(runner))
{
    decoder.setUseRunner(useTasks);
}

} // namespace zk::tlx4
