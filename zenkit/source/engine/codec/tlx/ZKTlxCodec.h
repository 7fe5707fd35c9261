#pragma once

// One frame pipeline for both TLX versions. The encoder copies the source into a 16-aligned
// RGBA buffer, texture-compresses it and keeps the smaller of the lossless stage's output and
// the block data; version 4 can cut the block data into LZ4 slices, and UV maps go through the
// UV-map coder, whole or in bands. The decoder undoes the lossless stage by storage mode. What
// differs between versions is a row (FrameVersion) the pipeline reads, not a second copy of the
// steps. zk::tlx3 and zk::tlx4 are thin fronts over these classes.
//
// Encoders and decoders keep no per-frame state: one object may serve several threads at once.
// They never log; failure is 0 bytes or false.

#include "codec/tlx/ZKTlxFrame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zk {
class MemoryHandle;
class MemoryManager;
} // namespace zk

namespace zk::tlxcodec {

// Largest width or height either version accepts (the UV-map coder stops at 7680).
constexpr uint32_t kMaxFrameSize = 16384;

// Bytes for one call: from a memory manager's pools when one is given (large frame buffers are
// reused instead of faulted in anew), else from the heap; zero-filled unless asked otherwise.
// Empty (data() null) when the memory cannot be had.
class WorkBuffer
{
public:
    WorkBuffer(size_t size, MemoryManager* memory, bool zeroed = true);
    ~WorkBuffer();
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    uint8_t* data() const { return bytes; }
    size_t size() const { return length; }
    explicit operator bool() const { return bytes != nullptr || length == 0; }

private:
    std::shared_ptr<MemoryHandle> handle;
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* bytes = nullptr;
    size_t length = 0;
};

// The library root's memory manager, or null without a root.
MemoryManager* rootMemoryManager();

// The UV-map stream coder a frame coder uses; tests hand in a stand-in.
struct UvCoder
{
    size_t (*compress)(uint8_t* dst, size_t capacity, const uint8_t* src, int width, int height,
                       size_t sourceStride) = nullptr;
    size_t (*decompressFull)(uint8_t* dst, int width, int height, const uint8_t* stream, size_t size) = nullptr;
    size_t (*decompressSplit)(uint8_t* dst, int width, int height, const uint8_t* stream, size_t size) = nullptr;

    static const UvCoder& standard();
};

// Runs job(i) for every i below count and returns when every job that ran has finished. A job
// may be dropped without running (a task manager that shuts down drops queued tasks): the
// caller starts each result at failure.
using SliceRunner = std::function<void(size_t count, const std::function<void(size_t)>& job)>;
// The task threads (a task group's sub-tasks), or plain threads without a task manager.
SliceRunner taskThreadRunner();
// Every job in order on the calling thread.
SliceRunner callingThreadRunner();

// What one frame format version is. The pipeline reads these fields; nothing else differs.
struct FrameVersion
{
    uint8_t major;
    // Header reading (version 3 also takes the old 4-byte header) and the type of a FourCC.
    bool (*readHeader)(const uint8_t* frame, size_t length, tlx3::FrameHeader& header, uint32_t& type,
                       size_t& payloadOffset);
    uint32_t (*blockDataSize)(uint32_t type, uint32_t width, uint32_t height);
    uint32_t (*fourccOf)(uint32_t type);
    // Sliced frames (storage mode 2) are written and read. Without them a UV-map frame's storage
    // mode is not consulted, except that a sliced frame of a later version is refused.
    bool slices;
};
extern const FrameVersion kVersion3;
extern const FrameVersion kVersion4;

// Types an encoder writes: 0 to 3 and the UV map (6).
bool isWritableType(uint32_t type);

// Step 1: height rows of width RGBA pixels (rows srcStride bytes apart) into alignedHeight rows
// of alignedWidth pixels. Columns and rows past the source repeat its last column and row, so
// edge blocks are not pulled toward black. Without keepAlpha every alpha byte becomes 255.
void copyToAligned(uint8_t* dst, uint32_t alignedWidth, uint32_t alignedHeight, const uint8_t* src, uint32_t width,
                   uint32_t height, size_t srcStride, bool keepAlpha);
// Step 2: the block data of an aligned RGBA image (types 0 to 3); false for other types or
// sizes the conversion refuses.
bool textureCompress(uint32_t type, const uint8_t* rgba, uint32_t alignedWidth, uint32_t alignedHeight,
                     uint8_t* blocks);
// Steps 1 and 2 from a source image: blockData holds the type's block data size for W16 x H16.
// DXT blocks are read straight from the source (the same blocks as from the aligned copy);
// the YCoCg types take the copy from the memory manager, or from rgba (W16 x H16 x 4 bytes)
// when given.
bool makeBlockData(uint32_t type, const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height,
                   uint8_t* blockData, MemoryManager* memory = nullptr, uint8_t* rgba = nullptr);

class FrameEncoder
{
public:
    // sliced asks for slices where the version has them and the size calls for more than one.
    FrameEncoder(const FrameVersion& version, uint32_t type, uint32_t width, uint32_t height, bool sliced,
                 MemoryManager* memory, const UvCoder& uv);

