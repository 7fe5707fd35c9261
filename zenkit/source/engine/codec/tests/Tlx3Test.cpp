#include "CodecTestSupport.h"
#include "codec/tlx/ZKRygBlocks.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKUvMap.h"
#include "core/tests/LogCapture.h"
#include "core/memory/ZKMemoryManager.h"
#include "gfx/ZKSystemMonitor.h"
#include "UvMapTestSupport.h"

#include <gtest/gtest.h>
#include <lzf.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk::tlx3;
using Bytes = std::vector<uint8_t>;

// A smooth image with some detail and a soft alpha, or noise.
Bytes makeImage(int w, int h, bool noise, uint32_t seed = 1)
{
    Bytes px(size_t(w) * h * 4);
    uint32_t r = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            if (noise)
            {
                for (int c = 0; c < 4; ++c)
                {
                    r = r * 1664525u + 1013904223u;
                    p[c] = uint8_t(r >> 24);
                }
                continue;
            }
            p[0] = uint8_t(128 + 100 * std::sin(x * 0.11 + y * 0.03));
            p[1] = uint8_t((x * 5 + y * 3) & 0xff);
            p[2] = uint8_t(200 - ((x * y) >> 4) % 120);
            p[3] = uint8_t(std::min(255, (x + y) * 4));
        }
    return px;
}

struct Encoded
{
    Bytes frame;
    Bytes blocks; // the block data the encoder coded
};

// Encodes through the compressor into a buffer pre-filled with garbage, and computes the block
// data through the same steps for comparison.
Encoded encode(TLXType type, int w, int h, const Bytes& px)
{
    Compressor c(type, w, h);
    Encoded e;
    e.frame.assign(c.getSafeBufferSizeForCompression(), 0xAA);
    const size_t n = c.compressFrame(e.frame.data(), px.data(), e.frame.size(), 0, 0);
    e.frame.resize(n);
    const int aw = (w + 15) & ~15, ah = (h + 15) & ~15;
    Bytes rgba(size_t(aw) * ah * 4);
    zk::tlxcodec::copyToAligned(rgba.data(), aw, ah, px.data(), w, h, size_t(w) * 4, typeHasAlphaChannel(type));
    e.blocks.resize(c.getBlockDataSize());
    EXPECT_TRUE(zk::tlxcodec::textureCompress(type, rgba.data(), aw, ah, e.blocks.data()));
    return e;
}

// Decodes twice into differently pre-filled buffers: a success must write every byte the same
// way, and nothing past the output.
bool decodeChecked(const Decompressor& d, const Bytes& frame, Bytes* out = nullptr)
{
    const size_t size = d.getOutputSize();
    const size_t largest = d.getBlockDataSize() + 12;
    Bytes a(size + 16, 0x00), b(size + 16, 0xFF);
    const uint8_t* f = frame.empty() ? nullptr : frame.data();
    const bool okA = d.decompressFrame(a.data(), f, largest, frame.size());
    const bool okB = d.decompressFrame(b.data(), f, largest, frame.size());
    EXPECT_EQ(okA, okB);
    for (size_t i = size; i < size + 16; ++i)
    {
        EXPECT_EQ(a[i], 0x00);
        EXPECT_EQ(b[i], 0xFF);
    }
    if (okA && okB)
    {
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(size), b.begin())) << "a byte was left unwritten";
        if (out)
            out->assign(a.begin(), a.begin() + long(size));
    }
    return okA && okB;
}

uint32_t le32(const Bytes& b, size_t at) { return zk::readLE32(b.data() + at); }

