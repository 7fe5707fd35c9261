#include "codec/tlx/ZKDxtBlocks.h"
#include "codec/stages/ZKDxtr.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes streams by hand from the format: 2-bit codes in 32-bit words placed inline where the
// first code of each word is needed.
class StreamBuilder
{
public:
    StreamBuilder& raw(const uint8_t* p, size_t n)
    {
        out.insert(out.end(), p, p + n);
        return *this;
    }
    StreamBuilder& code(uint32_t c)
    {
        if (used == 16)
        {
            wordAt = out.size();
            out.resize(out.size() + 4, 0);
            used = 0;
        }
        out[wordAt + used / 4] |= uint8_t(c << (2 * (used % 4)));
        ++used;
        return *this;
    }
    StreamBuilder& byte(uint8_t v)
    {
        out.push_back(v);
        return *this;
    }
    StreamBuilder& word(uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes out;

private:
    size_t wordAt = 0;
    unsigned used = 16;
};

Bytes encode(bool dxt5, const Bytes& blocks)
{
    Bytes out(DXTR_compressBound(blocks.size()));
    const size_t size = dxt5 ? DXTR_compressDXT5(blocks.data(), blocks.size(), out.data(), out.size())
                              : DXTR_compressDXT1(blocks.data(), blocks.size(), out.data(), out.size());
    out.resize(size);
    return out;
}

// Decodes into a buffer prefilled with garbage; returns the consumed count.
size_t decode(bool dxt5, const Bytes& stream, Bytes& out, size_t n)
{
    out.assign(n, 0xA5);
    return dxt5 ? DXTR_uncompressDXT5(stream.data(), stream.size(), out.data(), n)
                : DXTR_uncompressDXT1(stream.data(), stream.size(), out.data(), n);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Blocks whose alpha parts and indices occur nowhere else; all share one set of endpoints, so
// that each codes to fewer bytes than it has (endpoints copied from the previous block).
Bytes uniqueBlocks(bool dxt5, size_t count)
{
    const size_t bs = dxt5 ? 16 : 8;
    Bytes b(count * bs);
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t* p = &b[i * bs];
        if (dxt5)
        {
            put32(p, 0x30000000u + uint32_t(i));
            put32(p + 4, 0x40000000u + uint32_t(i));
            p += 8;
        }
        put32(p, 0x10000000u);
        put32(p + 4, 0x20000000u + uint32_t(i));
    }
    return b;
}

struct Image
{
    std::string name;
    int width;
    int height;
    double dxtFloor; // PSNR floor of DXT1/DXT5 colour (dB); the fractal's fine detail costs most
    Bytes rgba;
};

// Real-looking frames from ffmpeg's generators; one with an alpha matte.
const std::vector<Image>& images()
{
    static const std::vector<Image> all = [] {
        std::vector<Image> v;
        const struct
        {
            const char* src;
            int w, h;
            bool matte;
            double dxtFloor;
        } specs[] = { { "testsrc2", 320, 180, false, 34 }, { "mandelbrot", 256, 256, true, 23 }, { "smptehdbars", 192, 112, false, 45 } };
        for (const auto& s : specs)
        {
            Image im{ s.src, s.w, s.h, s.dxtFloor, codectest::ffmpegFrame(s.src, s.w, s.h) };
            if (!im.rgba.empty() && s.matte)
                codectest::applyAlphaMatte(im.rgba, s.w, s.h);
            v.push_back(std::move(im));
        }
        return v;
    }();
    return all;
}

// ---------------------------------------------------------------------------------------------

TEST(Dxtr, BoundAndCapacity)
{
    EXPECT_EQ(DXTR_compressBound(0), 64u);
    EXPECT_EQ(DXTR_compressBound(1024), 1024u + 128u + 64u);
    const Bytes blocks(64 * 8, 0x11);
    Bytes out(DXTR_compressBound(blocks.size()));
    EXPECT_EQ(DXTR_compressDXT1(blocks.data(), blocks.size(), out.data(), out.size() - 1), 0u);
    EXPECT_EQ(DXTR_compressDXT5(blocks.data(), blocks.size(), out.data(), out.size() - 1), 0u);
    EXPECT_GT(DXTR_compressDXT1(blocks.data(), blocks.size(), out.data(), out.size()), 0u);
    EXPECT_GT(DXTR_compressDXT5(blocks.data(), blocks.size(), out.data(), out.size()), 0u);
    // Not a whole number of blocks.
    EXPECT_EQ(DXTR_compressDXT1(blocks.data(), 60, out.data(), out.size()), 0u);
    EXPECT_EQ(DXTR_compressDXT5(blocks.data(), 40, out.data(), out.size()), 0u);
}

TEST(Dxtr, CodedSizeEqualToTheInputIsKept)
{
    // Block 1 shares block 0's endpoints: block 0, a control word, 4 literal index bytes = 16.
    const Bytes blocks = { 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 9, 9, 9, 9 };
    const Bytes expect = { 1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0, 0, 0, 9, 9, 9, 9 }; // codes 0, 1, 0
    EXPECT_EQ(encode(false, blocks), expect);
}

TEST(Dxtr, OneBlockIsNotCodedButDecodes)
{
    for (bool dxt5 : { false, true })
    {
        const size_t bs = dxt5 ? 16 : 8;
        const Bytes block = uniqueBlocks(dxt5, 1);
        EXPECT_EQ(encode(dxt5, block).size(), 0u);
        Bytes out;
        EXPECT_EQ(decode(dxt5, block, out, bs), bs);
        EXPECT_EQ(out, block);
    }
}

TEST(Dxtr, IdenticalDxt1BlocksAreCopiesOfThePreviousBlock)
{
    for (size_t count : { 2u, 17u, 18u, 33u, 1000u })
    {
        SCOPED_TRACE(count);
        Bytes blocks;
        for (size_t i = 0; i < count; ++i)
            blocks.insert(blocks.end(), { 1, 2, 3, 4, 5, 6, 7, 8 });
        StreamBuilder expect;
        expect.raw(blocks.data(), 8);
        for (size_t i = 1; i < count; ++i)
            expect.code(1);
        const Bytes stream = encode(false, blocks);
        EXPECT_EQ(stream.size(), 8 + 4 * ((count - 1 + 15) / 16));
        EXPECT_EQ(stream, expect.out);
        Bytes out;
        EXPECT_EQ(decode(false, stream, out, blocks.size()), stream.size());
        EXPECT_EQ(out, blocks);
    }
}

TEST(Dxtr, IdenticalDxt5BlocksAreOneRepeat)
{
    // count - 1 blocks repeat block 0: c = count - 2.
    for (size_t count : { 2u, 3u, 256u, 257u, 258u, 1000u, 65535u + 257u, 65535u + 256u, 2 * 65535u + 300u })
    {
        SCOPED_TRACE(count);
        Bytes blocks;
        const uint8_t block[16] = { 9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8 };
        for (size_t i = 0; i < count; ++i)
            blocks.insert(blocks.end(), block, block + 16);
        StreamBuilder expect;
        expect.raw(block, 16).code(0);
        const size_t c = count - 2;
        if (c < 255)
            expect.byte(uint8_t(c));
        else
        {
            expect.byte(255);
            size_t rest = c - 255;
            for (; rest >= 65535; rest -= 65535)
                expect.word(0xFFFF);
            expect.word(uint16_t(rest));
        }
        const Bytes stream = encode(true, blocks);
        EXPECT_EQ(stream, expect.out);
        Bytes out;
        EXPECT_EQ(decode(true, stream, out, blocks.size()), stream.size());
        EXPECT_EQ(out, blocks);
    }
}

TEST(Dxtr, SeventeenthCodeStartsASecondWordBeforeItsPayload)
{
    // Blocks 0-16 equal (16 codes 1 fill the first word), block 17 new, block 18 = block 16.
    const uint8_t a[8] = { 1, 1, 1, 1, 2, 2, 2, 2 };
    const uint8_t b[8] = { 3, 3, 3, 3, 4, 4, 4, 4 };
    Bytes blocks;
    for (int i = 0; i < 17; ++i)
        blocks.insert(blocks.end(), a, a + 8);
    blocks.insert(blocks.end(), b, b + 8);
    blocks.insert(blocks.end(), a, a + 8);
    const Bytes stream = encode(false, blocks);
    const Bytes expect = { 1, 1, 1, 1, 2, 2, 2, 2,      // block 0
                           0x55, 0x55, 0x55, 0x55,      // sixteen codes 1
                           0x80, 0, 0, 0,               // codes 0, 0, 0 (block 17), 2 (block 18)
                           3, 3, 3, 3, 4, 4, 4, 4,      // literal endpoints and indices
                           0 };                         // distance 2
    EXPECT_EQ(stream, expect);
    Bytes out;
    EXPECT_EQ(decode(false, stream, out, blocks.size()), stream.size());
    EXPECT_EQ(out, blocks);
}

// A copy k blocks back among blocks that share nothing else: the colour part is coded with the
// copy code of that distance, or literally past the longest distance.
TEST(Dxtr, CopyDistancesAtTheCodeBoundaries)
{
    const struct
    {
        uint32_t k;
        int code; // 0: not copied
        uint32_t payload;
    } cases[] = { { 1, 1, 0 }, { 2, 2, 0 }, { 257, 2, 255 }, { 258, 3, 0 }, { 259, 3, 1 }, { 65793, 3, 65535 }, { 65794, 0, 0 } };
    for (bool dxt5 : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(dxt5 ? "DXT5" : "DXT1") + " k=" + std::to_string(c.k));
            const size_t bs = dxt5 ? 16 : 8;
            const size_t target = c.k + 3;
            const size_t count = target + 2;
            Bytes blocks = uniqueBlocks(dxt5, count);
            // Colour part of block `target` = that of block target - k; its alpha stays unique.
            std::memcpy(&blocks[target * bs + bs - 8], &blocks[(target - c.k) * bs + bs - 8], 8);

            StreamBuilder expect;
            expect.raw(blocks.data(), bs);
            for (size_t i = 1; i < count; ++i)
            {
                const uint8_t* p = &blocks[i * bs];
                if (dxt5)
                {
                    expect.code(3).raw(p, 8);
                    p += 8;
                }
                if (i == target && c.code != 0)
                {
                    expect.code(uint32_t(c.code));
                    if (c.code == 2)
                        expect.byte(uint8_t(c.payload));
                    if (c.code == 3)
                        expect.word(uint16_t(c.payload));
                    continue;
                }
                expect.code(0).code(1).code(0).raw(p + 4, 4);
            }
            const Bytes stream = encode(dxt5, blocks);
            ASSERT_EQ(stream.size(), expect.out.size());
            EXPECT_TRUE(stream == expect.out);
            Bytes out;
            EXPECT_EQ(decode(dxt5, stream, out, blocks.size()), stream.size());
            EXPECT_TRUE(out == blocks);
        }
}

