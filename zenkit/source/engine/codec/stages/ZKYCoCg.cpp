/*
 * Converts 8-bit RGBA images to block-compressed luma and chroma planes and back. The encoder
 * walks the image in 8x8 tiles: each gives four luma blocks, with alpha blocks beside them when
 * asked for, and one pair of Co and Cg blocks averaged from 2x2 pixels. The decoder makes the same
 * walk, brings all channels to 13-bit scales, doubles the chroma grid and rebuilds RGBA in
 * integers. The scales in the block compressors, the block decoder and the combine step depend on
 * each other, so none can change alone.
 */
#include "codec/stages/ZKYCoCg.h"

#include <algorithm>
#include <cstring>

namespace {

// Position (0 = endpoint 1 ... 7 = endpoint 0) to BC4 code, and back.
constexpr uint8_t kPositionToCode[8] = { 1, 7, 6, 5, 4, 3, 2, 0 };
// The two tables are inverses and must change together: position 5 is written as code 3, and code
// 3 reads back as position 5.
constexpr uint8_t kCodeToPosition[8] = { 7, 0, 6, 5, 4, 3, 2, 1 };

void minMax(const uint16_t v[16], int& lo, int& hi)
{
    lo = hi = v[0];
    for (int j = 1; j < 16; ++j)
    {
        lo = std::min<int>(lo, v[j]);
        hi = std::max<int>(hi, v[j]);
    }
}

// Packs sixteen 3-bit codes into 48 bits, pixel j at bit 3j, lowest byte first; pixel 5 starts at
// bit 15 and so straddles two bytes. Callers pass e0 > e1, because the order of the endpoints
// selects the palette on decoding.
void writeBlock(uint8_t* block, int e0, int e1, const uint8_t codes[16])
{
    uint64_t bits = 0;
    for (int j = 0; j < 16; ++j)
        bits |= uint64_t(codes[j]) << (3 * j);
    block[0] = uint8_t(e0);
    block[1] = uint8_t(e1);
    for (int b = 0; b < 6; ++b)
        block[2 + b] = uint8_t(bits >> (8 * b));
}

// floor(t / unit) capped at 7, by three compare-and-subtract steps.
inline int position(int t, int unit)
{
    // t must not be negative. For t = 786 and unit = 112 the steps subtract 448, 224 and 112,
    // which gives 4 + 2 + 1 = 7.
    const int p4 = t >= 4 * unit;
    t -= p4 * 4 * unit;
    const int p2 = t >= 2 * unit;
    t -= p2 * 2 * unit;
    const int p1 = t >= unit;
    return 4 * p4 + 2 * p2 + p1;
}

// Equal endpoints make the decoder fill the block with that one value, so the codes carry nothing
// and stay zero.
void uniformBlock(uint8_t* block, int e0, int e1)
{
    block[0] = uint8_t(e0);
    block[1] = uint8_t(e1);
    std::memset(block + 2, 0, 6);
}

// Zero and negative multiples of 8 pass here, so callers test for them separately before
// converting to size_t.
bool validSize(int width, int height) { return width % 8 == 0 && height % 8 == 0; }

// num / den is the bytes per pixel: luma takes 8 bytes per 16 pixels and chroma 16 per 64,
// together 3/4; alpha adds 1/2 and makes it 5/4. An 8x8 image takes 48 or 80 bytes.
size_t textureSize(int width, int height, size_t num, size_t den)
{
    if (!validSize(width, height) || width <= 0 || height <= 0)
        return 0;
    // width x height is a multiple of 64: divide first so that huge sizes cannot wrap.
    return size_t(width) * size_t(height) / den * num;
}

// Shared tile walk of both encoders; lumaBlockBytes 8 (luma only) or 16 (luma + alpha).
int encode(const uint8_t* rgba, int width, int height, uint8_t* dst, bool withAlpha)
{
    if (!validSize(width, height))
        return 1;
    if (height <= 0 || width <= 0)
        return 0;
    const size_t lumaBlockBytes = withAlpha ? 16 : 8;
    const size_t blocksPerRow = size_t(width) / 4;
    const size_t tilesPerRow = size_t(width) / 8;
    const size_t stride = size_t(width) * 4;
    uint8_t* chroma = dst + blocksPerRow * (size_t(height) / 4) * lumaBlockBytes;

    for (size_t ty = 0; ty < size_t(height) / 8; ++ty)
    {
        for (size_t tx = 0; tx < tilesPerRow; ++tx)
        {
            const uint8_t* tile = rgba + ty * 8 * stride + tx * 32;
            for (int s = 0; s < 4; ++s)
            {
                const int sx = s & 1;
                const int sy = s >> 1;
                uint16_t y[16];
                uint16_t a[16];
                for (int j = 0; j < 16; ++j)
                {
                    const uint8_t* p = tile + size_t(sy * 4 + j / 4) * stride + size_t(sx * 4 + j % 4) * 4;
                    // 4 * (R + 2G + B) spans 0 to 4080, so the largest value still rounds up to
                    // endpoint 255 and no further.
                    y[j] = uint16_t(4 * (p[0] + 2 * p[1] + p[2]));
                    a[j] = p[3];
                }
                const size_t bx = tx * 2 + size_t(sx);
                const size_t by = ty * 2 + size_t(sy);
                uint8_t* block = dst + (by * blocksPerRow + bx) * lumaBlockBytes;
                YCoCg_CompressBlockBC4_12bits(block, y);
                if (withAlpha)
                    YCoCg_CompressBlockBC4_8bits(block + 8, a);
            }
            uint16_t co[16];
            uint16_t cg[16];
            for (int q = 0; q < 16; ++q)
            {
                const uint8_t* p = tile + size_t(2 * (q / 4)) * stride + size_t(2 * (q % 4)) * 4;
                const uint8_t* p2 = p + stride;
                const int r = p[0] + p[4] + p2[0] + p2[4];
                const int g = p[1] + p[5] + p2[1] + p2[5];
                const int b = p[2] + p[6] + p2[2] + p2[6];
                // Sums of four pixels reach 1020, so both differences lie in -255 to 255 and the
                // offset makes them 0 to 510. The offset 255 becomes 4080 on the decoder's scale,
                // which the combine step subtracts.
                co[q] = uint16_t((r - b) / 4 + 255);
                cg[q] = uint16_t((2 * g - r - b) / 8 + 255);
            }
            uint8_t* cblock = chroma + (ty * tilesPerRow + tx) * 16;
            YCoCg_CompressBlockBC4_9bits(cblock, co);
            YCoCg_CompressBlockBC4_9bits(cblock + 8, cg);
        }
    }
    return 0;
}

int decode(const uint8_t* texture, size_t textureLength, int width, int height, uint8_t* rgba,
           size_t rgbaCapacity, bool withAlpha)
{
    if (!validSize(width, height))
        return 1;
    if (height <= 0 || width <= 0)
        return 0;
    const size_t need = textureSize(width, height, withAlpha ? 5 : 3, 4);
    // The capacity is divided rather than the image size multiplied, so the test cannot overflow;
    // width is known to be positive here.
    if (texture == nullptr || rgba == nullptr || textureLength < need ||
        rgbaCapacity / 4 / size_t(width) < size_t(height))
        return 1;
    const size_t lumaBlockBytes = withAlpha ? 16 : 8;
    const size_t blocksPerRow = size_t(width) / 4;
    const size_t tilesPerRow = size_t(width) / 8;
    const size_t stride = size_t(width) * 4;
    const uint8_t* chroma = texture + blocksPerRow * (size_t(height) / 4) * lumaBlockBytes;

    uint16_t opaque[16];
    // Comes out of the combine step as alpha 255: (8176 + 15) >> 5.
    std::fill(opaque, opaque + 16, uint16_t(8176));
    for (size_t ty = 0; ty < size_t(height) / 8; ++ty)
    {
        for (size_t tx = 0; tx < tilesPerRow; ++tx)
        {
            const uint8_t* cblock = chroma + (ty * tilesPerRow + tx) * 16;
            uint16_t co4[16];
            uint16_t cg4[16];
            uint16_t co[64];
            uint16_t cg[64];
            YCoCg_decodeBC4UBlock_13bits(cblock, co4);
            YCoCg_decodeBC4UBlock_13bits(cblock + 8, cg4);
            YCoCg_expand2X(co4, co);
            YCoCg_expand2X(cg4, cg);
            for (int s = 0; s < 4; ++s)
            {
                const size_t bx = tx * 2 + size_t(s & 1);
                const size_t by = ty * 2 + size_t(s >> 1);
                const uint8_t* block = texture + (by * blocksPerRow + bx) * lumaBlockBytes;
                uint16_t y[16];
                uint16_t a[16];
                YCoCg_decodeBC4UBlock_13bits(block, y);
                if (withAlpha)
                    YCoCg_decodeBC4UBlock_13bits(block + 8, a);
                uint8_t px[64];
                YCoCg_CombineYACoCg_13bits_into_RGBA_32bits(y, withAlpha ? a : opaque, co + 16 * s, cg + 16 * s,
                                                            px);
                uint8_t* out = rgba + by * 4 * stride + bx * 16;
                for (int row = 0; row < 4; ++row)
                    std::memcpy(out + size_t(row) * stride, px + row * 16, 16);
            }
        }
    }
    return 0;
}

} // namespace

