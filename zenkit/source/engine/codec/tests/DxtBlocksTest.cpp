// The DXT block coder against stb_compress_dxt_block itself: every block identical, DXT1 and
// DXT5, over content that reaches each of stb_dxt's paths (constant blocks, one-index blocks,
// ties between projections, two-colour and palette blocks, gradients, noise, real frames).

#include "codec/ZKDxtBlocks.h"
#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fills a 64 x 64 RGBA image pixel by pixel.
Bytes image(const std::function<void(int x, int y, uint8_t* px)>& fill)
{
    Bytes img(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            fill(x, y, &img[(size_t(y) * 64 + x) * 4]);
    return img;
}

TEST(DxtBlocks, VectorCoderGivesStbDxtsOwnBlocks)
{
    std::mt19937 rng(7);
    const auto random = [&](int n) { return int(rng() % uint32_t(n)); };
    struct Case
    {
        std::string name;
        Bytes rgba;
        int w, h;
    };
    std::vector<Case> cases;
    for (int round = 0; round < 24; ++round)
    {
        const std::string r = " " + std::to_string(round);
        cases.push_back({"noise" + r, image([&](int, int, uint8_t* p) {
                             for (int c = 0; c < 4; ++c)
                                 p[c] = uint8_t(rng());
                         }),
                         64, 64});
        // Few levels: many equal projections, so the first minimum and maximum matter.
        cases.push_back({"three levels" + r, image([&](int, int, uint8_t* p) {
                             for (int c = 0; c < 4; ++c)
                                 p[c] = uint8_t(random(3) * 120);
                         }),
                         64, 64});
        // Two colours per block, or one with a single odd pixel.
        const uint8_t a[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const uint8_t b[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        cases.push_back({"two colours" + r, image([&](int, int, uint8_t* p) {
                             const uint8_t* c = random(2) ? a : b;
                             p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
                         }),
                         64, 64});
        cases.push_back({"one odd pixel" + r, image([&](int x, int y, uint8_t* p) {
                             const bool odd = (x % 4) == (y % 4) && (x / 4 + y / 4 + round) % 5 == 0 && y % 4 == 1;
                             p[0] = odd ? a[0] : b[0], p[1] = b[1], p[2] = odd ? a[2] : b[2];
                             p[3] = uint8_t(odd ? random(256) : 255);
                         }),
                         64, 64});
        // Gradients, steep and shallow, with a little noise; grey (equal channels).
        cases.push_back({"gradients" + r, image([&](int x, int y, uint8_t* p) {
                             p[0] = uint8_t(x * (round + 1) + random(2));
                             p[1] = uint8_t(y * 3 + x / (round + 1));
                             p[2] = uint8_t(255 - x * 2 - random(3));
                             p[3] = uint8_t(x * 4);
                         }),
                         64, 64});
        cases.push_back({"grey" + r, image([&](int x, int y, uint8_t* p) {
                             p[0] = p[1] = p[2] = uint8_t((x * 13 + y * 7 + random(4 * round + 1)) & 0xff);
                             p[3] = 255;
                         }),
                         64, 64});
        cases.push_back({"constant blocks" + r, image([&](int x, int y, uint8_t* p) {
                             const uint32_t v = uint32_t((x / 4) * 2654435761u + (y / 4) * 40503u + round);
                             p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 255;
                         }),
                         64, 64});
    }
    const struct
    {
        const char* source;
        const char* options;
    } real[] = {{"testsrc2", ""}, {"mandelbrot", ""}, {"smptehdbars", ""}, {"gradients", ":speed=0.3"}};
    for (const auto& r : real)
    {
        auto frame = codectest::ffmpegFrame(r.source, 320, 180, r.options);
        if (!frame.empty())
        {
            codectest::applyAlphaMatte(frame, 320, 180);
            cases.push_back({r.source, frame, 320, 180});
        }
    }

    size_t blocks = 0;
    for (const auto& c : cases)
        for (int alpha : {0, 1})
        {
            SCOPED_TRACE(c.name + (alpha ? " DXT5" : " DXT1"));
            const size_t n = size_t(c.w) * c.h / 16;
            const size_t bytes = n * (alpha ? 16 : 8);
            Bytes ours(bytes, 0xAA), theirs(bytes, 0x55);
            ASSERT_TRUE(zk::tlx3::rygCompress(ours.data(), c.rgba.data(), c.w, c.h, alpha));
            ASSERT_TRUE(zk::tlx3::rygCompressReference(theirs.data(), c.rgba.data(), c.w, c.h, alpha));
            for (size_t i = 0; i < n; ++i)
            {
                const size_t bs = alpha ? 16 : 8;
                ASSERT_EQ(0, std::memcmp(&ours[i * bs], &theirs[i * bs], bs)) << "block " << i;
            }
            blocks += n;
        }
    EXPECT_GT(blocks, 100000u);
}

TEST(DxtBlocks, SizesThatAreNotWholeBlocksAreRefused)
{
    Bytes rgba(8 * 8 * 4, 1), out(64, 0xEE);
    EXPECT_FALSE(zk::tlx3::rygCompress(out.data(), rgba.data(), 6, 8, 0));
    EXPECT_FALSE(zk::tlx3::rygCompress(out.data(), rgba.data(), 8, 0, 1));
    EXPECT_FALSE(zk::tlx3::rygCompress(nullptr, rgba.data(), 8, 8, 0));
    EXPECT_EQ(out, Bytes(64, 0xEE));
}

} // namespace
