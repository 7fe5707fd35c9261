#include "CodecTestSupport.h"
#include "codec/stages/ZKFse.h"
#include "codec/stages/ZKYCoCgCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One 8-byte BC4 sub-block from its endpoint word and two index halves.
Bytes sub(uint16_t e, uint32_t h1, uint32_t h2)
{
    return Bytes{ uint8_t(e),       uint8_t(e >> 8),  uint8_t(h1), uint8_t(h1 >> 8), uint8_t(h1 >> 16),
                  uint8_t(h2),      uint8_t(h2 >> 8), uint8_t(h2 >> 16) };
}

// A distinct sub-block for every i (no two share endpoints or halves).
Bytes distinct(uint32_t i)
{
    return sub(uint16_t(0x8000 | (i & 0x7FFF)), 0x100000 | (i * 7 & 0xFFFFF), 0x200000 | (i * 13 & 0xFFFFF));
}

void append(Bytes& texture, const Bytes& block, size_t times = 1)
{
    for (size_t i = 0; i < times; ++i)
        texture.insert(texture.end(), block.begin(), block.end());
}

// A YCoCg6 texture around the given luma sub-blocks (their count a multiple of 4); chroma blocks
// are filled from the seed.
Bytes ycocg6Texture(const Bytes& luma, uint32_t seed = 1)
{
    EXPECT_EQ(0u, luma.size() % 32);
    const size_t u = luma.size() / 32;
    Bytes texture = luma;
    std::mt19937 rng(seed);
    for (size_t i = 0; i < u; ++i)
        append(texture, rng() % 3 ? distinct(rng() % 64) : distinct(uint32_t(i)), 2);
    return texture;
}

std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* p, size_t n)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(n, 1)]);
    if (n)
        std::memcpy(copy.get(), p, n);
    return copy;
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum class Kind
{
    YCoCg6,
    YACoCg10
};

Bytes compress(Kind kind, const Bytes& texture, size_t capacity = 0)
{
    if (!capacity)
        capacity = 2 * texture.size() + 256;
    Bytes out(capacity);
    const size_t n = kind == Kind::YCoCg6 ? YCoCg6_compress(out.data(), out.size(), texture.data(), texture.size())
                                          : YACoCg10_compress(out.data(), out.size(), texture.data(), texture.size());
    out.resize(n);
    return out;
}

// Decodes from an exactly sized copy; returns the bytes consumed.
size_t decompress(Kind kind, const Bytes& stream, Bytes& texture)
{
    auto src = exactCopy(stream.data(), stream.size());
    return kind == Kind::YCoCg6
               ? YCoCg6_decompress(texture.data(), texture.size(), texture.size(), src.get(), stream.size())
               : YACoCg10_decompress(texture.data(), texture.size(), texture.size(), src.get(), stream.size());
}

// The luma part of a YCoCg6 stream.
struct LumaStream
{
    Bytes payload;
    Bytes ops;
};

LumaStream parseLuma(const Bytes& stream)
{
    LumaStream luma;
    const uint32_t offset = le32(stream.data());
    const uint32_t count = le32(stream.data() + 4);
    luma.payload.assign(stream.begin() + 16, stream.begin() + offset);
    luma.ops.resize(count);
    EXPECT_GT(FSE_decompress(luma.ops.data(), count, int(count), stream.data() + offset, stream.size() - offset), 0);
    return luma;
}

void expectRoundTrip(Kind kind, const Bytes& texture, const char* name)
{
    SCOPED_TRACE(name);
    const Bytes stream = compress(kind, texture);
    ASSERT_GT(stream.size(), 0u);
    Bytes out(texture.size(), 0xCD);
    EXPECT_EQ(stream.size(), decompress(kind, stream, out));
    EXPECT_TRUE(out == texture);
}

// --- The worked stream ------------------------------------------------------------------

