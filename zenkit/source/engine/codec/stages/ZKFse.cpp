/*
 * Entropy-codes blocks of byte symbols with a table-driven asymmetric numeral system whose states
 * share 1024 slots in proportion to symbol frequency. Compression builds a histogram, scales it to
 * counts that sum to 1024, writes those counts as a header and then encodes the input backwards,
 * so that the decoder can read the bits from the end and produce bytes in forward order. Both
 * directions derive their tables from the same counts through buildSpread, so a change to the
 * spread, the scaling of states or the header widths must be made on both sides. The functions
 * keep no state between calls and report failure as 0. The decoded size is not stored in a block;
 * the caller has to supply it.
 */
#include "codec/stages/ZKFse.h"

#include "codec/ZKByteOrder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

// Block layout, low 2 bits of byte 0 give the mode:
//   0 raw:           0, then the input bytes
//   1 single symbol: 1, the symbol
//   2 coded:         count header (LSB-first bits in 16-bit words: the mode in 2 bits, then
//                    the counts of symbols 0, 1, ... in shrinking widths), then the body:
//                    32-bit bit length L, the state bits of every input byte from the last to
//                    the first, and the final state in 10 bits.
// Mode 3 reads as mode 2.

namespace zk::fse {
namespace {

// kMask[n] keeps the low n bits, for n from 0 to 25. Code that indexes it must keep its bit count
// within that range.
constexpr uint32_t kMask[26] = { 0x0,      0x1,      0x3,      0x7,      0xF,       0x1F,      0x3F,
                                 0x7F,     0xFF,     0x1FF,    0x3FF,    0x7FF,     0xFFF,     0x1FFF,
                                 0x3FFF,   0x7FFF,   0xFFFF,   0x1FFFF,  0x3FFFF,   0x7FFFF,   0xFFFFF,
                                 0x1FFFFF, 0x3FFFFF, 0x7FFFFF, 0xFFFFFF, 0x1FFFFFF };

// Index of the highest set bit, for example 2 for 5. v must not be 0, because __builtin_clz is
// undefined there; the table builders make sure of that before calling.
int highBit(uint32_t v)
{
    return 31 - __builtin_clz(v);
}

using zk::readLE32;
using zk::writeLE32;

// LSB-first bit writer over a bounded buffer; once it overflows it only records the failure.
class BitWriter
{
public:
    BitWriter(uint8_t* dst, size_t capacity) : out(dst), cap(capacity) {}

    // Fewer than 32 bits are pending on entry, so a value of up to 25 bits fits in the 64-bit
    // container without loss. A full 32-bit word is flushed as soon as it exists, which restores
    // that condition.
    void put(uint32_t value, int bits)
    {
        container |= uint64_t(value & kMask[bits]) << fill;
        fill += bits;
        total += uint64_t(bits);
        if (fill >= 32)
        {
            // pos never passes cap, so the subtraction cannot wrap. On overflow the word is
            // dropped but fill still goes down, which keeps the shift in later calls below 64;
            // finish then reports the failure.
            if (cap - pos < 4)
            {
                failed = true;
                fill -= 32;
                container >>= 32;
                return;
            }
            writeLE32(out + pos, uint32_t(container));
            pos += 4;
            container >>= 32;
            fill -= 32;
        }
    }

    // Writes the partly filled bytes, padded with zero bits up to byteMultiple.
    bool finish(size_t byteMultiple)
    {
        // With pos 4, 3 pending bits and byteMultiple 2, one byte is needed, used is 5 and padded
        // is 6. The container is zero after its last pending bit, so the sixth byte comes out as
        // 0.
        size_t bytes = size_t(fill + 7) / 8;
        const size_t used = pos + bytes;
        const size_t padded = (used + byteMultiple - 1) / byteMultiple * byteMultiple;
        if (failed || padded > cap)
            return false;
        for (size_t i = pos; i < padded; ++i)
        {
            out[i] = uint8_t(container);
            container >>= 8;
        }
        pos = padded;
        return true;
    }

