/*
 * Turns RGBA or UV-map pixels into TLX frames and back for two format versions, whose differences
 * sit in a FrameVersion row. Encoding pads the image to multiples of 16, makes the block data,
 * then runs a lossless stage over it whole or slice by slice; UV maps skip the block data and go
 * straight to the UV coder. Decoding checks the header and the complete slice table before it
 * writes slices, which may run in parallel because each has its own output range. Both directions
 * must agree on slice size and band rows, so they derive them by the same rules.
 */
#include "codec/tlx/ZKTlxCodec.h"

#include "codec/tlx/ZKDxtBlocks.h"
#include "codec/ZKSliceJobs.h"
#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKTlxStages.h"
#include "codec/tlx/ZKUvMap.h"
#include "codec/stages/ZKYCoCg.h"
#include "core/memory/ZKMemoryManager.h"
#include "core/ZKZenkit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace zk::tlxcodec {

// ---------------------------------------------------------------------------------------------
// Work buffers, coders, runners

WorkBuffer::WorkBuffer(size_t size, MemoryManager* memory, bool zeroed) : length(size)
{
    if (size == 0)
        return;
    if (memory != nullptr)
    {
        // The manager's block is used only when it has an address and is large enough; otherwise
        // it is given back and the heap is tried.
        handle = memory->allocatedRefCountedRam(size);
        if (handle && handle->getAddress() != nullptr && handle->getSize() >= size)
            bytes = static_cast<uint8_t*>(handle->getAddress());
        else
            handle.reset();
    }
    if (bytes == nullptr)
    {
        // The nothrow form reports exhaustion as null, which callers turn into a failed frame
        // instead of an exception.
        heap.reset(new (std::nothrow) uint8_t[size]);
        bytes = heap.get();
    }
    // A failed allocation also clears the length, so that the size never promises bytes that are
    // not there.
    if (bytes == nullptr)
        length = 0;
    else if (zeroed)
        std::memset(bytes, 0, size);
}

WorkBuffer::~WorkBuffer() = default;

// Looks the root up without creating one. The null result without a root makes WorkBuffer use the
// heap.
MemoryManager* rootMemoryManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root != nullptr ? &root->getMemoryManager() : nullptr;
}

const UvCoder& UvCoder::standard()
{
    // Built once on first use and alive until the program ends, so the reference can serve as a
    // default argument.
    static const UvCoder coder{UVM_compress_RGBA16, UVM_decompress_RGBA16, UVM_decompress_LA16A8};
    return coder;
}

SliceRunner taskThreadRunner()
{
    return [](size_t count, const std::function<void(size_t)>& job) { slicejobs::run(count, job, true); };
}

// Runs the jobs in index order and returns after the last one, which gives a runner without
// threads.
SliceRunner callingThreadRunner()
{
    return [](size_t count, const std::function<void(size_t)>& job) {
        for (size_t i = 0; i < count; ++i)
            job(i);
    };
}

// ---------------------------------------------------------------------------------------------
// Version rows

namespace {

// Adapts the version's own enum to the plain number the shared code uses. The type is written only
// on success; header and offset go straight to the version's reader.
bool readHeader3(const uint8_t* frame, size_t length, tlx3::FrameHeader& header, uint32_t& type, size_t& offset)
{
    tlx3::TLXType t = tlx3::DXT1;
    if (!tlx3::readFrameHeader(frame, length, header, t, offset))
        return false;
    type = t;
    return true;
}

bool readHeader4(const uint8_t* frame, size_t length, tlx3::FrameHeader& header, uint32_t& type, size_t& offset)
{
    tlx4::TLXType t = tlx4::DXT1;
    if (!tlx4::readFrameHeader(frame, length, header, t, offset))
        return false;
    type = t;
    return true;
}

uint32_t blockSize3(uint32_t type, uint32_t w, uint32_t h)
{
    return tlx3::Helpers::getCompressedSize(tlx3::TLXType(type), w, h);
}

uint32_t blockSize4(uint32_t type, uint32_t w, uint32_t h)
{
    return tlx4::Helpers::getCompressedSize(tlx4::TLXType(type), w, h);
}

uint32_t fourcc3(uint32_t type) { return tlx3::TLXTypeToFourcc(tlx3::TLXType(type)); }
uint32_t fourcc4(uint32_t type) { return tlx4::TLXTypeToFourcc(tlx4::TLXType(type)); }

constexpr uint32_t kUvType = 6;
constexpr uint32_t kMaskType = 7;
constexpr uint8_t kCoded = 0;
constexpr uint8_t kRaw = 1;
constexpr uint8_t kSliced = 2;

bool isBlockType(uint32_t type) { return type <= 3; }

// Rounds up to a multiple of 16: 1080 becomes 1088 and 1920 stays as it is.
uint32_t align16(uint32_t v) { return (v + 15u) & ~15u; }

bool sizeAccepted(uint32_t width, uint32_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxFrameSize && height <= kMaxFrameSize;
}

// Rows of UV band i of n for an image of the given height: 270, the last to the bottom.
uint32_t bandRows(uint32_t i, uint32_t n, uint32_t height)
{
    // The last band takes what the others leave: 1000 rows in 3 bands are 270, 270 and 460. The
    // height must be at least 270 x (n - 1), or the unsigned subtraction wraps; decodeSliced
    // checks this for counts read from a frame.
    return i + 1 == n ? height - tlx4::kUvBandRows * (n - 1) : tlx4::kUvBandRows;
}

} // namespace