TEST(Tlx3, EveryTypeRoundTripsToItsBlockData)
{
    const TLXType types[] = { DXT1, DXT5, YCOCG6, YACOCG10 };
    const int sizes[][2] = { { 64, 48 }, { 37, 21 }, { 1, 1 } };
    for (TLXType t : types)
        for (const auto& s : sizes)
            for (bool noise : { false, true })
            {
                SCOPED_TRACE("type " + std::to_string(t) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]) +
                             (noise ? " noise" : ""));
                const Bytes px = makeImage(s[0], s[1], noise);
                const Encoded e = encode(t, s[0], s[1], px);
                ASSERT_GE(e.frame.size(), 12u);
                // Every header byte is written: FourCC, 4, 0, mode, reserved 0, length.
                EXPECT_EQ(le32(e.frame, 0), TLXTypeToFourcc(t));
                EXPECT_EQ(e.frame[4], 4);
                EXPECT_EQ(e.frame[5], 0);
                EXPECT_LE(e.frame[6], 1);
                EXPECT_EQ(e.frame[7], 0);
                EXPECT_EQ(le32(e.frame, 8) + 12u, e.frame.size());
                if (!noise && s[0] == 64)
                {
                    EXPECT_EQ(e.frame[6], STORAGE_CODED); // every type's own stage shrinks a smooth image
                }
                if (e.frame[6] == STORAGE_RAW)
                    EXPECT_TRUE(std::equal(e.blocks.begin(), e.blocks.end(), e.frame.begin() + 12));
                else
                    EXPECT_LE(le32(e.frame, 8), e.blocks.size());
                Decompressor d(t, s[0], s[1]);
                Bytes out;
                ASSERT_TRUE(decodeChecked(d, e.frame, &out));
                EXPECT_EQ(out, e.blocks);
            }
}

// A 1x1 frame has a 16x16 aligned buffer and 128 bytes of DXT1 block data: a constant image codes
// below that; noise over the same 16x16 area cannot and is stored raw in a 140-byte frame.
TEST(Tlx3, TinyFramesCodedAndStoredRaw)
{
    const Bytes one = { 10, 200, 30, 0 };
    const Encoded c = encode(DXT1, 1, 1, one);
    EXPECT_EQ(c.blocks.size(), 128u);
    EXPECT_EQ(c.frame[6], STORAGE_CODED);
    EXPECT_LT(c.frame.size(), 140u);

    const Encoded n = encode(DXT1, 13, 13, makeImage(13, 13, true));
    EXPECT_EQ(n.blocks.size(), 128u);
    EXPECT_EQ(n.frame[6], STORAGE_RAW);
    EXPECT_EQ(le32(n.frame, 8), 128u);
    EXPECT_EQ(n.frame.size(), 140u);
    Bytes out;
    ASSERT_TRUE(decodeChecked(Decompressor(DXT1, 13, 13), n.frame, &out));
    EXPECT_EQ(out, n.blocks);
}

// Padding columns and rows repeat the edge pixels; types without alpha get alpha 255 throughout.
TEST(Tlx3, PaddingRepeatsEdgesAndAlphaIsForced)
{
    const int w = 5, h = 3;
    Bytes px = makeImage(w, h, true);
    Bytes rgba(16 * 16 * 4);
    for (bool keepAlpha : { true, false })
    {
        zk::tlxcodec::copyToAligned(rgba.data(), 16, 16, px.data(), w, h, size_t(w) * 4, keepAlpha);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const int sx = std::min(x, w - 1), sy = std::min(y, h - 1);
                    const uint8_t want = (c == 3 && !keepAlpha) ? 255 : px[(size_t(sy) * w + sx) * 4 + c];
                    ASSERT_EQ(rgba[(size_t(y) * 16 + x) * 4 + c], want) << x << "," << y << "," << c;
                }
    }
    // Two visible columns of strong colours in the last block: with the padding repeating them,
    // the block needs only those two colours and both decode close to the source.
    const int W = 18, H = 18;
    Bytes img(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            uint8_t* p = &img[(size_t(y) * W + x) * 4];
            const bool red = x == 16 || (x < 16 && y % 2 == 0);
            p[0] = red ? 248 : 40;
            p[1] = red ? 36 : 220;
            p[2] = red ? 36 : 60;
            p[3] = 0; // forced to 255 by the type
        }
    const Encoded e = encode(DXT1, W, H, img);
    Bytes decoded(32 * 32 * 4);
    squish::DecompressImage(decoded.data(), 32, 32, e.blocks.data(), squish::kDxt1);
    int worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(decoded[(size_t(y) * 32 + x) * 4 + c]) -
                                                 int(img[(size_t(y) * W + x) * 4 + c])));
            ASSERT_EQ(decoded[(size_t(y) * 32 + x) * 4 + 3], 255);
        }
    EXPECT_LE(worst, 8);
}