    size_t size() const { return pos; }
    // Exact number of bits put, before any padding. encodeBody needs it because the decoder starts
    // at the last real bit, not at the last byte.
    uint64_t bits() const { return total; }

private:
    uint8_t* out;
    size_t cap;
    size_t pos = 0;
    // Pending bits, the oldest in the lowest position; fill says how many are valid.
    uint64_t container = 0;
    int fill = 0;
    uint64_t total = 0;
    bool failed = false;
};

// Writes the 32-bit length and the state bits, without a count header, and returns the bytes
// written. The first 4 bytes are left free for the length, which is known only at the end. An
// empty input still costs 32 + 10 = 42 bits, so 6 bytes.
int encodeBody(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int srcSize, const int* counts,
               int symbolCount)
{
    if (srcSize < 0 || !countsAreValid(counts, symbolCount) || dstCapacity < 4)
        return 0;
    // A symbol with count 0 owns no state and has no usable encoder entry, so the input is checked
    // in full before any bit is written.
    for (int i = 0; i < srcSize; ++i)
        if (src[i] >= symbolCount || counts[src[i]] == 0)
            return 0;

    uint16_t stateTable[kTableSize];
    EncoderSymbol symbols[kMaxSymbols];
    buildEncoderTables(counts, symbolCount, stateTable, symbols);

    BitWriter bits(dst + 4, dstCapacity - 4);
    // Encoder states lie in 1024 .. 2047. The decoder checks that it ends at this very start
    // state, so the value is part of the format.
    uint32_t state = kTableSize;
    for (int i = srcSize - 1; i >= 0; --i)
    {
        const EncoderSymbol& sym = symbols[src[i]];
        // Shifts the state down into c .. 2c - 1 for a symbol with count c. For c = 3, baseBits is
        // 8 and stateLimit 1535: state 1535 gives up 8 bits and becomes 5, state 1536 gives up 9
        // bits and becomes 3. stateOffset then turns 3 .. 5 into the symbol's three entries of
        // stateTable.
        const int outBits = sym.baseBits + (state > sym.stateLimit ? 1 : 0);
        bits.put(state, outBits);
        state = stateTable[sym.stateOffset + int(state >> outBits)];
    }
    // Bit 10 is set in every state, so only the lower 10 bits are stored.
    bits.put(state & (kTableSize - 1), kTableLog);
    if (!bits.finish(1))
        return 0;
    // The length counts its own 32 bits, so bit positions in the decoder are relative to the start
    // of the body.
    const uint64_t lengthBits = 32 + bits.bits();
    if (lengthBits > UINT32_MAX || 4 + bits.size() > size_t(INT_MAX))
        return 0;
    writeLE32(dst, uint32_t(lengthBits));
    return int(4 + bits.size());
}

// Walks the bits from the end of the body down to bit 32 and returns the bytes consumed, not the
// bytes decoded. Symbols are stored as they are found, so a return of 0 can leave dst partly
// written.
int decodeBody(uint8_t* dst, size_t dstCapacity, int decodedSize, const uint8_t* src, size_t srcSize,
               const int* counts, int symbolCount)
{
    if (decodedSize < 0 || size_t(decodedSize) > dstCapacity || !countsAreValid(counts, symbolCount) || srcSize < 4)
        return 0;
    const uint32_t lengthBits = readLE32(src);
    const size_t bodyBytes = (size_t(lengthBits) + 7) / 8;
    // A valid body holds at least the length word and the final state, 42 bits. This check also
    // keeps the subtraction that sets pos from wrapping and the first readBits at or above bit 32.
    if (lengthBits < 32 + kTableLog || bodyBytes > srcSize || bodyBytes > size_t(INT_MAX))
        return 0;

    DecoderEntry table[kTableSize];
    buildDecoderTable(counts, symbolCount, table);

    // Reads the bits [at, at + count) with count <= 10 and at >= 32: the 32-bit word that ends
    // at the byte holding the highest bit lies inside the body.
    auto readBits = [src](uint32_t at, int count) -> uint32_t {
        // With at >= 32 and count >= 1, lastByte is at least 4, so firstByte cannot go below 0.
        // The word reaches at least 24 bits below the top bit wanted, which covers the 10 bits a
        // read may ask for.
        const uint32_t lastByte = (at + uint32_t(count) - 1) >> 3;
        const uint32_t firstByte = lastByte - 3;
        return (readLE32(src + firstByte) >> (at - firstByte * 8)) & kMask[count];
    };

    uint32_t pos = lengthBits - kTableLog;
    // Decoder states are the encoder's minus 1024, so they index the table directly.
    uint32_t state = readBits(pos, kTableLog);
    int i = 0;
    // Groups of symbols from one 64-bit window while a whole group (at most 10 bits a symbol)
    // cannot reach below bit 32; the checked loop below takes the rest.
    constexpr int kGroup = 5;
    // A group uses at most 5 * 10 = 50 bits, and the window holds at least 56 unread ones, so no
    // refill or bounds check is needed inside the group.
    while (decodedSize - i >= kGroup && pos >= 32 + kGroup * kTableLog)
    {
        // Bytes first .. first + 7 end at the byte holding bit pos, inside the body (pos < L).
        const uint32_t first = (pos >> 3) - 7;
        uint64_t window;
        std::memcpy(&window, src + first, 8);
        if constexpr (std::endian::native == std::endian::big)
            window = __builtin_bswap64(window);
        // Bit pos itself is already consumed or beyond the unread part; offset counts the unread
        // bits below it. It is never 64, so the shift that forms top is by 1 to 8 and drops the
        // consumed bits.
        uint32_t offset = pos - first * 8; // 56 .. 63
        // The unread bits at the top: a symbol's bits are then one shift away from its entry
        // (shifting by 63 - n of the container halved gives 0 bits for n = 0).
        uint64_t top = window << (64 - offset);
        for (int g = 0; g < kGroup; ++g)
        {
            const DecoderEntry e = table[state];
            dst[i + g] = e.symbol;
            offset -= e.bitCount;
            // No range check is needed: buildDecoderTable chooses base and bitCount so that the
            // base plus any value of bitCount bits stays below 1024.
            state = e.nextStateBase + uint32_t((top >> 1) >> (63 - e.bitCount));
            top <<= e.bitCount;
        }
        pos = first * 8 + offset;
        i += kGroup;
    }
    for (; i < decodedSize; ++i)
    {
        const DecoderEntry& e = table[state];
        dst[i] = e.symbol;
        uint32_t value = 0;
        if (e.bitCount)
        {
            // A corrupt stream could ask for bits out of the length word; it is refused before pos
            // moves. Entries with bitCount 0 skip the read, since readBits needs at least one bit.
            if (pos < 32 + uint32_t(e.bitCount))
                return 0;
            pos -= e.bitCount;
            value = readBits(pos, e.bitCount);
        }
        state = e.nextStateBase + value;
    }
    // The encoder starts from state 1024 and its first bits sit right after L.
    if (pos != 32 || state != 0)
        return 0;
    return int(bodyBytes);
}

// src points at the mode byte, which is skipped without being looked at. INT_MAX is refused
// because the return value, decodedSize + 1, would overflow.
int decodeRaw(uint8_t* dst, size_t dstCapacity, int decodedSize, const uint8_t* src, size_t srcSize)
{
    if (decodedSize < 0 || size_t(decodedSize) > dstCapacity || decodedSize == INT_MAX ||
        srcSize < size_t(decodedSize) + 1)
        return 0;
    if (decodedSize)
        std::memcpy(dst, src + 1, size_t(decodedSize));
    return decodedSize + 1;
}

// Returns 2, the size of the mode byte and the symbol in the block, whatever decodedSize is.
int decodeSingle(uint8_t* dst, size_t dstCapacity, int decodedSize, uint8_t symbol)
{
    if (decodedSize < 0 || size_t(decodedSize) > dstCapacity)
        return 0;
    if (decodedSize)
        std::memset(dst, symbol, size_t(decodedSize));
    return 2;
}

// One byte longer than the input, so an empty input gives a single 0 byte. srcSize must not be
// negative; compressBlock has checked that.
int writeRaw(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int srcSize)
{
    if (srcSize == INT_MAX || dstCapacity < size_t(srcSize) + 1)
        return 0;
    dst[0] = 0;
    if (srcSize)
        std::memmove(dst + 1, src, size_t(srcSize));
    return srcSize + 1;
}

} // namespace

// The table builders do not check their counts, so this has to pass first. Testing each entry
// before adding it keeps sum far from overflow. A single count of 1024 is valid: that symbol then
// costs 0 bits.
bool countsAreValid(const int* counts, int symbolCount)
{
    if (!counts || symbolCount < 1 || symbolCount > kMaxSymbols)
        return false;
    int sum = 0;
    for (int s = 0; s < symbolCount; ++s)
    {
        if (counts[s] < 0 || counts[s] > kTableSize)
            return false;
        sum += counts[s];
    }
    return sum == kTableSize;
}

// Scatters each symbol's slots over the table by stepping through it modulo 1024. Each position is
// filled exactly once only if the counts sum to 1024 and kSpreadStep is odd; otherwise some
// entries would stay unset.
void buildSpread(const int* counts, int symbolCount, uint8_t spread[kTableSize])
{
    int slot = 0;
    for (int s = 0; s < symbolCount; ++s)
        for (int k = 0; k < counts[s]; ++k, ++slot)
            spread[(kSpreadStep * slot) & (kTableSize - 1)] = uint8_t(s);
}

// Sorts the table positions by symbol: the entries of symbol s start at cumulative[s] and hold
// 1024 + position in ascending order. That order must match the one in which buildDecoderTable
// numbers the occurrences.
void buildEncoderTables(const int* counts, int symbolCount, uint16_t stateTable[kTableSize],
                        EncoderSymbol symbols[kMaxSymbols])
{
    uint8_t spread[kTableSize];
    buildSpread(counts, symbolCount, spread);

    int cumulative[kMaxSymbols + 1];
    cumulative[0] = 0;
    for (int s = 0; s < symbolCount; ++s)
        cumulative[s + 1] = cumulative[s] + counts[s];

    // Occurrences of each symbol in ascending table position.
    int next[kMaxSymbols];
    std::copy(cumulative, cumulative + symbolCount, next);
    for (int u = 0; u < kTableSize; ++u)
        stateTable[next[spread[u]]++] = uint16_t(kTableSize + u);

    // Clears the whole array, so symbols with count 0 or beyond symbolCount have defined entries
    // too.
    for (int s = 0; s < kMaxSymbols; ++s)
        symbols[s] = EncoderSymbol{};
    for (int s = 0; s < symbolCount; ++s)
    {
        const int c = counts[s];
        if (c == 0)
            continue;
        EncoderSymbol& sym = symbols[s];
        // Handled apart because highBit(c - 1) would be called with 0. Every state gives up 10
        // bits and becomes 1, which the offset maps to the symbol's only entry.
        if (c == 1)
        {
            sym.baseBits = kTableLog;
            sym.stateLimit = 2 * kTableSize - 1;
            sym.stateOffset = cumulative[s] - 1;
        }
        else
        {
            // Using c - 1 makes powers of two come out even: for c = 4, b is 1, baseBits 8 and
            // stateLimit 2047, so no state needs the extra bit.
            const int b = highBit(uint32_t(c - 1));
            sym.baseBits = uint8_t(kTableLog - 1 - b);
            sym.stateLimit = uint16_t((c << (kTableLog - b)) - 1);
            sym.stateOffset = cumulative[s] - c;
        }
    }
}

// The occurrences of a symbol with count c are numbered x = c .. 2c - 1. For c = 3 they read 9, 8
// and 8 bits with bases 512, 0 and 256, so together they cover each of the 1024 states once.
// Counts must sum to 1024.
void buildDecoderTable(const int* counts, int symbolCount, DecoderEntry table[kTableSize])
{
    uint8_t spread[kTableSize];
    buildSpread(counts, symbolCount, spread);
    uint32_t next[kMaxSymbols];
    for (int s = 0; s < symbolCount; ++s)
        next[s] = uint32_t(counts[s]);
    for (int u = 0; u < kTableSize; ++u)
    {
        const uint8_t s = spread[u];
        const uint32_t x = next[s]++;
        const int bitCount = kTableLog - highBit(x);
        table[u].symbol = s;
        table[u].bitCount = uint8_t(bitCount);
        table[u].nextStateBase = uint16_t((x << bitCount) - kTableSize);
    }
}

// Scales the histogram in fixed point with 20 fraction bits so that the results sum to exactly
// 1024, or are all 0 for an empty histogram. A rare symbol can still end up at 0; normalizeCounts
// repairs that.
void scaleCounts(const uint32_t* histogram, int symbolCount, int srcSize, int* normalized)
{
    // The bonus lifts rare symbols; 64-bit so that large inputs cannot overflow.
    const int64_t S = srcSize;
    const int64_t N = symbolCount;
    const int64_t a = (N * S) >> 10;
    // Approximates S / (1024 - N) without a division. For S = 4096 and N = 256, a is 1024 and the
    // bonus is 5376 >> 10 = 5.
    const int64_t bonus = ((S + a) + ((a * N) >> 10)) >> 10;

    int64_t total = 0;
    for (int s = 0; s < symbolCount; ++s)
    {
        normalized[s] = 0;
        if (histogram[s])
            total += int64_t(histogram[s]) + bonus;
    }
    if (total == 0)
        return;

    const uint64_t one = uint64_t(1) << 30;
    const uint64_t q = one / uint64_t(total);
    const uint64_t r = one - q * uint64_t(total);
    // Starting at r or above makes up for the remainder of the division, which is what brings the
    // sum to 1024. For a histogram of 1 and 2 with bonus 0, r is 1 and acc starts at 524288; the
    // counts become 341 and 683.
    uint64_t acc = r <= (1u << 20) ? r + (((1u << 20) - r) >> 1) : r;
    for (int s = 0; s < symbolCount; ++s)
    {
        normalized[s] = 0;
        if (!histogram[s])
            continue;
        const uint64_t x = q * (uint64_t(histogram[s]) + uint64_t(bonus));
        // The fraction lost by one symbol is carried to the next, so rounding errors do not add
        // up.
        acc += x & 0xFFFFF;
        normalized[s] = int((x >> 20) + (acc >> 20));
        acc &= 0xFFFFF;
    }
}

void normalizeCounts(const uint32_t* histogram, int symbolCount, int srcSize, int* normalized)
{
    scaleCounts(histogram, symbolCount, srcSize, normalized);
    for (int s = 0; s < symbolCount; ++s)
    {
        if (!histogram[s] || normalized[s] != 0)
            continue;
        // A symbol that occurs must stay codable; the total stays 1024.
        const int largest = int(std::max_element(normalized, normalized + symbolCount) - normalized);
        // Byte symbols number at most 256 and share 1024 slots, so the largest count is at least 4
        // here and cannot drop to 0. The maximum is searched again each time because the previous
        // step may have changed it.
        normalized[largest] -= 1;
        normalized[s] = 1;
    }
}

// Each count gets a width that can hold what remains of 1024, and symbols after the last nonzero
// count are not written. Counts 600, 400 and 24 take 10, 9 and 8 bits; with the mode that is 29
// bits, so 4 bytes. A count of 1024 does not fit in 10 bits; compressBlock keeps it out by using
// the single symbol mode.
size_t writeCountHeader(uint8_t* dst, size_t dstCapacity, const int* counts, int symbolCount)
{
    BitWriter bits(dst, dstCapacity);
    bits.put(2, 2);
    int width = kTableLog;
    int remaining = kTableSize;
    int threshold = kTableSize / 2;
    for (int s = 0; s < symbolCount && remaining > 0; ++s)
    {
        bits.put(uint32_t(counts[s]), width);
        remaining -= counts[s];
        // Narrows by at most one bit per symbol, even if remaining falls much further.
        // readCountHeader must follow the same steps or it loses its place.
        if (remaining < threshold)
        {
            --width;
            threshold /= 2;
        }
    }
    if (!bits.finish(2))
        return 0;
    return bits.size();
}

// Returns the header size in bytes, or 0 on failure. symbolCount becomes the last nonzero symbol
// plus one, which may be less than the encoder was given; the tables are the same, as the symbols
// left out have count 0.
size_t readCountHeader(const uint8_t* src, size_t srcSize, int counts[kMaxSymbols], int& symbolCount)
{
    std::fill(counts, counts + kMaxSymbols, 0);
    symbolCount = 0;
    const uint64_t availableBits = uint64_t(srcSize) * 8;
    uint64_t pos = 2;
    int width = kTableLog;
    int remaining = kTableSize;
    int threshold = kTableSize / 2;
    int s = 0;
    while (remaining > 0)
    {
        if (s >= kMaxSymbols || pos + uint64_t(width) > availableBits)
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < width; ++i, ++pos)
            value |= uint32_t((src[pos >> 3] >> (pos & 7)) & 1) << i;
        // Keeps remaining from going negative, so leaving the loop normally means that the counts
        // sum to exactly 1024.
        if (int(value) > remaining)
            return 0;
        counts[s++] = int(value);
        remaining -= int(value);
        if (remaining < threshold)
        {
            --width;
            threshold /= 2;
        }
    }
    // Rounds up to whole 16-bit words as the writer does: 29 bits give 44 / 16 * 2 = 4 bytes.
    const size_t headerSize = size_t((pos + 15) / 16 * 2);
    if (headerSize > srcSize)
        return 0;
    symbolCount = s;
    return headerSize;
}

