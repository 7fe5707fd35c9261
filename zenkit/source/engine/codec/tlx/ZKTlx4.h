#pragma once

// TLX frames of format version 4: the version 3 frame for small images, and sliced frames for
// large ones, whose block data is cut into equal slices (LZ4 HC each) or, for UV maps, bands of
// 270 rows, so that a player decodes them on several threads at once.

#include "codec/tlx/ZKTlxCodec.h"
#include "codec/tlx/ZKTlxFrame.h"

#include <cstddef>
#include <cstdint>

namespace zk {
class MemoryManager;
}

namespace zk::tlx4 {

constexpr uint8_t kMajorVersion = 5;
constexpr uint8_t kMinorVersion = 0;
constexpr uint8_t kModeCoded = 0;
constexpr uint8_t kModeRaw = 1;
constexpr uint8_t kModeSliced = 2;
constexpr uint32_t kMinSlices = 2;
constexpr uint32_t kMaxSlices = 128;
constexpr uint32_t kUvBandRows = 270;
constexpr size_t kSliceHeaderOffset = 12;
constexpr size_t kSliceTableOffset = 28;
constexpr size_t kSliceEntrySize = 12;

struct SliceHeader
{
    uint32_t numSlices = 0;
    uint8_t reserved[12] = {};
};

struct Slice
{
    uint32_t offset = 0; // from the start of the slice data
    uint32_t size = 0;
    uint8_t mode = 0;    // kModeCoded or kModeRaw
};

// Unchecked accessors: the caller has made sure the bytes are there (the decoder checks first).
const uint8_t* getSliceHeaderPtr(const uint8_t* frame);
uint8_t* getSliceHeaderPtr(uint8_t* frame);
SliceHeader getSliceHeader(const uint8_t* frame);
const uint8_t* getSlicePtr(const uint8_t* frame, uint32_t index);
uint8_t* getSlicePtr(uint8_t* frame, uint32_t index);
Slice getSlice(const uint8_t* frame, uint32_t index);
void writeSlice(uint8_t* frame, uint32_t index, const Slice& slice);
const uint8_t* getFrameDataWithoutHeaders(const uint8_t* frame);
// Offset of the slice data for n slices: 40 + 12 x n.
size_t sliceDataOffset(uint32_t numSlices);

// The slice count the encoder writes for block data of the given size: the smallest count from
// n up to 128 that divides the block data, so that every byte lies in a slice (block data of
// types 0 to 3 is a multiple of 128 bytes, so one always exists); n itself when none does.
uint32_t sliceCountDividing(uint64_t blockDataSize, uint32_t n);

class Compressor
{
public:
    // Work buffers come from the library root's memory manager when a root exists, else (or
    // with null) from the heap.
    Compressor(TLXType type, uint32_t width, uint32_t height, bool sliced);
    Compressor(TLXType type, uint32_t width, uint32_t height, bool sliced, MemoryManager* memory,
               const tlxcodec::UvCoder& uv = tlxcodec::UvCoder::standard());

    // False for masks, legacy types and sizes outside 1..16384 (1..7680 for UV maps).
    bool canCompress() const { return encoder.canCompress(); }
    size_t getSafeBufferSizeForCompression() const { return encoder.getSafeBufferSize(); }
    // One frame at dst (capacity bytes, at least the safe size); returns its size, 0 on failure.
    // The source holds height rows of width RGBA pixels (8 bytes a pixel for the UV map),
    // sourceStride bytes apart (0: packed).
    size_t compressFrame(uint8_t* dst, const uint8_t* src, size_t capacity, int ignored, size_t sourceStride) const;

    uint8_t* fillInHeader(uint8_t* frame) const { return encoder.fillInHeader(frame); }
    void fillInSliceHeaders(uint8_t* frame) const { encoder.fillInSliceHeaders(frame); }

    TLXType getType() const { return type; }
    bool isSliced() const { return encoder.isSliced(); }
    uint32_t getNumSlices() const { return encoder.getNumSlices(); }
    uint32_t getBlockDataSize() const { return uint32_t(encoder.getBlockDataSize()); }

    // The lossless step alone, on block data already made (getBlockDataSize() bytes): the
    // sliced or whole frame at dst; its size, 0 on failure.
    size_t compressBlocks(uint8_t* dst, const uint8_t* blocks, size_t capacity) const
    {
        return encoder.compressBlocks(dst, blocks, capacity);
    }

private:
    TLXType type;
    tlxcodec::FrameEncoder encoder;
};

class Decompressor
{
public:
    // Slices of one frame are decoded at once on the task threads when the library root was
    // made with the task manager (without a root: when a task manager exists).
    Decompressor(TLXType type, uint32_t width, uint32_t height);
    // useTasks chosen by the caller; runner lends the threads (the task threads by default).
    Decompressor(TLXType type, uint32_t width, uint32_t height, bool useTasks,
                 tlxcodec::SliceRunner runner = tlxcodec::taskThreadRunner(),
                 const tlxcodec::UvCoder& uv = tlxcodec::UvCoder::standard());

    // True when dst (getOutputSize() bytes) holds the frame's block data, UV map or mask.
    // frameLength is the number of bytes of the frame in memory; none beyond is read.
    bool decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength) const
    {
        return decoder.decompressFrame(dst, frame, largestFrameSize, frameLength);
    }

    // Slices per sub-task: max(1, ceil(n / task threads)).
    uint32_t calculateNumSlicesPerTask(uint32_t n) const { return decoder.slicesPerJob(n); }

    void setUseTasks(bool use) { decoder.setUseRunner(use); }
    bool usesTasks() const { return decoder.usesRunner(); }
    // UV maps in the split layout (U, V pairs then an alpha plane, per band when sliced).
    void setSplitLayout(bool split) { decoder.setSplitLayout(split); }
    TLXType getType() const { return type; }
    uint32_t getBlockDataSize() const { return uint32_t(decoder.getBlockDataSize()); }
    size_t getOutputSize() const { return decoder.getOutputSize(); }

private:
    TLXType type;
    tlxcodec::FrameDecoder decoder;
};

} // namespace zk::tlx4