// The first value is the major version that fillInHeader writes, one above the number in the row's
// name. The last value says whether sliced frames may be written and read.
const FrameVersion kVersion3{4, readHeader3, blockSize3, fourcc3, false};
const FrameVersion kVersion4{5, readHeader4, blockSize4, fourcc4, true};

// Masks and the legacy types 4 and 5 can be decoded here but not encoded.
bool isWritableType(uint32_t type)
{
    return isBlockType(type) || type == kUvType;
}

// ---------------------------------------------------------------------------------------------
// Block data

void copyToAligned(uint8_t* dst, uint32_t alignedWidth, uint32_t alignedHeight, const uint8_t* src, uint32_t width,
                   uint32_t height, size_t srcStride, bool keepAlpha)
{
    const size_t rowBytes = size_t(alignedWidth) * 4;
    const size_t srcBytes = size_t(width) * 4;
    for (uint32_t y = 0; y < alignedHeight; ++y)
    {
        uint8_t* row = dst + size_t(y) * rowBytes;
        if (y >= height)
        {
            // Rows below the image repeat its last row. That row is taken from dst, not src,
            // because there it already has its right padding and its final alpha; this works since
            // rows are filled from top to bottom.
            std::memcpy(row, dst + size_t(height - 1) * rowBytes, rowBytes);
            continue;
        }
        std::memcpy(row, src + size_t(y) * srcStride, srcBytes);
        if (!keepAlpha)
            for (size_t i = 3; i < srcBytes; i += 4)
                row[i] = 255;
        // Columns right of the image repeat the row's last pixel. This comes after the alpha step,
        // so the copies carry the forced 255 as well.
        for (uint32_t x = width; x < alignedWidth; ++x)
            std::memcpy(row + size_t(x) * 4, row + srcBytes - 4, 4);
    }
}

// Expects sides that are already aligned. The two YCoCg converters report success as 0, hence the
// comparison that turns their result into true.
bool textureCompress(uint32_t type, const uint8_t* rgba, uint32_t alignedWidth, uint32_t alignedHeight,
                     uint8_t* blocks)
{
    const int w = int(alignedWidth), h = int(alignedHeight);
    switch (type)
    {
    case 0: return tlx3::rygCompress(blocks, rgba, w, h, 0);
    case 1: return tlx3::rygCompress(blocks, rgba, w, h, 1);
    case 2: return YCoCg6_Convertfrom_RGBA32(rgba, w, h, blocks) == 0;
    case 3: return YACoCg10_Convertfrom_RGBA32(rgba, w, h, blocks) == 0;
    default: return false;
    }
}

