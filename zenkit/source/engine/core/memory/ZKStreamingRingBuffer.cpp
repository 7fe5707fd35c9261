/*
 * Hands out consecutive ranges of one hardware buffer and guards their reuse with a fence per
 * bucket. Each block goes through mapBlock, unmapLastBlock and blockUsageFinished in that order,
 * with current marking the block in progress and writeOffset the start of the next. Fences are
 * placed by blockUsageFinished or by a wrap in mapBlock, and mapBlock waits on them before it
 * reuses their buckets.
 */
#include "core/memory/ZKStreamingRingBuffer.h"

#include "core/ZKLogger.h"
#include "core/text/ZKNumberUtils.h"
#include "gfx/ZKFence.h"
#include "gfx/texture/ZKHardwareBuffer.h"

#include <algorithm>

namespace zk {

StreamingRingBuffer::StreamingRingBuffer(std::unique_ptr<HardwareBuffer> b) : buffer(std::move(b)) {}

StreamingRingBuffer::~StreamingRingBuffer()
{
    release();
}

bool StreamingRingBuffer::init(uint64_t bucketCount, uint64_t bucketSize)
{
    if (bucketCount < 2)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "init", 59,
                 "Cannot initialize StreamingRingBuffer with less that two buckets.");
        return false;
    }
    // Dividing keeps the overflow test itself from overflowing; the zero test must come first to
    // avoid a division by zero.
    if (!buffer || (bucketSize != 0 && bucketCount > UINT64_MAX / bucketSize))
        return false;
    buckets.clear();
    buckets.resize(bucketCount);
    writeOffset = 0;
    current = {};
    if (HardwareBuffer::AreImmutableBuffersSupported())
        return buffer->initImmutable(bucketCount * bucketSize, false, true, true);
    return buffer->init(HBU_STREAM_DRAW, bucketCount * bucketSize, nullptr);
}

uint64_t StreamingRingBuffer::getBucketSize() const
{
    return buckets.empty() || !buffer ? 0 : buffer->getSize() / buckets.size();
}

bool StreamingRingBuffer::isBucketFenced(uint64_t index) const
{
    return index < buckets.size() && buckets[index].fence != nullptr;
}

void StreamingRingBuffer::fenceBucket(uint64_t index)
{
    buckets[index].fence = Fence::create(false);
}

StreamingRingBufferHandle StreamingRingBuffer::mapBlock(uint64_t size)
{
    const uint64_t bufferSize = buffer ? buffer->getSize() : 0;
    const uint64_t bucketSize = getBucketSize();
    const uint64_t block = nextDivisor(size, uint64_t(8));
    if (block == 0 || block > bufferSize || bucketSize == 0)
        return {};
    if (current.isValid())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "mapBlock", 100,
                 "You can only have a single publicy mapped block");
        return {};
    }
    if (writeOffset + block > bufferSize)
    {
        // Wrap. The bucket the writer leaves gets its fence now if it was written into since the
        // last wrap: its end will never be reached this round.
        const uint64_t leaving = std::min<uint64_t>(writeOffset / bucketSize, buckets.size() - 1);
        // With 1024-byte buckets, leaving at 3500 fences bucket 3, which starts at 3072; leaving
        // at exactly 3072 would not, as nothing was written there.
        if (writeOffset > leaving * bucketSize)
            fenceBucket(leaving);
        writeOffset = 0;
    }
    // Buckets the block overlaps must have been read by the GPU before they are overwritten.
    const uint64_t first = writeOffset / bucketSize;
    // The -1 keeps a block that ends on a boundary out of the next bucket: offset 0 with 1024
    // bytes gives 1023 / 1024 = 0.
    const uint64_t last = std::min<uint64_t>((writeOffset + block - 1) / bucketSize, buckets.size() - 1);
    for (uint64_t i = first; i <= last; ++i)
        if (buckets[i].fence)
        {
            buckets[i].fence->waitForDone();
            buckets[i].fence.reset();
        }
    void* memory = buffer->mapRange(writeOffset, size, false, true, true);
    if (!memory)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "mapBlock", __LINE__,
                 "Could not map a block of the streaming buffer");
        return {};
    }
    // The offset moves only after a successful map, so a failed one leaves no gap.
    current = StreamingRingBufferHandle(writeOffset, size, memory);
    writeOffset += block;
    return current;
}

void StreamingRingBuffer::unmapLastBlock()
{
    // The block stays current after this, so mapBlock keeps refusing until blockUsageFinished.
    if (buffer)
        buffer->unmap();
}

void StreamingRingBuffer::blockUsageFinished()
{
    const uint64_t bucketSize = getBucketSize();
    if (current.isValid() && bucketSize != 0)
    {
        const uint64_t begin = current.getOffset();
        const uint64_t end = begin + current.getSize();
        for (uint64_t i = 0; i < buckets.size(); ++i)
        {
            const uint64_t bucketEnd = bucketSize * (i + 1);
            // Equality with begin matters because end lacks the rounding to 8. In 1024-byte
            // buckets, 1020 bytes at 0 end short of 1024 and fence nothing, but the next block
            // begins at 1024 and fences bucket 0 then.
            if (bucketEnd >= begin && bucketEnd <= end)
                fenceBucket(i);
        }
    }
    current = {};
}

void StreamingRingBuffer::release()
{
    // Without buckets getBucketSize returns 0, so mapBlock yields invalid handles until init runs
    // again.
    buckets.clear();
    if (buffer)
        buffer->release();
    writeOffset = 0;
    current = {};
    GfxObject::release();
}

} // namespace zk
