/*
 * Packs YCoCg6 and YACoCg10 textures without loss and unpacks them. An encoder turns a channel's
 * sub-blocks into operation bytes, kept in the workspace, and payload bytes, written straight to
 * the output; afterwards the operation bytes go through the entropy coder and follow the payload.
 * The decoder restores the operation bytes first, then replays them against the payload. Both
 * sides build matching small tables from the sub-blocks already handled, so a change to table
 * updates, payload order or the small hash must be made on both. A failed check in a codec call
 * returns 0.
 */
#include "codec/stages/ZKYCoCgCoder.h"

#include "codec/ZKByteOrder.h"
#include "codec/stages/ZKFse.h"

#include <bit>
#include <climits>
#include <cstring>
#include <new>

// A channel is a sequence of 8-byte BC4 sub-blocks: endpoints E (bytes 0-1, 16-bit LE) and
// two index halves H1 (bytes 2-4) and H2 (bytes 5-7), 24-bit LE each. Every sub-block after
// the first is one operation code plus payload bytes:
//   0        run: the previous sub-block c + 4 times (c a byte; 255 adds 16-bit words until
//            one is not 0xFFFF)
//   1        the previous sub-block
//   2        the sub-block k places back (16-bit field k - 1)
//   3 .. 17  3 + 5e + i: endpoints e (0 literal, 1 from the endpoint table, 2 the previous
//            sub-block's), indices i (0 literal, 1 H1 from the half table, 2 H2 from it,
//            3 both, 4 bytes 2-7 of the sub-block k places back)
// Payload order: endpoint slot, distance, H1 slot, H2 slot, literal E, literal H1, literal H2.