// Picks the single symbol, coded or raw form and returns its size, or 0 when the arguments are
// bad, a byte is not below symbolCount, or the result does not fit in dstCapacity.
int compressBlock(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int srcSize, int symbolCount)
{
    if (!dst || srcSize < 0 || (srcSize > 0 && !src) || symbolCount < 1 || symbolCount > kMaxSymbols)
        return 0;
    // No other form is shorter for one byte, and leaving here keeps srcSize - 2 further down from
    // wrapping.
    if (srcSize <= 1)
    {
        if (srcSize == 1 && src[0] >= symbolCount)
            return 0;
        return writeRaw(dst, dstCapacity, src, srcSize);
    }

    // Four interleaved histograms keep the increments independent.
    uint32_t hist[4][kMaxSymbols] = {};
    int i = 0;
    for (; i + 4 <= srcSize; i += 4)
    {
        ++hist[0][src[i]];
        ++hist[1][src[i + 1]];
        ++hist[2][src[i + 2]];
        ++hist[3][src[i + 3]];
    }
    for (; i < srcSize; ++i)
        ++hist[0][src[i]];
    uint32_t histogram[kMaxSymbols];
    int present = 0;
    int lastPresent = 0;
    for (int s = 0; s < kMaxSymbols; ++s)
    {
        histogram[s] = hist[0][s] + hist[1][s] + hist[2][s] + hist[3][s];
        if (histogram[s] && s >= symbolCount)
            return 0;
        if (histogram[s])
        {
            ++present;
            lastPresent = s;
        }
    }

    if (present == 1)
    {
        if (dstCapacity < 2)
            return 0;
        dst[0] = 1;
        dst[1] = uint8_t(lastPresent);
        return 2;
    }

    int counts[kMaxSymbols];
    normalizeCounts(histogram, symbolCount, srcSize, counts);

    // The coded form is kept only when it saves at least two bytes; writing is bounded by
    // that size, so an overflow simply means the raw form is the answer.
    const size_t limit = std::min(dstCapacity, size_t(srcSize) - 2);
    const size_t header = writeCountHeader(dst, limit, counts, symbolCount);
    if (header)
    {
        // If header or body fails to fit, writeRaw starts again at dst[0] over whatever the
        // attempt left. Raw needs srcSize + 1 bytes, so with a smaller dst the coded form is the
        // only one that can succeed for mixed input.
        const int body = encodeBody(dst + header, limit - header, src, srcSize, counts, symbolCount);
        if (body)
            return int(header) + body;
    }
    return writeRaw(dst, dstCapacity, src, srcSize);
}

