/*
 * Encodes and decodes version 4 frames, which can hold their payload whole or cut into slices that
 * are coded separately and can be decoded in parallel. A sliced frame has the common header, a
 * slice header, a table of offset, size and mode per slice, and then the slice data. Block types
 * are cut into equal byte ranges of the block data, UV maps into bands of rows. The encoder
 * settles the slice count in its constructor; the decoder takes it from the frame and checks the
 * table before it writes output. A mode byte in the header selects the path on decoding.
 */
#include "codec/ZKTlx4.h"

#include "codec/ZKSliceJobs.h"
#include "codec/ZKTlxStages.h"
#include "core/ZKZenkit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace zk::tlx4 {

namespace {

// Block data is sized for whole groups of 16 pixels: 1080 becomes 1088.
uint32_t round16(uint32_t v)
{
    return (v + 15u) & ~15u;
}

// The types that share the block data path. The encoder refuses legacy types because they are not
// among them.
bool isBlockType(TLXType t)
{
    return t == DXT1 || t == DXT5 || t == YCOCG6 || t == YACOCG10;
}

// Rows of UV band i of n for an image of the given height.
uint32_t bandRows(uint32_t i, uint32_t n, uint32_t height)
{
    // The last band takes all remaining rows. With 270-row bands, a height of 1000 and n = 3, the
    // bands have 270, 270 and 1000 - 540 = 460 rows. The height must be at least n bands, or the
    // unsigned subtraction could wrap.
    return i + 1 == n ? height - kUvBandRows * (n - 1) : kUvBandRows;
}

} // namespace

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
    // The index is not checked against the slice count; callers stay below it. Widening it first
    // keeps the product from being computed in 32 bits.
    return frame + kSliceTableOffset + kSliceEntrySize * size_t(index);
}
uint8_t* getSlicePtr(uint8_t* frame, uint32_t index)
{
    return frame + kSliceTableOffset + kSliceEntrySize * size_t(index);
}

// An entry holds the offset in bytes 0 to 3, the size in 4 to 7 and the mode in byte 8. Offsets
// count from the start of the slice data, not from the start of the frame.
Slice getSlice(const uint8_t* frame, uint32_t index)
{
    const uint8_t* p = getSlicePtr(frame, index);
    Slice s;
    s.offset = readLE32(p);
    s.size = readLE32(p + 4);
    s.mode = p[8];
    return s;
}

// Writes the same nine bytes that getSlice reads and leaves the rest of the entry alone, so the
// encoder zeroes the table beforehand.
void writeSlice(uint8_t* frame, uint32_t index, const Slice& slice)
{
    uint8_t* p = getSlicePtr(frame, index);
    writeLE32(p, slice.offset);
    writeLE32(p + 4, slice.size);
    p[8] = slice.mode;
}

// The table has room for one entry more than there are slices; the encoder leaves that last entry
// zero. Encoder and decoder both locate the data through this function, so a change here makes
// existing sliced frames unreadable.
size_t sliceDataOffset(uint32_t numSlices)
{
    return kSliceTableOffset + kSliceEntrySize * (size_t(numSlices) + 1);
}

// Takes the count from the frame as it stands, so the frame must already be known to be sliced and
// complete.
const uint8_t* getFrameDataWithoutHeaders(const uint8_t* frame)
{
    return frame + sliceDataOffset(readLE32(frame + kSliceHeaderOffset));
}

// Block types round up: 3840 x 2160 is 8294400 pixels, which gives 4 slices for DXT1 and 8 for
// YCOCG6. UV maps round down so that the last band is never shorter than the others: a height of
// 1000 gives 3 bands, not 4.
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

// Searches upward for the first count that divides the data evenly: with 100 bytes and n = 3, 3
// leaves a remainder and 4 is taken if kMaxSlices allows it. When nothing up to kMaxSlices
// divides, n comes back unchanged.
uint32_t sliceCountDividing(uint64_t blockDataSize, uint32_t n)
{
    for (uint32_t k = std::max(n, 1u); k <= kMaxSlices; ++k)
        if (blockDataSize % k == 0)
            return k;
    return n;
}

// ---- Compressor ----