void putCount(StreamBuilder& b, size_t c)
{
    if (c < 255)
    {
        b.byte(uint8_t(c));
        return;
    }
    b.byte(255);
    size_t rest = c - 255;
    for (; rest >= 65535; rest -= 65535)
        b.word(0xFFFF);
    b.word(uint16_t(rest));
}

TEST(Dxt5Dxtr, AlphaCopyDistances)
{
    // Block 0 has alpha X, blocks 1 to k-1 alpha Y (one literal, then one alpha run), block k
    // alpha X again: a copy from k back up to 65537, literal beyond. Block k+1 is new.
    for (uint32_t k : { 3u, 257u, 258u, 65537u, 65538u })
    {
        SCOPED_TRACE(k);
        Bytes blocks = uniqueBlocks(true, k + 2);
        for (size_t i = 1; i < k; ++i)
            std::memcpy(&blocks[i * 16], &blocks[16], 8);
        std::memcpy(&blocks[size_t(k) * 16], &blocks[0], 8);
        auto colour = [&](StreamBuilder& b, size_t i) { b.code(0).code(1).code(0).raw(&blocks[i * 16 + 12], 4); };
        StreamBuilder expect;
        expect.raw(blocks.data(), 16).code(3).raw(&blocks[16], 8);
        colour(expect, 1);
        expect.code(1);
        putCount(expect, k - 3);
        for (size_t i = 2; i < k; ++i)
            colour(expect, i);
        if (k <= 65537)
            expect.code(2).word(uint16_t(k - 2));
        else
            expect.code(3).raw(&blocks[size_t(k) * 16], 8);
        colour(expect, k);
        expect.code(3).raw(&blocks[size_t(k + 1) * 16], 8);
        colour(expect, k + 1);

        const Bytes stream = encode(true, blocks);
        EXPECT_TRUE(stream == expect.out);
        Bytes out;
        EXPECT_EQ(decode(true, stream, out, blocks.size()), stream.size());
        EXPECT_TRUE(out == blocks);
    }
}

