#include "CodecTestSupport.h"
#include "codec/tlx/ZKUvMap.h"
#include "UvMapTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using codectest::UvImage;

// Little-endian byte builder for expected streams.
struct Bytes
{
    std::vector<uint8_t> v;
    Bytes& u8(unsigned x)
    {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& u16(unsigned x) { return u8(x & 0xff).u8((x >> 8) & 0xff); }
    Bytes& u32(uint32_t x) { return u16(x & 0xffff).u16(x >> 16); }
};

std::vector<uint8_t> encode(const UvImage& img, size_t capacity = 0)
{
    std::vector<uint8_t> out(capacity ? capacity : img.pixels.size() * 2 + 64);
    const size_t n = UVM_compress_RGBA16(out.data(), out.size(), reinterpret_cast<const uint8_t*>(img.pixels.data()),
                                         img.width, img.height);
    out.resize(n);
    return out;
}

std::vector<uint16_t> decodeFull(const std::vector<uint8_t>& s, int w, int h, bool* ok = nullptr)
{
    std::vector<uint16_t> out(size_t(w) * h * 4, 0x5555);
    const size_t n = UVM_decompress_RGBA16(reinterpret_cast<uint8_t*>(out.data()), w, h, s.data(), s.size());
    if (ok)
        *ok = n == out.size() * 2;
    else
        EXPECT_EQ(n, out.size() * 2);
    return out;
}

// What a decoder must give for pixels it does not code: transparent ones are all zero, B is 0.
UvImage expectedShape(const UvImage& img)
{
    UvImage e = img;
    for (size_t i = 0; i < e.pixels.size(); i += 4)
    {
        e.pixels[i + 2] = 0;
        if (e.pixels[i + 3] <= zk::uvmap::kTransparentMax)
            e.pixels[i] = e.pixels[i + 1] = e.pixels[i + 3] = 0;
    }
    return e;
}

// The edge cases of the stream format, byte for byte.
TEST(UvMap, StreamTableCases)
{
    struct Case
    {
        std::string name;
        UvImage img;
        std::vector<uint8_t> stream;
    };
    std::vector<Case> cases;

    {   // fully transparent: the leading skip covers the image
        UvImage img(3, 2);
        cases.push_back({ "transparent", img, Bytes().u32(6).v });
    }
    {   // opaque first row coded literally, second row predicted as one segment per channel
        UvImage img(8, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                img.set(x, y, 1000 + 10 * x + 100 * y, 2000 + 20 * x + 50 * y, 0xffff);
        Bytes b;
        b.u32(0).u16(8);
        for (int x = 0; x < 8; ++x)
            b.u16(1000 + 10 * x).u16(2000 + 20 * x).u16(0xffff);
        b.u16(0);                                         // row end, the next span follows
        b.u16(8).u16(1100).u16(2050);                     // predicted span, first pixel
        b.u16(1170).u16(7).u16(2190).u16(7).u8(255).u8(7); // one segment each, alpha run of 8
        b.u16(0);
        cases.push_back({ "gradient", img, b.v });
    }
    {   // five pixels in row 10: literal
        UvImage img(8, 11);
        for (int x = 0; x < 5; ++x)
            img.set(x, 10, 5000, 6000, 0x8000);
        Bytes b;
        b.u32(80).u16(5);
        for (int x = 0; x < 5; ++x)
            b.u16(5000).u16(6000).u16(0x8000);
        b.u16(0);
        cases.push_back({ "span5", img, b.v });
    }
    {   // six pixels in row 10: predicted; A = 0x8000 is one byte 128 per pixel
        UvImage img(8, 11);
        for (int x = 0; x < 6; ++x)
            img.set(x, 10, 5000, 6000, 0x8000);
        Bytes b;
        b.u32(80).u16(6).u16(5000).u16(6000).u16(5000).u16(5).u16(6000).u16(5).u8(128);
        b.u8(128).u8(128).u8(128).u8(128).u8(128).u16(0);
        cases.push_back({ "span6", img, b.v });
    }
    for (int run : { 100, 200 })
    {   // alpha runs: count 99 in one byte, 199 in two (128, 199)
        UvImage img(run, 2);
        for (int x = 0; x < run; ++x)
            img.set(x, 1, 4000, 8000, 0xffff);
        Bytes b;
        b.u32(uint32_t(run)).u16(run).u16(4000).u16(8000).u16(4000).u16(run - 1).u16(8000).u16(run - 1).u8(255);
        if (run - 1 < 128)
            b.u8(run - 1);
        else
            b.u8(((run - 1) >> 8) + 128).u8((run - 1) & 0xff);
        b.u16(0);
        cases.push_back({ "alpharun" + std::to_string(run), img, b.v });
    }
    {   // a skip of 70,000 pixels: 0xffff and a 32-bit count
        UvImage img(1000, 71);
        img.set(0, 0, 1, 2, 0xffff);
        img.set(1, 70, 3, 4, 0xff00);
        Bytes b;
        b.u32(0).u16(1).u16(1).u16(2).u16(0xffff).u16(0xffff).u32(70000);
        b.u16(1).u16(3).u16(4).u16(0xff00).u16(0);
        cases.push_back({ "skip70000", img, b.v });
    }
    {   // the last opaque pixel ends a row that is not the last: the stream ends with a skip of 0
        UvImage img(4, 3);
        for (int x = 0; x < 4; ++x)
            img.set(x, 0, 100 * x + 1, 7, 0x1234);
        Bytes b;
        b.u32(0).u16(4);
        for (int x = 0; x < 4; ++x)
            b.u16(100 * x + 1).u16(7).u16(0x1234);
        b.u16(0);
        cases.push_back({ "rowEndLast", img, b.v });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto stream = encode(c.img);
        EXPECT_EQ(stream, c.stream);
        // These maps decode exactly: even segment ends, exact literals, alpha high bytes.
        const auto want = expectedShape(c.img);
        const auto full = decodeFull(c.stream, c.img.width, c.img.height);
        for (size_t i = 0; i < full.size(); ++i)
        {
            uint16_t a = want.pixels[i];
            if (i % 4 == 3 && a > zk::uvmap::kTransparentMax && c.name.rfind("span6", 0) == 0)
                a = 128 * 257;
            ASSERT_EQ(full[i], a) << "value " << i;
        }
        // The split layout carries the same U, V and the alpha high byte.
        const size_t px = size_t(c.img.width) * c.img.height;
        std::vector<uint8_t> split(px * 5, 0xaa);
        ASSERT_EQ(UVM_decompress_LA16A8(split.data(), c.img.width, c.img.height, c.stream.data(), c.stream.size()),
                  px * 5);
        for (size_t i = 0; i < px; ++i)
        {
            uint16_t u, v;
            std::memcpy(&u, &split[i * 4], 2);
            std::memcpy(&v, &split[i * 4 + 2], 2);
            ASSERT_EQ(u, full[i * 4]);
            ASSERT_EQ(v, full[i * 4 + 1]);
            ASSERT_EQ(split[px * 4 + i], full[i * 4 + 3] >> 8);
        }
    }
}

TEST(UvMap, EncoderModelsTheDecodersClamp)
{
    // Row 1 runs 4 to 6 below row 0 and touches 0. Interpolating one segment over the row gives
    // -1 and -2 at pixels 1 to 4, which the decoder clamps to 0, the source value: U codes as a
    // single segment of 5 pixels, V too, and alpha as one run.
    UvImage img(6, 2);
    const unsigned above[6] = { 5, 4, 4, 4, 4, 6 }, below[6] = { 0, 0, 0, 0, 0, 1 };
    for (int x = 0; x < 6; ++x)
    {
        img.set(x, 0, above[x], 0, 0xffff);
        img.set(x, 1, below[x], 0, 0xffff);
    }
    Bytes b;
    b.u32(0).u16(6);
    for (int x = 0; x < 6; ++x)
        b.u16(above[x]).u16(0).u16(0xffff);
    b.u16(0).u16(6).u16(0).u16(0);       // row end; predicted span, U0 and V0
    b.u16(0).u16(5).u16(0).u16(5);       // pixel 0: U and V over the whole span (1 loses its low bit)
    b.u8(255).u8(5);                     // alpha run of 6
    b.u16(0);
    EXPECT_EQ(encode(img), b.v);

    const auto full = decodeFull(b.v, 6, 2);
    for (int x = 0; x < 6; ++x)
    {
        EXPECT_EQ(full[size_t(6 + x) * 4], 0) << x;
        EXPECT_EQ(full[size_t(6 + x) * 4 + 3], 0xffff) << x;
    }
}

// The row above holds zeros where it was transparent, whatever an earlier row held there: a
// span that reaches under such pixels predicts from zeros, as the decoder does.
TEST(UvMap, SpanUnderTransparentPixelsOfTheRowAbove)
{
    UvImage img(12, 3);
    for (int x = 0; x < 12; ++x)
    {
        img.set(x, 0, 40000 + 3 * x, 30000, 0xffff);
        img.set(x, 1, 40100 + 3 * x, 30050, x >= 3 && x <= 7 ? 0 : 0xffff);
        img.set(x, 2, 40200 + 3 * x, 30100, 0xffff);
    }
    const auto out = decodeFull(encode(img), 12, 3);
    const auto want = expectedShape(img).pixels;
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], want[i], 2) << "pixel " << i / 4 << " channel " << i % 4;
}

