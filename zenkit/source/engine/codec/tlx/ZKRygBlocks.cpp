/*
 * Cuts an RGBA image into 4x4 blocks and codes each as 16 bytes of DXT5 after moving its colours
 * into YCoCg. rygCompressYCoCg drives the loop: extractBlock fills a whole block even at the
 * edges, rgbToYCoCgBlock converts it and stb_dxt codes it. linearize stands apart from that path.
 */
#include "codec/tlx/ZKRygBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <stb_dxt.h>

namespace zk::tlx3 {

namespace {
// Indexed by the pixels left, 1 to 4: with width 6 and x 4 two remain, so columns 4, 5, 4, 5 are
// read.
constexpr int kPattern[5][4] = { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 1, 0, 1 }, { 0, 1, 2, 0 }, { 0, 1, 2, 3 } };
}

void extractBlock(const uint8_t* rgba, int x, int y, int width, int height, uint8_t out[64])
{
    const int cols = std::clamp(width - x, 1, 4);
    const int rows = std::clamp(height - y, 1, 4);
    for (int r = 0; r < 4; ++r)
    {
        const uint8_t* row = rgba + (size_t(y) + size_t(kPattern[rows][r])) * size_t(width) * 4;
        for (int c = 0; c < 4; ++c)
            std::memcpy(out + (r * 4 + c) * 4, row + (size_t(x) + size_t(kPattern[cols][c])) * 4, 4);
    }
}

void rgbToYCoCgBlock(uint8_t out[64], const uint8_t in[64])
{
    for (int i = 0; i < 16; ++i)
    {
        const int r = in[i * 4], g = in[i * 4 + 1], b = in[i * 4 + 2];
        const int c = (g + 1) >> 1;
        const int d = (r + b + 2) >> 2;
        out[i * 4] = uint8_t(std::clamp(((r - b + 1) >> 1) + 128, 0, 255));
        out[i * 4 + 1] = uint8_t(std::clamp(c - d + 128, 0, 255));
        out[i * 4 + 2] = 0;
        // White gives c = 128 and d = 128, a sum of 256, hence the limit.
        out[i * 4 + 3] = uint8_t(std::min(c + d, 255));
    }
}

bool rygCompressYCoCg(uint8_t* blocks, const uint8_t* rgba, int width, int height)
{
    if (blocks == nullptr || rgba == nullptr || width <= 0 || height <= 0)
        return false;
    uint8_t block[64], ycocg[64];
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4)
        {
            extractBlock(rgba, x, y, width, height, block);
            rgbToYCoCgBlock(ycocg, block);
            stb_compress_dxt_block(blocks, ycocg, 1, 10);
            blocks += 16;
        }
    return true;
}

void linearize(uint8_t* out, const uint8_t* in, size_t pixels)
{
    // Alpha goes through the curve too; a byte of 128 becomes 118.
    for (size_t i = 0; i < pixels * 4; ++i)
    {
        double x = in[i] / 255.0;
        x = x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        out[i] = uint8_t(std::floor(std::sqrt(x) * 255.0 + 0.5));
    }
}

void rygInit() {}

} // namespace zk::tlx3