TEST(Dxt5Dxtr, AlphaRun)
{
    // Blocks 1-300 share block 0's alpha with new colours: one alpha run of n = 299.
    Bytes blocks = uniqueBlocks(true, 302);
    for (size_t i = 1; i <= 300; ++i)
        std::memcpy(&blocks[i * 16], &blocks[0], 8);
    StreamBuilder expect;
    expect.raw(blocks.data(), 16).code(1).byte(255).word(299 - 255);
    for (size_t i = 1; i <= 300; ++i)
        expect.code(0).code(1).code(0).raw(&blocks[i * 16 + 12], 4);
    expect.code(3).raw(&blocks[301 * 16], 8).code(0).code(1).code(0).raw(&blocks[301 * 16 + 12], 4);
    const Bytes stream = encode(true, blocks);
    EXPECT_TRUE(stream == expect.out);
    Bytes out;
    EXPECT_EQ(decode(true, stream, out, blocks.size()), stream.size());
    EXPECT_TRUE(out == blocks);
}

// ---------------------------------------------------------------------------------------------
// Hash tables: values made to share a slot, and the streams the probing rules give for them.

uint32_t endpointSlotOf(uint32_t x) { return (x * 0x9E3779B1u) >> 16; }
uint32_t indexSlotOf(uint32_t y) { return (y * 0x85EBCA77u) >> 16; }
uint32_t wholeSlotOf(uint32_t x, uint32_t y) { return (x * 0x9E3779B1u + y * 0x85EBCA77u) >> 15; }
uint32_t alphaSlotOf(uint32_t a, uint32_t b) { return (a * 0x9E3779B1u + b * 0x85EBCA77u) >> 18; }

