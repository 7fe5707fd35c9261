#pragma once

// Lossless coders of YCoCg6 and YACoCg10 texture data (BC4 blocks): every 8-byte sub-block is
// coded against earlier ones (run, copy, endpoints or index halves from small hash tables),
// and the operation codes go through the FSE coder with 18 symbols.
//
// All sizes are in bytes. Results are the stream size (coders) or the number of source bytes
// consumed (decoders); 0 means refusal or failure: a size that is not a whole number of units,
// a destination that is too small, a damaged or truncated stream. Nothing is written past the
// given capacity and nothing is read past srcSize.

#include <cstddef>
#include <cstdint>
#include <vector>

// One {begin, current, end} range of operation bytes.
struct YCoCgOpRange
{
    uint8_t* begin = nullptr;
    uint8_t* current = nullptr;
    uint8_t* end = nullptr;
};

// The operation workspace: the whole buffer, its first half (channel A) and its second half
// (channel B).
struct YCoCgWorkspace
{
    YCoCgOpRange all;
    YCoCgOpRange channelA;
    YCoCgOpRange channelB;
};

// Sizes the caller's buffer to size bytes and points the record at it; false when the
// buffer cannot be allocated.
bool YCOCG_allocateWorkplace(YCoCgWorkspace& workspace, std::vector<uint8_t>& buffer, size_t size);

// n must be a non-zero multiple of 48 (YCoCg6) or 80 (YACoCg10). The work buffer, when given,
// holds the operation bytes (and keeps its storage for the next call); otherwise one is made.
size_t YCoCg6_compress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t n,
                       std::vector<uint8_t>* work = nullptr);
size_t YCoCg6_decompress(uint8_t* dst, size_t dstCapacity, size_t n, const uint8_t* src, size_t srcSize,
                         std::vector<uint8_t>* work = nullptr);
size_t YACoCg10_compress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t n,
                         std::vector<uint8_t>* work = nullptr);
size_t YACoCg10_decompress(uint8_t* dst, size_t dstCapacity, size_t n, const uint8_t* src, size_t srcSize,
                           std::vector<uint8_t>* work = nullptr);

// m 16-byte blocks, channel A the first 8 bytes of each, channel B the second. The operations
// of channel A go to workspace.channelA, those of channel B to workspace.channelB.
size_t BC5_Compress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t m, YCoCgWorkspace& workspace);
size_t BC5_Decompress(uint8_t* dst, size_t dstCapacity, size_t m, const uint8_t* src, size_t srcSize,
                      YCoCgWorkspace& workspace);
