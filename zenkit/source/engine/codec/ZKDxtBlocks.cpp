#include "codec/ZKDxtBlocks.h"

#include <cstddef>
#include <cstring>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace zk::tlx3 {
namespace {
// High-quality refinement (2), no dithering; the 8 bit is ignored by the packaged stb_dxt.
constexpr int kStbMode = 10;
} // namespace

bool rygCompress(uint8_t* blocks, const uint8_t* rgba, int width, int height, int alpha)
{
    if (blocks == nullptr || rgba == nullptr || width <= 0 || height <= 0 || width % 4 != 0 || height % 4 != 0)
        return false;
    const size_t stride = size_t(width) * 4;
    const size_t blockBytes = alpha ? 16 : 8;
    uint8_t pixels[64];
    uint8_t* out = blocks;
    for (size_t by = 0; by < size_t(height); by += 4)
    {
        for (size_t bx = 0; bx < size_t(width); bx += 4)
        {
            const uint8_t* src = rgba + by * stride + bx * 4;
            for (int row = 0; row < 4; ++row)
                std::memcpy(pixels + row * 16, src + size_t(row) * stride, 16);
            stb_compress_dxt_block(out, pixels, alpha ? 1 : 0, kStbMode);
            out += blockBytes;
        }
    }
    return true;
}

} // namespace zk::tlx3