// The first value from `from` on, other than `v`, whose slot is that of `v`.
template <class Slot> uint32_t collider(Slot slot, uint32_t v, uint32_t from)
{
    for (uint32_t c = from;; ++c)
        if (c != v && slot(c) == slot(v))
            return c;
}

// Endpoint and index tables: a refused slot falls back on the entry after it, which then takes
// the slot's block if that is newer, also when the slot matched. Blocks 1-6 carry colliding
// values 1 2 1 2 2 1 in one half and unique values in the other.
TEST(Dxtr, HalfTablesSecondChance)
{
    const int pattern[7] = { 0, 1, 2, 1, 2, 2, 1 };
    const uint32_t copyK[7] = { 0, 0, 0, 2, 2, 1, 0 }; // 0: literal
    for (int half : { 0, 1 })
    {
        SCOPED_TRACE(half == 0 ? "endpoints" : "indices");
        uint32_t (*slot)(uint32_t) = half == 0 ? endpointSlotOf : indexSlotOf;
        const uint32_t v1 = 0x13579BDFu;
        const uint32_t v2 = collider(slot, v1, 0x2468ACE0u);
        Bytes blocks(7 * 8);
        for (size_t i = 0; i < 7; ++i)
        {
            const uint32_t shared = i == 0 ? 0xA0000000u : (pattern[i] == 1 ? v1 : v2);
            const uint32_t unique = 0xC0000000u + uint32_t(i);
            put32(&blocks[i * 8 + 4 * half], shared);
            put32(&blocks[i * 8 + 4 * (1 - half)], unique);
        }
        StreamBuilder expect;
        expect.raw(blocks.data(), 8);
        for (size_t i = 1; i < 7; ++i)
        {
            expect.code(0);
            for (int h = 0; h < 2; ++h)
            {
                if (h == half && copyK[i] == 1)
                    expect.code(1);
                else if (h == half && copyK[i] > 1)
                    expect.code(2).byte(uint8_t(copyK[i] - 2));
                else
                    expect.code(0).raw(&blocks[i * 8 + 4 * h], 4);
            }
        }
        EXPECT_EQ(encode(false, blocks), expect.out);
    }
}

