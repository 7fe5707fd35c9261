/*
 * Tests the encoders and decoders of two block textures, YCoCg6 without alpha and YACoCg10 with
 * it, from whole images down to single blocks. A texture holds its 4x4 luma blocks in row order,
 * each followed by its alpha block in YACoCg10, and then 16 bytes of chroma per 8x8 tile, Co first
 * and Cg second. The image tests go through encode and decode, which size the buffers and expect a
 * result of 0, while the block tests pass hand-made values to the single-block functions. The last
 * test compares the decoder with a floating-point rebuild that reads the blocks through libsquish.
 */
#include "codec/stages/ZKYCoCg.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Bytes px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4)
    {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

// Works for sides that are multiples of 8; for others the size function gives 0 and the result is
// not 0. The check does not stop the caller, which still gets the buffer back.
Bytes encode(bool alpha, const Bytes& px, int w, int h)
{
    Bytes tex(alpha ? YACoCg10_TextureSize(w, h) : YCoCg6_TextureSize(w, h));
    const int r = alpha ? YACoCg10_Convertfrom_RGBA32(px.data(), w, h, tex.data())
                        : YCoCg6_Convertfrom_RGBA32(px.data(), w, h, tex.data());
    EXPECT_EQ(r, 0);
    return tex;
}

Bytes decode(bool alpha, const Bytes& tex, int w, int h)
{
    // The fill is neither 0 nor 255, so bytes the decoder leaves unwritten do not pass for black
    // or opaque pixels.
    Bytes px(size_t(w) * h * 4, 0xA5);
    const int r = alpha ? YACoCg10_ConvertInto_RGBA32(tex.data(), tex.size(), w, h, px.data(), px.size())
                        : YCoCg6_ConvertInto_RGBA32(tex.data(), tex.size(), w, h, px.data(), px.size());
    EXPECT_EQ(r, 0);
    return px;
}

// Gathers the 48 index bits that follow the two endpoint bytes, lowest byte first, so the code of
// pixel j sits at bits 3j to 3j + 2. The bytes 0x88 0xC6 0xFA, for example, read as codes 0 to 7
// on pixels 0 to 7.
uint64_t indexBits(const uint8_t* block)
{
    uint64_t bits = 0;
    // The widening cast comes before the shift because the last byte moves up by 40 bits, more
    // than an int holds.
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    return bits;
}

// Compares every code with that of pixel 0, for uniform blocks whose code need not be 0.
bool allCodesEqual(const uint8_t* block)
{
    const uint64_t bits = indexBits(block);
    for (int j = 1; j < 16; ++j)
        if (((bits >> (3 * j)) & 7) != (bits & 7))
            return false;
    return true;
}

TEST(YCoCg, UniformTile)
{
    for (bool alpha : { false, true })
    {
        SCOPED_TRACE(alpha ? "YACoCg10" : "YCoCg6");
        const Bytes tex = encode(alpha, solid(8, 8, 100, 150, 200, 77), 8, 8);
        const size_t lb = alpha ? 16 : 8;
        // An 8x8 image has four luma blocks and a single chroma tile.
        for (int b = 0; b < 4; ++b)
        {
            const uint8_t* luma = &tex[b * lb];
            EXPECT_EQ(luma[0], 150); // 4 * (100 + 300 + 200) = 2400, (2400 + 15) >> 4
            EXPECT_EQ(luma[1], 150);
            EXPECT_EQ(indexBits(luma), 0u);
            if (alpha)
            {
                EXPECT_EQ(luma[8], 77);
                EXPECT_EQ(luma[9], 77);
                EXPECT_EQ(indexBits(luma + 8), 0u);
            }
        }
        const uint8_t* chroma = &tex[4 * lb];
        // Only equality is checked here, because an odd 9-bit chroma value falls between two
        // endpoints and takes a non-zero code. Co is 100 - 200 + 255 = 155, which gives endpoints
        // 156 >> 1 = 78 and 155 >> 1 = 77.
        EXPECT_TRUE(allCodesEqual(chroma));
        EXPECT_TRUE(allCodesEqual(chroma + 8));
        EXPECT_EQ(tex.size(), 4 * lb + 16);
    }
}

// Grey has no chroma, which the 9-bit form stores as 255. Endpoint 0 rounds up, (255 + 1) >> 1 =
// 128, and endpoint 1 rounds down, 255 >> 1 = 127, so the true value lies between them.
TEST(YCoCg, PureGreyGivesChromaEndpoints128And127)
{
    Bytes px(16 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
    {
        const size_t pixel = i / 4;
        const uint8_t v = uint8_t(100 + pixel % 16 + 2 * (pixel / 16)); // a gentle ramp
        px[i] = px[i + 1] = px[i + 2] = v;
        px[i + 3] = 255;
    }
    const Bytes tex = encode(false, px, 16, 8);
    for (int tile = 0; tile < 2; ++tile)
        for (int half = 0; half < 2; ++half)
        {
            // The 16x8 image has eight luma blocks of 8 bytes before its chroma, then 16 bytes per
            // tile with one block in each half.
            const uint8_t* block = &tex[8 * 8 + tile * 16 + half * 8];
            EXPECT_EQ(block[0], 128);
            EXPECT_EQ(block[1], 127);
            // All-zero codes would pick 128 for every pixel and tint the grey.
            EXPECT_NE(indexBits(block), 0u);
        }
    // Decoded grey stays grey within the quantisation.
    const Bytes back = decode(false, tex, 16, 8);
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_NEAR(back[i], px[i], 2) << i;
}

TEST(YCoCg, SizesNotMultiplesOfEightWriteNothing)
{
    const struct
    {
        // Sides that are not multiples of 8 are refused with 1. An empty or negative height that
        // is a multiple of 8 counts as success with nothing to do. The last row is a valid size,
        // which shows that the same buffers are accepted.
        int w, h, result;
    } cases[] = { { 12, 8, 1 }, { 8, 4, 1 }, { 13, 16, 1 }, { 8, 0, 0 }, { 8, -8, 0 }, { 16, 8, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Bytes px(64 * 64 * 4, 0x40);
        // Larger than any case needs, so a refusal comes from the sides and not from the buffer
        // lengths passed to the decoders.
        Bytes tex(64 * 64 * 2, 0xEE);
        Bytes out(64 * 64 * 4, 0xEE);
        EXPECT_EQ(YCoCg6_Convertfrom_RGBA32(px.data(), c.w, c.h, tex.data()), c.result);
        EXPECT_EQ(YACoCg10_Convertfrom_RGBA32(px.data(), c.w, c.h, tex.data()), c.result);
        // At 16x8 both encoders have written to the same buffer, so this call reads the other
        // layout; only the result codes mean anything here.
        EXPECT_EQ(YCoCg6_ConvertInto_RGBA32(tex.data(), tex.size(), c.w, c.h, out.data(), out.size()), c.result);
        EXPECT_EQ(YACoCg10_ConvertInto_RGBA32(tex.data(), tex.size(), c.w, c.h, out.data(), out.size()), c.result);
        if (c.result != 0 || c.h <= 0)
        {
            EXPECT_TRUE(std::all_of(tex.begin(), tex.end(), [](uint8_t v) { return v == 0xEE; }));
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
        }
    }
}

TEST(YCoCg, TextureSizes)
{
    // YCoCg6 takes 3/4 byte per pixel and YACoCg10 takes 5/4, so 8x8 gives 48 and 80. The last row
    // uses the largest multiple of 8 an int holds: its pixel count times 5 would overflow 64 bits,
    // so the division by 4 has to come first.
    const struct
    {
        int w, h;
        size_t y6, ya10;
    } cases[] = { { 8, 8, 48, 80 },
                  { 1920, 1088, 1566720, 2611200 },
                  { 12, 8, 0, 0 },
                  { 0, 8, 0, 0 },
                  { -8, 8, 0, 0 },
                  { 2147483640, 2147483640, size_t(2147483640) * 2147483640 / 4 * 3, size_t(2147483640) * 2147483640 / 4 * 5 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(YCoCg6_TextureSize(c.w, c.h), c.y6) << c.w << "x" << c.h;
        EXPECT_EQ(YACoCg10_TextureSize(c.w, c.h), c.ya10) << c.w << "x" << c.h;
    }
}

TEST(YCoCg, OpaqueAlpha)
{
    Bytes px = codectest::ffmpegFrame("testsrc2", 64, 32);
    ASSERT_FALSE(px.empty());
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    const Bytes tex = encode(true, px, 64, 32);
    // The alpha block is the second half of each 16-byte unit. A uniform 255 needs equal endpoints
    // and zero codes to come back exactly.
    for (size_t b = 0; b < size_t(64 / 4) * (32 / 4); ++b)
    {
        EXPECT_EQ(tex[b * 16 + 8], 255);
        EXPECT_EQ(tex[b * 16 + 9], 255);
        EXPECT_EQ(indexBits(&tex[b * 16 + 8]), 0u);
    }
    for (bool alpha : { false, true })
    {
        const Bytes back = decode(alpha, encode(alpha, px, 64, 32), 64, 32);
        // Alpha must be exactly 255 in both formats, though YCoCg6 stores none. ASSERT stops at
        // the first wrong pixel instead of reporting each one.
        for (size_t i = 3; i < back.size(); i += 4)
            ASSERT_EQ(back[i], 255) << i;
    }
}

TEST(YCoCg, DecoderChecksItsBuffers)
{
    const Bytes px = solid(32, 16, 10, 200, 30, 128);
    for (bool alpha : { false, true })
    {
        SCOPED_TRACE(alpha ? "YACoCg10" : "YCoCg6");
        const Bytes tex = encode(alpha, px, 32, 16);
        auto run = [&](size_t texLength, size_t outCapacity, Bytes& out) {
            // Heap copies of exactly the stated sizes, so ASan sees any overrun.
            const Bytes shortTex(tex.begin(), tex.begin() + long(texLength));
            out.assign(outCapacity, 0xEE);
            return alpha ? YACoCg10_ConvertInto_RGBA32(shortTex.data(), texLength, 32, 16, out.data(), outCapacity)
                         : YCoCg6_ConvertInto_RGBA32(shortTex.data(), texLength, 32, 16, out.data(), outCapacity);
        };
        Bytes out;
        // From no input at all to a single byte short. The untouched fill shows that the length is
        // checked before the first pixel is written.
        for (size_t cut : { size_t(0), size_t(1), tex.size() / 2, tex.size() - 1 })
        {
            EXPECT_EQ(run(cut, px.size(), out), 1) << cut;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
        }
        // A complete texture is still refused when the output is one byte too small.
        EXPECT_EQ(run(tex.size(), px.size() - 1, out), 1);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
        EXPECT_EQ(run(tex.size(), px.size(), out), 0);
    }
}

TEST(YCoCg, BlockDecodeKeepsForeignBlocksInRange)
{
    // Endpoint 0 below endpoint 1 never comes from our encoders; it decodes like a GPU would.
    const uint8_t block[8] = { 10, 200, 0x88, 0xC6, 0xFA, 0, 0, 0 }; // codes 0 ... 7 on pixels 0 ... 7
    // Decoded values count 32 per endpoint step, so 10 becomes 320, 200 becomes 6400 and 255
    // becomes 8160.
    uint16_t v[16];
    YCoCg_decodeBC4UBlock_13bits(block, v);
    // With endpoint 0 not above endpoint 1, BC4 has four steps in between, in fifths, and codes 6
    // and 7 stand for the lowest and highest value. Code 2 gives (1280 + 6400) / 5 = 1536.
    const uint16_t expect[8] = { 320, 6400, (4 * 320 + 6400) / 5, (3 * 320 + 2 * 6400) / 5, (2 * 320 + 3 * 6400) / 5,
                                 (320 + 4 * 6400) / 5, 0, 8160 };
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(v[j], expect[j]) << j;

    // The regular case: positions 0 to 7 from endpoint 1 up to endpoint 0.
    const uint8_t regular[8] = { 200, 10, 0x88, 0xC6, 0xFA, 0, 0, 0 };
    YCoCg_decodeBC4UBlock_13bits(regular, v);
    // Indexed by code: 0 is endpoint 0, 1 is endpoint 1, and codes 2 to 7 step down from position
    // 6 to 1. Code 3 is position 5, so it decodes to 320 + 6080 * 5 / 7 = 4662 after truncation.
    const int position[8] = { 7, 0, 6, 5, 4, 3, 2, 1 };
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(v[j], 320 + (6400 - 320) * position[j] / 7) << j;
}

// BC4 blocks worked out by hand from the encoders' endpoint, bias and position rules.
TEST(YCoCg, BlockEncodersByHand)
{
    using Encoder = void (*)(uint8_t*, const uint16_t*);
    // Pads the listed values to the 16 pixels of a block.
    auto fill = [](std::initializer_list<uint16_t> head, uint16_t rest) {
        std::vector<uint16_t> v(head);
        v.resize(16, rest);
        return v;
    };
    // A position is t divided by the range, rounded down; position 7 becomes code 0, position 0
    // becomes code 1, and the others become 8 minus the position. In the 12-bit row, 700 gives t =
    // 2100 + 306 = 2406, and 2406 / 608 is position 3, so code 5.
    const struct
    {
        const char* what;
        Encoder encode;
        std::vector<uint16_t> values;
        uint8_t e0, e1;
        std::vector<uint8_t> codes; // the first ones; the rest repeat the last
    } cases[] = {
        // e0 = 1015 >> 4, e1 = 400 >> 4, d = 608, t = 7 (v - 400) + 306
        { "12-bit", YCoCg_CompressBlockBC4_12bits, fill({ 400, 1000, 700, 550, 850, 401, 999, 640 }, 400), 63, 25,
          { 1, 0, 5, 6, 3, 1, 0, 5, 1 } },
        // e0 = 301 >> 1, e1 = 100 >> 1, d = 100, t = 7 (v - 100) + 102 against 2d
        { "9-bit", YCoCg_CompressBlockBC4_9bits, fill({ 100, 300, 200, 128, 250, 101, 299, 175 }, 100), 150, 50,
          { 1, 0, 4, 7, 3, 1, 0, 5, 1 } },
        // d = 3 < 8: bias d - 1 = 2 keeps the minimum at position 0
        { "8-bit small range", YCoCg_CompressBlockBC4_8bits, fill({ 10, 13 }, 10), 13, 10, { 1, 0, 1 } },
        // d = 8: bias d / 2 + 2 = 6, so 7 lands at position 6 (55 / 8)
        { "8-bit range 8", YCoCg_CompressBlockBC4_8bits, fill({ 0, 8, 7, 1 }, 0), 8, 0, { 1, 0, 2, 7, 1 } },
        { "8-bit full range", YCoCg_CompressBlockBC4_8bits, fill({ 0, 255, 128 }, 0), 255, 0, { 1, 0, 4, 1 } },
        { "8-bit uniform", YCoCg_CompressBlockBC4_8bits, fill({}, 77), 77, 77, { 0 } },
        { "12-bit uniform", YCoCg_CompressBlockBC4_12bits, fill({}, 2400), 150, 150, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint8_t block[8];
        c.encode(block, c.values.data());
        EXPECT_EQ(block[0], c.e0);
        EXPECT_EQ(block[1], c.e1);
        const uint64_t bits = indexBits(block);
        for (size_t j = 0; j < 16; ++j)
            EXPECT_EQ((bits >> (3 * j)) & 7, c.codes[std::min(j, c.codes.size() - 1)]) << "pixel " << j;
    }
}

// Chroma of negative quads rounds toward zero: every quad has blue sums of 3 and no red or green,
// so Co9 = trunc(-3 / 4) + 255 = 255 and Cg9 = trunc(-3 / 8) + 255 = 255 (flooring would give
// uniform 254 blocks).
TEST(YCoCg, NegativeChromaRoundsTowardZero)
{
    Bytes px(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Leaves one black pixel in each 2x2 quad, so the blue sum is 3 and neither division
            // by 4 nor by 8 comes out even.
            px[size_t(y * 8 + x) * 4 + 2] = (x % 2 == 1 && y % 2 == 1) ? 0 : 1;
            px[size_t(y * 8 + x) * 4 + 3] = 255;
        }
    // Luma 4 or 0: endpoints 1 and 0, codes 6 (38 / 16) and 1; rows 6 6 6 6 / 6 1 6 1.
    const uint8_t luma[8] = { 1, 0, 182, 237, 56, 182, 237, 56 };
    // Chroma 255 everywhere: endpoints 128 and 127, code 3 (position 10 / 2) on every pixel.
    const uint8_t chroma[8] = { 128, 127, 219, 182, 109, 219, 182, 109 };
    // Built in texture order, so the comparison also covers the size and the block layout. The
    // pattern repeats every two rows, and two rows of codes fill three bytes, which is why the
    // same three bytes appear twice in each block.
    Bytes expect;
    for (int b = 0; b < 4; ++b)
        expect.insert(expect.end(), luma, luma + 8);
    for (int b = 0; b < 2; ++b)
        expect.insert(expect.end(), chroma, chroma + 8);
    EXPECT_EQ(encode(false, px, 8, 8), expect);
}

// The colour rebuild of single pixels, worked out by hand through its clamps and roundings.
TEST(YCoCg, CombineByHand)
{
    // Inputs are on the 13-bit scale of the block decoder, where 4080, half of 8160, is neutral
    // chroma. In the first row G is 1000 + 4000 - 4080 = 920, Y' is (2000 - 920) / 2 = 540 and R
    // is 540 - 80 / 2 = 500.
    const struct
    {
        uint16_t y, a, co, cg;
        uint8_t rgba[4];
    } cases[] = {
        { 1000, 8176, 4000, 4000, { 31, 29, 36, 255 } }, // G 920, Y' 540, R 500, B 293 >> 3
        { 1000, 8176, 4079, 4006, { 34, 29, 34, 255 } }, // (4079 - 4080) / 2 = 0: R 537, not 536
        { 100, 0, 8160, 8176, { 0, 6, 0, 0 } },          // G capped at 2Y, R at 2Y' = 0
        { 500, 4000, 4080, 3000, { 31, 0, 31, 125 } },   // t < 0: no green
        { 500, 8176, 0, 4080, { 0, 16, 31, 255 } },      // u < 0: no red
        { 4080, 8176, 0, 0, { 127, 0, 255, 255 } },      // blue capped at 2044
    };
    for (const auto& c : cases)
    {
        uint16_t y[16], a[16], co[16], cg[16];
        std::fill(y, y + 16, c.y);
        std::fill(a, a + 16, c.a);
        std::fill(co, co + 16, c.co);
        std::fill(cg, cg + 16, c.cg);
        uint8_t out[64];
        YCoCg_CombineYACoCg_13bits_into_RGBA_32bits(y, a, co, cg, out);
        // All 16 pixels get the same input, and the first one is compared.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[k], c.rgba[k]) << "Y " << c.y << " Co " << c.co << " Cg " << c.cg << " channel " << k;
    }
}

// ---------------------------------------------------------------------------------------------
// Real-looking frames: our decoder against the original, and against libsquish decoding the
// planes. libsquish 1.15 declares kBc4/kBc5 but decodes them as DXT1 colour, so each BC4 block
// goes through its DXT5 alpha decoder, which reads the same 8-byte format.

Bytes squishBc4Plane(const uint8_t* blocks, size_t blockStride, int w, int h)
{
    // Both sides must be multiples of 4, since each block writes all of its 16 pixels into the
    // plane.
    Bytes plane(size_t(w) * h);
    size_t b = 0;
    for (int by = 0; by < h; by += 4)
        for (int bx = 0; bx < w; bx += 4, ++b)
        {
            // The colour half stays zero because only the alpha output is used.
            uint8_t dxt5[16] = {};
            std::memcpy(dxt5, blocks + b * blockStride, 8);
            uint8_t rgba[64];
            squish::Decompress(rgba, dxt5, squish::kDxt5);
            for (int j = 0; j < 16; ++j)
                plane[size_t(by + j / 4) * w + bx + j % 4] = rgba[4 * j + 3];
        }
    return plane;
}

// Clamps before the cast, which would otherwise wrap: -3 would become 253.
uint8_t clampByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

Bytes rebuildWithSquish(bool alpha, const Bytes& tex, int w, int h)
{
    const size_t lb = alpha ? 16 : 8;
    // Chroma starts after one unit of lb bytes for each 4x4 block.
    const uint8_t* chroma = tex.data() + size_t(w / 4) * (h / 4) * lb;
    const Bytes y = squishBc4Plane(tex.data(), lb, w, h);
    const Bytes a = alpha ? squishBc4Plane(tex.data() + 8, lb, w, h) : Bytes(size_t(w) * h, 255);
    const Bytes co = squishBc4Plane(chroma, 16, w / 2, h / 2);
    const Bytes cg = squishBc4Plane(chroma + 8, 16, w / 2, h / 2);
    Bytes px(size_t(w) * h * 4);
    for (int py = 0; py < h; ++py)
        for (int x = 0; x < w; ++x)
        {
            // Each chroma sample serves a 2x2 quad without any filtering.
            const size_t c = size_t(py / 2) * (w / 2) + x / 2;
            const double Y = y[size_t(py) * w + x];     // (R + 2G + B) / 4
            const double Co = 2.0 * co[c] - 255.0;      // R - B
            const double Cg = 2.0 * cg[c] - 255.0;      // (2G - R - B) / 2
            // Follows from 4Y = 2G + (R + B) and 2Cg = 2G - (R + B). For RGB 100, 150, 200, Y is
            // 150, Cg is 0 and Co is -100, which gives G = 150, a red and blue sum of 300, and
            // then R = 100 and B = 200.
            const double G = Y + Cg / 2;
            const double sumRB = 2 * G - 2 * Cg;
            uint8_t* p = &px[(size_t(py) * w + x) * 4];
            p[0] = clampByte((sumRB + Co) / 2);
            p[1] = clampByte(G);
            p[2] = clampByte((sumRB - Co) / 2);
            p[3] = a[size_t(py) * w + x];
        }
    return px;
}

TEST(YCoCg, GeneratedFramesAgainstOriginalAndLibsquish)
{
    const struct
    {
        const char* src;
        int w, h;
        double floor; // PSNR of RGB against the original, dB (the fractal's colour detail is finer than the chroma planes)
    } images[] = { { "testsrc2", 320, 176, 40 }, { "mandelbrot", 256, 256, 22 }, { "smptehdbars", 192, 112, 47 } };
    for (const auto& im : images)
    {
        Bytes px = codectest::ffmpegFrame(im.src, im.w, im.h);
        // A frame that cannot be generated fails the test rather than skipping it.
        ASSERT_FALSE(px.empty()) << "ffmpeg could not generate " << im.src;
        codectest::applyAlphaMatte(px, im.w, im.h);
        for (bool alpha : { false, true })
        {
            SCOPED_TRACE(std::string(im.src) + (alpha ? " YACoCg10" : " YCoCg6"));
            const Bytes tex = encode(alpha, px, im.w, im.h);
            const Bytes ours = decode(alpha, tex, im.w, im.h);
            const Bytes theirs = rebuildWithSquish(alpha, tex, im.w, im.h);
            const double rgbOriginal = codectest::psnr(px, ours, 0x7);
            const double rgbSquish = codectest::psnr(theirs, ours, 0x7);
            EXPECT_GT(rgbOriginal, im.floor);
            // Both sides decode the same texture, so encoding loss cancels out and one limit
            // serves all images, even the fractal with its low floor against the source.
            EXPECT_GT(rgbSquish, 40.0);
            if (alpha)
            {
                EXPECT_GT(codectest::psnr(px, ours, 0x8), 48.0);
                EXPECT_GT(codectest::psnr(theirs, ours, 0x8), 50.0);
            }
        }
    }
}

} // namespace
