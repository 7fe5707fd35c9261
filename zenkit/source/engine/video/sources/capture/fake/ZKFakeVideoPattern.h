#pragma once

// Pictures the fake capture cards put into the frames they capture: 75 % colour bars in packed
// 8-bit 4:2:2 YCbCr (byte order Cb Y0 Cr Y1, the order of both cards' 8-bit YUV formats) or in
// BGRA, and a field pattern that tells which field of an interlaced frame was captured first.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zk::fake {

struct BarColour
{
    uint8_t r, g, b;   // 8-bit full-range RGB (75 % bars: 191 or 0)
    uint8_t y, cb, cr; // the same colour in BT.709 video range
};

// White, yellow, cyan, green, magenta, red, blue, black; bar i covers columns
// [i * width / 8, (i + 1) * width / 8).
const std::array<BarColour, 8>& colourBars();
int barForColumn(int x, int width);

// Each row is rowBytes long; bytes of a row past the picture are left as they are.
void fillBarsUYVY(uint8_t* bytes, int width, int height, size_t rowBytes);
void fillBarsBGRA(uint8_t* bytes, int width, int height, size_t rowBytes);

// Interlaced picture in which every row of the field that comes first in time has luma
// firstLuma and every row of the other field secondLuma (chroma neutral). The upper field
// holds rows 0, 2, 4, ...
void fillFieldsUYVY(uint8_t* bytes, int width, int height, size_t rowBytes, bool lowerFieldFirst, uint8_t firstLuma,
                    uint8_t secondLuma);

// Packed YCbCr black, the value pair 0x80 0x10 repeated.
void fillBlackUYVY(uint8_t* bytes, size_t length);

// FNV-1a over 8-byte words (then the tail bytes): tells frames apart in the fakes' records.
uint64_t checksum(const uint8_t* bytes, size_t length);

} // namespace zk::fake
