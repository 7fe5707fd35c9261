#pragma once

// TLX version 3 frames: the encoder (RGBA or 16-bit UV map in, one frame out) and the CPU decoder
// (frame in, block data / UV map / mask out). The per-type steps are free functions so that the
// version 4 coder can run them on whole frames or on slices.

#include "codec/ZKTlxFrame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {
class MemoryManager;
}

namespace zk::tlx3 {

// Largest width or height either side accepts.
constexpr int kMaxFrameSize = 16384;

// Storage modes of the frame header.
enum StorageMode : uint8_t
{
    STORAGE_CODED = 0,
    STORAGE_RAW = 1,
    STORAGE_SLICED = 2,
};

// Lossless stages. A compress function returns the bytes written, 0 for failure; it never writes
// past dstCapacity. `work` is an optional reusable work buffer (null: one is made per call).
using StageCompressFn = size_t (*)(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity,
                                   std::vector<uint8_t>* work);
using StageBoundFn = size_t (*)(size_t n);
// A decode function is true only when exactly dstSize bytes were produced from at most srcSize.
using StageDecodeFn = bool (*)(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize,
                               std::vector<uint8_t>* work);

struct LosslessStage
{
    StageCompressFn compress = nullptr;
    StageBoundFn bound = nullptr;
};

size_t dxtrCompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work);
size_t dxtrCompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work);
size_t dxtrCompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work);
size_t dxtrCompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity,
                            std::vector<uint8_t>* work);
size_t lzfCompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity, std::vector<uint8_t>* work);

bool dxtrDecompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>* work);
bool dxtrDecompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>* work);
bool dxtrDecompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>* work);
bool dxtrDecompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize,
                            std::vector<uint8_t>* work);
bool lzfDecompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize, std::vector<uint8_t>* work);

// The encoder's stage of a type (types 4, 5, 6 and values above 7 have none).
LosslessStage losslessStageFor(TLXType type);
// The decoder's function of a type: 0-3 their block coders, 4-7 LZF; null above 7.
StageDecodeFn decodeFunctionFor(TLXType type);

// Work buffers of one encode or decode; reuse them across frames on one thread to save the
// allocations.
struct WorkBuffers
{
    std::vector<uint8_t> rgba;    // the 16-aligned copy of the source
    std::vector<uint8_t> blocks;  // the block data
    std::vector<uint8_t> scratch; // the lossless stage's output
    std::vector<uint8_t> stage;   // the stage's own work memory
};

// Step 1: copies height rows of width RGBA pixels (rows srcStride bytes apart) into a buffer of
// alignedHeight rows of alignedWidth pixels. Columns and rows past the source repeat its last
// column and row, so edge blocks are not pulled toward black. Without keepAlpha every alpha
// byte becomes 255.
void copyToAligned(uint8_t* dst, int alignedWidth, int alignedHeight, const uint8_t* src, int width, int height,
                   size_t srcStride, bool keepAlpha);

// Step 2: the block data of an aligned RGBA image (types 0-3); false for other types or when the
// conversion refuses the size.
bool textureCompress(TLXType type, const uint8_t* rgba, int alignedWidth, int alignedHeight, uint8_t* blocks);

// Step 3: codes blockSize bytes of block data with the stage and writes whichever is smaller,
// the stage's output (mode 0) or the block data (mode 1, also when the stage fails), at
// payload. Returns false only when payloadCapacity cannot hold the result. A null stage stores
// raw.
bool storeLossless(const LosslessStage& stage, const uint8_t* blocks, size_t blockSize, uint8_t* payload,
                   size_t payloadCapacity, WorkBuffers& work, uint8_t& mode, size_t& payloadLength);
// The same with a caller's scratch buffer, which must hold stage.bound(blockSize) bytes.
bool storeLossless(const LosslessStage& stage, const uint8_t* blocks, size_t blockSize, uint8_t* payload,
                   size_t payloadCapacity, uint8_t* scratch, size_t scratchCapacity, std::vector<uint8_t>* stageWork,
                   uint8_t& mode, size_t& payloadLength);