namespace {

// These values are written to the stream. Codes 1 to 17 have payloads of fixed size and must stay
// contiguous, since the decoder's quick path tests them as one range.
constexpr int kCodeRun = 0;
constexpr int kCodeRepeat = 1;
constexpr int kCodeCopy = 2;
constexpr int kCodeMixed = 3;
constexpr int kCodeCount = 18;
// A distance is stored less one in 16 bits, so it reaches 65536 sub-blocks back; BlockTable's
// 16-bit slots rely on the same figure.
constexpr int64_t kWindow = 65536;
constexpr size_t kSubBlock = 8;
constexpr size_t kYCoCg6Unit = 48;
constexpr size_t kYACoCg10Unit = 80;
// Each header is its 32-bit fields plus sub-block 0 verbatim: 8 + 8 bytes for YCoCg6 luma, and 12
// + 16 for a BC5 part, which stores the first sub-block of both channels.
constexpr size_t kYCoCg6Header = 16;
constexpr size_t kBC5Header = 28;

uint64_t load64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

using zk::readLE32;
using zk::writeLE32;

uint16_t endpointsOf(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t halfAt(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// The top 8 bits of the product pick one of 256 slots. Slot numbers are stored in the payload and
// the decoder fills its slots by the same hash, so changing it changes the stream format.
uint32_t hashSmall(uint32_t v)
{
    return (v * 0x9E3779B1u) >> 24;
}

// Only the encoder uses this 16-bit hash. The decoder is given distances, so another hash would
// alter which matches are found but not how a stream is read.
uint32_t hash64(uint64_t v)
{
    return uint32_t((v * 0x9E3779B185EBCA87ull) >> 48);
}

uint32_t hash48(uint64_t v)
{
    return hash64(v >> 16);
}

size_t rangeSize(const YCoCgOpRange& r)
{
    return r.begin && r.end >= r.begin ? size_t(r.end - r.begin) : 0;
}

// ---------------------------------------------------------------------------------------
// Compression

struct PayloadWriter
{
    uint8_t* dst;
    size_t capacity;
    size_t pos = 0;
    bool failed = false;

    // A write either fits whole or sets failed, after which later writes are ignored. pos thus
    // never passes capacity, the subtraction cannot wrap, and callers can test failed once after
    // several writes.
    void bytes(const uint8_t* p, size_t count)
    {
        if (failed || capacity - pos < count)
        {
            failed = true;
            return;
        }
        std::memcpy(dst + pos, p, count);
        pos += count;
    }
    void byte(uint32_t v)
    {
        const uint8_t b = uint8_t(v);
        bytes(&b, 1);
    }
    void word(uint32_t v)
    {
        const uint8_t b[2] = { uint8_t(v), uint8_t(v >> 8) };
        bytes(b, 2);
    }
};

// Positions of sub-blocks under hash64 of all 8 bytes and under hash48 of bytes 2-7, kept
// modulo 65536; shared by the two channels of a BC5 stream.
struct BlockTable
{
    uint16_t slot[65536];

    // The remembered position, taken as the latest one before j; -1 when there is none.
    int64_t lookup(uint32_t hash, size_t j) const
    {
        // A slot holds the low 16 bits of a position, so the upper bits come from j. For j =
        // 70000, slot value 4000 gives 69536; 5000 gives 70536, which is not before j, so it
        // becomes 5000. Callers take a negative result as no match. A slot never written reads as
        // 0 and may name a real position, so the bytes must still be compared.
        int64_t c = (int64_t(j) & ~(kWindow - 1)) | slot[hash];
        if (c >= int64_t(j))
            c -= kWindow;
        return c;
    }
};

// Codes one channel. In a BC5 stream two encoders walk the same source with a stride of 16, eight
// bytes apart. Each has its own endpoint and half references, but they write to a common payload,
// so the order of their code calls is part of the format.
class ChannelEncoder
{
public:
    ChannelEncoder(const uint8_t* base, size_t stride, size_t count, YCoCgOpRange& ops)
        : base(base), stride(stride), count(count), ops(ops)
    {
        for (int i = 0; i < 256; ++i)
            endpointRef[i] = halfRef[i] = -1;
        ops.current = ops.begin;
    }

    size_t nextPosition() const { return next; }
    bool hasFailed() const { return failed; }
    size_t operationCount() const { return size_t(ops.current - ops.begin); }

    // Handles the sub-block at j, which must be at least 1 and equal to nextPosition(). It tries a
    // run or repeat, then a full copy, then a mix of separately chosen endpoints and indices. A
    // run moves next past all the sub-blocks it covers, and the caller skips them.
    void code(size_t j, BlockTable& table, PayloadWriter& payload)
    {
        // Position j - 1 is recorded only now, so a sub-block never finds itself. Of a run just
        // the last member is recorded, which is enough because all hold the same bytes.
        record(j - 1, table);
        const uint8_t* s = at(j);
        const uint8_t* prev = at(j - 1);

        if (std::memcmp(s, prev, kSubBlock) == 0)
        {
            size_t run = 1;
            while (j + run < count && std::memcmp(at(j + run), prev, kSubBlock) == 0)
                ++run;
            if (run >= 4)
            {
                op(kCodeRun);
                if (run - 4 < 255)
                    payload.byte(uint32_t(run - 4));
                else
                {
                    payload.byte(255);
                    // The byte 255 already stands for 259 sub-blocks. A run of 70000 leaves 69741:
                    // one word of 0xFFFF and a last word of 4206. The remainder is always below
                    // 0xFFFF and so ends the list; a run of exactly 259 still needs a word of 0.
                    const size_t extra = run - 259;
                    for (size_t k = 0; k < extra / 65535 && !payload.failed; ++k)
                        payload.word(0xFFFF);
                    payload.word(uint32_t(extra % 65535));
                }
            }
            else
            {
                for (size_t k = 0; k < run; ++k)
                    op(kCodeRepeat);
            }
            next = j + run;
            return;
        }

        const uint64_t v = load64(s);
        const int64_t copy = table.lookup(hash64(v), j);
        // Hashes can collide, and in a BC5 stream the other channel may have written the slot, so
        // the match is checked against this channel's own bytes.
        if (copy >= 0 && std::memcmp(at(size_t(copy)), s, kSubBlock) == 0)
        {
            op(kCodeCopy);
            payload.word(uint32_t(int64_t(j) - copy - 1));
            next = j + 1;
            return;
        }

        const uint16_t e16 = endpointsOf(s);
        const uint32_t eSlot = hashSmall(e16);
        // record has just put j - 1 into the slot of its own endpoints. Endpoints equal to the
        // previous ones therefore lead to j - 1 and get e = 2, which needs no payload, while e = 1
        // costs a slot byte.
        const int64_t candidate = endpointRef[eSlot] >= 0 ? endpointRef[eSlot] : int64_t(j - 1);
        int e = 0;
        if (endpointsOf(at(size_t(candidate))) == e16)
            e = candidate == int64_t(j - 1) ? 2 : 1;

        const uint32_t h1 = halfAt(s + 2);
        const uint32_t h2 = halfAt(s + 5);
        const uint32_t h1Slot = hashSmall(h1);
        const uint32_t h2Slot = hashSmall(h2);
        int i = 0;
        int64_t distance = 0;
        const int64_t indices = table.lookup(hash48(v), j);
        if (indices >= 0 && std::memcmp(at(size_t(indices)) + 2, s + 2, 6) == 0)
        {
            i = 4;
            distance = int64_t(j) - indices;
        }
        else
        {
            // halfRef records first halves only, so H2 too is compared with the H1 of an earlier
            // sub-block, at offset 2.
            if (halfRef[h1Slot] >= 0 && halfAt(at(size_t(halfRef[h1Slot])) + 2) == h1)
                i += 1;
            if (halfRef[h2Slot] >= 0 && halfAt(at(size_t(halfRef[h2Slot])) + 2) == h2)
                i += 2;
        }

        // From here the fields must go out in the order that shapeOf and the decoder expect. With
        // e = 1 and i = 2 the code is 10 and the payload is endpoint slot, H2 slot and literal H1:
        // 5 bytes in place of 8.
        op(kCodeMixed + 5 * e + i);
        if (e == 1)
            payload.byte(eSlot);
        if (i == 4)
            payload.word(uint32_t(distance - 1));
        if (i == 1 || i == 3)
            payload.byte(h1Slot);
        if (i == 2 || i == 3)
            payload.byte(h2Slot);
        if (e == 0)
            payload.bytes(s, 2);
        if (i == 0 || i == 2)
            payload.bytes(s + 2, 3);
        if (i == 0 || i == 1)
            payload.bytes(s + 5, 3);
        next = j + 1;
    }

private:
    const uint8_t* at(size_t j) const { return base + j * stride; }

    void op(int code)
    {
        if (ops.current >= ops.end)
        {
            failed = true;
            return;
        }
        *ops.current++ = uint8_t(code);
    }

    // Must leave the small tables naming the same values that the decoder holds in its slots; a
    // change here needs a matching one in shapeOf and in the decoder's update.
    void record(size_t p, BlockTable& table)
    {
        const uint8_t* b = at(p);
        const uint64_t v = load64(b);
        table.slot[hash64(v)] = uint16_t(p);
        table.slot[hash48(v)] = uint16_t(p);
        endpointRef[hashSmall(endpointsOf(b))] = int64_t(p);
        halfRef[hashSmall(halfAt(b + 2))] = int64_t(p);
    }

    const uint8_t* base;
    size_t stride;
    size_t count;
    YCoCgOpRange& ops;
    size_t next = 1;
    bool failed = false;
    int64_t endpointRef[256];
    int64_t halfRef[256];
};

// Compresses the channel's operation bytes after the payload; returns the stream end or 0.
size_t appendOperations(uint8_t* dst, size_t dstCapacity, size_t pos, const YCoCgOpRange& ops)
{
    const size_t count = size_t(ops.current - ops.begin);
    if (count > size_t(INT_MAX) || pos > dstCapacity)
        return 0;
    const int written = zk::fse::compressBlock(dst + pos, dstCapacity - pos, ops.begin, int(count), kCodeCount);
    return written ? pos + size_t(written) : 0;
}

// Writes the end offset of the payload, two operation counts, the first 16 source bytes, the
// shared payload, then the operations of channel A and channel B as separate blocks. Offset and
// counts are known only after the loop, so the first 12 bytes are filled in then. m counts 16-byte
// blocks.
size_t compressBC5(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t m, YCoCgWorkspace& ws)
{
    if (!dst || !src || m == 0 || dstCapacity < kBC5Header || !ws.channelA.begin || !ws.channelB.begin ||
        ws.channelA.end < ws.channelA.begin || ws.channelB.end < ws.channelB.begin)
        return 0;

    std::memcpy(dst + 12, src, 16);
    PayloadWriter payload{ dst + kBC5Header, dstCapacity - kBC5Header };
    // Takes 128 KB of stack. It is cleared so that the matches found, and with them the output, do
    // not depend on what the stack held before.
    BlockTable table;
    std::memset(table.slot, 0, sizeof(table.slot));
    ChannelEncoder a(src, 16, m, ws.channelA);
    ChannelEncoder b(src + 8, 16, m, ws.channelB);
    // Channel A goes before channel B at each position. decompressBC5 must advance in exactly this
    // order, as nothing in the payload marks which channel a field belongs to.
    for (size_t j = 1; j < m; ++j)
    {
        if (j >= a.nextPosition())
            a.code(j, table, payload);
        if (j >= b.nextPosition())
            b.code(j, table, payload);
        if (payload.failed || a.hasFailed() || b.hasFailed())
            return 0;
    }
    const size_t offset = kBC5Header + payload.pos;
    if (offset > UINT32_MAX || a.operationCount() > UINT32_MAX || b.operationCount() > UINT32_MAX)
        return 0;
    writeLE32(dst, uint32_t(offset));
    writeLE32(dst + 4, uint32_t(a.operationCount()));
    writeLE32(dst + 8, uint32_t(b.operationCount()));
    const size_t afterA = appendOperations(dst, dstCapacity, offset, ws.channelA);
    if (!afterA)
        return 0;
    return appendOperations(dst, dstCapacity, afterA, ws.channelB);
}

// ---------------------------------------------------------------------------------------
// Decompression

struct PayloadReader
{
    const uint8_t* p;
    const uint8_t* end;

    bool bytes(uint8_t* out, size_t count)
    {
        if (size_t(end - p) < count)
            return false;
        std::memcpy(out, p, count);
        p += count;
        return true;
    }
    bool byte(uint32_t& v)
    {
        if (p == end)
            return false;
        v = *p++;
        return true;
    }
    bool word(uint32_t& v)
    {
        if (end - p < 2)
            return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return true;
    }
};

// What a fixed-size operation (codes 1 to 17) takes from where: byte offsets of its payload
// fields, and which bytes of the sub-block come from the literals, the tables, the previous
// sub-block or the sub-block at the coded distance. Lets the decoder build every such sub-block
// without a branch on the code.
struct OpShape
{
    uint8_t eSlot = 0, distance = 0, h1Slot = 0, h2Slot = 0, eLiteral = 0, h1Literal = 0, h2Literal = 0;
    uint8_t length = 0;
    uint32_t distanceMask = 0;
    uint64_t fromLiteral = 0, fromTable = 0, fromPrevious = 0, fromCopy = 0;
    uint32_t updateEndpoints = 0, updateHalf = 0; // masks: all ones where the table takes the sub-block
};

constexpr uint64_t kEndpointBytes = 0xFFFF;
constexpr uint64_t kH1Bytes = 0xFFFFFFull << 16;
constexpr uint64_t kH2Bytes = 0xFFFFFFull << 40;

// Turns a code into payload offsets and byte masks. Code 10 (e = 1, i = 2) gets the endpoint slot
// at 0, the H2 slot at 1, literal H1 at 2 and length 5; fromTable covers the endpoints and H2,
// fromLiteral covers H1. The four source masks never overlap and together cover all 8 bytes.
// Offsets a code does not use stay 0, and what is read there is masked away.
constexpr OpShape shapeOf(int code)
{
    OpShape s;
    if (code == kCodeRepeat)
    {
        s.fromPrevious = ~0ull;
        return s;
    }
    if (code == kCodeCopy)
    {
        s.length = 2;
        s.distanceMask = 0xFFFF;
        s.fromCopy = ~0ull;
        s.updateEndpoints = 0xFFFF;
        s.updateHalf = 0xFFFFFF;
        return s;
    }
    const int e = (code - kCodeMixed) / 5;
    const int i = (code - kCodeMixed) % 5;
    uint8_t at = 0;
    if (e == 1)
        s.eSlot = at++;
    if (i == 4)
    {
        s.distance = at;
        at += 2;
        s.distanceMask = 0xFFFF;
    }
    if (i == 1 || i == 3)
        s.h1Slot = at++;
    if (i == 2 || i == 3)
        s.h2Slot = at++;
    if (e == 0)
    {
        s.eLiteral = at;
        at += 2;
    }
    if (i == 0 || i == 2)
    {
        s.h1Literal = at;
        at += 3;
    }
    if (i == 0 || i == 1)
    {
        s.h2Literal = at;
        at += 3;
    }
    s.length = at;
    (e == 0 ? s.fromLiteral : e == 1 ? s.fromTable : s.fromPrevious) |= kEndpointBytes;
    if (i == 4)
        s.fromCopy |= kH1Bytes | kH2Bytes;
    else
    {
        ((i & 1) ? s.fromTable : s.fromLiteral) |= kH1Bytes;
        ((i & 2) ? s.fromTable : s.fromLiteral) |= kH2Bytes;
    }
    // Endpoints from the table or the previous sub-block are already in their slot in a stream
    // from our encoder, and so is H1 when i is 3; only the other cases can bring a new value.
    s.updateEndpoints = e == 0 ? 0xFFFF : 0;
    s.updateHalf = i != 3 ? 0xFFFFFF : 0;
    return s;
}

struct OpShapes
{
    OpShape code[kCodeCount];
    constexpr OpShapes()
    {
        for (int c = kCodeRepeat; c < kCodeCount; ++c)
            code[c] = shapeOf(c);
    }
};
constexpr OpShapes kShapes;

// The longest payload of a fixed-size operation: a literal sub-block.
constexpr size_t kLongestFixedPayload = 8;

inline uint64_t loadLE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline void storeLE64(uint8_t* p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Rebuilds one channel in the output. Where the encoder remembers positions, this class keeps the
// values themselves, indexed by the same hash. Copies read earlier output, so sub-blocks must be
// decoded in order, and enterFirst must run after sub-block 0 is stored and before the first
// decode.
class ChannelDecoder
{
public:
    ChannelDecoder(uint8_t* base, size_t stride, size_t count, const uint8_t* ops, size_t opCount)
        : base(base), stride(stride), count(count), op(ops), opEnd(ops + opCount)
    {
        // Empty slots read as a zero sub-block.
        std::memset(endpoints, 0, sizeof(endpoints));
        std::memset(halves, 0, sizeof(halves));
    }

    size_t nextPosition() const { return next; }

    // Sub-block 0 is already in place.
    void enterFirst()
    {
        endpoints[hashSmall(endpointsOf(at(0)))] = endpointsOf(at(0));
        halves[hashSmall(halfAt(at(0) + 2))] = halfAt(at(0) + 2);
    }

    // Executes one operation at j, which must equal nextPosition(). Returns false when operations
    // or payload run out, a distance reaches before sub-block 0, a run passes the end or the code
    // is unknown. The quick path and the checked path must give the same result; the checked one
    // serves runs and the stretch where fewer than 8 payload bytes remain.
    __attribute__((always_inline)) bool decode(size_t j, PayloadReader& payload)
    {
        if (op == opEnd)
            return false;
        const int code = *op++;
        uint8_t* out = at(j);
        const uint8_t* prev = at(j - 1);

        // Fixed-size operations while the longest payload still fits: no length checks, no
        // branch on the code.
        if (unsigned(code - kCodeRepeat) < unsigned(kCodeCount - kCodeRepeat) &&
            size_t(payload.end - payload.p) >= kLongestFixedPayload)
        {
            const OpShape& s = kShapes.code[code];
            // Eight bytes are loaded whatever the code needs, which is why that many must remain.
            // All sources are computed and the masks choose; slot numbers are cut to 8 bits, so
            // even a meaningless one stays within the 256 entries.
            const uint64_t P = loadLE64(payload.p);
            const auto field = [P](unsigned offset, uint64_t mask) { return (P >> (8 * offset)) & mask; };
            // 1 (the previous sub-block) unless the code carries a distance.
            const size_t k = size_t(field(s.distance, 0xFFFF) & s.distanceMask) + 1;
            if (k > j)
                return false;
            const uint64_t literal =
                field(s.eLiteral, 0xFFFF) | field(s.h1Literal, 0xFFFFFF) << 16 | field(s.h2Literal, 0xFFFFFF) << 40;
            const uint64_t table = uint64_t(endpoints[field(s.eSlot, 0xFF)]) |
                                   uint64_t(halves[field(s.h1Slot, 0xFF)]) << 16 |
                                   uint64_t(halves[field(s.h2Slot, 0xFF)]) << 40;
            const uint64_t v = (literal & s.fromLiteral) | (table & s.fromTable) | (loadLE64(prev) & s.fromPrevious) |
                               (loadLE64(at(j - k)) & s.fromCopy);
            storeLE64(out, v);
            payload.p += s.length;
            const uint16_t e16 = uint16_t(v);
            const uint32_t h1 = uint32_t(v >> 16) & 0xFFFFFF;
            uint16_t& eEntry = endpoints[hashSmall(e16)];
            eEntry = uint16_t((eEntry & ~s.updateEndpoints) | (e16 & s.updateEndpoints));
            uint32_t& hEntry = halves[hashSmall(h1)];
            hEntry = (hEntry & ~s.updateHalf) | (h1 & s.updateHalf);
            next = j + 1;
            return true;
        }

        if (code == kCodeRun)
        {
            uint32_t c = 0;
            if (!payload.byte(c))
                return false;
            uint64_t length = c;
            if (c == 255)
            {
                uint32_t w = 0;
                do
                {
                    // Tested before each word, so a long list of 0xFFFF words stops once the run
                    // exceeds the sub-blocks left, and length cannot overflow.
                    if (length + 4 > count - j || !payload.word(w))
                        return false;
                    length += w;
                } while (w == 0xFFFF);
            }
            length += 4;
            if (length > count - j)
                return false;
            for (size_t k = 0; k < length; ++k)
                std::memcpy(at(j + k), prev, kSubBlock);
            next = j + size_t(length);
            return true;
        }
        if (code == kCodeRepeat)
        {
            std::memcpy(out, prev, kSubBlock);
            next = j + 1;
            return true;
        }
        if (code == kCodeCopy)
        {
            uint32_t field = 0;
            if (!payload.word(field) || size_t(field) + 1 > j)
                return false;
            std::memcpy(out, at(j - field - 1), kSubBlock);
            update(out, true, true);
            next = j + 1;
            return true;
        }
        if (code >= kCodeCount)
            return false;

        const int e = (code - kCodeMixed) / 5;
        const int i = (code - kCodeMixed) % 5;
        uint32_t eSlot = 0, distanceField = 0, h1Slot = 0, h2Slot = 0;
        if (e == 1 && !payload.byte(eSlot))
            return false;
        if (i == 4 && (!payload.word(distanceField) || size_t(distanceField) + 1 > j))
            return false;
        if ((i == 1 || i == 3) && !payload.byte(h1Slot))
            return false;
        if ((i == 2 || i == 3) && !payload.byte(h2Slot))
            return false;

        // Assembled aside and copied at the end, so an operation cut short leaves the output
        // sub-block untouched.
        uint8_t block[kSubBlock];
        if (e == 0 && !payload.bytes(block, 2))
            return false;
        if (e == 1)
            putEndpoints(block, endpoints[eSlot]);
        if (e == 2)
            std::memcpy(block, prev, 2);

        if ((i == 0 || i == 2) && !payload.bytes(block + 2, 3))
            return false;
        if ((i == 0 || i == 1) && !payload.bytes(block + 5, 3))
            return false;
        if (i == 1 || i == 3)
            putHalf(block + 2, halves[h1Slot]);
        if (i == 2 || i == 3)
            putHalf(block + 5, halves[h2Slot]);
        if (i == 4)
            std::memcpy(block + 2, at(j - distanceField - 1) + 2, 6);

        std::memcpy(out, block, kSubBlock);
        update(out, e == 0, i != 3);
        next = j + 1;
        return true;
    }

private:
    uint8_t* at(size_t j) const { return base + j * stride; }

    static void putEndpoints(uint8_t* p, uint16_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    static void putHalf(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }

    void update(const uint8_t* b, bool endpoint, bool half)
    {
        if (endpoint)
            endpoints[hashSmall(endpointsOf(b))] = endpointsOf(b);
        if (half)
            halves[hashSmall(halfAt(b + 2))] = halfAt(b + 2);
    }

    uint8_t* base;
    size_t stride;
    size_t count;
    const uint8_t* op;
    const uint8_t* opEnd;
    size_t next = 1;
    uint16_t endpoints[256];
    uint32_t halves[256];
};

// Decompresses count operation bytes at src into the range; returns the block size or 0.
size_t readOperations(const uint8_t* src, size_t srcSize, uint32_t count, YCoCgOpRange& ops)
{
    const size_t room = rangeSize(ops);
    // count comes from the stream, so it is held against the workspace before anything is decoded
    // into it.
    if (count > room || count > uint32_t(INT_MAX))
        return 0;
    const int consumed = zk::fse::decompressBlock(ops.begin, room, int(count), src, srcSize);
    if (consumed)
        ops.current = ops.begin + count;
    return size_t(consumed);
}

// Restores both operation lists first, because the payload cannot be split into fields without
// them. The stored offset is both the end of the payload and the start of list A; list B starts
// where A's block ends. The result is the number of source bytes taken, by which a caller finds
// the next part.
size_t decompressBC5(uint8_t* dst, size_t dstCapacity, size_t m, const uint8_t* src, size_t srcSize,
                     YCoCgWorkspace& ws)
{
    if (!dst || !src || m == 0 || m > dstCapacity / 16 || srcSize < kBC5Header)
        return 0;
    const uint32_t offset = readLE32(src);
    const uint32_t countA = readLE32(src + 4);
    const uint32_t countB = readLE32(src + 8);
    if (offset < kBC5Header || offset > srcSize)
        return 0;
    const size_t sizeA = readOperations(src + offset, srcSize - offset, countA, ws.channelA);
    if (!sizeA)
        return 0;
    const size_t sizeB = readOperations(src + offset + sizeA, srcSize - offset - sizeA, countB, ws.channelB);
    if (!sizeB)
        return 0;

    std::memcpy(dst, src + 12, 16);
    ChannelDecoder a(dst, 16, m, ws.channelA.begin, countA);
    ChannelDecoder b(dst + 8, 16, m, ws.channelB.begin, countB);
    a.enterFirst();
    b.enterFirst();
    PayloadReader payload{ src + kBC5Header, src + offset };
    for (size_t j = 1; j < m; ++j)
    {
        if (j >= a.nextPosition() && !a.decode(j, payload))
            return 0;
        if (j >= b.nextPosition() && !b.decode(j, payload))
            return 0;
    }
    return offset + sizeA + sizeB;
}

// The work buffer: the caller's, or one of our own for this call.
class WorkBuffer
{
public:
    // The conditional yields a reference to one of the two vectors, not a copy. A caller's vector
    // keeps its capacity for the next call; our own storage ends with this object, so the
    // workspace must not outlive it.
    explicit WorkBuffer(std::vector<uint8_t>* given) : buffer(given ? *given : own) {}
    bool allocate(YCoCgWorkspace& ws, size_t size) { return YCOCG_allocateWorkplace(ws, buffer, size); }

private:
    std::vector<uint8_t> own;
    std::vector<uint8_t>& buffer;
};

// n covers u tiles of 48 bytes: four 8-byte luma blocks per tile, then u 16-byte chroma blocks
// from 32 * u on. Luma is coded as one channel, chroma as two by compressBC5. For n = 96, u is 2,
// luma has 8 sub-blocks and chroma starts at byte 64.
size_t compressYCoCg6(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t n, std::vector<uint8_t>* work)
{
    if (!dst || !src || n == 0 || n % kYCoCg6Unit || dstCapacity < kYCoCg6Header)
        return 0;
    const size_t u = n / kYCoCg6Unit;
    YCoCgWorkspace ws;
    WorkBuffer buffer(work);
    if (!buffer.allocate(ws, 4 * u))
        return 0;

    std::memcpy(dst + 8, src, kSubBlock);
    PayloadWriter payload{ dst + kYCoCg6Header, dstCapacity - kYCoCg6Header };
    size_t operations = 0;
    {
        BlockTable table;
        std::memset(table.slot, 0, sizeof(table.slot));
        ChannelEncoder luma(src, kSubBlock, 4 * u, ws.all);
        for (size_t j = 1; j < 4 * u; ++j)
        {
            if (j < luma.nextPosition())
                continue;
            luma.code(j, table, payload);
            if (payload.failed || luma.hasFailed())
                return 0;
        }
        operations = luma.operationCount();
    }
    const size_t offset = kYCoCg6Header + payload.pos;
    if (offset > UINT32_MAX || operations > UINT32_MAX)
        return 0;
    writeLE32(dst, uint32_t(offset));
    writeLE32(dst + 4, uint32_t(operations));
    // The luma operations must be coded before compressBC5 runs, because channelA and channelB lie
    // in the same memory as ws.all.
    const size_t chroma = appendOperations(dst, dstCapacity, offset, ws.all);
    if (!chroma)
        return 0;
    const size_t bc5 = compressBC5(dst + chroma, dstCapacity - chroma, src + 32 * u, u, ws);
    return bc5 ? chroma + bc5 : 0;
}

// n is not stored in the stream and must be the size given to the compressor. Luma is finished
// before decompressBC5 starts, since that overwrites the operations in ws.all.
size_t decompressYCoCg6(uint8_t* dst, size_t dstCapacity, size_t n, const uint8_t* src, size_t srcSize,
                        std::vector<uint8_t>* work)
{
    if (!dst || !src || n == 0 || n % kYCoCg6Unit || n > dstCapacity || srcSize < kYCoCg6Header)
        return 0;
    const size_t u = n / kYCoCg6Unit;
    YCoCgWorkspace ws;
    WorkBuffer buffer(work);
    if (!buffer.allocate(ws, 4 * u))
        return 0;

    const uint32_t offset = readLE32(src);
    const uint32_t operations = readLE32(src + 4);
    if (offset < kYCoCg6Header || offset > srcSize)
        return 0;
    const size_t opBlock = readOperations(src + offset, srcSize - offset, operations, ws.all);
    if (!opBlock)
        return 0;

    std::memcpy(dst, src + 8, kSubBlock);
    ChannelDecoder luma(dst, kSubBlock, 4 * u, ws.all.begin, operations);
    luma.enterFirst();
    PayloadReader payload{ src + kYCoCg6Header, src + offset };
    for (size_t j = 1; j < 4 * u; ++j)
        if (j >= luma.nextPosition() && !luma.decode(j, payload))
            return 0;

    const size_t chroma = offset + opBlock;
    const size_t bc5 = decompressBC5(dst + 32 * u, 16 * u, u, src + chroma, srcSize - chroma, ws);
    return bc5 ? chroma + bc5 : 0;
}

// Luma and alpha form a BC5 part of 4 * u blocks, and the chroma part of u blocks follows from
// byte 64 * u on. A workspace of 8 * u bytes gives each channel 4 * u operations, enough for the
// larger part; the second part reuses it.
size_t compressYACoCg10(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t n, std::vector<uint8_t>* work)
{
    if (!dst || !src || n == 0 || n % kYACoCg10Unit)
        return 0;
    const size_t u = n / kYACoCg10Unit;
    YCoCgWorkspace ws;
    WorkBuffer buffer(work);
    if (!buffer.allocate(ws, 8 * u))
        return 0;
    const size_t first = compressBC5(dst, dstCapacity, src, 4 * u, ws);
    if (!first)
        return 0;
    const size_t second = compressBC5(dst + first, dstCapacity - first, src + 64 * u, u, ws);
    return second ? first + second : 0;
}

size_t decompressYACoCg10(uint8_t* dst, size_t dstCapacity, size_t n, const uint8_t* src, size_t srcSize,
                          std::vector<uint8_t>* work)
{
    if (!dst || !src || n == 0 || n % kYACoCg10Unit || n > dstCapacity)
        return 0;
    const size_t u = n / kYACoCg10Unit;
    YCoCgWorkspace ws;
    WorkBuffer buffer(work);
    if (!buffer.allocate(ws, 8 * u))
        return 0;
    const size_t first = decompressBC5(dst, 64 * u, 4 * u, src, srcSize, ws);
    if (!first)
        return 0;
    // The size returned for the first part is the only mark of where the second begins.
    const size_t second = decompressBC5(dst + 64 * u, 16 * u, u, src + first, srcSize - first, ws);
    return second ? first + second : 0;
}

} // namespace

// Lays three ranges over one buffer: all spans it, channelA and channelB are its halves, so all
// cannot be in use together with the other two. With an odd size channelB gets the extra byte.
// Resizing may move the storage, so ranges from an earlier call on the same buffer are no longer
// valid. Running out of memory resets the workspace and returns false.
bool YCOCG_allocateWorkplace(YCoCgWorkspace& workspace, std::vector<uint8_t>& buffer, size_t size)
{
    try
    {
        buffer.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        workspace = YCoCgWorkspace{};
        return false;
    }
    uint8_t* base = buffer.data();
    workspace.all = { base, base, base + size };
    workspace.channelA = { base, base, base + size / 2 };
    workspace.channelB = { base + size / 2, base + size / 2, base + size };
    return true;
}

size_t YCoCg6_compress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t n, std::vector<uint8_t>* work)
{
    return compressYCoCg6(dst, dstCapacity, src, n, work);
}

size_t YCoCg6_decompress(uint8_t* dst, size_t dstCapacity, size_t n, const uint8_t* src, size_t srcSize,
                         std::vector<uint8_t>* work)
{
    return decompressYCoCg6(dst, dstCapacity, n, src, srcSize, work);
}

size_t YACoCg10_compress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t n, std::vector<uint8_t>* work)
{
    return compressYACoCg10(dst, dstCapacity, src, n, work);
}

size_t YACoCg10_decompress(uint8_t* dst, size_t dstCapacity, size_t n, const uint8_t* src, size_t srcSize,
                           std::vector<uint8_t>* work)
{
    return decompressYACoCg10(dst, dstCapacity, n, src, srcSize, work);
}

// channelA and channelB must not overlap. One operation covers at least one sub-block and
// sub-block 0 needs none, so m bytes in each are always enough.
size_t BC5_Compress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t m, YCoCgWorkspace& workspace)
{
    return compressBC5(dst, dstCapacity, src, m, workspace);
}

size_t BC5_Decompress(uint8_t* dst, size_t dstCapacity, size_t m, const uint8_t* src, size_t srcSize,
                      YCoCgWorkspace& workspace)
{
    return decompressBC5(dst, dstCapacity, m, src, srcSize, workspace);
}