TEST(UvMap, SpanOfThreeRowsSkipsTransparentRows)
{
    // A whole transparent row between two opaque ones: the lower row predicts from zeros.
    UvImage img(10, 3);
    for (int x = 0; x < 10; ++x)
    {
        img.set(x, 0, 30000 + x * 2, 20000, 0xffff);
        img.set(x, 2, 30000 + x * 2, 20000, 0xffff);
    }
    const auto s = encode(img);
    const auto out = decodeFull(s, 10, 3);
    const auto want = expectedShape(img).pixels;
    for (size_t i = 0; i < out.size(); ++i) // one-pixel codes are odd: U may be 1 above
        ASSERT_NEAR(out[i], want[i], 1) << i;
    for (size_t i = 10 * 4; i < 20 * 4; ++i)
        ASSERT_EQ(out[i], 0) << i;
}

TEST(UvMap, SizesAndCapacityRefused)
{
    UvImage img(8, 2);
    img.set(0, 0, 1, 1, 0xffff);
    uint8_t out[64];
    const auto* src = reinterpret_cast<const uint8_t*>(img.pixels.data());
    EXPECT_EQ(UVM_compress_RGBA16(out, 3, src, 8, 2), 0u);
    EXPECT_EQ(UVM_compress_RGBA16(out, 64, src, 0, 2), 0u);
    EXPECT_EQ(UVM_compress_RGBA16(out, 64, src, 8, -1), 0u);
    EXPECT_EQ(UVM_compress_RGBA16(out, 64, src, 8, 2, 63), 0u); // stride below one row
    std::vector<uint16_t> wide(size_t(7681) * 4, 0);
    EXPECT_EQ(UVM_compress_RGBA16(out, 64, reinterpret_cast<const uint8_t*>(wide.data()), 7681, 1), 0u);
    EXPECT_EQ(UVM_compress_RGBA16(out, 64, reinterpret_cast<const uint8_t*>(wide.data()), 7680, 1), 4u);
    std::vector<uint8_t> dec(size_t(7681) * 8);
    const uint8_t stream[4] = { 0, 0, 0, 0 };
    EXPECT_EQ(UVM_decompress_RGBA16(dec.data(), 7681, 1, stream, 4), 0u);
    EXPECT_EQ(UVM_decompress_LA16A8(dec.data(), 0, 1, stream, 4), 0u);
}