Compressor::Compressor(TLXType type_, uint32_t width_, uint32_t height_, bool slicedRequested)
    : type(type_), width(width_), height(height_),
      blockDataSize(Helpers::getCompressedSize(type_, round16(width_), round16(height_))),
      numSlices(Helpers::calculateNumberOfSlices(type_, width_, height_)), sliced(false)
{
    // A count that does not divide the block data would leave its tail in no slice.
    if (isBlockType(type) && numSlices > 1)
        numSlices = sliceCountDividing(blockDataSize, numSlices);
    // One slice would only add a table, so such images are written as whole frames even when
    // slices were requested.
    sliced = slicedRequested && numSlices > 1;
}

size_t Compressor::getSafeBufferSizeForCompression() const
{
    const size_t size = Helpers::getCompressedSize(type, width, height);
    // The slice header and table come on top of the data; sliceDataOffset already includes the
    // frame header.
    if (sliced)
        return size + sliceDataOffset(numSlices);
    return size + kHeaderSize;
}

// Fills only bytes 0 to 5. Each caller sets or zeroes mode, reserved byte and payload length
// itself.
uint8_t* Compressor::fillInHeader(uint8_t* frame) const
{
    writeLE32(frame, TLXTypeToFourcc(type));
    frame[4] = kMajorVersion;
    frame[5] = kMinorVersion;
    return frame;
}

// The payload length written here covers only the slice header and table; the sliced encoders
// replace it once the data size is known.
void Compressor::fillInSliceHeaders(uint8_t* frame) const
{
    writeLE32(frame + 8, uint32_t(sliceDataOffset(numSlices) - kHeaderSize));
    writeLE32(frame + kSliceHeaderOffset, numSlices);
}

size_t Compressor::compressFrame(uint8_t* dst, const uint8_t* src, size_t capacity, int, size_t sourceStride)
{
    if (dst == nullptr || src == nullptr || width == 0 || height == 0)
        return 0;
    if (type == MASK)
        return 0;
    // UV maps branch off before the capacity check below, because their coder compares the room
    // left with the bytes it really produces.
    if (type == UV_MAP)
        return sliced ? compressUVASliced(dst, src, capacity, sourceStride) : compressUVA(dst, src, capacity, sourceStride);
    if (!isBlockType(type) || capacity < getSafeBufferSizeForCompression())
        return 0;
    tlxstages::WorkBuffer blocks(blockDataSize);
    if (!tlxstages::makeBlockData(type, src, sourceStride, width, height, blocks.data()))
        return 0;
    return compressBlocks(dst, blocks.data(), capacity);
}

// Lets a caller who already has block data skip the conversion. The blocks pointer must cover
// blockDataSize bytes, which is the size for dimensions rounded up to 16.
size_t Compressor::compressBlocks(uint8_t* dst, const uint8_t* blocks, size_t capacity) const
{
    if (dst == nullptr || blocks == nullptr || !isBlockType(type) || blockDataSize == 0)
        return 0;
    return sliced ? losslessStepSliced(dst, blocks, capacity) : losslessStep(dst, blocks, capacity);
}

size_t Compressor::losslessStep(uint8_t* frame, const uint8_t* blocks, size_t capacity) const
{
    const tlxstages::WholeFrameStage stage = tlxstages::wholeFrame(type);
    // Room for a raw payload is demanded up front, so neither of the copies below needs a check of
    // its own.
    if (capacity < size_t(blockDataSize) + kHeaderSize)
        return 0;
    fillInHeader(frame);
    size_t n = 0;
    if (stage.compress)
    {
        tlxstages::WorkBuffer scratch(stage.bound(blockDataSize));
        std::vector<uint8_t> stageWork;
        n = stage.compress(blocks, scratch.data(), blockDataSize, scratch.size(), &stageWork);
        if (n > scratch.size())
            return 0;
        if (n > 0 && n <= blockDataSize)
            std::memcpy(frame + kHeaderSize, scratch.data(), n);
    }
    // Coded output is kept when it is no larger than the block data. A stage result of 0, a larger
    // one or a missing stage ends in the raw branch.
    if (n > 0 && n <= blockDataSize)
        frame[6] = kModeCoded;
    else
    {
        std::memcpy(frame + kHeaderSize, blocks, blockDataSize);
        frame[6] = kModeRaw;
        n = blockDataSize;
    }
    // Completes the header: with this byte and the length, all 12 bytes are written without
    // clearing the buffer first.
    frame[7] = 0;
    writeLE32(frame + 8, uint32_t(n));
    return n + kHeaderSize;
}

