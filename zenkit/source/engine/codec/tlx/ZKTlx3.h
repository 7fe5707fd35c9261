#pragma once

// TLX version 3 frames: the encoder (RGBA or 16-bit UV map in, one frame out) and the CPU decoder
// (frame in, block data / UV map / mask out; old 4-byte headers and the legacy LZF types too).
// Both are thin fronts over the one frame pipeline that version 4 shares (ZKTlxCodec.h). They
// keep no per-frame state, so one object may serve several threads at once, and they never
// log: failure is 0 bytes or false, and the caller reports it.

#include "codec/tlx/ZKTlxCodec.h"
#include "codec/tlx/ZKTlxFrame.h"
#include "codec/tlx/ZKTlxStages.h"

#include <cstddef>
#include <cstdint>

namespace zk {
class MemoryManager;
}

namespace zk::tlx3 {

// Largest width or height either side accepts.
constexpr int kMaxFrameSize = int(tlxcodec::kMaxFrameSize);

// Storage modes of the frame header.
enum StorageMode : uint8_t
{
    STORAGE_CODED = 0,
    STORAGE_RAW = 1,
    STORAGE_SLICED = 2,
};

// True for the types an encoder writes: 0, 1, 2, 3 and 6.
bool canCompressType(TLXType type);

class Compressor
{
public:
    // Work buffers come from the memory manager: the library root's when one exists, else (or
    // with null) from the heap.
    Compressor(TLXType type, int width, int height);
    Compressor(TLXType type, int width, int height, MemoryManager* memory,
               const tlxcodec::UvCoder& uv = tlxcodec::UvCoder::standard());

    TLXType getType() const { return type_; }
    // False for masks, legacy types and sizes outside 1..16384 (1..7680 for UV maps).
    bool canCompress() const { return encoder_.canCompress(); }
    // The largest frame this encoder writes: block data size + 12.
    size_t getSafeBufferSizeForCompression() const { return encoder_.getSafeBufferSize(); }
    size_t getBlockDataSize() const { return encoder_.getBlockDataSize(); }

    // One frame at dst; returns its size, 0 on failure (nothing usable written). dstCapacity is
    // at least getSafeBufferSizeForCompression(). The source has height rows of width pixels (4
    // bytes RGBA, or 8 bytes U, V, B, A for the UV map), rows srcStride bytes apart (0:
    // packed). Every byte of the header is written; nothing past dstCapacity is.
    size_t compressFrame(uint8_t* dst, const uint8_t* src, size_t dstCapacity, int ignored, size_t srcStride) const;

    // FourCC, major version 4 (3 for the legacy types) and minor version 0.
    uint8_t* fillInHeader(uint8_t* frame) const { return encoder_.fillInHeader(frame); }
    // The lossless step on block data already made; the frame size or 0.
    size_t losslessStep(uint8_t* frame, size_t dstCapacity, const uint8_t* blocks) const;
    // The UV-map path of compressFrame.
    size_t compressUVA(uint8_t* frame, size_t dstCapacity, const uint8_t* src, size_t srcStride) const;

    static constexpr uint8_t kMajorVersion = 4;
    static constexpr uint8_t kMinorVersion = 0;

private:
    TLXType type_;
    tlxcodec::FrameEncoder encoder_;
};

class Decompressor
{
public:
    Decompressor(TLXType type, int width, int height,
                 const tlxcodec::UvCoder& uv = tlxcodec::UvCoder::standard());

    TLXType getType() const { return type_; }
    // UV maps decode into the split layout (U, V pairs, then an alpha plane) when set.
    void setAlphaPlane(bool split) { decoder_.setSplitLayout(split); }
    bool hasAlphaPlane() const { return decoder_.isSplitLayout(); }
    // The bytes a decoded frame occupies at the destination.
    size_t getOutputSize() const { return decoder_.getOutputSize(); }
    // The type's block data size for this size (the largest frame size less 12).
    size_t getBlockDataSize() const { return decoder_.getBlockDataSize(); }

    // True when dst (getOutputSize() bytes) holds the frame's block data, UV map or mask. No
    // byte at or past frameLength is read; a damaged frame returns false.
    bool decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength) const
    {
        return decoder_.decompressFrame(dst, frame, largestFrameSize, frameLength);
    }

private:
    TLXType type_;
    tlxcodec::FrameDecoder decoder_;
};

} // namespace zk::tlx3
