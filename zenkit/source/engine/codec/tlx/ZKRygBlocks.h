#pragma once

// Block helpers beside the DXT block coder: 4x4 block extraction with edge repetition, the
// YCoCg-in-DXT5 block path and sRGB linearisation. Offered to other code; the TLX encoders use
// rygCompress and the YCoCg conversions instead.

#include <cstddef>
#include <cstdint>

namespace zk::tlx3 {

// Copies the 4x4 pixels at (x, y) of an RGBA image whose rows are width x 4 bytes into out (64
// bytes). Where fewer than 4 columns or rows remain, the missing ones repeat existing ones by
// the pattern {0,0,0,0} (1 left), {0,1,0,1} (2), {0,1,2,0} (3).
void extractBlock(const uint8_t* rgba, int x, int y, int width, int height, uint8_t out[64]);

// 16 RGBA pixels to (Co, Cg, 0, Y) with Co and Cg offset by 128 and clamped, Y limited to 255.
void rgbToYCoCgBlock(uint8_t out[64], const uint8_t in[64]);

// DXT5 blocks of YCoCg data (Y in the alpha channel), 16 bytes per 4x4 block in row-major order;
// partial blocks at the edges repeat pixels as extractBlock does. False for a non-positive size.
bool rygCompressYCoCg(uint8_t* blocks, const uint8_t* rgba, int width, int height);

// For each of pixels x 4 bytes: sRGB to linear, then the square root, back to 8 bits.
void linearize(uint8_t* out, const uint8_t* in, size_t pixels);

// The block coder's tables are static; kept for callers that initialise it first.
void rygInit();
inline int imin(int a, int b) { return a < b ? a : b; }

} // namespace zk::tlx3
