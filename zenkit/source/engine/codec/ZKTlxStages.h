#pragma once

// What version 4 frames add to the version 3 coder's steps: LZ4 HC slices, the UV-map coder
// behind a replaceable table, and per-call work buffers.

#include "codec/ZKTlx3.h"
#include "codec/ZKTlxFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zk {
class MemoryHandle;
}

namespace zk::tlxstages {

// The version 3 coder's per-type stages, run by version 4 on whole frames.
struct WholeFrameStage
{
    tlx3::StageCompressFn compress = nullptr;
    tlx3::StageBoundFn bound = nullptr;
    tlx3::StageDecodeFn decompress = nullptr;
};

// Types 0 and 1 DXTR, 2 and 3 the YCoCg coders, 7 LZF; others none.
WholeFrameStage wholeFrame(uint32_t type);

// LZ4 HC level 8 per slice, and the exact-size LZ4 block decoder.
size_t lz4Compress(const uint8_t* src, uint8_t* dst, size_t n, size_t capacity);
size_t lz4Bound(size_t n);
bool lz4Decompress(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t n);

// The UV-map stream coder (tests may put a stand-in in its place).
struct UvMapCoder
{
    size_t (*compress)(uint8_t* dst, size_t capacity, const uint8_t* src, int width, int height,
                       size_t sourceStride) = nullptr;
    size_t (*decompressFull)(uint8_t* dst, int width, int height, const uint8_t* stream, size_t size) = nullptr;
    size_t (*decompressSplit)(uint8_t* dst, int width, int height, const uint8_t* stream, size_t size) = nullptr;
};
UvMapCoder& uvMapCoder();

// A zero-filled work buffer for one call: from the library root's memory manager (its pools
// keep large frame buffers for reuse) when a root exists, else from the heap.
class WorkBuffer
{
public:
    explicit WorkBuffer(size_t size);
    ~WorkBuffer();
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* data() const { return bytes; }
    size_t size() const { return length; }

private:
    std::shared_ptr<MemoryHandle> handle;
    std::vector<uint8_t> heap;
    uint8_t* bytes = nullptr;
    size_t length = 0;
};

// The aligned RGBA copy (W16 x H16, alpha forced to 255 for types without alpha, edges repeated
// into the padding) and its texture compression into blockData (the type's block data size),
// as the version 3 encoder makes them. False on failure.
bool makeBlockData(uint32_t type, const uint8_t* src, size_t sourceStride, uint32_t width, uint32_t height,
                   uint8_t* blockData);

} // namespace zk::tlxstages