// Codes each slice with LZ4 whatever the block type, unlike the whole-frame path, which picks its
// stage by type. Each slice falls back to raw on its own, so one that does not compress leaves the
// others coded.
size_t Compressor::losslessStepSliced(uint8_t* frame, const uint8_t* blocks, size_t capacity) const
{
    const size_t dataOffset = sliceDataOffset(numSlices);
    // Covers the worst case in which every slice is stored raw, so the copies in the loop cannot
    // pass the end of the frame.
    if (capacity < dataOffset + blockDataSize)
        return 0;
    // Reserved header and table bytes are zero whatever the buffer held.
    std::memset(frame, 0, dataOffset);
    fillInHeader(frame);
    fillInSliceHeaders(frame);
    // All slices have the same decoded size, which lets the decoder place slice i at i * sliceSize
    // without storing it. For DXT1 at 3840 x 2160, 4147200 bytes in 4 slices give 1036800 each.
    const size_t sliceSize = blockDataSize / numSlices;
    tlxstages::WorkBuffer scratch(tlxstages::lz4Bound(sliceSize));
    uint64_t running = 0;
    uint8_t* data = frame + dataOffset;
    for (uint32_t i = 0; i < numSlices; ++i)
    {
        const uint8_t* source = blocks + size_t(i) * sliceSize;
        const size_t m = tlxstages::lz4Compress(source, scratch.data(), sliceSize, scratch.size());
        if (m > scratch.size())
            return 0;
        Slice s;
        s.offset = uint32_t(running);
        // Raw slices have to be exactly sliceSize long, because the decoder rejects any other
        // length.
        if (m >= 1 && m <= sliceSize)
        {
            s.mode = kModeCoded;
            s.size = uint32_t(m);
            std::memcpy(data + running, scratch.data(), m);
        }
        else
        {
            s.mode = kModeRaw;
            s.size = uint32_t(sliceSize);
            std::memcpy(data + running, source, sliceSize);
        }
        writeSlice(frame, i, s);
        running += s.size;
    }
    frame[6] = kModeSliced;
    // The payload length counts everything after the frame header, so the slice header and table
    // are included.
    const uint64_t payload = dataOffset - kHeaderSize + running;
    writeLE32(frame + 8, uint32_t(payload));
    return size_t(payload) + kHeaderSize;
}

// Leaves mode and payload length at zero. The decoder reads mode zero as coded and takes the
// stream's extent from the frame length.
size_t Compressor::compressUVA(uint8_t* dst, const uint8_t* src, size_t capacity, size_t sourceStride) const
{
    const tlxstages::UvMapCoder& coder = tlxstages::uvMapCoder();
    if (coder.compress == nullptr || capacity <= kHeaderSize)
        return 0;
    std::memset(dst, 0, kHeaderSize);
    fillInHeader(dst);
    // The stream may use no more than the source's own size, even when the destination has more
    // room.
    const size_t room = std::min(capacity - kHeaderSize, sourceStride * height);
    const size_t m = coder.compress(dst + kHeaderSize, room, src, int(width), int(height), sourceStride);
    if (m == 0 || m > room)
        return 0;
    return kHeaderSize + m;
}

// Codes each band as a separate image of its own height, so that it can be decoded without its
// neighbours. There is no raw fallback: one band that fails or does not fit makes the whole call
// return 0, with dst partly written.
size_t Compressor::compressUVASliced(uint8_t* dst, const uint8_t* src, size_t capacity, size_t sourceStride) const
{
    const tlxstages::UvMapCoder& coder = tlxstages::uvMapCoder();
    const size_t dataOffset = sliceDataOffset(numSlices);
    if (coder.compress == nullptr || capacity < dataOffset)
        return 0;
    std::memset(dst, 0, dataOffset);
    fillInHeader(dst);
    fillInSliceHeaders(dst);
    uint64_t running = 0;
    uint32_t rowsDone = 0;
    for (uint32_t i = 0; i < numSlices; ++i)
    {
        const uint32_t rows = bandRows(i, numSlices, height);
        tlxstages::WorkBuffer scratch(size_t(rows) * sourceStride);
        const size_t m = coder.compress(scratch.data(), scratch.size(), src + size_t(rowsDone) * sourceStride,
                                        int(width), int(rows), sourceStride);
        // Space is checked against the real size of each band before it is copied. The 32-bit
        // limit is there because offsets in the table are stored in 32 bits.
        if (m == 0 || m > scratch.size() || dataOffset + running + m > capacity || running + m > 0xFFFFFFFFu)
            return 0;
        std::memcpy(dst + dataOffset + running, scratch.data(), m);
        writeSlice(dst, i, Slice{uint32_t(running), uint32_t(m), kModeCoded});
        running += m;
        // Bands differ in height, so the source position follows the rows really consumed.
        rowsDone += rows;
    }
    dst[6] = kModeSliced;
    const uint64_t payload = dataOffset - kHeaderSize + running;
    if (payload > 0xFFFFFFFFu)
        return 0;
    writeLE32(dst + 8, uint32_t(payload));
    return size_t(payload) + kHeaderSize;
}

