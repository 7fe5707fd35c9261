#pragma once

#include "gfx/ZKGfxObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class Fence;
class HardwareBuffer;

// One mapped block of a streaming ring: where it starts in the buffer, the size asked for, and
// the mapped bytes. The default handle (all zero) is invalid.
class StreamingRingBufferHandle
{
public:
    StreamingRingBufferHandle() = default;
    StreamingRingBufferHandle(uint64_t offset, uint64_t size, void* memory)
        : offset(offset), size(size), memory(memory)
    {
    }

    uint64_t getOffset() const { return offset; }
    uint64_t getSize() const { return size; }
    void* getMemory() const { return memory; }
    bool isValid() const { return offset != 0 || size != 0 || memory != nullptr; }

private:
    uint64_t offset = 0;
    uint64_t size = 0;
    void* memory = nullptr;
};

// A bucket of the ring and the fence placed after the commands that read it, if any.
struct Bucket
{
    std::unique_ptr<Fence> fence;
};

// Streams per-draw vertex data through one GPU buffer used as a ring of equal buckets: map the
// next block, write it, unmap, draw from it, then blockUsageFinished. Blocks are mapped without
// synchronisation; a fence per bucket, placed once the writer has passed the bucket's end (or
// wrapped away from it), keeps later blocks from overwriting data the GPU has not read, so the
// only waits are on buckets about to be reused. Single-threaded: all calls on the thread whose
// context owns the buffer.
class StreamingRingBuffer : public GfxObject
{
public:
    explicit StreamingRingBuffer(std::unique_ptr<HardwareBuffer> buffer);
    ~StreamingRingBuffer() override;

    StreamingRingBuffer(const StreamingRingBuffer&) = delete;
    StreamingRingBuffer& operator=(const StreamingRingBuffer&) = delete;

    // bucketCount (at least 2) buckets of bucketSize bytes.
    bool init(uint64_t bucketCount, uint64_t bucketSize);
    // The next block of size bytes (the ring advances by size rounded up to 8). Invalid for 0, for
    // more than the buffer, while another block is mapped, or when the buffer cannot be mapped.
    StreamingRingBufferHandle mapBlock(uint64_t size);
    void unmapLastBlock();
    // After the draw that reads the current block has been issued.
    void blockUsageFinished();
    void release() override;

    HardwareBuffer& getHardwareBuffer() const { return *buffer; }
    uint64_t getBucketSize() const;
    uint64_t getNumBuckets() const { return buckets.size(); }
    // Whether a bucket currently carries a fence (for inspection).
    bool isBucketFenced(uint64_t index) const;

private:
    void fenceBucket(uint64_t index);

    std::unique_ptr<HardwareBuffer> buffer;
    std::vector<Bucket> buckets;
    uint64_t writeOffset = 0;
    StreamingRingBufferHandle current;
};

} // namespace zk