size_t YCoCg6_TextureSize(int width, int height) { return textureSize(width, height, 3, 4); }
size_t YACoCg10_TextureSize(int width, int height) { return textureSize(width, height, 5, 4); }

// Endpoints are the range in steps of 16, widened outward, so no position is computed from a
// negative number. Sixteen values of 100 give endpoints 7 and 6, d = 16 and bias 10; the position
// is (7 * 4 + 10) / 16 = 2, which decodes to 201 on the doubled 13-bit scale, where 200 would be
// exact.
void YCoCg_CompressBlockBC4_12bits(uint8_t* block, const uint16_t values[16])
{
    int lo, hi;
    minMax(values, lo, hi);
    const int e0 = (hi + 15) >> 4;
    const int e1 = lo >> 4;
    if (e0 == e1)
        return uniformBlock(block, e0, e1);
    const int d = 16 * (e0 - e1);
    const int bias = (d >> 1) | 2;
    uint8_t codes[16];
    for (int j = 0; j < 16; ++j)
        codes[j] = kPositionToCode[position(7 * (values[j] - 16 * e1) + bias, d)];
    writeBlock(block, e0, e1, codes);
}

// The same scheme with endpoints in steps of 2. Numerator and divisor are both doubled, so the
// half step added for rounding is d itself.
void YCoCg_CompressBlockBC4_9bits(uint8_t* block, const uint16_t values[16])
{
    int lo, hi;
    minMax(values, lo, hi);
    const int e0 = (hi + 1) >> 1;
    const int e1 = lo >> 1;
    if (e0 == e1)
        return uniformBlock(block, e0, e1);
    const int d = e0 - e1;
    uint8_t codes[16];
    for (int j = 0; j < 16; ++j)
        codes[j] = kPositionToCode[position(7 * (values[j] - 2 * e1) + d + 2, 2 * d)];
    writeBlock(block, e0, e1, codes);
}