// ---- Decompressor ----

namespace {
// The root's configuration bit 0x04 (the task manager); without a root, whether task threads exist.
bool useTaskThreads()
{
    if (const Zenkit* root = Zenkit::getInstanceWithoutCreating())
        return (root->getConfiguration() & 0x04) != 0;
    return slicejobs::haveTaskThreads();
}
} // namespace

Decompressor::Decompressor(TLXType type_, uint32_t width_, uint32_t height_)
    : Decompressor(type_, width_, height_, useTaskThreads())
{
}

Decompressor::Decompressor(TLXType type_, uint32_t width_, uint32_t height_, bool useTasks_)
    : type(type_), width(width_), height(height_),
      blockDataSize(Helpers::getCompressedSize(type_, width_, height_)), useTasks(useTasks_)
{
}

// Rounds up so that no slices are left over: 10 slices on 4 threads give ceil(2.5) = 3 per task.
uint32_t Decompressor::calculateNumSlicesPerTask(uint32_t n) const
{
    const float threads = float(slicejobs::maxThreads());
    return std::max(1u, uint32_t(std::ceil(float(n) / threads)));
}

bool Decompressor::decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize,
                                   size_t frameLength) const
{
    FrameHeader header;
    TLXType frameType = DXT1;
    size_t payloadOffset = 0;
    if (dst == nullptr || !readFrameHeader(frame, frameLength, header, frameType, payloadOffset))
        return false;
    // The block size is tested against the caller's limit, and the frame's type against the
    // decoder's, before dst is touched.
    if (blockDataSize == 0 || blockDataSize > largestFrameSize || largestFrameSize == 0 || frameType != type)
        return false;
    // Summed in 64 bits, because a payload length close to 2^32 would otherwise wrap to a small
    // value and pass the checks below.
    const uint64_t payloadEnd = uint64_t(kHeaderSize) + header.payloadLength;
    const uint8_t* payload = frame + kHeaderSize;
    const uint8_t mode = header.storageMode;

    if (type == MASK)
    {
        if (payloadEnd > frameLength)
            return false;
        const auto stage = tlxstages::wholeFrame(MASK);
        return stage.decompress(payload, dst, header.payloadLength, blockDataSize, nullptr);
    }
    if (type == UV_MAP)
    {
        if (mode == kModeSliced)
            return payloadEnd <= frameLength && decompressSliced(dst, frame, size_t(payloadEnd));
        // UV maps have no raw form, so any mode other than sliced or coded fails.
        if (mode != kModeCoded)
            return false;
        const tlxstages::UvMapCoder& coder = tlxstages::uvMapCoder();
        const auto fn = splitLayout ? coder.decompressSplit : coder.decompressFull;
        if (fn == nullptr)
            return false;
        // The decoder has to fill the whole map: 5 bytes per pixel in the split layout, 8 in the
        // full one.
        const size_t expected = size_t(width) * height * (splitLayout ? 5 : 8);
        return fn(dst, int(width), int(height), payload, frameLength - kHeaderSize) == expected;
    }
    if (!isBlockType(type) || payloadEnd > frameLength)
        return false;
    switch (mode)
    {
    case kModeSliced: return decompressSliced(dst, frame, size_t(payloadEnd));
    case kModeRaw:
        // A different length would make the copy read past the payload or not match the image.
        if (header.payloadLength != blockDataSize)
            return false;
        std::memcpy(dst, payload, blockDataSize);
        return true;
    case kModeCoded:
    {
        const auto stage = tlxstages::wholeFrame(type);
        std::vector<uint8_t> stageWork;
        return stage.decompress != nullptr && stage.decompress(payload, dst, header.payloadLength, blockDataSize, &stageWork);
    }
    default: return false;
    }
}