// A buffer lent as rgba must hold both aligned sides multiplied, times 4 bytes. With null, one is
// allocated here when the type needs it.
bool makeBlockData(uint32_t type, const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height,
                   uint8_t* blockData, MemoryManager* memory, uint8_t* rgba)
{
    if (!isBlockType(type) || src == nullptr || blockData == nullptr || !sizeAccepted(width, height) ||
        srcStride < size_t(width) * 4)
        return false;
    const uint32_t w16 = align16(width), h16 = align16(height);
    const bool alpha = type == 1 || type == 3;
    // Types 0 and 1 compress from the caller's rows and have the padding done on the way, so they
    // need no aligned copy and ignore rgba.
    if (type <= 1)
        return tlx3::rygCompressPadded(blockData, src, srcStride, int(width), int(height), int(w16), int(h16),
                                       alpha ? 1 : 0, alpha);
    // The size is 0 when the caller lent a buffer, which makes this an empty WorkBuffer without an
    // allocation.
    WorkBuffer own(rgba != nullptr ? 0 : size_t(w16) * h16 * 4, memory, false);
    if (rgba == nullptr)
        rgba = own.data();
    if (rgba == nullptr)
        return false;
    copyToAligned(rgba, w16, h16, src, width, height, srcStride, alpha);
    return textureCompress(type, rgba, w16, h16, blockData);
}

// ---------------------------------------------------------------------------------------------
// Encoder

FrameEncoder::FrameEncoder(const FrameVersion& version_, uint32_t type_, uint32_t width_, uint32_t height_,
                           bool slicedRequested, MemoryManager* memory_, const UvCoder& uv_)
    : version(version_), uv(uv_), memory(memory_), type(type_), width(width_), height(height_)
{
    // An unknown type or a refused size leaves before valid is computed, and compressFrame and
    // compressBlocks then return 0.
    if (type > kMaskType || !sizeAccepted(width, height))
        return;
    alignedWidth = align16(width);
    alignedHeight = align16(height);
    blockSize = version.blockDataSize(type, width, height);
    if (version.slices)
    {
        numSlices = tlx4::Helpers::calculateNumberOfSlices(tlx4::TLXType(type), width, height);
        // A count that does not divide the block data would leave its tail in no slice.
        if (isBlockType(type) && numSlices > 1)
            numSlices = tlx4::sliceCountDividing(blockSize, numSlices);
        // One slice gains nothing over a whole frame, so small images get the whole layout even
        // when slices were asked for.
        sliced = slicedRequested && numSlices > 1;
    }
    // UV maps have a lower size limit than the other types, so they are tested a second time.
    valid = isWritableType(type) && blockSize != 0 &&
            (type != kUvType || (width <= uint32_t(uvmap::kMaxSize) && height <= uint32_t(uvmap::kMaxSize)));
}

size_t FrameEncoder::getSafeBufferSize() const
{
    // Enough for the worst case of block types: a stage result larger than its input is dropped
    // for the raw bytes, so the data never exceeds blockSize.
    return blockSize + (sliced ? tlx4::sliceDataOffset(numSlices) : tlx3::kHeaderSize);
}

// Writes bytes 0 to 5 only. The storage mode at byte 6 and the payload length at byte 8 are known
// later and belong to the caller.
uint8_t* FrameEncoder::fillInHeader(uint8_t* frame) const
{
    writeLE32(frame, version.fourccOf(type));
    // Legacy types are never written above major version 3.
    frame[4] = (type == 4 || type == 5) ? std::min<uint8_t>(version.major, 3) : version.major;
    frame[5] = 0;
    return frame;
}

void FrameEncoder::fillInSliceHeaders(uint8_t* frame) const
{
    // This length covers the slice header and table alone. slicedStep and uvSliced overwrite it
    // once they know how much data follows.
    writeLE32(frame + 8, uint32_t(tlx4::sliceDataOffset(numSlices) - tlx3::kHeaderSize));
    writeLE32(frame + tlx4::kSliceHeaderOffset, numSlices);
}

size_t FrameEncoder::compressFrame(uint8_t* dst, const uint8_t* src, size_t capacity, size_t srcStride) const
{
    if (!valid || dst == nullptr || src == nullptr)
        return 0;
    // UV-map pixels take 8 bytes and all others 4, so a packed row of 1920 pixels is 15360 or 7680
    // bytes.
    const size_t rowBytes = size_t(width) * (type == kUvType ? 8 : 4);
    if (srcStride == 0)
        srcStride = rowBytes;
    // Rejecting a short capacity here means that no pixel work is done for a frame that might not
    // fit.
    if (srcStride < rowBytes || capacity < getSafeBufferSize())
        return 0;
    if (type == kUvType)
        return sliced ? uvSliced(dst, src, capacity, srcStride) : uvWhole(dst, src, capacity, srcStride);
    // One buffer per frame for the aligned copy (YCoCg types), the block data and the stage's
    // scratch: one size keeps the memory manager's pools reusing the same blocks.
    const size_t rgbaSize = type >= 2 ? size_t(alignedWidth) * alignedHeight * 4 : 0;
    WorkBuffer work(rgbaSize + blockSize + scratchSize(), memory, false);
    if (!work)
        return 0;
    // The buffer holds the aligned RGBA copy first (nothing for types 0 and 1), then the block
    // data, then the scratch, which therefore starts at blocks + blockSize.
    uint8_t* blocks = work.data() + rgbaSize;
    if (!makeBlockData(type, src, srcStride, width, height, blocks, memory, rgbaSize ? work.data() : nullptr))
        return 0;
    return lossless(dst, blocks, capacity, blocks + blockSize);
}