// Whole-colour table: the entry after the slot is tried only when the slot was refused, and
// only then takes the slot's block. Blocks 1-6: colours W1 W2 W1 W2 W2 W1 sharing one slot.
TEST(Dxtr, WholeColourTableSecondChance)
{
    const uint32_t x1 = 0x11111111u, y1 = 0x22222222u, x2 = 0x33333333u;
    const uint32_t y2 = collider([&](uint32_t y) { return wholeSlotOf(y == y1 ? x1 : x2, y); }, y1, 0x44444444u);
    ASSERT_EQ(wholeSlotOf(x1, y1), wholeSlotOf(x2, y2));
    const int pattern[7] = { 0, 1, 2, 1, 2, 2, 1 };
    Bytes blocks(7 * 8);
    put32(&blocks[0], 0xA0000000u);
    put32(&blocks[4], 0xB0000000u);
    for (size_t i = 1; i < 7; ++i)
    {
        put32(&blocks[i * 8], pattern[i] == 1 ? x1 : x2);
        put32(&blocks[i * 8 + 4], pattern[i] == 1 ? y1 : y2);
    }
    StreamBuilder expect;
    expect.raw(blocks.data(), 8);
    expect.code(0).code(0).raw(&blocks[8], 4).code(0).raw(&blocks[12], 4);   // block 1: new
    expect.code(0).code(0).raw(&blocks[16], 4).code(0).raw(&blocks[20], 4);  // block 2: new
    expect.code(2).byte(0);                                                  // block 3: second chance, 2 back
    expect.code(2).byte(0);                                                  // block 4: second chance, 2 back
    expect.code(1);                                                          // block 5: the slot, 1 back
    expect.code(2).byte(1);                                                  // block 6: entry kept at block 3
    EXPECT_EQ(encode(false, blocks), expect.out);
}

// Alpha table: one entry per slot, replaced by every block that probes it; no second chance.
// Alpha parts A1 A2 A1 A3 A1 on blocks 1-5, A1 and A2 sharing a slot.
TEST(Dxt5Dxtr, AlphaTableHasNoSecondChance)
{
    const uint32_t a1 = 0x01020304u, b1 = 0x05060708u, a2 = 0x0A0B0C0Du;
    const uint32_t b2 = collider([&](uint32_t b) { return alphaSlotOf(b == b1 ? a1 : a2, b); }, b1, 0x11121314u);
    ASSERT_EQ(alphaSlotOf(a1, b1), alphaSlotOf(a2, b2));
    const uint32_t a3 = 0x21222324u, b3 = 0x25262728u;
    ASSERT_NE(alphaSlotOf(a3, b3), alphaSlotOf(a1, b1));
    Bytes blocks = uniqueBlocks(true, 6);
    const int pattern[6] = { 0, 1, 2, 1, 3, 1 };
    for (size_t i = 1; i < 6; ++i)
    {
        const uint32_t a[4] = { 0, a1, a2, a3 };
        const uint32_t b[4] = { 0, b1, b2, b3 };
        put32(&blocks[i * 16], a[pattern[i]]);
        put32(&blocks[i * 16 + 4], b[pattern[i]]);
    }
    StreamBuilder expect;
    expect.raw(blocks.data(), 16);
    for (size_t i = 1; i < 6; ++i)
    {
        if (i == 5)
            expect.code(2).word(0); // block 3 replaced block 1 in the slot
        else
            expect.code(3).raw(&blocks[i * 16], 8);
        expect.code(0).code(1).code(0).raw(&blocks[i * 16 + 12], 4);
    }
    EXPECT_EQ(encode(true, blocks), expect.out);
}

