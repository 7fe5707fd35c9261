#pragma once

// The lossless stages of TLX frames, behind one table: what each frame type is coded with on the
// whole frame, and the LZ4 HC coder that version 4 runs on slices. Free functions without state
// between calls: a compress function returns the bytes written (0: failure, nothing usable),
// never writing past its capacity; a decode function is true only when exactly dstSize bytes came
// from at most srcSize bytes.

#include <cstddef>
#include <cstdint>

namespace zk::tlx3 {

size_t dxtrCompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);
size_t dxtrCompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);
size_t dxtrCompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);
size_t dxtrCompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);
size_t lzfCompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);

bool dxtrDecompressDXT1(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);
bool dxtrDecompressDXT5(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);
bool dxtrDecompressYCOCG6(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);
bool dxtrDecompressYACOCG10(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);
bool lzfDecompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);

} // namespace zk::tlx3

namespace zk::tlx4 {

// LZ4 HC at level 8, and the LZ4 block decoder that must produce exactly dstSize bytes.
size_t lz4Compress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);
size_t lz4Bound(size_t n);
bool lz4Decompress(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);

} // namespace zk::tlx4

namespace zk::tlxcodec {

using CompressFn = size_t (*)(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstCapacity);
using BoundFn = size_t (*)(size_t n);
using DecodeFn = bool (*)(const uint8_t* src, uint8_t* dst, size_t srcSize, size_t dstSize);

struct Stage
{
    CompressFn compress = nullptr; // null: the type is never coded this way
    BoundFn bound = nullptr;       // scratch the compress function needs for n input bytes
    DecodeFn decode = nullptr;
};

// The whole-frame stage of a frame type: 0 and 1 DXTR, 2 and 3 the YCoCg coders, 7 LZF; the
// legacy types 4 and 5 decode through LZF and are never coded; 6 (the UV map) and values above 7
// have none.
const Stage& wholeFrameStage(uint32_t type);
// LZ4 HC per slice, for the block types 0 to 3.
const Stage& sliceStage();

} // namespace zk::tlxcodec