// The encoder never writes past its capacity: every capacity below the stream length fails and
// leaves the byte after it alone.
TEST(UvMap, CapacityIsNeverExceeded)
{
    const UvImage img = codectest::realisticUvMap(64, 40, 7);
    const auto full = encode(img);
    ASSERT_GT(full.size(), 100u);
    for (size_t cap = 0; cap <= full.size(); ++cap)
    {
        std::vector<uint8_t> out(cap + 1, 0xee);
        const size_t n = UVM_compress_RGBA16(out.data(), cap, reinterpret_cast<const uint8_t*>(img.pixels.data()),
                                             img.width, img.height);
        ASSERT_EQ(n, cap == full.size() ? full.size() : 0u) << cap;
        ASSERT_EQ(out[cap], 0xee) << cap;
    }
}

// The source stride is honoured: rows with padding between them code as the packed image does.
TEST(UvMap, SourceStrideIsHonoured)
{
    const UvImage img = codectest::realisticUvMap(50, 30, 3);
    const size_t stride = 50 * 8 + 24;
    std::vector<uint8_t> strided(stride * 30, 0xcd);
    for (int y = 0; y < 30; ++y)
        std::memcpy(&strided[stride * y], &img.pixels[size_t(y) * 50 * 4], 50 * 8);
    std::vector<uint8_t> out(50 * 30 * 8);
    const size_t n = UVM_compress_RGBA16(out.data(), out.size(), strided.data(), 50, 30, stride);
    out.resize(n);
    EXPECT_EQ(out, encode(img));
}