// Undoes step 3 for one payload: mode 1 copies (payloadLength must equal blockSize), mode 0
// runs the type's decode function; anything else fails.
bool decodePayload(TLXType type, uint8_t mode, const uint8_t* payload, size_t payloadLength, uint8_t* dst,
                   size_t blockSize, std::vector<uint8_t>* work);
// The same with a given decode function for mode 0 (a slice coder, say).
bool decodePayload(StageDecodeFn decode, uint8_t mode, const uint8_t* payload, size_t payloadLength, uint8_t* dst,
                   size_t blockSize, std::vector<uint8_t>* work);

// True for the types this encoder writes: 0, 1, 2, 3 and 6.
bool canCompressType(TLXType type);

class Compressor
{
public:
    // Work buffers of compressFrame come from the memory manager: the library root's when one
    // exists, else (or with null) from the heap.
    Compressor(TLXType type, int width, int height);
    Compressor(TLXType type, int width, int height, MemoryManager* memory);

    TLXType getType() const { return type_; }
    bool canCompress() const { return valid_; }
    // The largest frame this encoder writes: block data size + 12.
    size_t getSafeBufferSizeForCompression() const;
    size_t getBlockDataSize() const { return blockSize_; }

    // One frame at dst; returns its size, 0 on failure (nothing usable written). The source has
    // height rows of width pixels (4 bytes RGBA, or 8 bytes U, V, B, A for the UV map), rows
    // srcStride bytes apart (0: packed). Every byte of the header is written; nothing past
    // dstCapacity is.
    size_t compressFrame(uint8_t* dst, const uint8_t* src, size_t dstCapacity, int ignored, size_t srcStride) const;
    size_t compressFrame(uint8_t* dst, const uint8_t* src, size_t dstCapacity, int ignored, size_t srcStride,
                         WorkBuffers& work) const;

    // The 12 header bytes: FourCC, versions, storage mode 0, reserved 0, payload length 0.
    uint8_t* fillInHeader(uint8_t* frame) const;
    // Step 3 into a frame of dstCapacity bytes; returns the frame size or 0.
    size_t losslessStep(uint8_t* frame, size_t dstCapacity, const uint8_t* blocks, WorkBuffers& work) const;
    size_t compressUVA(uint8_t* frame, size_t dstCapacity, const uint8_t* src, size_t srcStride) const;

    static constexpr uint8_t kMajorVersion = 4;
    static constexpr uint8_t kMinorVersion = 0;

private:
    size_t encode(uint8_t* dst, const uint8_t* src, size_t dstCapacity, size_t srcStride, uint8_t* rgba,
                  uint8_t* blocks, uint8_t* scratch, size_t scratchSize, std::vector<uint8_t>* stageWork) const;
    size_t losslessInto(uint8_t* frame, size_t dstCapacity, const uint8_t* blocks, uint8_t* scratch,
                        size_t scratchSize, std::vector<uint8_t>* stageWork) const;

    TLXType type_;
    int width_, height_;
    int alignedWidth_ = 0, alignedHeight_ = 0;
    size_t blockSize_ = 0;
    bool alpha_ = false;
    bool valid_ = false;
    LosslessStage stage_;
    MemoryManager* memory_ = nullptr;
};

class Decompressor
{
public:
    Decompressor(TLXType type, int width, int height);

    TLXType getType() const { return type_; }
    // UV maps decode into the split layout (U, V pairs, then an alpha plane) when set.
    void setAlphaPlane(bool split) { alphaPlane_ = split; }
    bool hasAlphaPlane() const { return alphaPlane_; }
    // The bytes a decoded frame occupies at the destination.
    size_t getOutputSize() const;
    // The type's block data size for this size (the largest frame size less 12).
    size_t getBlockDataSize() const;

    // True when dst (getOutputSize() bytes) holds the frame's block data, UV map or mask. No
    // byte at or past frameLength is read; a damaged frame returns false.
    bool decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength) const;
    bool decompressFrame(uint8_t* dst, const uint8_t* frame, size_t largestFrameSize, size_t frameLength,
                         std::vector<uint8_t>* work) const;

private:
    TLXType type_;
    int width_, height_;
    bool valid_ = false;
    bool alphaPlane_ = false;
};

} // namespace zk::tlx3