// stb_dxt blocks of real-looking frames: byte-exact round trips with and without a workspace
// reused across calls, smaller than the blocks, and libsquish decodes the result to the picture.
TEST(Dxtr, RoundTripsStbBlocksOfGeneratedFrames)
{
    DXTR_Workspace* ws = DXTR_createWorkspace();
    ASSERT_NE(ws, nullptr);
    for (const Image& im : images())
    {
        ASSERT_FALSE(im.rgba.empty()) << "ffmpeg could not generate " << im.name;
        for (bool dxt5 : { false, true })
        {
            SCOPED_TRACE(im.name + (dxt5 ? " DXT5" : " DXT1"));
            const size_t bs = dxt5 ? 16 : 8;
            Bytes blocks(size_t(im.width / 4) * size_t(im.height / 4) * bs);
            ASSERT_TRUE(zk::tlx3::rygCompress(blocks.data(), im.rgba.data(), im.width, im.height, dxt5 ? 1 : 0));

            Bytes stream(DXTR_compressBound(blocks.size()));
            const size_t size = dxt5 ? DXTR_compressDXT5_Workspace(ws, blocks.data(), blocks.size(), stream.data(), stream.size())
                                     : DXTR_compressDXT1_Workspace(ws, blocks.data(), blocks.size(), stream.data(), stream.size());
            ASSERT_GT(size, 0u);
            EXPECT_LT(size, blocks.size());
            stream.resize(size);
            EXPECT_EQ(encode(dxt5, blocks), stream) << "workspace reuse changed the output";

            Bytes out;
            ASSERT_EQ(decode(dxt5, stream, out, blocks.size()), size);
            ASSERT_TRUE(out == blocks);

            Bytes picture(im.rgba.size());
            squish::DecompressImage(picture.data(), im.width, im.height, out.data(), dxt5 ? squish::kDxt5 : squish::kDxt1);
            EXPECT_GT(codectest::psnr(im.rgba, picture, 0x7), im.dxtFloor);
            if (dxt5)
            {
                EXPECT_GT(codectest::psnr(im.rgba, picture, 0x8), 50.0);
            }
        }
    }
    DXTR_freeWorkspace(ws);
}

TEST(Dxtr, WorkspaceFromCallerMemory)
{
    std::vector<uint32_t> memory(DXTR_kWorkspaceSize / 4);
    EXPECT_EQ(DXTR_workspaceFromMemory(memory.data(), DXTR_kWorkspaceSize - 1), nullptr);
    EXPECT_EQ(DXTR_workspaceFromMemory(reinterpret_cast<uint8_t*>(memory.data()) + 1, DXTR_kWorkspaceSize - 4), nullptr);
    DXTR_Workspace* ws = DXTR_workspaceFromMemory(memory.data(), DXTR_kWorkspaceSize);
    ASSERT_NE(ws, nullptr);
    std::fill(memory.begin(), memory.end(), 0xDEADBEEFu); // stale tables from an earlier user
    const Bytes blocks = uniqueBlocks(false, 100);
    Bytes stream(DXTR_compressBound(blocks.size()));
    const size_t size = DXTR_compressDXT1_Workspace(ws, blocks.data(), blocks.size(), stream.data(), stream.size());
    stream.resize(size);
    EXPECT_EQ(stream, encode(false, blocks));
}

// ---------------------------------------------------------------------------------------------
// Damaged streams: failure (0) with the destination zeroed, never an access outside the buffers.

