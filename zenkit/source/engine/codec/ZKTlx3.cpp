/*
 * Turns an RGBA image or a 16-bit UV map into one frame, and a frame back into block data, a UV
 * map or a mask. Block types are padded to multiples of 16, converted to block data, passed
 * through the type's lossless stage and given a header, whose mode byte tells the decoder whether
 * the payload is coded or raw. UV maps skip those steps and use their own coder. Two switches map
 * types to stage functions, one for encoding and one for decoding, and have to agree on the format
 * of each encoded type. Coding a frame leaves the coder object unchanged; work memory is passed in
 * or made per call.
 */
#include "codec/ZKTlx3.h"

#include "codec/ZKDxtBlocks.h"
#include "codec/ZKDxtr.h"
#include "codec/ZKUvMap.h"
#include "codec/ZKYCoCg.h"
#include "codec/ZKYCoCgCoder.h"
#include "core/ZKLogger.h"
#include "core/ZKMemoryManager.h"
#include "core/ZKZenkit.h"

#include <lzf.h>

#include <algorithm>
#include <cstring>
#include <limits>


namespace zk::tlx3 {

namespace {

// Room for output that grows instead of shrinking: 8192 bytes of block data get 8192 + 1024 + 64 =
// 9280.
size_t dxtrBound(size_t n) { return n + n / 8 + 64; }
// A thinner margin than for the DXT coders: 3200 bytes get 3200 + 100 + 64 = 3364.
size_t ycocgBound(size_t n) { return n + n / 32 + 64; }
// No slack is needed here. When LZF output does not fit in the size of its input, lzf_compress
// returns 0, and storeLossless turns that into raw storage.
size_t lzfBound(size_t n) { return n; }

// Builds the coder's workspace over the bytes of the caller's vector, so the vector must not be
// resized or freed while the coder runs. Null means no workspace, and the DXT wrappers then call
// the variant that needs none.
DXTR_Workspace* dxtrWorkspace(std::vector<uint8_t>* work)
{
    if (work == nullptr)
        return nullptr;
    // Only grows, so a vector reused across frames is allocated once.
    if (work->size() < DXTR_kWorkspaceSize)
        work->resize(DXTR_kWorkspaceSize);
    return DXTR_workspaceFromMemory(work->data(), work->size());
}

// The upper limit also keeps sizes within 32-bit fields: 16384 x 16384 pixels at 8 bytes each are
// 2147483648 bytes, which is below 2^32.
bool sizeOk(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxFrameSize && height <= kMaxFrameSize;
}

// Adds 15 and clears the low four bits: 1080 becomes 1095, then 1088, while 1088 stays 1088.
int align16(int n) { return (n + 15) & ~15; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Stages

size_t dxtrCompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work)
{
    // The wrappers exist to give the coders one common signature: the library wants the source
    // size before the destination, the stage type wants it after.
    if (DXTR_Workspace* ws = dxtrWorkspace(work))
        return DXTR_compressDXT1_Workspace(ws, src, srcSize, dst, dstCapacity);
    return DXTR_compressDXT1(src, srcSize, dst, dstCapacity);
}

size_t dxtrCompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work)
{
    if (DXTR_Workspace* ws = dxtrWorkspace(work))
        return DXTR_compressDXT5_Workspace(ws, src, srcSize, dst, dstCapacity);
    return DXTR_compressDXT5(src, srcSize, dst, dstCapacity);
}

size_t dxtrCompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work)
{
    // The YCoCg coders take the destination first, so the arguments are swapped here to fit the
    // stage signature.
    return YCoCg6_compress(dst, dstCapacity, src, srcSize, work);
}

size_t dxtrCompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity,
                            std::vector<uint8_t>* work)
{
    return YACoCg10_compress(dst, dstCapacity, src, srcSize, work);
}