size_t FrameEncoder::compressBlocks(uint8_t* dst, const uint8_t* blocks, size_t capacity) const
{
    if (!valid || !isBlockType(type) || dst == nullptr || blocks == nullptr)
        return 0;
    WorkBuffer scratch(scratchSize(), memory, false);
    return scratch ? lossless(dst, blocks, capacity, scratch.data()) : 0;
}

size_t FrameEncoder::scratchSize() const
{
    // Slices are coded one after another and each result is copied out before the next, so scratch
    // for a single slice is enough.
    if (sliced)
        return sliceStage().bound(blockSize / numSlices);
    const Stage& stage = wholeFrameStage(type);
    return stage.compress != nullptr ? stage.bound(blockSize) : 0;
}

size_t FrameEncoder::lossless(uint8_t* frame, const uint8_t* blocks, size_t capacity, uint8_t* scratch) const
{
    return sliced ? slicedStep(frame, blocks, capacity, scratch) : wholeStep(frame, blocks, capacity, scratch);
}

// A type whose stage has no compressor skips the coding, keeps n at 0 and is stored raw.
size_t FrameEncoder::wholeStep(uint8_t* frame, const uint8_t* blocks, size_t capacity, uint8_t* scratch) const
{
    if (capacity < tlx3::kHeaderSize)
        return 0;
    const Stage& stage = wholeFrameStage(type);
    size_t n = 0;
    if (stage.compress != nullptr)
    {
        n = stage.compress(blocks, scratch, blockSize, scratchSize());
        // A result beyond the scratch size cannot be a real length, so it fails the frame before
        // anything is copied.
        if (n > scratchSize())
            return 0;
    }
    // The stage's output is kept unless it failed or did not shrink the block data.
    const bool coded = n > 0 && n <= blockSize;
    const size_t length = coded ? n : blockSize;
    // The capacity check at the top keeps this subtraction from wrapping.
    if (length > capacity - tlx3::kHeaderSize)
        return 0;
    std::memcpy(frame + tlx3::kHeaderSize, coded ? scratch : blocks, length);
    fillInHeader(frame);
    frame[6] = coded ? kCoded : kRaw;
    frame[7] = 0;
    // The decoder finds the end of the data by this length, so it must be the stored size, coded
    // or raw.
    writeLE32(frame + 8, uint32_t(length));
    return tlx3::kHeaderSize + length;
}

size_t FrameEncoder::slicedStep(uint8_t* frame, const uint8_t* blocks, size_t capacity, uint8_t* scratch) const
{
    const size_t dataOffset = tlx4::sliceDataOffset(numSlices);
    // Room for every slice stored raw is demanded up front, so the loop can copy without checking
    // the capacity again.
    if (capacity < dataOffset + blockSize)
        return 0;
    // Reserved header and table bytes are zero whatever the buffer held.
    std::memset(frame, 0, dataOffset);
    fillInHeader(frame);
    fillInSliceHeaders(frame);
    const Stage& stage = sliceStage();
    // The decoder derives the same size from blockSize and the count; it is not stored in the
    // frame.
    const size_t sliceSize = blockSize / numSlices;
    const size_t scratchBytes = scratchSize();
    uint64_t running = 0;
    uint8_t* data = frame + dataOffset;
    for (uint32_t i = 0; i < numSlices; ++i)
    {
        const uint8_t* source = blocks + size_t(i) * sliceSize;
        const size_t m = stage.compress(source, scratch, sliceSize, scratchBytes);
        if (m > scratchBytes)
            return 0;
        tlx4::Slice s;
        s.offset = uint32_t(running);
        // Each slice chooses for itself. With slices of 524288 bytes, a result of 524288 is still
        // kept as coded, while 0 or 524289 stores the source bytes.
        s.mode = m >= 1 && m <= sliceSize ? kCoded : kRaw;
        s.size = uint32_t(s.mode == kCoded ? m : sliceSize);
        // Slices are packed without gaps: running is both the offset written to the table and the
        // place of the next copy.
        std::memcpy(data + running, s.mode == kCoded ? scratch : source, s.size);
        tlx4::writeSlice(frame, i, s);
        running += s.size;
    }
    frame[6] = kSliced;
    // The payload length leaves out the fixed header but includes the slice header and table. The
    // return value adds the fixed header back.
    const uint64_t payload = dataOffset - tlx3::kHeaderSize + running;
    writeLE32(frame + 8, uint32_t(payload));
    return size_t(payload) + tlx3::kHeaderSize;
}