void expectFailure(bool dxt5, const Bytes& stream, size_t n)
{
    Bytes out;
    EXPECT_EQ(decode(dxt5, stream, out, n), 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; })) << "stale bytes left";
}

TEST(Dxtr, TruncatedStreamsFail)
{
    codectest::NoLogLines quiet;
    const Image& im = images().front();
    ASSERT_FALSE(im.rgba.empty());
    for (bool dxt5 : { false, true })
    {
        const size_t bs = dxt5 ? 16 : 8;
        Bytes blocks(size_t(im.width / 4) * size_t(im.height / 4) * bs);
        ASSERT_TRUE(zk::tlx3::rygCompress(blocks.data(), im.rgba.data(), im.width, im.height, dxt5 ? 1 : 0));
        const Bytes stream = encode(dxt5, blocks);
        ASSERT_FALSE(stream.empty());
        // Every cut near both ends and a spread in between; a heap copy so ASan sees the end.
        std::vector<size_t> cuts;
        for (size_t i = 0; i < 40; ++i)
        {
            cuts.push_back(i);
            cuts.push_back(stream.size() - 1 - i);
        }
        for (size_t i = 1; i < 60; ++i)
            cuts.push_back(stream.size() * i / 60);
        for (size_t cut : cuts)
        {
            SCOPED_TRACE(cut);
            expectFailure(dxt5, Bytes(stream.begin(), stream.begin() + long(cut)), blocks.size());
        }
    }
}

