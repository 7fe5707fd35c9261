// The DXT block coder's blocks are stb_compress_dxt_block's on the blocks the test gathers and
// pads itself: rows, strides, padding, alpha and the coder's mode as the codec fixes them.

#include "codec/tlx/ZKDxtBlocks.h"
#include "CodecTestSupport.h"

#include <gtest/gtest.h>
#include <stb_dxt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A w x h RGBA image filled pixel by pixel, rows stride bytes apart (the gap filled with 0xCD).
Bytes image(int w, int h, size_t stride, const std::function<void(int x, int y, uint8_t* px)>& fill)
{
    Bytes img(stride * size_t(h), 0xCD);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            fill(x, y, &img[size_t(y) * stride + size_t(x) * 4]);
    return img;
}

// stb_dxt on every block of the aw x ah image that repeats the source's last column and row.
Bytes stbBlocks(const Bytes& src, size_t stride, int w, int h, int aw, int ah, int alpha, bool keepAlpha)
{
    Bytes out;
    for (int by = 0; by < ah; by += 4)
        for (int bx = 0; bx < aw; bx += 4)
        {
            uint8_t pixels[64];
            for (int i = 0; i < 16; ++i)
            {
                const int x = std::min(bx + i % 4, w - 1), y = std::min(by + i / 4, h - 1);
                std::memcpy(pixels + i * 4, &src[size_t(y) * stride + size_t(x) * 4], 4);
                if (!keepAlpha)
                    pixels[i * 4 + 3] = 255;
            }
            uint8_t block[16];
            stb_compress_dxt_block(block, pixels, alpha, STB_DXT_HIGHQUAL);
            out.insert(out.end(), block, block + (alpha ? 16 : 8));
        }
    return out;
}

TEST(DxtBlocks, BlocksAreStbDxtsOwn)
{
    std::mt19937 rng(7);
    struct Source
    {
        std::string name;
        std::function<void(int x, int y, uint8_t* px)> fill;
    };
    const Source sources[] = {
        {"noise", [&](int, int, uint8_t* p) { for (int c = 0; c < 4; ++c) p[c] = uint8_t(rng()); }},
        // Equal colours with different alpha: stb_dxt's constant-block test sees the alpha.
        {"flat colour, varying alpha", [&](int x, int y, uint8_t* p) {
             p[0] = 40, p[1] = 90, p[2] = 200, p[3] = uint8_t((x * 37 + y * 11) & 0xff);
         }},
        {"gradients", [&](int x, int y, uint8_t* p) {
             p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 5 + x), p[2] = uint8_t(255 - x * 2), p[3] = uint8_t(y * 4);
         }},
    };
    const struct
    {
        int w, h;
        size_t pad; // bytes past each row
    } sizes[] = {{64, 48, 0}, {37, 21, 12}, {1, 1, 4}, {5, 3, 0}};
    for (const Source& s : sources)
        for (const auto& z : sizes)
            for (int alpha : {0, 1})
                for (bool keepAlpha : {true, false})
                {
                    SCOPED_TRACE(s.name + " " + std::to_string(z.w) + "x" + std::to_string(z.h) + (alpha ? " DXT5" : " DXT1") +
                                 (keepAlpha ? "" : " opaque"));
                    const size_t stride = size_t(z.w) * 4 + z.pad;
                    const Bytes src = image(z.w, z.h, stride, s.fill);
                    const int aw = (z.w + 15) & ~15, ah = (z.h + 15) & ~15;
                    const Bytes want = stbBlocks(src, stride, z.w, z.h, aw, ah, alpha, keepAlpha);
                    Bytes got(want.size() + 8, 0xEE);
                    ASSERT_TRUE(zk::tlx3::rygCompressPadded(got.data(), src.data(), stride, z.w, z.h, aw, ah, alpha, keepAlpha));
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
                    EXPECT_EQ(Bytes(got.end() - 8, got.end()), Bytes(8, 0xEE)) << "written past the blocks";
                    if (keepAlpha && z.pad == 0 && z.w % 4 == 0 && z.h % 4 == 0)
                    {
                        Bytes whole(size_t(z.w / 4) * (z.h / 4) * (alpha ? 16 : 8));
                        ASSERT_TRUE(zk::tlx3::rygCompress(whole.data(), src.data(), z.w, z.h, alpha));
                        EXPECT_EQ(whole, stbBlocks(src, stride, z.w, z.h, z.w, z.h, alpha, true));
                    }
                }

    // Real pictures with an alpha matte.
    for (const char* source : {"testsrc2", "mandelbrot"})
    {
        SCOPED_TRACE(source);
        auto frame = codectest::ffmpegFrame(source, 320, 180);
        ASSERT_FALSE(frame.empty()) << "the ffmpeg tool made no frame";
        codectest::applyAlphaMatte(frame, 320, 180);
        for (int alpha : {0, 1})
        {
            Bytes got(size_t(80) * 45 * (alpha ? 16 : 8));
            ASSERT_TRUE(zk::tlx3::rygCompress(got.data(), frame.data(), 320, 180, alpha));
            EXPECT_EQ(got, stbBlocks(frame, 320 * 4, 320, 180, 320, 180, alpha, true));
        }
    }
}

TEST(DxtBlocks, SizesThatAreNotWholeBlocksAreRefused)
{
    Bytes rgba(8 * 8 * 4, 1), out(64, 0xEE);
    EXPECT_FALSE(zk::tlx3::rygCompress(out.data(), rgba.data(), 6, 8, 0));
    EXPECT_FALSE(zk::tlx3::rygCompress(out.data(), rgba.data(), 8, 0, 1));
    EXPECT_FALSE(zk::tlx3::rygCompress(nullptr, rgba.data(), 8, 8, 0));
    EXPECT_FALSE(zk::tlx3::rygCompressPadded(out.data(), rgba.data(), 8, 4, 4, 4, 4, 0, true)); // stride below a row
    EXPECT_FALSE(zk::tlx3::rygCompressPadded(out.data(), rgba.data(), 32, 8, 8, 4, 8, 0, true)); // narrower than the source
    EXPECT_EQ(out, Bytes(64, 0xEE));
}

} // namespace