// Returns the number of source bytes consumed, which lets a caller find the data after the block.
// decodedSize must be the size that was compressed.
int decompressBlock(uint8_t* dst, size_t dstCapacity, int decodedSize, const uint8_t* src, size_t srcSize)
{
    if (!src || srcSize < 1 || decodedSize < 0 || size_t(decodedSize) > dstCapacity || (decodedSize && !dst))
        return 0;
    // In modes 0 and 1 the upper six bits of the byte are ignored; in mode 2 they are the start of
    // the first count.
    switch (src[0] & 3)
    {
    case 0: return decodeRaw(dst, dstCapacity, decodedSize, src, srcSize);
    case 1: return srcSize < 2 ? 0 : decodeSingle(dst, dstCapacity, decodedSize, src[1]);
    default: break;
    }
    int counts[kMaxSymbols];
    int symbolCount = 0;
    const size_t header = readCountHeader(src, srcSize, counts, symbolCount);
    if (!header)
        return 0;
    const int body = decodeBody(dst, dstCapacity, decodedSize, src + header, srcSize - header, counts, symbolCount);
    // Both parts fit an int on their own, but their sum might not.
    if (!body || size_t(body) > size_t(INT_MAX) - header)
        return 0;
    return int(header) + body;
}

} // namespace zk::fse