    bool canCompress() const { return valid; }
    uint32_t getType() const { return type; }
    bool isSliced() const { return sliced; }
    uint32_t getNumSlices() const { return numSlices; }
    // Block data size (for the UV map: width x height x 8).
    size_t getBlockDataSize() const { return blockSize; }
    // The largest frame this encoder writes: block data + 12, or + 40 + 12 x n when sliced.
    size_t getSafeBufferSize() const;

    // One frame at dst; its size, 0 on failure. capacity must be at least the safe size. The
    // source holds height rows of width pixels (4 bytes RGBA, 8 bytes U, V, B, A for the UV
    // map), srcStride bytes apart; 0 means packed rows.
    size_t compressFrame(uint8_t* dst, const uint8_t* src, size_t capacity, size_t srcStride) const;
    // The lossless step alone on block data already made (getBlockDataSize() bytes).
    size_t compressBlocks(uint8_t* dst, const uint8_t* blocks, size_t capacity) const;

    // FourCC, major and minor version into the first 6 bytes.
    uint8_t* fillInHeader(uint8_t* frame) const;
    // Payload length 28 + 12 x n and the slice count n.
    void fillInSliceHeaders(uint8_t* frame) const;

private:
    // The stage's scratch for this encoder's block data (whole frame or one slice).
    size_t scratchSize() const;
    size_t lossless(uint8_t* frame, const uint8_t* blocks, size_t capacity, uint8_t* scratch) const;
    size_t wholeStep(uint8_t* frame, const uint8_t* blocks, size_t capacity, uint8_t* scratch) const;
    size_t slicedStep(uint8_t* frame, const uint8_t* blocks, size_t capacity, uint8_t* scratch) const;
    size_t uvWhole(uint8_t* frame, const uint8_t* src, size_t capacity, size_t stride) const;
    size_t uvSliced(uint8_t* frame, const uint8_t* src, size_t capacity, size_t stride) const;

    const FrameVersion& version;
    UvCoder uv;
    MemoryManager* memory;
    uint32_t type;
    uint32_t width, height;
    uint32_t alignedWidth = 0, alignedHeight = 0;
    size_t blockSize = 0;
    uint32_t numSlices = 0;
    bool sliced = false;
    bool valid = false;
};

class FrameDecoder
{
public:
    FrameDecoder(const FrameVersion& version, uint32_t type, uint32_t width, uint32_t height, const UvCoder& uv,
                 SliceRunner runner);

    uint32_t getType() const { return type; }
    // UV maps in the split layout: U, V pairs then an alpha plane (per band when sliced).
    void setSplitLayout(bool split) { splitLayout = split; }
    bool isSplitLayout() const { return splitLayout; }
    // Slices on the runner (true) or in order on the calling thread.
    void setUseRunner(bool use) { useRunner = use; }
    bool usesRunner() const { return useRunner; }
    // The type's block data size for this size (0 for a decoder that accepts nothing).
    size_t getBlockDataSize() const { return blockSize; }
    // The bytes a decoded frame occupies at the destination.
    size_t getOutputSize() const;
    // Slices per runner job: max(1, ceil(n / threads)) over the task threads.
    uint32_t slicesPerJob(uint32_t n) const;

    // True when dst (getOutputSize() bytes) holds the frame's block data, UV map or mask. No
    // byte at or past frameLength is read; nothing past the output is written.
    bool decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength) const;

private:
    bool decodeSliced(uint8_t* dst, const uint8_t* frame, uint64_t payloadEnd) const;

    const FrameVersion& version;
    UvCoder uv;
    SliceRunner runner;
    uint32_t type;
    uint32_t width, height;
    size_t blockSize = 0;
    bool splitLayout = false;
    bool useRunner = false;
};

} // namespace zk::tlxcodec