size_t lzfCompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>*)
{
    // liblzf takes unsigned int lengths. A source too long for that is refused, because the cast
    // below would cut its length and code only part of the data.
    if (src == nullptr || dst == nullptr || srcSize == 0 || srcSize > std::numeric_limits<unsigned>::max())
        return 0;
    // The capacity can be clamped instead of refused: offering less room than there is cannot
    // cause an overrun.
    const size_t capacity = std::min<size_t>(dstCapacity, std::numeric_limits<unsigned>::max());
    return lzf_compress(src, unsigned(srcSize), dst, unsigned(capacity));
}

bool dxtrDecompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>*)
{
    return DXTR_uncompressDXT1(src, srcSize, dst, dstSize) != 0;
}

bool dxtrDecompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>*)
{
    return DXTR_uncompressDXT5(src, srcSize, dst, dstSize) != 0;
}

bool dxtrDecompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>* work)
{
    return YCoCg6_decompress(dst, dstSize, dstSize, src, srcSize, work) != 0;
}

bool dxtrDecompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize,
                            std::vector<uint8_t>* work)
{
    return YACoCg10_decompress(dst, dstSize, dstSize, src, srcSize, work) != 0;
}

bool lzfDecompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>*)
{
    // The range checks come before the casts; otherwise a length of 2^32 + 5 would be passed on as
    // 5.
    if (src == nullptr || dst == nullptr || srcSize == 0 || dstSize == 0 ||
        srcSize > std::numeric_limits<unsigned>::max() || dstSize > std::numeric_limits<unsigned>::max())
        return false;
    // Anything short of the whole block data is a damaged frame, not a decoded one.
    return lzf_decompress(src, unsigned(srcSize), dst, unsigned(dstSize)) == dstSize;
}

// The default result has two null pointers, which storeLossless takes as an order to store the
// block data raw.
LosslessStage losslessStageFor(TLXType type)
{
    switch (type)
    {
    case DXT1: return { dxtrCompressDXT1, dxtrBound };
    case DXT5: return { dxtrCompressDXT5, dxtrBound };
    case YCOCG6: return { dxtrCompressYCOCG6, ycocgBound };
    case YACOCG10: return { dxtrCompressYACOCG10, ycocgBound };
    case MASK: return { lzfCompress, lzfBound };
    default: return {};
    }
}

