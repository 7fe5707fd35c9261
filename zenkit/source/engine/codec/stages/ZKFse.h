#pragma once

// Byte-oriented finite-state entropy coder (tabled ANS) with one table of 1024 states.
// The block layout (count header, spread step, body) is our own; see ZKFse.cpp.
//
// Every function returns a byte count; 0 means failure (bad arguments, a destination that
// is too small, a damaged block); nothing is logged, the caller reports a failure. A valid
// block always has at least one byte, so 0 is never a valid result. Nothing writes past
// dstCapacity and nothing reads past srcSize.

#include <cstddef>
#include <cstdint>

// Compresses srcSize bytes, every one below symbolCount (at most 256). The result is a raw
// block (mode 0), a single-symbol block (mode 1) or a coded block (mode 2), whichever the
// format asks for; 0 when dst cannot hold it or a byte is not below symbolCount.
int FSE_compress_Nsymbols(void* dst, size_t dstCapacity, const void* src, int srcSize, int symbolCount);
int FSE_compress(void* dst, size_t dstCapacity, const void* src, int srcSize);

// The sum of the normalised counts: the table size.
int FSE_getDistributionTotal();

// Writes the body for the given normalised counts (summing to 1024); returns its size in
// bytes, 0 when dst is too small or an input byte has no count.
int FSE_encode(void* dst, size_t dstCapacity, const void* src, int srcSize, const int* normalizedCounts,
               int symbolCount);

// Decodes a block of any mode into decodedSize bytes (the length is not stored; the caller
// keeps it). Returns the number of source bytes the block takes, 0 when it is damaged, does
// not fit in srcSize, or decodedSize exceeds dstCapacity.
int FSE_decompress(void* dst, size_t dstCapacity, int decodedSize, const void* src, size_t srcSize);

// Decodes a body written by FSE_encode with the same counts; returns the body size.
int FSE_decode(void* dst, size_t dstCapacity, int decodedSize, const void* src, size_t srcSize,
               const int* normalizedCounts, int symbolCount);

// Mode 0: copies decodedSize bytes from src + 1; returns decodedSize + 1.
int FSE_decodeRaw(void* dst, size_t dstCapacity, int decodedSize, const void* src, size_t srcSize);

// Mode 1: fills decodedSize bytes with the symbol; returns 2.
int FSE_decodeSingleSymbol(void* dst, size_t dstCapacity, int decodedSize, uint8_t symbol);

namespace zk::fse {

constexpr int kTableLog = 10;
constexpr int kTableSize = 1 << kTableLog;
constexpr int kMaxSymbols = 256;
// Slot j of the sorted symbol list goes to table position (kSpreadStep * j) mod 1024.
constexpr int kSpreadStep = 641;

struct EncoderSymbol
{
    int32_t stateOffset = 0;
    uint16_t stateLimit = 0;
    uint8_t baseBits = 0;
};

struct DecoderEntry
{
    uint16_t nextStateBase = 0;
    uint8_t symbol = 0;
    uint8_t bitCount = 0;
};

// True when 1 <= symbolCount <= 256, no count is negative and the counts sum to 1024.
bool countsAreValid(const int* counts, int symbolCount);

// The tables are only defined for valid counts.
void buildSpread(const int* counts, int symbolCount, uint8_t spread[kTableSize]);
void buildEncoderTables(const int* counts, int symbolCount, uint16_t stateTable[kTableSize],
                        EncoderSymbol symbols[kMaxSymbols]);
void buildDecoderTable(const int* counts, int symbolCount, DecoderEntry table[kTableSize]);

// Adds the small-count bonus to the histogram of srcSize bytes and scales it to 1024 as the
// format has always done. With many distinct symbols a rare one can come out as 0 here.
void scaleCounts(const uint32_t* histogram, int symbolCount, int srcSize, int* normalized);

// scaleCounts, then every symbol that occurs but was scaled to 0 gets 1, taken from the
// currently largest count. The header format is unchanged.
void normalizeCounts(const uint32_t* histogram, int symbolCount, int srcSize, int* normalized);

// The count header of a coded block; returns its size in bytes, 0 when it does not fit.
size_t writeCountHeader(uint8_t* dst, size_t dstCapacity, const int* counts, int symbolCount);

// Reads a count header; fills counts[0..255] and the symbol count and returns the header
// size, 0 when the header is damaged or does not fit in srcSize.
size_t readCountHeader(const uint8_t* src, size_t srcSize, int counts[kMaxSymbols], int& symbolCount);

// The bodies of FSE_compress_Nsymbols and FSE_decompress, on byte pointers.
int compressBlock(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int srcSize, int symbolCount);
int decompressBlock(uint8_t* dst, size_t dstCapacity, int decodedSize, const uint8_t* src, size_t srcSize);

} // namespace zk::fse