TEST(Tlx3, SourceStrideIsHonoured)
{
    const int w = 30, h = 20;
    const Bytes px = makeImage(w, h, false);
    const size_t stride = w * 4 + 36;
    Bytes strided(stride * h, 0x5A);
    for (int y = 0; y < h; ++y)
        std::memcpy(&strided[stride * y], &px[size_t(y) * w * 4], size_t(w) * 4);
    Compressor c(DXT5, w, h);
    Bytes a(c.getSafeBufferSizeForCompression()), b(a.size());
    a.resize(c.compressFrame(a.data(), px.data(), a.size(), 0, 0));
    b.resize(c.compressFrame(b.data(), strided.data(), b.size(), 0, stride));
    EXPECT_EQ(a, b);
    EXPECT_EQ(c.compressFrame(b.data(), strided.data(), b.size(), 0, w * 4 - 1), 0u);
}

TEST(Tlx3, TooSmallDestinationFailsWithoutWritingPastIt)
{
    const Bytes px = makeImage(40, 24, true);
    const Encoded e = encode(DXT5, 40, 24, px);
    Compressor c(DXT5, 40, 24);
    for (size_t cap : { size_t(0), size_t(11), size_t(12), e.frame.size() - 1 })
    {
        Bytes out(cap + 8, 0x33);
        EXPECT_EQ(c.compressFrame(out.data(), px.data(), cap, 0, 0), 0u) << cap;
        for (size_t i = cap; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x33) << cap;
    }
}

TEST(Tlx3, UvMapFrames)
{
    const codectest::UvImage img = codectest::realisticUvMap(96, 40, 2);
    const auto* src = reinterpret_cast<const uint8_t*>(img.pixels.data());
    Compressor c(UV_MAP, 96, 40);
    EXPECT_EQ(c.getSafeBufferSizeForCompression(), 96u * 40 * 8 + 12);
    Bytes frame(c.getSafeBufferSizeForCompression(), 0xAA);
    frame.resize(c.compressFrame(frame.data(), src, frame.size(), 0, 0));
    ASSERT_GT(frame.size(), 16u);
    EXPECT_EQ(le32(frame, 0), zk::tlxfourcc::UVA0);
    EXPECT_EQ(frame[4], 4);
    for (int i = 5; i < 12; ++i)
        EXPECT_EQ(frame[size_t(i)], 0) << i;

    Bytes stream(frame.begin() + 12, frame.end());
    Bytes want(96 * 40 * 8);
    ASSERT_EQ(UVM_decompress_RGBA16(want.data(), 96, 40, stream.data(), stream.size()), want.size());
    Decompressor d(UV_MAP, 96, 40);
    Bytes out;
    ASSERT_TRUE(decodeChecked(d, frame, &out));
    EXPECT_EQ(out, want);
    Decompressor split(UV_MAP, 96, 40);
    split.setAlphaPlane(true);
    EXPECT_EQ(split.getOutputSize(), 96u * 40 * 5);
    ASSERT_TRUE(decodeChecked(split, frame, &out));
    EXPECT_EQ(out.size(), 96u * 40 * 5);

    // The coder gets only what is left of the destination: a buffer a byte short fails cleanly.
    Bytes small(frame.size() - 1 + 8, 0x44);
    EXPECT_EQ(c.compressFrame(small.data(), src, frame.size() - 1, 0, 0), 0u);
    for (size_t i = frame.size() - 1; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0x44);
    // A padded source stride codes the same frame.
    const size_t stride = 96 * 8 + 40;
    Bytes strided(stride * 40, 0x99);
    for (int y = 0; y < 40; ++y)
        std::memcpy(&strided[stride * y], src + size_t(y) * 96 * 8, 96 * 8);
    Bytes again(c.getSafeBufferSizeForCompression());
    again.resize(c.compressFrame(again.data(), strided.data(), again.size(), 0, stride));
    EXPECT_EQ(again, frame);

    Compressor wide(UV_MAP, 7681, 1);
    std::vector<uint16_t> row(7681 * 4, 0xffff);
    Bytes out2(wide.getSafeBufferSizeForCompression());
    EXPECT_EQ(wide.compressFrame(out2.data(), reinterpret_cast<const uint8_t*>(row.data()), out2.size(), 0, 0), 0u);
}