// Covers more types than the encoder's table, since legacy frames can be decoded but not encoded.
// UV maps are listed too, although Decompressor::decompressFrame handles them before it gets as
// far as this lookup.
StageDecodeFn decodeFunctionFor(TLXType type)
{
    switch (type)
    {
    case DXT1: return dxtrDecompressDXT1;
    case DXT5: return dxtrDecompressDXT5;
    case YCOCG6: return dxtrDecompressYCOCG6;
    case YACOCG10: return dxtrDecompressYACOCG10;
    case DXT1_LEGACY:
    case DXT5_LEGACY:
    case UV_MAP:
    case MASK: return lzfDecompress;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Encoding steps

void copyToAligned(uint8_t* dst, int alignedWidth, int alignedHeight, const uint8_t* src, int width, int height,
                   size_t srcStride, bool keepAlpha)
{
    const size_t rowBytes = size_t(alignedWidth) * 4;
    const size_t srcBytes = size_t(width) * 4;
    for (int y = 0; y < alignedHeight; ++y)
    {
        uint8_t* row = dst + size_t(y) * rowBytes;
        // Rows below the source copy the last real row from dst rather than src, so they inherit
        // its padded columns and its final alpha. That needs rows to be done in ascending order
        // and height to be at least 1. With 1080 rows padded to 1088, rows 1080 to 1087 repeat row
        // 1079.
        if (y >= height)
        {
            std::memcpy(row, dst + size_t(height - 1) * rowBytes, rowBytes);
            continue;
        }
        // Only the pixels are copied; bytes between the end of a row and the next stride are not
        // read.
        std::memcpy(row, src + size_t(y) * srcStride, srcBytes);
        // Has to run before the columns are padded, so that the repeated pixel already carries its
        // final alpha.
        if (!keepAlpha)
            for (size_t i = 3; i < srcBytes; i += 4)
                row[i] = 255;
        // Repeats the last source pixel. With width 1918 and alignedWidth 1920, pixels 1918 and
        // 1919 are copied from byte 7672 - 4 = 7668, which is pixel 1917.
        for (int x = width; x < alignedWidth; ++x)
            std::memcpy(row + size_t(x) * 4, row + srcBytes - 4, 4);
    }
}

// The converters report success differently: the result of rygCompress is used as it is, while the
// two YCoCg conversions return 0 on success, hence the comparisons. The last argument of
// rygCompress is what separates DXT5 from DXT1.
bool textureCompress(TLXType type, const uint8_t* rgba, int alignedWidth, int alignedHeight, uint8_t* blocks)
{
    switch (type)
    {
    case DXT1: return rygCompress(blocks, rgba, alignedWidth, alignedHeight, 0);
    case DXT5: return rygCompress(blocks, rgba, alignedWidth, alignedHeight, 1);
    case YCOCG6: return YCoCg6_Convertfrom_RGBA32(rgba, alignedWidth, alignedHeight, blocks) == 0;
    case YACOCG10: return YACoCg10_Convertfrom_RGBA32(rgba, alignedWidth, alignedHeight, blocks) == 0;
    default: return false;
    }
}

bool storeLossless(const LosslessStage& stage, const uint8_t* blocks, size_t blockSize, uint8_t* payload,
                   size_t payloadCapacity, WorkBuffers& work, uint8_t& mode, size_t& payloadLength)
{
    // The other overload asks the same bound function again with the same blockSize, so the buffer
    // sized here passes its capacity check.
    const size_t scratchSize = stage.bound != nullptr ? stage.bound(blockSize) : 0;
    if (work.scratch.size() < scratchSize)
        work.scratch.resize(scratchSize);
    return storeLossless(stage, blocks, blockSize, payload, payloadCapacity, work.scratch.data(), scratchSize,
                         &work.stage, mode, payloadLength);
}

// Tries the stage and falls back to a raw copy. With a blockSize of 1000, a stage result of 1000
// is still stored coded, while 1001 or 0 leads to raw. The payload capacity is compared with the
// bytes really stored, not with the worst case, and mode and payloadLength are set only on
// success.
bool storeLossless(const LosslessStage& stage, const uint8_t* blocks, size_t blockSize, uint8_t* payload,
                   size_t payloadCapacity, uint8_t* scratch, size_t scratchCapacity, std::vector<uint8_t>* stageWork,
                   uint8_t& mode, size_t& payloadLength)
{
    size_t n = 0;
    if (stage.compress != nullptr && stage.bound != nullptr)
    {
        const size_t scratchSize = stage.bound(blockSize);
        // A scratch buffer that is too small is a caller's error and fails the call; it does not
        // fall back to raw.
        if (scratch == nullptr || scratchCapacity < scratchSize)
            return false;
        n = stage.compress(blocks, scratch, blockSize, scratchSize, stageWork);
        // A count above the capacity offered fails the frame, unlike a plain stage failure of 0,
        // which leads to raw storage.
        if (n > scratchSize)
            return false;
    }
    if (n > 0 && n <= blockSize)
    {
        if (n > payloadCapacity)
            return false;
        std::memcpy(payload, scratch, n);
        mode = STORAGE_CODED;
        payloadLength = n;
        return true;
    }
    if (blockSize > payloadCapacity)
        return false;
    std::memcpy(payload, blocks, blockSize);
    mode = STORAGE_RAW;
    payloadLength = blockSize;
    return true;
}

bool decodePayload(TLXType type, uint8_t mode, const uint8_t* payload, size_t payloadLength, uint8_t* dst,
                   size_t blockSize, std::vector<uint8_t>* work)
{
    return decodePayload(decodeFunctionFor(type), mode, payload, payloadLength, dst, blockSize, work);
}

bool decodePayload(StageDecodeFn decode, uint8_t mode, const uint8_t* payload, size_t payloadLength, uint8_t* dst,
                   size_t blockSize, std::vector<uint8_t>* work)
{
    // Raw is handled before the decode function is looked at, so it works for a null function too.
    // The length must match exactly: a shorter payload would be read past its end, and a longer
    // one would not belong to this image size.
    if (mode == STORAGE_RAW)
    {
        if (payloadLength != blockSize)
            return false;
        std::memcpy(dst, payload, blockSize);
        return true;
    }
    // Sliced payloads end here as well; this function knows nothing of slice tables.
    if (mode != STORAGE_CODED)
        return false;
    return decode != nullptr && decode(payload, dst, payloadLength, blockSize, work);
}

bool canCompressType(TLXType type)
{
    return type == DXT1 || type == DXT5 || type == YCOCG6 || type == YACOCG10 || type == UV_MAP;
}

// ---------------------------------------------------------------------------------------------
// Compressor

namespace {
// Asks for the root without creating it, so building a Compressor does not start the library as a
// side effect. A null result makes compressFrame use heap buffers.
MemoryManager* rootMemoryManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root != nullptr ? &root->getMemoryManager() : nullptr;
}
} // namespace

Compressor::Compressor(TLXType type, int width, int height) : Compressor(type, width, height, rootMemoryManager()) {}

// A type or size out of range leaves valid_ false and blockSize_ 0, and compressFrame then returns
// 0. The memory manager is kept as a plain pointer and used on later compressFrame calls, so it
// must outlive this object.
Compressor::Compressor(TLXType type, int width, int height, MemoryManager* memory)
    : type_(type), width_(width), height_(height)
{
    memory_ = memory;
    if (uint32_t(type) > MASK || !sizeOk(width, height))
        return;
    alignedWidth_ = align16(width);
    alignedHeight_ = align16(height);
    // UV maps are not padded, so they count real pixels at 8 bytes each; the other types count the
    // 16-aligned size that textureCompress is given.
    blockSize_ = type == UV_MAP ? size_t(width) * size_t(height) * 8
                                : Helpers::getCompressedSize(type, uint32_t(alignedWidth_), uint32_t(alignedHeight_));
    alpha_ = typeHasAlphaChannel(type);
    stage_ = losslessStageFor(type);
    valid_ = canCompressType(type);
    if (type == MASK)
        logPrint(ERROR, "TLX: mask frames cannot be encoded; choose another format type.");
}

size_t Compressor::getSafeBufferSizeForCompression() const { return blockSize_ + kHeaderSize; }

// Leaves mode and payload length at zero, so a caller that has values for them must write them
// afterwards. Legacy types are stamped with major version 3, the others with 4.
uint8_t* Compressor::fillInHeader(uint8_t* frame) const
{
    FrameHeader h;
    h.fourcc = TLXTypeToFourcc(type_);
    const bool legacy = type_ == DXT1_LEGACY || type_ == DXT5_LEGACY;
    h.majorVersion = legacy ? std::min<uint8_t>(kMajorVersion, 3) : kMajorVersion;
    h.minorVersion = kMinorVersion;
    writeFrameHeader(frame, h);
    return frame;
}

size_t Compressor::compressFrame(uint8_t* dst, const uint8_t* src, size_t dstCapacity, int ignored,
                                 size_t srcStride) const
{
    // UV maps need none of the three buffers, and an invalid encoder must not size any, so both go
    // to the overload below, which handles or refuses them.
    if (memory_ == nullptr || type_ == UV_MAP || !valid_)
    {
        WorkBuffers work;
        return compressFrame(dst, src, dstCapacity, ignored, srcStride, work);
    }
    // The three frame-sized buffers come from the manager's pools and go back when this returns.
    const size_t rgbaSize = size_t(alignedWidth_) * size_t(alignedHeight_) * 4;
    const size_t scratchSize = stage_.bound != nullptr ? stage_.bound(blockSize_) : 0;
    const auto rgba = memory_->allocatedRefCountedRam(rgbaSize);
    const auto blocks = memory_->allocatedRefCountedRam(blockSize_);
    const auto scratch = scratchSize != 0 ? memory_->allocatedRefCountedRam(scratchSize) : nullptr;
    // Scratch memory is required only when the stage asked for some; a null scratch is normal for
    // a type without a stage.
    if (!rgba || *rgba == nullptr || !blocks || *blocks == nullptr || (scratchSize != 0 && (!scratch || *scratch == nullptr)))
        return 0;
    std::vector<uint8_t> stageWork;
    return encode(dst, src, dstCapacity, srcStride, static_cast<uint8_t*>(rgba->getAddress()),
                  static_cast<uint8_t*>(blocks->getAddress()),
                  scratch ? static_cast<uint8_t*>(scratch->getAddress()) : nullptr, scratchSize, &stageWork);
}

// The buffers may come from a frame of another size or type: rgba and blocks are set to this
// frame's size and then overwritten, while scratch only grows.
size_t Compressor::compressFrame(uint8_t* dst, const uint8_t* src, size_t dstCapacity, int, size_t srcStride,
                                 WorkBuffers& work) const
{
    if (!valid_)
        return 0;
    if (type_ == UV_MAP)
        return dst != nullptr && src != nullptr ? compressUVA(dst, dstCapacity, src, srcStride) : 0;
    const size_t rgbaSize = size_t(alignedWidth_) * size_t(alignedHeight_) * 4;
    const size_t scratchSize = stage_.bound != nullptr ? stage_.bound(blockSize_) : 0;
    work.rgba.resize(rgbaSize);
    work.blocks.resize(blockSize_);
    if (work.scratch.size() < scratchSize)
        work.scratch.resize(scratchSize);
    return encode(dst, src, dstCapacity, srcStride, work.rgba.data(), work.blocks.data(), work.scratch.data(),
                  work.scratch.size(), &work.stage);
}

// Common path of both compressFrame overloads. It cannot check the sizes of rgba and blocks, so
// both callers have to size them from the aligned dimensions and blockSize_.
size_t Compressor::encode(uint8_t* dst, const uint8_t* src, size_t dstCapacity, size_t srcStride, uint8_t* rgba,
                          uint8_t* blocks, uint8_t* scratch, size_t scratchSize, std::vector<uint8_t>* stageWork) const
{
    if (dst == nullptr || src == nullptr || dstCapacity < kHeaderSize)
        return 0;
    // A stride of zero means packed rows: 100 pixels give 400 bytes.
    if (srcStride == 0)
        srcStride = size_t(width_) * 4;
    // With a shorter stride, rows would overlap and the last one could be read past the end of the
    // source.
    if (srcStride < size_t(width_) * 4)
        return 0;
    copyToAligned(rgba, alignedWidth_, alignedHeight_, src, width_, height_, srcStride, alpha_);
    if (!textureCompress(type_, rgba, alignedWidth_, alignedHeight_, blocks))
        return 0;
    return losslessInto(dst, dstCapacity, blocks, scratch, scratchSize, stageWork);
}

size_t Compressor::losslessStep(uint8_t* frame, size_t dstCapacity, const uint8_t* blocks, WorkBuffers& work) const
{
    const size_t scratchSize = stage_.bound != nullptr ? stage_.bound(blockSize_) : 0;
    if (work.scratch.size() < scratchSize)
        work.scratch.resize(scratchSize);
    return losslessInto(frame, dstCapacity, blocks, work.scratch.data(), work.scratch.size(), &work.stage);
}

// The payload goes in first, behind the space kept for the header, so that its mode and length are
// known when the header is written. If storing fails, the header bytes stay untouched.
size_t Compressor::losslessInto(uint8_t* frame, size_t dstCapacity, const uint8_t* blocks, uint8_t* scratch,
                                size_t scratchSize, std::vector<uint8_t>* stageWork) const
{
    if (frame == nullptr || dstCapacity < kHeaderSize)
        return 0;
    uint8_t mode = 0;
    size_t length = 0;
    if (!storeLossless(stage_, blocks, blockSize_, frame + kHeaderSize, dstCapacity - kHeaderSize, scratch,
                       scratchSize, stageWork, mode, length))
        return 0;
    // Must come before the next two writes, because it zeroes the mode and length fields.
    fillInHeader(frame);
    frame[6] = mode;
    writeLE32(frame + 8, uint32_t(length));
    return kHeaderSize + length;
}

size_t Compressor::compressUVA(uint8_t* frame, size_t dstCapacity, const uint8_t* src, size_t srcStride) const
{
    if (dstCapacity < kHeaderSize)
        return 0;
    // The stream may take only what is left of the frame buffer.
    const size_t n =
        UVM_compress_RGBA16(frame + kHeaderSize, dstCapacity - kHeaderSize, src, width_, height_, srcStride);
    if (n == 0)
        return 0;
    // Bytes 6 to 11 of a UV-map frame are zero: the stream runs to the end of the frame.
    fillInHeader(frame);
    return kHeaderSize + n;
}

// ---------------------------------------------------------------------------------------------
// Decompressor

Decompressor::Decompressor(TLXType type, int width, int height) : type_(type), width_(width), height_(height)
{
    // Accepts legacy and mask types, which the encoder refuses.
    valid_ = uint32_t(type) <= MASK && sizeOk(width, height);
}

size_t Decompressor::getOutputSize() const
{
    // An invalid decoder reports 0 bytes, and decompressFrame fails for it.
    if (!valid_)
        return 0;
    // The split layout needs 4 bytes per pixel for U and V plus 1 for alpha: 1920 x 1080 gives
    // 10368000 bytes.
    if (type_ == UV_MAP && alphaPlane_)
        return size_t(width_) * size_t(height_) * 5;
    return Helpers::getCompressedSize(type_, uint32_t(width_), uint32_t(height_));
}

size_t Decompressor::getBlockDataSize() const
{
    return valid_ ? Helpers::getCompressedSize(type_, uint32_t(width_), uint32_t(height_)) : 0;
}

bool Decompressor::decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize,
                                   size_t frameLength) const
{
    return decompressFrame(dst, frame, largestFrameSize, frameLength, nullptr);
}

