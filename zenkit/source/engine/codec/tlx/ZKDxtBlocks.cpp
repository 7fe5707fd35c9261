#include "codec/tlx/ZKDxtBlocks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// This file holds stb_dxt's implementation. It is built with -O3 and without fused multiply-add
// contraction (CMakeLists.txt), so stb_dxt's float steps round as written whatever the target.
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace zk::tlx3 {
namespace {
// High-quality refinement (2), no dithering; the 8 bit is ignored by the packaged stb_dxt.
constexpr int kStbMode = 10;

// Blocks of an image of alignedWidth x alignedHeight pixels whose first width x height pixels are
// the source (rows srcStride bytes apart); pixels past the source repeat its last column and
// row. Without keepAlpha every pixel's alpha reads as 255. Each block's 16 pixels are gathered
// from the source rows into the one contiguous block stb_dxt reads.
bool compressImage(uint8_t* blocks, const uint8_t* src, size_t srcStride, int width, int height, int alignedWidth,
                   int alignedHeight, int alpha, bool keepAlpha)
{
    if (blocks == nullptr || src == nullptr || width <= 0 || height <= 0 || alignedWidth % 4 != 0 ||
        alignedHeight % 4 != 0 || alignedWidth < width || alignedHeight < height)
        return false;
    const size_t blockBytes = alpha ? 16 : 8;
    uint8_t pixels[64];
    uint8_t* out = blocks;
    for (int by = 0; by < alignedHeight; by += 4)
    {
        for (int bx = 0; bx < alignedWidth; bx += 4)
        {
            if (bx + 4 <= width && by + 4 <= height)
            {
                const uint8_t* p = src + size_t(by) * srcStride + size_t(bx) * 4;
                for (int row = 0; row < 4; ++row)
                    std::memcpy(pixels + row * 16, p + size_t(row) * srcStride, 16);
            }
            else
                for (int row = 0; row < 4; ++row)
                {
                    const uint8_t* line = src + size_t(std::min(by + row, height - 1)) * srcStride;
                    for (int col = 0; col < 4; ++col)
                        std::memcpy(pixels + row * 16 + col * 4, line + size_t(std::min(bx + col, width - 1)) * 4, 4);
                }
            if (!keepAlpha)
                for (int i = 0; i < 16; ++i)
                    pixels[i * 4 + 3] = 255;
            stb_compress_dxt_block(out, pixels, alpha, kStbMode);
            out += blockBytes;
        }
    }
    return true;
}

} // namespace

bool rygCompress(uint8_t* blocks, const uint8_t* rgba, int width, int height, int alpha)
{
    return width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0 &&
           compressImage(blocks, rgba, size_t(width) * 4, width, height, width, height, alpha, true);
}

bool rygCompressPadded(uint8_t* blocks, const uint8_t* src, size_t srcStride, int width, int height, int alignedWidth,
                       int alignedHeight, int alpha, bool keepAlpha)
{
    return srcStride >= size_t(width) * 4 &&
           compressImage(blocks, src, srcStride, width, height, alignedWidth, alignedHeight, alpha, keepAlpha);
}

} // namespace zk::tlx3