TEST(Tlx3, MaskIsRefusedQuietlyAndDecodesThroughLzf)
{
    zktest::LogCapture log;
    Compressor c(MASK, 8, 4);
    EXPECT_FALSE(c.canCompress());
    EXPECT_TRUE(log.lines().empty()) << "the caller reports a refusal, not the encoder";
    Bytes src(8 * 4 * 2, 7), out(c.getSafeBufferSizeForCompression() + 12);
    EXPECT_EQ(c.compressFrame(out.data(), src.data(), out.size(), 0, 0), 0u);
    EXPECT_FALSE(canCompressType(MASK));
    EXPECT_FALSE(Compressor(DXT5_LEGACY, 8, 8).canCompress());

    // A mask frame written elsewhere: 16-bit values, LZF-coded.
    Bytes mask(8 * 4 * 2);
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = uint8_t(i / 5);
    Bytes frame(12 + mask.size() + 16);
    const unsigned n = lzf_compress(mask.data(), unsigned(mask.size()), frame.data() + 12, unsigned(mask.size() + 16));
    ASSERT_GT(n, 0u);
    frame.resize(12 + n);
    FrameHeader h;
    h.fourcc = zk::tlxfourcc::MSK0;
    h.majorVersion = 4;
    h.payloadLength = n;
    writeFrameHeader(frame.data(), h);
    Bytes decoded;
    ASSERT_TRUE(decodeChecked(Decompressor(MASK, 8, 4), frame, &decoded));
    EXPECT_EQ(decoded, mask);
    // A mask that decodes to less than the whole plane is not a decoded frame.
    ASSERT_FALSE(decodeChecked(Decompressor(MASK, 8, 5), frame));
}

// Older frames: the 4-byte header (24-bit length, version nibble, DXT5 bit, raw bit) and the
// 12-byte header with a major version below 4, both LZF-coded DXT blocks.
TEST(Tlx3, OldHeaderAndLegacyLzfFrames)
{
    codectest::NoLogLines quiet;
    const int w = 24, h = 20;
    for (bool dxt5 : { false, true })
        for (bool raw : { false, true })
            for (int version : { 2, 5 })
            {
                SCOPED_TRACE(std::string(dxt5 ? "DXT5" : "DXT1") + (raw ? " raw" : " lzf") + " v" +
                             std::to_string(version));
                const Encoded e = encode(dxt5 ? DXT5 : DXT1, w, h, makeImage(w, h, false));
                Bytes payload = e.blocks;
                if (!raw)
                {
                    payload.resize(e.blocks.size() * 2);
                    const unsigned n = lzf_compress(e.blocks.data(), unsigned(e.blocks.size()), payload.data(),
                                                    unsigned(payload.size()));
                    ASSERT_GT(n, 0u);
                    payload.resize(n);
                }
                Bytes frame(4);
                frame[0] = uint8_t(payload.size());
                frame[1] = uint8_t(payload.size() >> 8);
                frame[2] = uint8_t(payload.size() >> 16);
                frame[3] = uint8_t(version | (1 << 4) | (dxt5 ? 0x40 : 0) | (raw ? 0x80 : 0));
                frame.insert(frame.end(), payload.begin(), payload.end());

                const TLXType legacy = dxt5 ? DXT5_LEGACY : DXT1_LEGACY;
                Bytes out;
                ASSERT_TRUE(decodeChecked(Decompressor(legacy, w, h), frame, &out));
                EXPECT_EQ(out, e.blocks);
                EXPECT_FALSE(decodeChecked(Decompressor(dxt5 ? DXT5 : DXT1, w, h), frame));

                // The same payload behind a 12-byte header with major version 3.
                Bytes frame12(12);
                FrameHeader hd;
                hd.fourcc = dxt5 ? zk::tlxfourcc::DXT5 : zk::tlxfourcc::DXT1;
                hd.majorVersion = 3;
                hd.storageMode = raw ? 1 : 0;
                hd.payloadLength = uint32_t(payload.size());
                writeFrameHeader(frame12.data(), hd);
                frame12.insert(frame12.end(), payload.begin(), payload.end());
                ASSERT_TRUE(decodeChecked(Decompressor(legacy, w, h), frame12, &out));
                EXPECT_EQ(out, e.blocks);

                // Cut anywhere, it is rejected.
                for (size_t cut = 0; cut < frame.size(); ++cut)
                    ASSERT_FALSE(decodeChecked(Decompressor(legacy, w, h), Bytes(frame.begin(), frame.begin() + long(cut))))
                        << cut;
            }
}