bool Decompressor::decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength,
                                   std::vector<uint8_t>* work) const
{
    // Every decode passes through this check, so the size arithmetic below works on dimensions the
    // constructor accepted.
    if (!valid_ || dst == nullptr)
        return false;
    // Header bytes are required before any field is read (an empty first word fails too).
    FrameHeader header;
    TLXType type = DXT1;
    size_t payloadOffset = 0;
    if (!readFrameHeader(frame, frameLength, header, type, payloadOffset))
        return false;
    const uint64_t blockSize = Helpers::getCompressedSize(type, uint32_t(width_), uint32_t(height_));
    // largestFrameSize is compared with the decoded size, not with frameLength. The frame's own
    // type must equal the one this decoder was built for, since the caller sized dst for that
    // type.
    if (largestFrameSize == 0 || blockSize > largestFrameSize || type != type_)
        return false;

    if (type == UV_MAP)
    {
        // The storage mode of a UV-map frame is otherwise not read (older writers left it to a
        // zero-filled buffer), but a version 4 frame in mode 2 holds a slice table, which would
        // read as a stream of a few pixels and pass for a mostly empty map.
        if (header.majorVersion >= 5 && header.storageMode == STORAGE_SLICED)
            return false;
        const uint8_t* stream = frame + kHeaderSize;
        // The length comes from frameLength because compressUVA leaves the header's payload length
        // at zero. Callers should pass the frame's real length, not the size of the buffer holding
        // it.
        const size_t streamSize = frameLength - kHeaderSize;
        if (alphaPlane_)
            return UVM_decompress_LA16A8(dst, width_, height_, stream, streamSize) != 0;
        return UVM_decompress_RGBA16(dst, width_, height_, stream, streamSize) != 0;
    }
    // 64-bit sum: a payload length near 4 GiB must not wrap past the check.
    if (uint64_t(payloadOffset) + uint64_t(header.payloadLength) > uint64_t(frameLength))
        return false;
    const uint8_t* payload = frame + payloadOffset;
    // Mask payloads are taken as LZF whatever the mode byte says, so they do not go through
    // decodePayload.
    if (type == MASK)
        return lzfDecompress(payload, dst, header.payloadLength, size_t(blockSize), work);
    return decodePayload(type, header.storageMode, payload, header.payloadLength, dst, size_t(blockSize), work);
}

} // namespace zk::tlx3