// Works in two passes: it validates the slice count and every table entry, then decodes. A false
// result from the second pass can leave dst partly written.
bool Decompressor::decompressSliced(uint8_t* dst, const uint8_t* frame, size_t payloadEnd) const
{
    // The slice header must lie inside the payload before its count is read.
    if (payloadEnd < kSliceTableOffset)
        return false;
    const uint32_t n = readLE32(frame + kSliceHeaderOffset);
    if (n < kMinSlices || n > kMaxSlices)
        return false;
    const uint64_t dataOffset = sliceDataOffset(n);
    // The complete table has to fit too, since the loop below reads an entry for each of the n
    // slices.
    if (dataOffset > payloadEnd)
        return false;
    const uint8_t* data = frame + dataOffset;
    const uint64_t dataLength = payloadEnd - dataOffset;

    const bool uv = type == UV_MAP;
    const tlxstages::UvMapCoder& coder = tlxstages::uvMapCoder();
    const auto uvDecode = splitLayout ? coder.decompressSplit : coder.decompressFull;
    const uint64_t bytesPerPixel = splitLayout ? 5 : 8;
    uint64_t sliceSize = 0;
    if (uv)
    {
        // Every band holds at least 270 rows and the last ends at the bottom.
        if (uvDecode == nullptr || uint64_t(n) * kUvBandRows > height)
            return false;
    }
    else
        sliceSize = blockDataSize / n;

    // Every entry is checked before any slice is written.
    std::vector<Slice> slices(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Slice s = getSlice(frame, i);
        // The sum is made in 64 bits, so an offset near 2^32 cannot wrap around the comparison.
        if (uint64_t(s.offset) + s.size > dataLength)
            return false;
        if (uv ? s.mode != kModeCoded : (s.mode != kModeCoded && s.mode != kModeRaw))
            return false;
        // The raw copy uses the stored size, so a larger value would run into the next slice's
        // output and a smaller one would leave a gap.
        if (!uv && s.mode == kModeRaw && s.size != sliceSize)
            return false;
        slices[i] = s;
    }

    // Handles one slice without relying on any other: the input position comes from the table and
    // the output position from the index. Output ranges do not overlap, so several threads can
    // call it at once.
    const auto decodeSlice = [&](uint32_t i) -> bool {
        const Slice& s = slices[i];
        const uint8_t* src = data + s.offset;
        if (uv)
        {
            const uint32_t rows = bandRows(i, n, height);
            // The first factor is widened so that the whole product is computed in 64 bits.
            const uint64_t outOffset = uint64_t(i) * kUvBandRows * width * bytesPerPixel;
            const uint64_t outSize = uint64_t(rows) * width * bytesPerPixel;
            if (outOffset + outSize > blockDataSize)
                return false;
            return uvDecode(dst + outOffset, int(width), int(rows), src, s.size) == outSize;
        }
        uint8_t* out = dst + uint64_t(i) * sliceSize;
        if (s.mode == kModeRaw)
        {
            std::memcpy(out, src, s.size);
            return true;
        }
        return tlxstages::lz4Decompress(src, s.size, out, size_t(sliceSize));
    };

    // Frames written with a slice count that did not divide the block data lost its tail.
    if (!uv && sliceSize * n < blockDataSize)
        std::memset(dst + sliceSize * n, 0, size_t(blockDataSize - sliceSize * n));

    // Without tasks the slices are decoded in order on the calling thread, and the first failure
    // ends the work.
    if (!useTasks)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (!decodeSlice(i))
                return false;
        return true;
    }
    const uint32_t perTask = calculateNumSlicesPerTask(n);
    // Rounds up so the last task can be short: 10 slices at 3 per task make 4 tasks of 3, 3, 3 and
    // 1.
    const uint32_t tasks = (n + perTask - 1) / perTask;
    std::atomic<bool> ok{true};
    slicejobs::run(
        tasks,
        [&](size_t t) {
            const uint32_t first = uint32_t(t) * perTask;
            // Keeps the last task from running past the table when n is not a multiple of perTask.
            const uint32_t last = std::min(n, first + perTask);
            for (uint32_t i = first; i < last; ++i)
                if (!decodeSlice(i))
                {
                    // Ends only this task's share; the other tasks go on with theirs. The flag
                    // only ever changes from true to false and publishes no other data, so relaxed
                    // order is enough.
                    ok.store(false, std::memory_order_relaxed);
                    return;
                }
        },
        true);
    return ok.load();
}

} // namespace zk::tlx4
