#pragma once

// Bakes a list of characters of a font into one 8-bit coverage bitmap, shelf-packed left to right
// from (1, 1) with a one-pixel gap, as stb_truetype's bitmap baker does, at its pixel-height scale
// (the pixel height over ascender minus descender). The font's bytes are read by FreeType, which
// checks them: stb_truetype's own parser does no range checks, so only its rasteriser is used,
// on the outlines FreeType hands over. Font files are untrusted; nothing here reads or writes
// outside the data and the bitmap.

#include <cstddef>
#include <cstdint>

namespace zk {

// One baked character, also the 24-byte record of the binary font form.
struct BakedChar
{
    int32_t present = 0; // 1 baked, 0 absent
    uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // rectangle in the bitmap, right and bottom exclusive
    float xoff = 0;      // from the pen to the glyph's left
    float yoff = 0;      // from the baseline to the glyph's top
    float xadvance = 0;
};
static_assert(sizeof(BakedChar) == 24, "the binary form's record");

struct BakeResult
{
    bool fontRead = false; // FreeType read the font and its scale is usable
    int baked = 0;         // characters placed, in list order; fewer than the count when the bitmap was full
    int bottom = 0;        // first row below everything placed
};

// records[i] receives the i-th code of the list. The bitmap (width x height bytes) is cleared
// first. Nothing is baked when the sides are not positive.
BakeResult bakeFontBitmapList(const uint8_t* data, size_t size, float pixelHeight, uint8_t* pixels, int width,
                              int height, const int* codes, int count, BakedChar* records);

} // namespace zk