TEST(Tlx3, HeaderChecksAndModes)
{
    codectest::NoLogLines quiet;
    const int w = 32, h = 16;
    const Encoded e = encode(DXT5, w, h, makeImage(w, h, false));
    const Decompressor d(DXT5, w, h);
    const size_t largest = e.blocks.size() + 12;
    Bytes out(e.blocks.size());
    ASSERT_TRUE(d.decompressFrame(out.data(), e.frame.data(), largest, e.frame.size()));
    EXPECT_FALSE(d.decompressFrame(out.data(), e.frame.data(), 0, e.frame.size()));
    EXPECT_FALSE(d.decompressFrame(out.data(), e.frame.data(), e.blocks.size() - 1, e.frame.size()));
    EXPECT_FALSE(Decompressor(DXT1, w, h).decompressFrame(out.data(), e.frame.data(), largest, e.frame.size()));

    // A payload length whose sum with the header wraps in 32 bits is still past the frame.
    Bytes wrap = e.frame;
    zk::writeLE32(wrap.data() + 8, 0xFFFFFFF8u);
    EXPECT_FALSE(d.decompressFrame(out.data(), wrap.data(), largest, wrap.size()));
    // An empty first word is refused.
    Bytes empty(64, 0);
    EXPECT_FALSE(d.decompressFrame(out.data(), empty.data(), largest, empty.size()));

    // Version 4 frames that are not sliced (major 5) decode here; sliced ones and unknown modes do not.
    Bytes v4 = e.frame;
    v4[4] = 5;
    EXPECT_TRUE(d.decompressFrame(out.data(), v4.data(), largest, v4.size()));
    for (uint8_t mode : { uint8_t(2), uint8_t(3), uint8_t(255) })
    {
        v4[6] = mode;
        EXPECT_FALSE(d.decompressFrame(out.data(), v4.data(), largest, v4.size())) << int(mode);
    }
    // Raw frames must carry exactly the block data.
    const Encoded raw = encode(DXT5, w, h, makeImage(w, h, true));
    ASSERT_EQ(raw.frame[6], STORAGE_RAW);
    Bytes shortRaw = raw.frame;
    zk::writeLE32(shortRaw.data() + 8, uint32_t(raw.blocks.size() - 16));
    EXPECT_FALSE(d.decompressFrame(out.data(), shortRaw.data(), largest, shortRaw.size()));

    // A version 4 UV-map frame sliced in two bands is not a stream: its slice count (2) would
    // read as a leading skip and the zero bytes after it as one blank pixel and the end.
    {
        const Decompressor uv(UV_MAP, 8, 540);
        Bytes sliced(12 + 28 + 24 + 12 + 8, 0);
        FrameHeader sh;
        sh.fourcc = zk::tlxfourcc::UVA0;
        sh.majorVersion = 5;
        sh.storageMode = STORAGE_SLICED;
        sh.payloadLength = uint32_t(sliced.size() - 12);
        writeFrameHeader(sliced.data(), sh);
        zk::writeLE32(sliced.data() + 12, 2);
        Bytes uvOut(8 * 540 * 8);
        EXPECT_FALSE(uv.decompressFrame(uvOut.data(), sliced.data(), uvOut.size() + 12, sliced.size()));
        // Major 4 keeps the old rule: the mode byte of a UV-map frame is not consulted.
        sliced[4] = 4;
        EXPECT_TRUE(uv.decompressFrame(uvOut.data(), sliced.data(), uvOut.size() + 12, sliced.size()));
    }

    // A UV-map frame shorter than its header is not read.
    const Decompressor uv(UV_MAP, 4, 4);
    Bytes uvFrame(12, 0);
    zk::writeLE32(uvFrame.data(), zk::tlxfourcc::UVA0);
    Bytes uvOut(4 * 4 * 8);
    for (size_t len = 0; len < 12; ++len)
        EXPECT_FALSE(uv.decompressFrame(uvOut.data(), uvFrame.data(), uvOut.size() + 12, len)) << len;
}