// The stream's length is recorded nowhere in the frame, so whoever stores the frame has to keep
// the returned size for decompressFrame.
size_t FrameEncoder::uvWhole(uint8_t* frame, const uint8_t* src, size_t capacity, size_t stride) const
{
    if (uv.compress == nullptr || capacity <= tlx3::kHeaderSize)
        return 0;
    // Bytes 6 to 11 of a UV-map frame are zero: the stream runs to the end of the frame.
    std::memset(frame, 0, tlx3::kHeaderSize);
    fillInHeader(frame);
    // The coder may use no more than the source's own size, even when the buffer is larger.
    const size_t room = std::min<uint64_t>(capacity - tlx3::kHeaderSize, uint64_t(stride) * height);
    const size_t m = uv.compress(frame + tlx3::kHeaderSize, room, src, int(width), int(height), stride);
    // Zero or a length beyond the room means that the coder failed.
    if (m == 0 || m > room)
        return 0;
    return tlx3::kHeaderSize + m;
}

// Unlike slicedStep there is no raw fallback: one band that fails or does not fit fails the frame.
// The bands have to be coded in order, because each starts where the one before it ended.
size_t FrameEncoder::uvSliced(uint8_t* frame, const uint8_t* src, size_t capacity, size_t stride) const
{
    const size_t dataOffset = tlx4::sliceDataOffset(numSlices);
    if (uv.compress == nullptr || capacity < dataOffset)
        return 0;
    std::memset(frame, 0, dataOffset);
    fillInHeader(frame);
    fillInSliceHeaders(frame);
    uint64_t running = 0;
    uint32_t rowsDone = 0;
    for (uint32_t i = 0; i < numSlices; ++i)
    {
        const uint32_t rows = bandRows(i, numSlices, height);
        // Each band codes straight into the frame; it may take no more than its own source.
        const uint64_t left = capacity - dataOffset - running;
        const size_t room = size_t(std::min<uint64_t>(left, uint64_t(rows) * stride));
        const size_t m = uv.compress(frame + dataOffset + running, room, src + size_t(rowsDone) * stride,
                                     int(width), int(rows), stride);
        // Offsets and sizes are 32-bit fields in the table, so the running total must stay within
        // them.
        if (m == 0 || m > room || running + m > 0xFFFFFFFFu)
            return 0;
        tlx4::writeSlice(frame, i, tlx4::Slice{uint32_t(running), uint32_t(m), kCoded});
        running += m;
        // Source rows are counted apart from output bytes; after the last band rowsDone equals the
        // height.
        rowsDone += rows;
    }
    const uint64_t payload = dataOffset - tlx3::kHeaderSize + running;
    if (payload > 0xFFFFFFFFu)
        return 0;
    frame[6] = kSliced;
    writeLE32(frame + 8, uint32_t(payload));
    return size_t(payload) + tlx3::kHeaderSize;
}

// ---------------------------------------------------------------------------------------------
// Decoder

FrameDecoder::FrameDecoder(const FrameVersion& version_, uint32_t type_, uint32_t width_, uint32_t height_,
                           const UvCoder& uv_, SliceRunner runner_)
    : version(version_), uv(uv_), runner(std::move(runner_)), type(type_), width(width_), height(height_)
{
    // An empty runner would throw when called, so it is replaced by the task threads.
    if (!runner)
        runner = taskThreadRunner();
    // For a type or size outside the limits blockSize is not computed here, and decompressFrame
    // refuses to work with a size of 0.
    if (type <= kMaskType && sizeAccepted(width, height))
        blockSize = version.blockDataSize(type, width, height);
}