void YCoCg_CompressBlockBC4_8bits(uint8_t* block, const uint16_t values[16])
{
    int lo, hi;
    minMax(values, lo, hi);
    if (hi == lo)
        return uniformBlock(block, hi, lo);
    const int d = hi - lo;
    // Small ranges round the position up, larger ones to the nearest with a slight upward lean.
    // With hi - lo = 2 the middle value gets (7 + 1) / 2 = 4 and decodes back exactly.
    const int bias = d < 8 ? d - 1 : d / 2 + 2;
    uint8_t codes[16];
    for (int j = 0; j < 16; ++j)
        codes[j] = kPositionToCode[position(7 * (values[j] - lo) + bias, d)];
    writeBlock(block, hi, lo, codes);
}

// Scaling endpoints by 32 returns luma doubled, Co and Cg times 16 and alpha times 32; the combine
// step relies on these factors.
void YCoCg_decodeBC4UBlock_13bits(const uint8_t* block, uint16_t out[16])
{
    const int a = 32 * block[0];
    const int b = 32 * block[1];
    if (a == b)
    {
        std::fill(out, out + 16, uint16_t(b));
        return;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    uint16_t palette[8];
    if (a > b)
    {
        // Palette by code: position 7 is endpoint 0, 0 is endpoint 1.
        const int d = (a - b) & 0xFFE0;
        for (int c = 0; c < 8; ++c)
            palette[c] = uint16_t(b + d * kCodeToPosition[c] / 7);
    }
    else
    {
        // Never written by our encoders: decode as the GPU would (six steps, then 0 and full).
        palette[0] = uint16_t(a);
        palette[1] = uint16_t(b);
        for (int c = 2; c < 6; ++c)
            palette[c] = uint16_t(((6 - c) * a + (c - 1) * b) / 5);
        palette[6] = 0;
        palette[7] = 32 * 255;
    }
    for (int j = 0; j < 16; ++j)
        out[j] = palette[(bits >> (3 * j)) & 7];
}

// Repeats each chroma sample over 2x2 pixels without blending. Set 1, pixel 5 gives gx = 2 and gy
// = 0 and so reads in[2].
void YCoCg_expand2X(const uint16_t in[16], uint16_t out[64])
{
    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 16; ++j)
        {
            const int gx = 2 * (s & 1) + (j % 4) / 2;
            const int gy = 2 * (s >> 1) + (j / 4) / 2;
            out[16 * s + j] = in[4 * gy + gx];
        }
}