// Every frame, cut at any length, is rejected; with any single byte changed it never crashes and
// never claims success without writing the whole block data.
TEST(Tlx3, CutAndFlippedFrames)
{
    codectest::NoLogLines quiet;
    struct Case
    {
        TLXType type;
        int w, h;
        bool noise;
    };
    const Case cases[] = { { DXT1, 32, 32, false }, { DXT5, 24, 16, false }, { DXT5, 16, 16, true },
                           { YCOCG6, 32, 16, false }, { YACOCG10, 16, 16, false }, { UV_MAP, 40, 12, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.noise ? " noise" : ""));
        Bytes frame;
        if (c.type == UV_MAP)
        {
            // Spans end inside rows, so no cut is itself a whole stream.
            const codectest::UvImage img = codectest::realisticUvMap(c.w, c.h, 4);
            Compressor comp(UV_MAP, c.w, c.h);
            frame.resize(comp.getSafeBufferSizeForCompression());
            frame.resize(comp.compressFrame(frame.data(), reinterpret_cast<const uint8_t*>(img.pixels.data()),
                                            frame.size(), 0, 0));
        }
        else
            frame = encode(c.type, c.w, c.h, makeImage(c.w, c.h, c.noise)).frame;
        ASSERT_GT(frame.size(), 12u);
        const Decompressor d(c.type, c.w, c.h);
        ASSERT_TRUE(decodeChecked(d, frame));
        for (size_t cut = 0; cut < frame.size(); ++cut)
            ASSERT_FALSE(decodeChecked(d, Bytes(frame.begin(), frame.begin() + long(cut)))) << cut;
        for (size_t i = 0; i < frame.size(); ++i)
            for (uint8_t x : { uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF) })
            {
                Bytes bad = frame;
                bad[i] ^= x;
                (void)decodeChecked(d, bad);
                if (::testing::Test::HasFailure())
                    FAIL() << "byte " << i << " ^ " << int(x);
            }
    }
}

} // namespace