// Four luma sub-blocks coded by hand (hash8(v) = bits 24-31 of v * 0x9E3779B1):
//   0 A: E 0x1122, H1 0x334455, H2 0x667788                travels in the header
//   1 B: E as A, new halves        -> 13 (e 2, i 0): H1 H2
//   2 C: E 0x99AA, H1 = A's H1, H2 = B's H1
//                                  -> 6 (e 0, i 3): slot 131, slot 159, E
//   3 D: E as A and B, bytes 2-7 as C (one back)
//                                  -> 12 (e 1, i 4): slot 178, distance field 0
// hash8(0x1122) = 178, hash8(0x334455) = 131, hash8(0xA1B2C3) = 159.
const Bytes kA = sub(0x1122, 0x334455, 0x667788);
const Bytes kB = sub(0x1122, 0xA1B2C3, 0xD4E5F6);
const Bytes kC = sub(0x99AA, 0x334455, 0xA1B2C3);
const Bytes kD = sub(0x1122, 0x334455, 0xA1B2C3);
const Bytes kCo = sub(0x8070, 0x123456, 0x654321);
const Bytes kCg = sub(0x7F7E, 0xFFFFFF, 0x000000);

Bytes workedTexture()
{
    Bytes t;
    for (const Bytes* b : { &kA, &kB, &kC, &kD, &kCo, &kCg })
        append(t, *b);
    return t;
}