// Here y is 8 * (R + 2G + B), while co and cg less 4080 are 16 * (R - B) and 8 * (2G - R - B). So
// t is 32G, Yp is 8 * (R + B), u is 16R and what remains is 8B. The limits 2 * Y and 2 * Yp keep
// later differences from going negative when block compression has shifted the values; 8176, 4088
// and 2044 still shift down to 255 after rounding.
void YCoCg_CombineYACoCg_13bits_into_RGBA_32bits(const uint16_t y[16], const uint16_t a[16],
                                                 const uint16_t co[16], const uint16_t cg[16],
                                                 uint8_t rgba[64])
{
    for (int j = 0; j < 16; ++j)
    {
        const int Y = y[j];
        const int t = cg[j] + Y - 4080;
        const int G = t < 0 ? 0 : std::min({ t, 2 * Y, 8176 });
        const int Yp = Y - (G >> 1);
        const int u = Yp + (co[j] - 4080) / 2;
        const int R = u < 0 ? 0 : std::min({ u, 2 * Yp, 4088 });
        const int B = Yp > (R >> 1) ? (std::min(Yp - (R >> 1), 2044) + 3) >> 3 : 0;
        rgba[4 * j + 0] = uint8_t((R + 7) >> 4);
        rgba[4 * j + 1] = uint8_t((G + 15) >> 5);
        rgba[4 * j + 2] = uint8_t(B);
        rgba[4 * j + 3] = uint8_t((a[j] + 15) >> 5);
    }
}

int YCoCg6_Convertfrom_RGBA32(const uint8_t* rgba, int width, int height, uint8_t* dst)
{
    return encode(rgba, width, height, dst, false);
}

int YACoCg10_Convertfrom_RGBA32(const uint8_t* rgba, int width, int height, uint8_t* dst)
{
    return encode(rgba, width, height, dst, true);
}

int YCoCg6_ConvertInto_RGBA32(const uint8_t* texture, size_t textureLength, int width, int height,
                              uint8_t* rgba, size_t rgbaCapacity)
{
    return decode(texture, textureLength, width, height, rgba, rgbaCapacity, false);
}

int YACoCg10_ConvertInto_RGBA32(const uint8_t* texture, size_t textureLength, int width, int height,
                                uint8_t* rgba, size_t rgbaCapacity)
{
    return decode(texture, textureLength, width, height, rgba, rgbaCapacity, true);
}