namespace {

TEST(Tlx3, BlockHelpers)
{
    // A 6x7 image whose pixel (x, y) holds x and y: partial blocks repeat by the fixed patterns.
    const int w = 6, h = 7;
    Bytes img(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            img[(size_t(y) * w + x) * 4] = uint8_t(x);
            img[(size_t(y) * w + x) * 4 + 1] = uint8_t(y);
        }
    uint8_t out[64];
    zk::tlx3::extractBlock(img.data(), 4, 4, w, h, out); // 2 columns, 3 rows left
    const int cols[4] = { 4, 5, 4, 5 }, rows[4] = { 4, 5, 6, 4 };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(out[(r * 4 + c) * 4], cols[c]);
            EXPECT_EQ(out[(r * 4 + c) * 4 + 1], rows[r]);
        }
    zk::tlx3::extractBlock(img.data(), 5, 0, w, h, out); // 1 column left
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i * 4], 5);

    // (R, G, B) = (200, 100, 50): c = 50, d = 63, Co = 75 + 128, Cg = -13 + 128, Y = 113.
    uint8_t px[64] = {}, yc[64];
    px[0] = 200, px[1] = 100, px[2] = 50;
    px[4] = 255, px[5] = 255, px[6] = 0; // Y limited to 255: c = 128, d = 64
    zk::tlx3::rgbToYCoCgBlock(yc, px);
    EXPECT_EQ(yc[0], 203);
    EXPECT_EQ(yc[1], 115);
    EXPECT_EQ(yc[2], 0);
    EXPECT_EQ(yc[3], 113);
    EXPECT_EQ(yc[7], 192);

    Bytes blocks(2 * 2 * 16);
    EXPECT_TRUE(zk::tlx3::rygCompressYCoCg(blocks.data(), img.data(), w, h));
    EXPECT_FALSE(zk::tlx3::rygCompressYCoCg(blocks.data(), img.data(), 0, h));

    const uint8_t lin[4] = { 0, 10, 128, 255 };
    uint8_t linOut[4];
    zk::tlx3::linearize(linOut, lin, 1);
    EXPECT_EQ(linOut[0], 0);
    EXPECT_EQ(linOut[1], 14);  // 10/255/12.92 -> sqrt x 255 + 0.5 = 14.5
    EXPECT_EQ(linOut[2], 118); // 0.2158 -> sqrt x 255 + 0.5 = 118.98
    EXPECT_EQ(linOut[3], 255);
    EXPECT_EQ(zk::tlx3::imin(-3, 2), -3);
}

} // namespace

namespace {

// One encoder and one decoder serve several threads at once: they keep no per-frame state.
TEST(Tlx3, OneCoderOnSeveralThreads)
{
    const int w = 48, h = 32;
    const Bytes px = makeImage(w, h, false);
    const Compressor c(DXT5, w, h);
    const Decompressor d(DXT5, w, h);
    Bytes reference(c.getSafeBufferSizeForCompression());
    reference.resize(c.compressFrame(reference.data(), px.data(), reference.size(), 0, 0));
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
            {
                Bytes frame(c.getSafeBufferSizeForCompression());
                frame.resize(c.compressFrame(frame.data(), px.data(), frame.size(), 0, 0));
                Bytes out(d.getOutputSize());
                good[size_t(t)] += frame == reference &&
                                   d.decompressFrame(out.data(), frame.data(), out.size() + 12, frame.size());
            }
        });
    for (auto& t : threads)
        t.join();
    for (int g : good)
        EXPECT_EQ(g, 5);
}

} // namespace

namespace {

// With a memory manager the frame's work buffer comes from its pools and goes back after the
// call; the frames are the same.
TEST(Tlx3, WorkBuffersFromTheMemoryManager)
{
    zk::SystemMonitor monitor;
    zk::MemoryManager::Hooks hooks;
    hooks.expiryClockMs = [] { return int64_t(1'000'000); };
    hooks.tickCountMs = [] { return 0.0; };
    hooks.canDoNonEssentialAllocation = [](uint64_t) { return true; };
    zk::MemoryManager manager(monitor, hooks);
    for (TLXType t : { DXT1, DXT5, YCOCG6, YACOCG10 })
    {
        SCOPED_TRACE(t);
        const Bytes px = makeImage(40, 24, false);
        const Compressor heap(t, 40, 24, nullptr);
        const Compressor pooled(t, 40, 24, &manager);
        Bytes a(heap.getSafeBufferSizeForCompression()), b(a.size());
        a.resize(heap.compressFrame(a.data(), px.data(), a.size(), 0, 0));
        b.resize(pooled.compressFrame(b.data(), px.data(), b.size(), 0, 0));
        ASSERT_GT(a.size(), 12u);
        EXPECT_EQ(a, b);
        // One block per frame, back in the pool, and taken again by the next frame.
        const size_t reusable = manager.getNumReusableBlocks();
        EXPECT_GE(reusable, 1u);
        Bytes c(pooled.getSafeBufferSizeForCompression());
        c.resize(pooled.compressFrame(c.data(), px.data(), c.size(), 0, 0));
        EXPECT_EQ(c, b);
        EXPECT_EQ(manager.getNumReusableBlocks(), reusable);
    }
}

} // namespace
