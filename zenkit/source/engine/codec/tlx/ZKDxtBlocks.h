#pragma once

// DXT1 / DXT5 block coding of RGBA images: stb_dxt's high-quality coder, block by block.

#include <cstddef>
#include <cstdint>

namespace zk::tlx3 {

// DXT1 (alpha 0, 8 bytes per block) or DXT5 (alpha 1, 16 bytes per block) blocks of an RGBA
// image whose rows are width x 4 bytes, 4x4 blocks in row-major order. False (nothing written)
// when width or height is not a positive multiple of 4.
bool rygCompress(uint8_t* blocks, const uint8_t* rgba, int width, int height, int alpha);
// rygCompress of the alignedWidth x alignedHeight image that a source of width x height pixels
// (rows srcStride bytes apart) fills when its last column and row repeat into the padding, read
// straight from the source; without keepAlpha every alpha reads as 255. The same blocks as
// padding a copy first, without the copy.
bool rygCompressPadded(uint8_t* blocks, const uint8_t* src, size_t srcStride, int width, int height, int alignedWidth,
                       int alignedHeight, int alpha, bool keepAlpha);

} // namespace zk::tlx3