size_t FrameDecoder::getOutputSize() const
{
    // The split layout needs 5 bytes a pixel, 4 for the U, V pair and 1 for alpha: 1920 x 1080
    // takes 10368000 bytes.
    if (type == kUvType && splitLayout && blockSize != 0)
        return size_t(width) * height * 5;
    return blockSize;
}

uint32_t FrameDecoder::slicesPerJob(uint32_t n) const
{
    const float threads = float(slicejobs::maxThreads());
    // With 9 slices and 4 threads, 2.25 rounds up to 3 slices a job and so to 3 jobs. Rounding up
    // keeps the jobs from outnumbering the threads.
    return std::max(1u, uint32_t(std::ceil(float(n) / threads)));
}

bool FrameDecoder::decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize,
                                   size_t frameLength) const
{
    // The header is required before any field is read (an empty first word fails too).
    tlx3::FrameHeader header;
    uint32_t frameType = 0;
    size_t payloadOffset = 0;
    if (blockSize == 0 || dst == nullptr || !version.readHeader(frame, frameLength, header, frameType, payloadOffset))
        return false;
    // largestFrameSize limits the decoded block data, not the bytes of the frame. The frame must
    // also carry the type this decoder was made for, since dst was sized by it.
    if (largestFrameSize == 0 || blockSize > largestFrameSize || frameType != type)
        return false;
    // 64-bit sum: a payload length near 4 GiB must not wrap past the checks.
    const uint64_t payloadEnd = uint64_t(payloadOffset) + header.payloadLength;
    const uint8_t* payload = frame + payloadOffset;
    const uint8_t mode = header.storageMode;

    if (type == kUvType)
    {
        if (mode == kSliced && version.slices)
            return payloadEnd <= frameLength && decodeSliced(dst, frame, payloadEnd);
        // Without slices the storage mode of a UV-map frame is not consulted (older writers left
        // it to a zero-filled buffer), but a sliced frame of a later version holds a slice table,
        // which would read as a stream of a few pixels and pass for a mostly empty map.
        if (version.slices ? mode != kCoded : (header.majorVersion >= 5 && mode == kSliced))
            return false;
        // The coder and the expected size both follow splitLayout, so the two must be read under
        // the same setting.
        const auto decode = splitLayout ? uv.decompressSplit : uv.decompressFull;
        const size_t expected = getOutputSize();
        // The stream is taken to run to frameLength, as uvWhole leaves the payload length zero.
        // Any result other than the full output size counts as failure.
        return decode != nullptr &&
               decode(dst, int(width), int(height), frame + tlx3::kHeaderSize, frameLength - tlx3::kHeaderSize) ==
                   expected;
    }
    if (payloadEnd > frameLength)
        return false;
    const Stage& stage = wholeFrameStage(type);
    // Masks are LZF whatever the storage mode says.
    if (type == kMaskType || mode == kCoded)
        return stage.decode != nullptr && stage.decode(payload, dst, header.payloadLength, blockSize);
    if (mode == kRaw)
    {
        // The copy below moves blockSize bytes, so a shorter payload would be read past its end.
        if (header.payloadLength != blockSize)
            return false;
        std::memcpy(dst, payload, blockSize);
        return true;
    }
    return mode == kSliced && version.slices && isBlockType(type) && decodeSliced(dst, frame, payloadEnd);
}