Bytes workedStream()
{
    Bytes s{ 29, 0, 0, 0, 3, 0, 0, 0 }; // operation block at 16 + 13, three operations
    append(s, kA);
    append(s, { 0xC3, 0xB2, 0xA1, 0xF6, 0xE5, 0xD4 }); // B: literal halves
    append(s, { 131, 159, 0xAA, 0x99 });              // C: half slots, endpoints
    append(s, { 178, 0x00, 0x00 });                   // D: endpoint slot, distance field
    append(s, { 0x00, 13, 6, 12 });                   // three operations do not shrink: raw
    // Chroma: one BC5 block is its 28-byte header and two empty raw operation blocks.
    append(s, { 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    append(s, kCo);
    append(s, kCg);
    append(s, { 0x00, 0x00 });
    return s;
}

TEST(YCoCgCoder, HandCodedStream)
{
    const Bytes texture = workedTexture();
    const Bytes expected = workedStream();
    EXPECT_EQ(expected, compress(Kind::YCoCg6, texture));

    Bytes out(texture.size());
    EXPECT_EQ(expected.size(), decompress(Kind::YCoCg6, expected, out));
    EXPECT_EQ(texture, out);
}

// A hand-coded YACoCg10 unit: four luma/alpha blocks (channel A, channel B)
//   block 0: X, Y        travel in the header
//   block 1: Z, X        A: 3 literal; B: 3 literal (the shared block table holds A's X at
//                        position 0, but B's sub-block 0 is Y)
//   block 2: W, Y        A: 3 literal; B: 2, one back from 2 (field 1)
//   block 3: X, Y        A: B recorded its X at position 1 in the shared table, so A finds Z
//                        there and does not copy; endpoints from A's slot 115, H1 from A's
//                        slot 98, literal H2: 9. B: a run of one, 1.
// Payload in block order, A before B. hash8(0x0102) = 115, hash8(0x030405) = 98,
// hash8(0x060708) = 80 (empty).
const Bytes kX = sub(0x0102, 0x030405, 0x060708);
const Bytes kY = sub(0x1112, 0x131415, 0x161718);
const Bytes kZ = sub(0x2122, 0x232425, 0x262728);
const Bytes kW = sub(0x3132, 0x333435, 0x363738);

TEST(YCoCgCoder, HandCodedBC5StreamsSharingTheBlockTable)
{
    Bytes texture;
    for (const Bytes* b : { &kX, &kY, &kZ, &kX, &kW, &kY, &kX, &kY, &kCo, &kCg })
        append(texture, *b);

    Bytes expected{ 59, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0 }; // 28 + 31 payload bytes
    append(expected, kX);
    append(expected, kY);
    append(expected, kZ);                            // block 1, A
    append(expected, kX);                            // block 1, B
    append(expected, kW);                            // block 2, A
    append(expected, { 0x01, 0x00 });                // block 2, B: distance field
    append(expected, { 115, 98, 0x08, 0x07, 0x06 }); // block 3, A
    append(expected, { 0x00, 3, 3, 9 });             // raw operation blocks
    append(expected, { 0x00, 3, 2, 1 });
    const size_t lumaSize = expected.size();
    append(expected, { 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    append(expected, kCo);
    append(expected, kCg);
    append(expected, { 0x00, 0x00 });
    EXPECT_EQ(expected, compress(Kind::YACoCg10, texture));

    Bytes out(texture.size());
    EXPECT_EQ(expected.size(), decompress(Kind::YACoCg10, expected, out));
    EXPECT_EQ(texture, out);

    std::vector<uint8_t> buffer;
    YCoCgWorkspace ws;
    ASSERT_TRUE(YCOCG_allocateWorkplace(ws, buffer, 8));
    Bytes stream(128);
    ASSERT_EQ(lumaSize, BC5_Compress(stream.data(), stream.size(), texture.data(), 4, ws));
    stream.resize(lumaSize);
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + long(lumaSize)), stream);
}

TEST(YCoCgCoder, EmptyTableSlotsReadAsAZeroSubBlock)
{
    Bytes stream = workedStream();
    stream[16 + 10] = 5; // D's endpoint slot: never filled
    Bytes out(48);
    ASSERT_EQ(stream.size(), decompress(Kind::YCoCg6, stream, out));
    EXPECT_EQ(sub(0x0000, 0x334455, 0xA1B2C3), Bytes(out.begin() + 24, out.begin() + 32));

    stream = workedStream();
    stream[16 + 6] = 7; // C's first-half slot: never filled
    ASSERT_EQ(stream.size(), decompress(Kind::YCoCg6, stream, out));
    EXPECT_EQ(sub(0x99AA, 0x000000, 0xA1B2C3), Bytes(out.begin() + 16, out.begin() + 24));
}

// --- Runs ---------------------------------------------------------------------------------

TEST(YCoCgCoder, RunLengthsAndTheirCodes)
{
    struct Case
    {
        size_t run; // equal sub-blocks after the first
        Bytes ops;  // the run's operations
        Bytes payload;
    };
    const Case cases[] = {
        { 2, { 1, 1 }, {} },
        { 3, { 1, 1, 1 }, {} },
        { 4, { 0 }, { 0 } },
        { 258, { 0 }, { 254 } },
        { 259, { 0 }, { 255, 0x00, 0x00 } },
        { 65794, { 0 }, { 255, 0xFF, 0xFF, 0x00, 0x00 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.run);
        // X, the run, then distinct sub-blocks up to a multiple of 4 and one more group.
        Bytes luma;
        append(luma, distinct(0));
        append(luma, distinct(0), c.run);
        const size_t tail = 4 + (4 - (c.run + 1) % 4) % 4;
        for (size_t i = 1; i <= tail; ++i)
            append(luma, distinct(uint32_t(i)));
        const Bytes texture = ycocg6Texture(luma);
        const Bytes stream = compress(Kind::YCoCg6, texture);
        const LumaStream parsed = parseLuma(stream);
        ASSERT_EQ(c.ops.size() + tail, parsed.ops.size());
        EXPECT_EQ(c.ops, Bytes(parsed.ops.begin(), parsed.ops.begin() + long(c.ops.size())));
        EXPECT_EQ(c.payload, Bytes(parsed.payload.begin(), parsed.payload.begin() + long(c.payload.size())));
        expectRoundTrip(Kind::YCoCg6, texture, "run");
    }
}

TEST(YCoCgCoder, ARunToTheEndEndsTheChannel)
{
    Bytes luma;
    append(luma, distinct(0));
    append(luma, distinct(1), 4 * 300 - 1);
    const Bytes texture = ycocg6Texture(luma);
    const LumaStream parsed = parseLuma(compress(Kind::YCoCg6, texture));
    EXPECT_EQ((Bytes{ 3, 0 }), parsed.ops); // literal, then one run of 1198 = 255 + 939 + 4
    EXPECT_EQ(Bytes({ 255, 939 & 0xFF, 939 >> 8 }), Bytes(parsed.payload.end() - 3, parsed.payload.end()));
    expectRoundTrip(Kind::YCoCg6, texture, "run to the end");
}

TEST(YCoCgCoder, UniformTextureIsOneRunAndATwoByteOperationBlock)
{
    const Bytes texture = ycocg6Texture(Bytes(32 * 100, 0x42));
    const Bytes stream = compress(Kind::YCoCg6, texture);
    const uint32_t offset = le32(stream.data());
    EXPECT_EQ(1u, le32(stream.data() + 4));
    EXPECT_EQ((Bytes{ 255, 399 - 259, 0 }), Bytes(stream.begin() + 16, stream.begin() + offset));
    EXPECT_EQ((Bytes{ 0, 0 }), Bytes(stream.begin() + offset, stream.begin() + offset + 2));
    expectRoundTrip(Kind::YCoCg6, texture, "uniform");
}

// --- Distances ----------------------------------------------------------------------------

TEST(YCoCgCoder, WholeBlockCopiesAtDistances)
{
    // Y, then Z and a run of Z filling the gap, then Y again d places after the first Y.
    // Runs are recorded only by their last sub-block, so Y's slot survives the gap.
    const Bytes y = sub(0x4321, 0x0A0B0C, 0x0D0E0F);
    const Bytes z = sub(0x1234, 0x111111, 0x222222);
    for (size_t d : { 2, 3, 4, 17, 255, 256, 4096, 65535, 65536, 65537 })
    {
        SCOPED_TRACE(d);
        Bytes luma;
        const size_t pad = 1 + (4 - (d + 2) % 4) % 4;
        for (size_t i = 0; i < pad; ++i)
            append(luma, distinct(uint32_t(i)));
        append(luma, y);
        append(luma, z, d - 1);
        append(luma, y);
        ASSERT_EQ(0u, luma.size() % 32);
        const Bytes texture = ycocg6Texture(luma);
        const LumaStream parsed = parseLuma(compress(Kind::YCoCg6, texture));
        if (d <= 65536)
        {
            EXPECT_EQ(2, parsed.ops.back());
            const size_t field = parsed.payload[parsed.payload.size() - 2] | parsed.payload.back() << 8;
            EXPECT_EQ(d - 1, field);
        }
        else
            EXPECT_NE(2, parsed.ops.back()); // 65537 back is out of reach
        expectRoundTrip(Kind::YCoCg6, texture, "copy");
    }
}

TEST(YCoCgCoder, IndexCopiesAtDistances)
{
    // Y, Z-run, then a sub-block with Y's indices and new endpoints: code 7 (e 0, i 4).
    const Bytes y = sub(0x4321, 0x0A0B0C, 0x0D0E0F);
    const Bytes yIndices = sub(0x5555, 0x0A0B0C, 0x0D0E0F);
    const Bytes z = sub(0x1234, 0x111111, 0x222222);
    for (size_t d : { 1, 2, 100, 65536 })
    {
        SCOPED_TRACE(d);
        Bytes luma;
        const size_t pad = 1 + (4 - (d + 2) % 4) % 4;
        for (size_t i = 0; i < pad; ++i)
            append(luma, distinct(uint32_t(i)));
        append(luma, y);
        append(luma, z, d - 1);
        append(luma, yIndices);
        const Bytes texture = ycocg6Texture(luma);
        const LumaStream parsed = parseLuma(compress(Kind::YCoCg6, texture));
        EXPECT_EQ(7, parsed.ops.back());
        // Payload: distance field, then the literal endpoints.
        EXPECT_EQ((Bytes{ uint8_t(d - 1), uint8_t((d - 1) >> 8), 0x55, 0x55 }),
                  Bytes(parsed.payload.end() - 4, parsed.payload.end()));
        expectRoundTrip(Kind::YCoCg6, texture, "index copy");
    }
}

// --- Round trips of synthetic textures ----------------------------------------------------

// Sub-blocks drawn from a mix of the coder's cases: runs (short and long), whole and index
// copies at random distances up to past the window, shared endpoints, shared halves, literals.
Bytes syntheticSubBlocks(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(count * 8);
    append(out, distinct(seed));
    auto at = [&out](size_t j) { return Bytes(out.begin() + long(j * 8), out.begin() + long(j * 8 + 8)); };
    while (out.size() < count * 8)
    {
        const size_t have = out.size() / 8;
        const size_t back = 1 + rng() % std::min<size_t>(have, rng() % 4 ? 300 : 70000);
        const Bytes earlier = at(have - back);
        const int pick = int(rng() % 10);
        if (pick == 0) // mostly short runs, a few past the 65536 window
            append(out, at(have - 1), rng() % 3000 ? 1 + rng() % 40 : rng() % 70000);
        else if (pick == 1)
            append(out, earlier);
        else if (pick == 2) // endpoints of an earlier sub-block
            append(out, sub(uint16_t(earlier[0] | earlier[1] << 8), rng() & 0xFFFFFF, rng() & 0xFFFFFF));
        else if (pick == 3) // earlier indices, new endpoints
            append(out, sub(uint16_t(rng()), earlier[2] | earlier[3] << 8 | earlier[4] << 16,
                            earlier[5] | earlier[6] << 8 | earlier[7] << 16));
        else if (pick == 4) // an earlier first half in either place
            append(out, sub(uint16_t(rng() % 8), rng() % 2 ? earlier[2] | earlier[3] << 8 | earlier[4] << 16 : rng() % 64,
                            rng() % 2 ? earlier[2] | earlier[3] << 8 | earlier[4] << 16 : rng() % 64));
        else if (pick == 5 && rng() % 2) // endpoints of one earlier sub-block, indices of another
        {
            const Bytes other = at(have - 1 - rng() % std::min<size_t>(have, 5000));
            append(out, sub(uint16_t(earlier[0] | earlier[1] << 8), other[2] | other[3] << 8 | other[4] << 16,
                            other[5] | other[6] << 8 | other[7] << 16));
        }
        else if (pick == 5) // the previous endpoints
            append(out, sub(uint16_t(out[out.size() - 8] | out[out.size() - 7] << 8), rng() % 16, rng() % 16));
        else // literal from a small alphabet, so that tables collide and match by chance
            append(out, sub(uint16_t(rng() % 32), rng() % 32, rng() % 32));
    }
    out.resize(count * 8);
    return out;
}

TEST(YCoCgCoder, SyntheticTexturesRoundTrip)
{
    struct Case
    {
        const char* name;
        size_t units;
        uint32_t seed;
    };
    const Case cases[] = { { "one unit", 1, 1 }, { "small", 7, 2 }, { "medium", 2000, 3 }, { "large", 40000, 4 } };
    for (const Case& c : cases)
    {
        const Bytes texture = syntheticSubBlocks(c.units * 6, c.seed);
        expectRoundTrip(Kind::YCoCg6, texture, c.name);
        if (c.units >= 2000)
        {
            // The mix reaches every operation code.
            const LumaStream parsed = parseLuma(compress(Kind::YCoCg6, texture));
            for (int code = 0; code < 18; ++code)
                EXPECT_NE(parsed.ops.end(), std::find(parsed.ops.begin(), parsed.ops.end(), code)) << code;
        }
        expectRoundTrip(Kind::YACoCg10, syntheticSubBlocks(c.units * 10, c.seed + 100), c.name);
    }
    // Plain noise: nothing to share, the stream may grow.
    std::mt19937 rng(8);
    Bytes noise(48 * 500);
    for (auto& b : noise)
        b = uint8_t(rng());
    expectRoundTrip(Kind::YCoCg6, noise, "noise");
    expectRoundTrip(Kind::YACoCg10, Bytes(noise.begin(), noise.begin() + 80 * 300), "noise");
}

TEST(YCoCgCoder, ChannelsOfABC5StreamRunIndependently)
{
    // Channel A runs while channel B changes every block, and the other way round.
    Bytes blocks;
    for (uint32_t j = 0; j < 4000; ++j)
    {
        const bool aRuns = (j / 300) % 2 == 0;
        append(blocks, aRuns ? distinct(j / 300) : distinct(j));
        append(blocks, aRuns ? distinct(100000 + j) : distinct(100000 + j / 300));
    }
    std::vector<uint8_t> buffer;
    YCoCgWorkspace ws;
    ASSERT_TRUE(YCOCG_allocateWorkplace(ws, buffer, 2 * 4000));
    Bytes stream(blocks.size() * 2);
    const size_t size = BC5_Compress(stream.data(), stream.size(), blocks.data(), 4000, ws);
    ASSERT_GT(size, 0u);
    Bytes out(blocks.size());
    auto src = exactCopy(stream.data(), size);
    EXPECT_EQ(size, BC5_Decompress(out.data(), out.size(), 4000, src.get(), size, ws));
    EXPECT_TRUE(out == blocks);
}

// --- Sizes ---------------------------------------------------------------------------------

TEST(YCoCgCoder, SizesThatAreNotWholeUnitsAreRefused)
{
    Bytes texture(480, 1);
    Bytes out(2000, 0xEE);
    for (size_t n : { 0, 47, 79 })
    {
        EXPECT_EQ(0u, YCoCg6_compress(out.data(), out.size(), texture.data(), n));
        EXPECT_EQ(0u, YACoCg10_compress(out.data(), out.size(), texture.data(), n));
        EXPECT_EQ(0u, YCoCg6_decompress(out.data(), out.size(), n, texture.data(), texture.size()));
        EXPECT_EQ(0u, YACoCg10_decompress(out.data(), out.size(), n, texture.data(), texture.size()));
    }
    EXPECT_EQ(0u, YACoCg10_compress(out.data(), out.size(), texture.data(), 48));
    EXPECT_EQ(0u, YCoCg6_compress(out.data(), out.size(), texture.data(), 80));
    EXPECT_EQ(Bytes(2000, 0xEE), out);
}

TEST(YCoCgCoder, OneBlockBC5StreamIsItsHeaderAndTwoRawOperationBlocks)
{
    const Bytes block = sub(1, 2, 3);
    Bytes blocks = block;
    append(blocks, sub(4, 5, 6));
    std::vector<uint8_t> buffer;
    YCoCgWorkspace ws;
    ASSERT_TRUE(YCOCG_allocateWorkplace(ws, buffer, 2));
    Bytes stream(64);
    ASSERT_EQ(30u, BC5_Compress(stream.data(), stream.size(), blocks.data(), 1, ws));
    EXPECT_EQ((Bytes{ 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), Bytes(stream.begin(), stream.begin() + 12));
    EXPECT_EQ(blocks, Bytes(stream.begin() + 12, stream.begin() + 28));
    EXPECT_EQ((Bytes{ 0, 0 }), Bytes(stream.begin() + 28, stream.begin() + 30));
}

// --- Capacities -----------------------------------------------------------------------------

TEST(YCoCgCoder, CoderNeverWritesPastItsCapacity)
{
    for (Kind kind : { Kind::YCoCg6, Kind::YACoCg10 })
    {
        const Bytes texture = syntheticSubBlocks(kind == Kind::YCoCg6 ? 6 * 12 : 10 * 12, 31);
        const Bytes reference = compress(kind, texture);
        ASSERT_GT(reference.size(), 0u);
        for (size_t cap = 0; cap <= reference.size() + 1; ++cap)
        {
            SCOPED_TRACE(cap);
            // Exactly sized: AddressSanitizer reports any write past the capacity.
            auto dst = std::make_unique<uint8_t[]>(std::max<size_t>(cap, 1));
            const size_t n = kind == Kind::YCoCg6 ? YCoCg6_compress(dst.get(), cap, texture.data(), texture.size())
                                                  : YACoCg10_compress(dst.get(), cap, texture.data(), texture.size());
            if (cap < reference.size())
                EXPECT_EQ(0u, n);
            else
            {
                ASSERT_EQ(reference.size(), n);
                EXPECT_EQ(reference, Bytes(dst.get(), dst.get() + n));
            }
        }
    }
}

TEST(YCoCgCoder, CallerWorkBufferIsUsedAndReused)
{
    const Bytes texture = syntheticSubBlocks(6 * 50, 12);
    std::vector<uint8_t> work;
    Bytes stream(texture.size() * 2);
    const size_t n = YCoCg6_compress(stream.data(), stream.size(), texture.data(), texture.size(), &work);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(4u * 50, work.size());
    Bytes out(texture.size());
    EXPECT_EQ(n, YCoCg6_decompress(out.data(), out.size(), out.size(), stream.data(), n, &work));
    EXPECT_EQ(texture, out);
}

// --- Damaged streams --------------------------------------------------------------------------

TEST(YCoCgCoder, DecoderRefusesDamagedStreams)
{
    codectest::NoLogLines quiet;
    struct Case
    {
        const char* name;
        size_t at; // byte to change in the worked stream
        std::vector<uint8_t> bytes;
    };
    const Bytes good = workedStream();
    // Operation block at 29: mode byte, then codes 13, 6, 12.
    const Case cases[] = {
        { "code 18", 30, { 18 } },
        { "code 100", 31, { 100 } },
        { "code 255", 32, { 255 } },
        { "run past the channel end", 30, { 0 } },     // run count byte 0xC3: far more than 3
        { "run of 4 with 3 left", 16, { 0 } },         // with code 0 below
        { "index copy before the start", 27, { 9 } },  // D's distance field 9: D is sub-block 3
        { "operation count over the workspace", 4, { 5 } },
        { "operation count past its block", 4, { 4 } },
        { "offset past the end", 0, { 200 } },
        { "offset inside the header", 0, { 15 } },
        { "chroma offset inside its header", 33, { 27 } },
        { "chroma operation count", 37, { 1 } },
    };
    for (const Case& c : cases)
    {
        Bytes stream = good;
        std::copy(c.bytes.begin(), c.bytes.end(), stream.begin() + long(c.at));
        if (std::string(c.name) == "run of 4 with 3 left")
            stream[30] = 0;
        Bytes out(48);
        EXPECT_EQ(0u, decompress(Kind::YCoCg6, stream, out)) << c.name;
    }
}

TEST(YCoCgCoder, WholeBlockCopyBeforeTheStartIsRefused)
{
    codectest::NoLogLines quiet;
    // Luma: code 2 (whole copy) or 7 (literal endpoints, indices copied) with distance field 1 at
    // sub-block 1 (two back), then two codes 1. Unused payload bytes after it put the operation
    // on the decoder's unchecked path (enough payload left for any fixed-size operation).
    for (uint8_t code : { 2, 7 })
        for (uint8_t spare : { 0, 8 })
        {
            SCOPED_TRACE(std::to_string(code) + ", spare payload " + std::to_string(spare));
            const uint8_t payload = code == 2 ? 2 : 4;
            Bytes stream{ uint8_t(16 + payload + spare), 0, 0, 0, 3, 0, 0, 0 };
            append(stream, kA);
            append(stream, { 0x01, 0x00 });
            if (code == 7)
                append(stream, { kA[0], kA[1] });
            append(stream, Bytes(spare, 0x5A));
            append(stream, { 0x00, code, 1, 1 });
            append(stream, { 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
            append(stream, kCo);
            append(stream, kCg);
            append(stream, { 0x00, 0x00 });
            Bytes out(48);
            EXPECT_EQ(0u, decompress(Kind::YCoCg6, stream, out));
            stream[16] = 0x00; // one back: a valid copy
            EXPECT_EQ(stream.size(), decompress(Kind::YCoCg6, stream, out));
            for (size_t j = 0; j < 4; ++j)
                EXPECT_TRUE(std::equal(kA.begin(), kA.end(), out.begin() + long(8 * j))) << j;
        }
}

TEST(YCoCgCoder, DecoderNeverReadsPastTheSource)
{
    codectest::NoLogLines quiet;
    for (Kind kind : { Kind::YCoCg6, Kind::YACoCg10 })
    {
        const Bytes texture = syntheticSubBlocks(kind == Kind::YCoCg6 ? 6 * 20 : 10 * 20, 41);
        const Bytes stream = compress(kind, texture);
        Bytes out(texture.size());
        for (size_t len = 0; len < stream.size(); ++len)
        {
            const Bytes cut(stream.begin(), stream.begin() + long(len));
            EXPECT_EQ(0u, decompress(kind, cut, out)) << len;
        }
        // A destination smaller than the texture is refused.
        auto src = exactCopy(stream.data(), stream.size());
        EXPECT_EQ(0u, kind == Kind::YCoCg6
                          ? YCoCg6_decompress(out.data(), out.size() - 1, out.size(), src.get(), stream.size())
                          : YACoCg10_decompress(out.data(), out.size() - 1, out.size(), src.get(), stream.size()));
        // Flipped bits decode or fail, but stay inside the buffers.
        std::mt19937 rng(kind == Kind::YCoCg6 ? 1 : 2);
        for (int k = 0; k < 400; ++k)
        {
            Bytes damaged = stream;
            damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
            EXPECT_LE(decompress(kind, damaged, out), damaged.size());
        }
    }
}

} // namespace
