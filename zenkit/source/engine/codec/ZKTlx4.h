#pragma once

// TLX frames of format version 4: the version 3 frame for small images, and sliced frames for
// large ones, whose block data is cut into equal slices (LZ4 HC each) or, for UV maps, bands of
// 270 rows, so that a player decodes them on several threads at once.

#include "codec/ZKTlxFrame.h"

#include <cstddef>
#include <cstdint>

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
    Compressor(TLXType type, uint32_t width, uint32_t height, bool sliced);

    size_t getSafeBufferSizeForCompression() const;
    // One frame at dst (capacity bytes, at least the safe size); returns its size, 0 on failure.
    // The source holds height rows of width RGBA pixels (8 bytes a pixel for the UV map),
    // sourceStride bytes apart.
    size_t compressFrame(uint8_t* dst, const uint8_t* src, size_t capacity, int ignored, size_t sourceStride);

    uint8_t* fillInHeader(uint8_t* frame) const;
    void fillInSliceHeaders(uint8_t* frame) const;

    TLXType getType() const { return type; }
    bool isSliced() const { return sliced; }
    uint32_t getNumSlices() const { return numSlices; }
    uint32_t getBlockDataSize() const { return blockDataSize; }

    // The lossless step alone, on block data already made (blockDataSize bytes): the sliced or
    // whole-frame frame at dst; its size, 0 on failure.
    size_t compressBlocks(uint8_t* dst, const uint8_t* blocks, size_t capacity) const;

private:
    size_t compressUVA(uint8_t* dst, const uint8_t* src, size_t capacity, size_t sourceStride) const;
    size_t compressUVASliced(uint8_t* dst, const uint8_t* src, size_t capacity, size_t sourceStride) const;
    size_t losslessStep(uint8_t* frame, const uint8_t* blocks, size_t capacity) const;
    size_t losslessStepSliced(uint8_t* frame, const uint8_t* blocks, size_t capacity) const;

    TLXType type;
    uint32_t width;
    uint32_t height;
    uint32_t blockDataSize;
    uint32_t numSlices;
    bool sliced;
};

class Decompressor
{
public:
    // Slices of one frame are decoded at once on the task threads when a task manager exists.
    Decompressor(TLXType type, uint32_t width, uint32_t height);
    // useTasks chosen by the caller (without a task manager, on threads of their own).
    Decompressor(TLXType type, uint32_t width, uint32_t height, bool useTasks);

    // True when dst (at least the block data size) holds the frame's block data, UV map or
    // mask. frameLength is the number of bytes of the frame in memory; none beyond is read.
    bool decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength) const;

    // Slices per sub-task: max(1, ceil(n / threads)).
    uint32_t calculateNumSlicesPerTask(uint32_t n) const;

    void setUseTasks(bool use) { useTasks = use; }
    // UV maps in the split layout (U, V pairs then an alpha plane, per band when sliced).
    void setSplitLayout(bool split) { splitLayout = split; }
    uint32_t getBlockDataSize() const { return blockDataSize; }

private:
    bool decompressSliced(uint8_t* dst, const uint8_t* frame, size_t payloadEnd) const;

    TLXType type;
    uint32_t width;
    uint32_t height;
    uint32_t blockDataSize;
    bool useTasks;
    bool splitLayout = false;
};

} // namespace zk::tlx4