int FSE_compress_Nsymbols(void* dst, size_t dstCapacity, const void* src, int srcSize, int symbolCount)
{
    return zk::fse::compressBlock(static_cast<uint8_t*>(dst), dstCapacity, static_cast<const uint8_t*>(src),
                                  srcSize, symbolCount);
}

// Allows the full symbol range, so no input byte is refused for its value.
int FSE_compress(void* dst, size_t dstCapacity, const void* src, int srcSize)
{
    return FSE_compress_Nsymbols(dst, dstCapacity, src, srcSize, zk::fse::kMaxSymbols);
}

// The sum that the normalizedCounts given to FSE_encode and FSE_decode must have.
int FSE_getDistributionTotal()
{
    return zk::fse::kTableSize;
}

// Writes only the body, so the caller has to keep the counts and pass the same ones to FSE_decode.
// Null or invalid counts are turned down by countsAreValid.
int FSE_encode(void* dst, size_t dstCapacity, const void* src, int srcSize, const int* normalizedCounts,
               int symbolCount)
{
    if (!dst || (srcSize > 0 && !src))
        return 0;
    return zk::fse::encodeBody(static_cast<uint8_t*>(dst), dstCapacity, static_cast<const uint8_t*>(src), srcSize,
                               normalizedCounts, symbolCount);
}