// Maps with holes and soft edges, with spots, and with gradients, from one pixel to 4K: every
// opaque pixel's U and V come back within 2 of the source (segment ends lose at most their low
// bit, interiors are checked against the decoder's own arithmetic), transparent pixels as zero,
// alpha within its 8-bit quantisation.
TEST(UvMap, ErrorBoundOverContentAndSizes)
{
    using codectest::UvContent;
    const struct
    {
        const char* name;
        UvContent content;
    } contents[] = { { "holes", UvContent::HolesAndEdges }, { "spots", UvContent::Spots },
                     { "gradients", UvContent::Gradients } };
    const int sizes[][2] = { { 1, 1 }, { 17, 9 }, { 640, 360 }, { 1280, 720 }, { 1920, 1080 }, { 3840, 2160 } };
    constexpr int kBound = 2;
    for (const auto& c : contents)
        for (const auto& size : sizes)
        {
            const int w = size[0], h = size[1];
            const std::string name = std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h);
            SCOPED_TRACE(name);
            const UvImage img = codectest::uvMapOf(c.content, w, h, 1);
            const auto s = encode(img);
            ASSERT_GE(s.size(), 4u);
            bool ok = false;
            const auto out = decodeFull(s, w, h, &ok);
            ASSERT_TRUE(ok);
            int worstUV = 0, worstA = 0;
            for (size_t i = 0; i < out.size(); i += 4)
            {
                const uint16_t a = img.pixels[i + 3];
                if (a <= zk::uvmap::kTransparentMax)
                {
                    ASSERT_EQ(out[i] | out[i + 1] | out[i + 2] | out[i + 3], 0) << "pixel " << i / 4;
                    continue;
                }
                worstUV = std::max({ worstUV, std::abs(int(out[i]) - img.pixels[i]),
                                     std::abs(int(out[i + 1]) - img.pixels[i + 1]) });
                worstA = std::max(worstA, std::abs(int(out[i + 3]) - int(a)));
                ASSERT_EQ(out[i + 2], 0);
            }
            const double ratio = double(s.size()) / double(img.pixels.size() * 2);
            std::printf("UV map %-20s worst U/V error %d, stream %.4f of the source\n", name.c_str(), worstUV, ratio);
            EXPECT_LE(worstUV, kBound);
            EXPECT_LE(worstA, 0x3ff); // alpha >= 0xfc00 runs decode as 0xffff, others as the high byte x 257
            if (w >= 640)
            {
                EXPECT_LT(ratio, 0.1);
            }
        }
}

// Damaged streams: a segment count of 0, a segment past its span, a span past the image or
// longer than the row, and a cut stream all fail without writing past the image.
TEST(UvMap, MalformedStreamsFail)
{
    codectest::NoLogLines quiet;
    UvImage img(8, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            img.set(x, y, 1000 + 10 * x + 100 * y, 2000 + 20 * x + 50 * y, 0xffff);
    const auto good = encode(img);
    // Offsets in the gradient stream: the U segment count of row 1 at 4+2+48+2+2+4+2.
    const size_t countAt = 4 + 2 + 48 + 2 + 2 + 4 + 2;
    ASSERT_EQ(good[countAt], 7);
    const struct
    {
        const char* name;
        size_t at;
        uint8_t value;
    } damage[] = {
        { "segment count 0", countAt, 0 },
        { "segment past the span", countAt, 8 },
        { "span longer than the row", 4, 9 },
        { "leading skip past the image", 0, 17 },
        { "skip past the image", 4 + 2 + 48, 9 },
    };
    for (const auto& d : damage)
    {
        SCOPED_TRACE(d.name);
        auto bad = good;
        bad[d.at] = d.value;
        std::vector<uint8_t> out(8 * 2 * 8 + 16, 0x77);
        EXPECT_EQ(UVM_decompress_RGBA16(out.data(), 8, 2, bad.data(), bad.size()), 0u);
        for (size_t i = 8 * 2 * 8; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x77);
        std::vector<uint8_t> split(8 * 2 * 5 + 16, 0x77);
        EXPECT_EQ(UVM_decompress_LA16A8(split.data(), 8, 2, bad.data(), bad.size()), 0u);
        for (size_t i = 8 * 2 * 5; i < split.size(); ++i)
            ASSERT_EQ(split[i], 0x77);
    }
    // Every cut of this stream is caught but one: right after the row-end skip of 0 the bytes
    // are a whole stream of an image whose second row is transparent.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        if (cut == 4 + 2 + 48 + 2)
            continue;
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        bool ok = true;
        decodeFull(part, 8, 2, &ok);
        EXPECT_FALSE(ok) << cut;
    }
}

TEST(UvMap, CutRealisticStreamsFail)
{
    codectest::NoLogLines quiet;
    // Spans end inside rows (the shape never touches the right edge), so no cut looks whole.
    const UvImage img = codectest::realisticUvMap(48, 32, 5);
    const auto good = encode(img);
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        bool ok = true;
        decodeFull(part, 48, 32, &ok);
        ASSERT_FALSE(ok) << cut;
    }
}

} // namespace