TEST(Dxtr, CorruptStreamsFail)
{
    codectest::NoLogLines quiet;
    const uint8_t b8[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const uint8_t b16[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const struct
    {
        const char* what;
        bool dxt5;
        size_t blocks;
        StreamBuilder stream;
    } cases[] = {
        { "DXT1 whole copy 2 back from block 1", false, 2, StreamBuilder().raw(b8, 8).code(2).byte(0) },
        { "DXT1 endpoint copy 258 back", false, 3, StreamBuilder().raw(b8, 8).code(1).code(0).code(3).word(0) },
        { "DXT1 index copy 3 back at block 2", false, 3, StreamBuilder().raw(b8, 8).code(1).code(0).code(1).code(2).byte(1) },
        { "DXT1 literal cut short", false, 2, StreamBuilder().raw(b8, 8).code(0).code(0).raw(b8, 3) },
        { "DXT5 repeat past the end", true, 3, StreamBuilder().raw(b16, 16).code(0).byte(2) },
        { "DXT5 extended repeat past the end", true, 300, StreamBuilder().raw(b16, 16).code(0).byte(255).word(44) },
        { "DXT5 endless 0xFFFF count", true, 300, StreamBuilder().raw(b16, 16).code(0).byte(255).word(0xFFFF).word(0xFFFF).word(0xFFFF) },
        { "DXT5 alpha run past the end", true, 2, StreamBuilder().raw(b16, 16).code(1).byte(1).code(1) },
        { "DXT5 alpha copy before the start", true, 2, StreamBuilder().raw(b16, 16).code(2).word(0).code(1) },
        { "DXT5 alpha copy 65537 back from block 5", true, 6, StreamBuilder().raw(b16, 16).code(0).byte(3).code(2).word(0xFFFF).code(1) },
        { "DXT5 colour copy before the start", true, 2, StreamBuilder().raw(b16, 16).code(3).raw(b8, 8).code(2).byte(0) },
        { "DXT5 missing colour", true, 2, StreamBuilder().raw(b16, 16).code(3).raw(b8, 8) },
        { "DXT5 first block cut", true, 2, StreamBuilder().raw(b16, 15) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectFailure(c.dxt5, c.stream.out, c.blocks * (c.dxt5 ? 16 : 8));
    }

    // Sizes that are no texture.
    Bytes out(64);
    const Bytes stream(64, 0);
    EXPECT_EQ(DXTR_uncompressDXT1(stream.data(), stream.size(), out.data(), 0), 0u);
    EXPECT_EQ(DXTR_uncompressDXT1(stream.data(), stream.size(), out.data(), 12), 0u);
    EXPECT_EQ(DXTR_uncompressDXT5(stream.data(), stream.size(), out.data(), 8), 0u);
    EXPECT_EQ(DXTR_uncompressDXT5(stream.data(), stream.size(), out.data(), 24), 0u);
}

// The decoders skip length checks while a whole block's worst case of input remains and check
// every read near the end: bytes after the stream change nothing, and a bad distance fails the
// same way with input to spare.
TEST(Dxtr, BytesAfterTheStreamChangeNothing)
{
    for (const Image& im : images())
    {
        ASSERT_FALSE(im.rgba.empty());
        for (bool dxt5 : { false, true })
        {
            SCOPED_TRACE(im.name + (dxt5 ? " DXT5" : " DXT1"));
            const size_t bs = dxt5 ? 16 : 8;
            Bytes blocks(size_t(im.width / 4) * size_t(im.height / 4) * bs);
            ASSERT_TRUE(zk::tlx3::rygCompress(blocks.data(), im.rgba.data(), im.width, im.height, dxt5 ? 1 : 0));
            const Bytes stream = encode(dxt5, blocks);
            for (size_t extra : { 1, 11, 12, 40 })
            {
                Bytes padded = stream;
                padded.resize(stream.size() + extra, 0xEE);
                Bytes out;
                EXPECT_EQ(decode(dxt5, padded, out, blocks.size()), stream.size()) << extra;
                EXPECT_TRUE(out == blocks) << extra;
            }
        }
    }

    const uint8_t b8[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const uint8_t b16[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const struct
    {
        const char* what;
        bool dxt5;
        size_t blocks;
        StreamBuilder stream;
    } cases[] = {
        { "DXT1 whole copy 2 back from block 1", false, 2, StreamBuilder().raw(b8, 8).code(2).byte(0) },
        { "DXT1 whole copy 258 back from block 2", false, 258,
          StreamBuilder().raw(b8, 8).code(0).code(0).raw(b8, 8).code(3).word(0) },
        { "DXT1 endpoint copy 258 back", false, 3, StreamBuilder().raw(b8, 8).code(1).code(0).code(3).word(0) },
        { "DXT1 index copy 3 back at block 2", false, 3, StreamBuilder().raw(b8, 8).code(1).code(0).code(1).code(2).byte(1) },
        { "DXT5 colour copy before the start", true, 2, StreamBuilder().raw(b16, 16).code(3).raw(b8, 8).code(2).byte(0) },
        { "DXT5 colour index copy 2 back at block 1", true, 2,
          StreamBuilder().raw(b16, 16).code(3).raw(b8, 8).code(0).code(0).raw(b8, 4).code(2).byte(0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes padded = c.stream.out;
        padded.resize(padded.size() + 32, 0);
        expectFailure(c.dxt5, padded, c.blocks * (c.dxt5 ? 16 : 8));
    }
}

TEST(Dxtr, FlippedBytesNeverReachOutside)
{
    codectest::NoLogLines quiet;
    const Image& im = images()[1];
    ASSERT_FALSE(im.rgba.empty());
    std::mt19937 rng(7);
    for (bool dxt5 : { false, true })
    {
        const size_t bs = dxt5 ? 16 : 8;
        Bytes blocks(size_t(im.width / 4) * size_t(im.height / 4) * bs);
        ASSERT_TRUE(zk::tlx3::rygCompress(blocks.data(), im.rgba.data(), im.width, im.height, dxt5 ? 1 : 0));
        const Bytes stream = encode(dxt5, blocks);
        for (int round = 0; round < 200; ++round)
        {
            Bytes bad = stream;
            for (int f = 0; f < 3; ++f)
                bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
            Bytes out;
            const size_t used = decode(dxt5, bad, out, blocks.size());
            EXPECT_LE(used, bad.size());
            if (used == 0)
            {
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
            }
        }
    }
}

} // namespace