int FSE_decompress(void* dst, size_t dstCapacity, int decodedSize, const void* src, size_t srcSize)
{
    return zk::fse::decompressBlock(static_cast<uint8_t*>(dst), dstCapacity, decodedSize,
                                    static_cast<const uint8_t*>(src), srcSize);
}

int FSE_decode(void* dst, size_t dstCapacity, int decodedSize, const void* src, size_t srcSize,
               const int* normalizedCounts, int symbolCount)
{
    if (!src || (decodedSize > 0 && !dst))
        return 0;
    return zk::fse::decodeBody(static_cast<uint8_t*>(dst), dstCapacity, decodedSize, static_cast<const uint8_t*>(src),
                               srcSize, normalizedCounts, symbolCount);
}

// src must still include the mode byte; the data is taken from src + 1.
int FSE_decodeRaw(void* dst, size_t dstCapacity, int decodedSize, const void* src, size_t srcSize)
{
    if (!src || (decodedSize > 0 && !dst))
        return 0;
    return zk::fse::decodeRaw(static_cast<uint8_t*>(dst), dstCapacity, decodedSize, static_cast<const uint8_t*>(src),
                              srcSize);
}

// The symbol comes from the caller instead of a stream, yet a success still returns 2 as for a
// whole block.
int FSE_decodeSingleSymbol(void* dst, size_t dstCapacity, int decodedSize, uint8_t symbol)
{
    if (decodedSize > 0 && !dst)
        return 0;
    return zk::fse::decodeSingle(static_cast<uint8_t*>(dst), dstCapacity, decodedSize, symbol);
}