// The caller has checked that payloadEnd lies within the frame. On failure dst may already hold
// some decoded slices, so its content counts only after true.
bool FrameDecoder::decodeSliced(uint8_t* dst, const uint8_t* frame, uint64_t payloadEnd) const
{
    // The slice count is read next, so the whole slice header has to be present first.
    if (payloadEnd < tlx4::kSliceTableOffset)
        return false;
    const uint32_t n = readLE32(frame + tlx4::kSliceHeaderOffset);
    // The upper limit also protects the fixed arrays below, which have kMaxSlices elements.
    if (n < tlx4::kMinSlices || n > tlx4::kMaxSlices)
        return false;
    const uint64_t dataOffset = tlx4::sliceDataOffset(n);
    if (dataOffset > payloadEnd)
        return false;
    const uint8_t* data = frame + dataOffset;
    const uint64_t dataLength = payloadEnd - dataOffset;

    const bool bands = type == kUvType;
    const auto uvDecode = splitLayout ? uv.decompressSplit : uv.decompressFull;
    const uint64_t bytesPerPixel = splitLayout ? 5 : 8;
    const uint64_t outputSize = getOutputSize();
    // Every band holds at least 270 rows and the last ends at the bottom.
    if (bands && (uvDecode == nullptr || uint64_t(n) * tlx4::kUvBandRows > height))
        return false;
    const uint64_t sliceSize = bands ? 0 : blockSize / n;

    // Every entry is checked before any slice is written.
    tlx4::Slice slices[tlx4::kMaxSlices];
    for (uint32_t i = 0; i < n; ++i)
    {
        const tlx4::Slice s = tlx4::getSlice(frame, i);
        // The sum is made in 64 bits, so an offset near 4 GiB cannot wrap to a small end that
        // passes.
        if (uint64_t(s.offset) + s.size > dataLength)
            return false;
        if (bands ? s.mode != kCoded : (s.mode != kCoded && s.mode != kRaw))
            return false;
        // A raw slice is copied by its stored size, so anything but the exact slice size would
        // spill into the next slice or leave a gap.
        if (!bands && s.mode == kRaw && s.size != sliceSize)
            return false;
        slices[i] = s;
    }

    // Decodes one slice into its own part of dst and changes nothing shared, so calls with
    // different indexes can run at once.
    const auto decodeSlice = [&](uint32_t i) -> bool {
        const tlx4::Slice& s = slices[i];
        const uint8_t* src = data + s.offset;
        if (bands)
        {
            const uint32_t rows = bandRows(i, n, height);
            // Bands before this one all have 270 rows, so its index gives the start: band 2 of a
            // map 1920 wide begins at 2 x 270 x 1920 x 8 = 8294400 in the full layout.
            const uint64_t outOffset = uint64_t(i) * tlx4::kUvBandRows * width * bytesPerPixel;
            const uint64_t outSize = uint64_t(rows) * width * bytesPerPixel;
            return outOffset + outSize <= outputSize &&
                   uvDecode(dst + outOffset, int(width), int(rows), src, s.size) == outSize;
        }
        uint8_t* out = dst + uint64_t(i) * sliceSize;
        if (s.mode == kRaw)
        {
            std::memcpy(out, src, s.size);
            return true;
        }
        return sliceStage().decode(src, out, s.size, size_t(sliceSize));
    };

    // Frames written with a slice count that did not divide the block data lost its tail.
    if (!bands && sliceSize * n < blockSize)
        std::memset(dst + sliceSize * n, 0, size_t(blockSize - sliceSize * n));

    if (!useRunner)
    {
        // Without the runner the first bad slice ends the work at once.
        for (uint32_t i = 0; i < n; ++i)
            if (!decodeSlice(i))
                return false;
        return true;
    }
    // Runs of consecutive slices per job. Each job's result starts at failure and is set only
    // when every slice of its run decoded, so a job that never ran (dropped at shutdown) fails
    // the frame.
    const uint32_t perJob = slicesPerJob(n);
    // Rounds up so that a shorter last run gets a job too: 16 slices at 3 a job make 6 jobs, the
    // last with one slice.
    const uint32_t jobs = (n + perJob - 1) / perJob;
    std::atomic<bool> decoded[tlx4::kMaxSlices];
    for (uint32_t j = 0; j < jobs; ++j)
        decoded[j].store(false, std::memory_order_relaxed);
    // The job refers to locals of this call, so a runner may return only when no job is running or
    // can still start.
    runner(jobs, [&](size_t j) {
        if (j >= jobs)
            return;
        const uint32_t first = uint32_t(j) * perJob;
        // The last run is cut at n, as first + perJob can point past the table.
        const uint32_t last = std::min(n, first + perJob);
        for (uint32_t i = first; i < last; ++i)
            if (!decodeSlice(i))
                return;
        // The release store pairs with the acquire load below, so the thread that sees true also
        // sees the slices this job wrote.
        decoded[j].store(true, std::memory_order_release);
    });
    for (uint32_t j = 0; j < jobs; ++j)
        if (!decoded[j].load(std::memory_order_acquire))
            return false;
    return true;
}

} // namespace zk::tlxcodec
