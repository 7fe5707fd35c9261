/*
 * Compresses RGBA images into 4x4 DXT blocks, 8 bytes each for colour alone or 16 with an alpha
 * block in front. The entry points check the sizes and hand over to compressImage, which gathers
 * 16 pixels at a time and passes them to compressBlock. There a block goes either to stb_dxt
 * itself or to the vector coder, which picks two endpoint colours along the main colour axis,
 * gives each pixel an index between them, and refines both in turn. The path is chosen once per
 * image from a cached processor check, and both paths must give the same bytes.
 */
#include "codec/ZKDxtBlocks.h"

#include "codec/ZKByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// stb_dxt's float steps must round exactly as they are written: this file is built without
// fused multiply-add contraction (CMakeLists.txt), for stb_dxt's own code and for ours.

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Off x86 this stays undefined, so the vector coder drops out and blocks go through
// stb_compress_dxt_block.
#define ZK_DXT_VECTOR 1
#endif

namespace zk::tlx3 {
namespace {
// High-quality refinement (2), no dithering; the 8 bit is ignored by the packaged stb_dxt.
constexpr int kStbMode = 10;

#if ZK_DXT_VECTOR

// stb_dxt's colour block coder (stb__CompressColorBlock in high-quality mode) with its per-pixel
// loops on 16 pixels at once. Every step computes what stb_dxt computes, in the same integer
// and float operations, so the blocks are identical (the tests compare them block for block);
// the single-colour tables, the 5:6:5 conversions, the colour evaluation and the quantisers are
// stb_dxt's own functions. `block` holds 16 RGBA pixels as stb_dxt sees them.
#define ZK_DXT_TARGET __attribute__((target("sse4.1,popcnt")))

// Bits 0 to 15 of x spread to the even bits of a 32-bit word.
inline uint32_t spreadBits(uint32_t x)
{
    // Bytes, then nibbles, pairs and single bits move apart, and each mask removes the copies left
    // behind. For x = 3 the first three steps leave 3 and the last gives (3 | 6) & 0x55555555 = 5,
    // bits 0 and 2.
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

// Adds the swapped halves, then the swapped neighbours, so each lane ends with the total: 1, 2, 3,
// 4 becomes 4, 6, 4, 6 and then 10 everywhere.
ZK_DXT_TARGET inline int horizontalSum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// One bit per pixel (pixel i at bit i) of four vectors of 4 lanes.
ZK_DXT_TARGET inline uint32_t laneBits(__m128i a, __m128i b, __m128i c, __m128i d)
{
    // movemask takes the top bit of each lane, so the inputs must be comparison results, all ones
    // or all zeros per lane.
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(a))) | (uint32_t(_mm_movemask_ps(_mm_castsi128_ps(b))) << 4) |
           (uint32_t(_mm_movemask_ps(_mm_castsi128_ps(c))) << 8) |
           (uint32_t(_mm_movemask_ps(_mm_castsi128_ps(d))) << 12);
}

// One block in the layouts the steps below need, filled by loadPixels and then read-only. Alpha is
// left out, since the colour coder has no use for it past the single-colour test.
struct Pixels
{
    __m128i r8, g8, b8;          // the channels, one byte per pixel
    __m128i rg[4], bz[4];        // (r, g) and (b, 0) pairs as 16-bit values, pixels 4k..4k+3
    int sum[3];                  // channel sums
    int min[3], max[3];
};

// The horizontal minimum instruction works on eight unsigned 16-bit values, so the 16 bytes are
// widened and folded to eight first.
ZK_DXT_TARGET inline int minByte(__m128i v)
{
    const __m128i w = _mm_min_epu16(_mm_cvtepu8_epi16(v), _mm_cvtepu8_epi16(_mm_srli_si128(v, 8)));
    return _mm_extract_epi16(_mm_minpos_epu16(w), 0);
}

// There is no matching maximum instruction, so the bytes are inverted: a largest value of 200
// becomes a smallest of 55, and 255 - 55 gives 200 back.
ZK_DXT_TARGET inline int maxByte(__m128i v)
{
    return 255 - minByte(_mm_xor_si128(v, _mm_set1_epi8(char(0xFF))));
}

ZK_DXT_TARGET void loadPixels(const uint8_t* block, Pixels& p)
{
    // Groups four pixels as rrrr gggg bbbb aaaa. The unpacks below then join the groups of the
    // four rows into one vector per channel, still in pixel order.
    const __m128i planar = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i t0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), planar);
    const __m128i t1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), planar);
    const __m128i t2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), planar);
    const __m128i t3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), planar);
    const __m128i rg01 = _mm_unpacklo_epi32(t0, t1), rg23 = _mm_unpacklo_epi32(t2, t3);
    const __m128i ba01 = _mm_unpackhi_epi32(t0, t1), ba23 = _mm_unpackhi_epi32(t2, t3);
    p.r8 = _mm_unpacklo_epi64(rg01, rg23);
    p.g8 = _mm_unpackhi_epi64(rg01, rg23);
    p.b8 = _mm_unpacklo_epi64(ba01, ba23);

    const __m128i zero = _mm_setzero_si128();
    const __m128i channels[3] = {p.r8, p.g8, p.b8};
    for (int c = 0; c < 3; ++c)
    {
        // Against zero, the sum of absolute differences is the plain byte sum of each 8-byte half,
        // found in lanes 0 and 2. A channel's sum is at most 16 * 255 = 4080.
        const __m128i sad = _mm_sad_epu8(channels[c], zero);
        p.sum[c] = _mm_cvtsi128_si32(sad) + _mm_extract_epi32(sad, 2);
        p.min[c] = minByte(channels[c]);
        p.max[c] = maxByte(channels[c]);
    }
    // Interleaving r with g and b with zero lets one multiply-add per vector give r * vr + g * vg,
    // or b * vb, as 32-bit values in pixel order.
    const __m128i rLo = _mm_cvtepu8_epi16(p.r8), rHi = _mm_unpackhi_epi8(p.r8, zero);
    const __m128i gLo = _mm_cvtepu8_epi16(p.g8), gHi = _mm_unpackhi_epi8(p.g8, zero);
    const __m128i bLo = _mm_cvtepu8_epi16(p.b8), bHi = _mm_unpackhi_epi8(p.b8, zero);
    p.rg[0] = _mm_unpacklo_epi16(rLo, gLo);
    p.rg[1] = _mm_unpackhi_epi16(rLo, gLo);
    p.rg[2] = _mm_unpacklo_epi16(rHi, gHi);
    p.rg[3] = _mm_unpackhi_epi16(rHi, gHi);
    p.bz[0] = _mm_unpacklo_epi16(bLo, zero);
    p.bz[1] = _mm_unpackhi_epi16(bLo, zero);
    p.bz[2] = _mm_unpacklo_epi16(bHi, zero);
    p.bz[3] = _mm_unpackhi_epi16(bHi, zero);
}

// r * vr + g * vg + b * vb for every pixel (|v| below 2^15, exact in 32 bits).
ZK_DXT_TARGET inline void dots(const Pixels& p, int vr, int vg, int vb, __m128i out[4])
{
    // vr sits in the low half and vg in the high half, matching the (r, g) pairs. The cast to
    // uint16_t keeps the sign bits of a negative vr from overwriting vg.
    const __m128i wrg = _mm_set1_epi32(int((uint32_t(uint16_t(vg)) << 16) | uint16_t(vr)));
    const __m128i wb = _mm_set1_epi32(int(uint16_t(vb)));
    for (int k = 0; k < 4; ++k)
        out[k] = _mm_add_epi32(_mm_madd_epi16(p.rg[k], wrg), _mm_madd_epi16(p.bz[k], wb));
}

// stb__OptimizeColorsBlock: the principal axis by power iteration, then the pixels at its ends.
ZK_DXT_TARGET void optimizeColors(const uint8_t* block, const Pixels& p, unsigned short* pmax16,
                                  unsigned short* pmin16)
{
    // Channel means rounded to nearest: a sum of 40 gives 48 >> 4 = 3, where plain truncation
    // would give 2. The integer mean has to be formed this way for the covariances to equal
    // stb_dxt's.
    int mu[3];
    for (int c = 0; c < 3; ++c)
        mu[c] = (p.sum[c] + 8) >> 4;
    const __m128i zero = _mm_setzero_si128();
    // Distances from the mean lie within -255..255, so they need signed 16-bit lanes and cannot
    // stay bytes.
    const __m128i d[3][2] = {
        {_mm_sub_epi16(_mm_cvtepu8_epi16(p.r8), _mm_set1_epi16(short(mu[0]))),
         _mm_sub_epi16(_mm_unpackhi_epi8(p.r8, zero), _mm_set1_epi16(short(mu[0])))},
        {_mm_sub_epi16(_mm_cvtepu8_epi16(p.g8), _mm_set1_epi16(short(mu[1]))),
         _mm_sub_epi16(_mm_unpackhi_epi8(p.g8, zero), _mm_set1_epi16(short(mu[1])))},
        {_mm_sub_epi16(_mm_cvtepu8_epi16(p.b8), _mm_set1_epi16(short(mu[2]))),
         _mm_sub_epi16(_mm_unpackhi_epi8(p.b8, zero), _mm_set1_epi16(short(mu[2])))},
    };
    // Sums d[a] * d[b] over the 16 pixels. The total stays below 16 * 255 * 255 = 1040400 in
    // magnitude, so 32 bits hold it exactly.
    const auto product = [&](int a, int b) {
        return horizontalSum(_mm_add_epi32(_mm_madd_epi16(d[a][0], d[b][0]), _mm_madd_epi16(d[a][1], d[b][1])));
    };
    // The upper triangle of the symmetric 3x3 matrix in the order rr, rg, rb, gg, gb, bb; the
    // iteration below indexes it by that order.
    const int cov[6] = {product(0, 0), product(0, 1), product(0, 2), product(1, 1), product(1, 2), product(2, 2)};

    // From here on exactly stb_dxt's float steps.
    float covf[6];
    for (int i = 0; i < 6; i++)
        covf[i] = cov[i] / 255.0f;
    // The iteration starts from the extent of each channel. Each round multiplies by the
    // covariance matrix, which pulls the vector towards the direction in which the colours vary
    // most.
    float vfr = (float)(p.max[0] - p.min[0]);
    float vfg = (float)(p.max[1] - p.min[1]);
    float vfb = (float)(p.max[2] - p.min[2]);
    for (int iter = 0; iter < 4; iter++)
    {
        // All three results are formed from the old vector before any of it is overwritten.
        const float r = vfr * covf[0] + vfg * covf[1] + vfb * covf[2];
        const float g = vfr * covf[1] + vfg * covf[3] + vfb * covf[4];
        const float b = vfr * covf[2] + vfg * covf[4] + vfb * covf[5];
        vfr = r;
        vfg = g;
        vfb = b;
    }
    double magn = std::fabs(vfr);
    if (std::fabs(vfg) > magn)
        magn = std::fabs(vfg);
    if (std::fabs(vfb) > magn)
        magn = std::fabs(vfb);
    int vr, vg, vb;
    // With almost no variation the axis has no usable direction, and dividing by magn could even
    // divide by zero. Fixed weights that favour green order the pixels instead.
    if (magn < 4.0f)
    {
        vr = 299;
        vg = 587;
        vb = 114;
    }
    else
    {
        // Scales the largest component to 512 and truncates the others: (100, 50, -25) becomes
        // (512, 256, -128). This keeps the weights well inside the 16 bits that dots needs.
        magn = 512.0 / magn;
        vr = (int)(vfr * magn);
        vg = (int)(vfg * magn);
        vb = (int)(vfb * magn);
    }

    // The first pixel with the smallest and the first with the largest projection.
    __m128i dot[4];
    dots(p, vr, vg, vb, dot);
    // Reduces 16 projections to one extreme, which the two shuffles then spread to all four lanes
    // for the comparisons that follow.
    __m128i lo = _mm_min_epi32(_mm_min_epi32(dot[0], dot[1]), _mm_min_epi32(dot[2], dot[3]));
    __m128i hi = _mm_max_epi32(_mm_max_epi32(dot[0], dot[1]), _mm_max_epi32(dot[2], dot[3]));
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    // At least one lane equals the extreme, so the mask is never 0 and the count of trailing zeros
    // is defined. The lowest set bit is the earliest pixel, which settles ties.
    const int minIndex = __builtin_ctz(laneBits(_mm_cmpeq_epi32(dot[0], lo), _mm_cmpeq_epi32(dot[1], lo),
                                                _mm_cmpeq_epi32(dot[2], lo), _mm_cmpeq_epi32(dot[3], lo)));
    const int maxIndex = __builtin_ctz(laneBits(_mm_cmpeq_epi32(dot[0], hi), _mm_cmpeq_epi32(dot[1], hi),
                                                _mm_cmpeq_epi32(dot[2], hi), _mm_cmpeq_epi32(dot[3], hi)));
    const uint8_t* maxp = block + maxIndex * 4;
    const uint8_t* minp = block + minIndex * 4;
    *pmax16 = stb__As16Bit(maxp[0], maxp[1], maxp[2]);
    *pmin16 = stb__As16Bit(minp[0], minp[1], minp[2]);
}

// stb__MatchColorsBlock: each pixel's index along the line between the two colours.
ZK_DXT_TARGET uint32_t matchColors(const Pixels& p, const unsigned char* color)
{
    // The direction runs from colour 1 to colour 0, so along it the order is 1, 3, 2, 0.
    const int dirr = color[0 * 4 + 0] - color[1 * 4 + 0];
    const int dirg = color[0 * 4 + 1] - color[1 * 4 + 1];
    const int dirb = color[0 * 4 + 2] - color[1 * 4 + 2];
    int stops[4];
    for (int i = 0; i < 4; i++)
        stops[i] = color[i * 4 + 0] * dirr + color[i * 4 + 1] * dirg + color[i * 4 + 2] * dirb;
    // Each threshold is the sum of two neighbouring stops, twice their midpoint, and is compared
    // with the doubled projection so that nothing is halved and rounded. With reds 90, 0, 60 and
    // 30 the stops are 8100, 0, 5400 and 2700, and the thresholds 2700, 8100 and 13500. A red of
    // 50 projects to 4500, doubled 9000: not below half but below c3, hence index 2, the colour
    // with red 60.
    const __m128i c0Point = _mm_set1_epi32(stops[1] + stops[3]);
    const __m128i halfPoint = _mm_set1_epi32(stops[3] + stops[2]);
    const __m128i c3Point = _mm_set1_epi32(stops[2] + stops[0]);
    __m128i dot[4], bit0[4], bit1[4];
    dots(p, dirr, dirg, dirb, dot);
    for (int k = 0; k < 4; ++k)
    {
        const __m128i twice = _mm_add_epi32(dot[k], dot[k]);
        const __m128i belowHalf = _mm_cmpgt_epi32(halfPoint, twice);
        const __m128i belowC0 = _mm_cmpgt_epi32(c0Point, twice);
        const __m128i belowC3 = _mm_cmpgt_epi32(c3Point, twice);
        // Below half: 1 below c0, else 3; otherwise 2 below c3, else 0.
        bit0[k] = belowHalf;
        bit1[k] = _mm_or_si128(_mm_andnot_si128(belowC0, belowHalf), _mm_andnot_si128(belowHalf, belowC3));
    }
    // Pixel i's index lands in bits 2i and 2i + 1, the layout of the block's last four bytes.
    return spreadBits(laneBits(bit0[0], bit0[1], bit0[2], bit0[3])) |
           (spreadBits(laneBits(bit1[0], bit1[1], bit1[2], bit1[3])) << 1);
}

// stb__RefineBlock: least-squares endpoints for the given indices.
ZK_DXT_TARGET int refineBlock(const Pixels& p, unsigned short* pmax16, unsigned short* pmin16, uint32_t mask)
{
    const unsigned short oldMin = *pmin16, oldMax = *pmax16;
    unsigned short min16, max16;
    // True when all 16 indices are equal: the shift lines each index up with its neighbour,
    // leaving at most the lowest two bits set. The least-squares system would then have a zero
    // determinant, so the endpoints come from the mean colour through the single-colour tables.
    // For 0xaaaaaaaa the result is 2.
    if ((mask ^ (mask << 2)) < 4)
    {
        const int r = (p.sum[0] + 8) >> 4, g = (p.sum[1] + 8) >> 4, b = (p.sum[2] + 8) >> 4;
        max16 = (unsigned short)((stb__OMatch5[r][0] << 11) | (stb__OMatch6[g][0] << 5) | stb__OMatch5[b][0]);
        min16 = (unsigned short)((stb__OMatch5[r][1] << 11) | (stb__OMatch6[g][1] << 5) | stb__OMatch5[b][1]);
    }
    else
    {
        // Each pixel's 2-bit index as a byte, and its weight 3, 0, 2, 1 for indices 0 to 3.
        const __m128i bytes = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(mask)),
                                               _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
        // Selects one pixel's low index bit within its copy of the mask byte; doubling it selects
        // the high bit.
        const __m128i low = _mm_setr_epi8(1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64);
        const __m128i high = _mm_add_epi8(low, low);
        const __m128i b0 = _mm_cmpeq_epi8(_mm_and_si128(bytes, low), low);
        const __m128i b1 = _mm_cmpeq_epi8(_mm_and_si128(bytes, high), high);
        const __m128i index = _mm_or_si128(_mm_and_si128(b0, _mm_set1_epi8(1)), _mm_and_si128(b1, _mm_set1_epi8(2)));
        const __m128i weight = _mm_shuffle_epi8(_mm_setr_epi8(3, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), index);
        const __m128i ones = _mm_set1_epi16(1);
        // At1 weights each pixel by its share of the max colour in thirds. A pair of products is
        // at most 2 * 255 * 3 = 1530, so the 16-bit step cannot saturate. The min colour's weight
        // is 3 minus this one, which is why At2 needs no second pass over the pixels.
        const int At1_r = horizontalSum(_mm_madd_epi16(_mm_maddubs_epi16(p.r8, weight), ones));
        const int At1_g = horizontalSum(_mm_madd_epi16(_mm_maddubs_epi16(p.g8, weight), ones));
        const int At1_b = horizontalSum(_mm_madd_epi16(_mm_maddubs_epi16(p.b8, weight), ones));
        const int At2_r = 3 * p.sum[0] - At1_r;
        const int At2_g = 3 * p.sum[1] - At1_g;
        const int At2_b = 3 * p.sum[2] - At1_b;
        // stb_dxt sums packed weight products; the same counts from the index bits.
        const uint32_t m0 = uint32_t(_mm_movemask_epi8(b0)), m1 = uint32_t(_mm_movemask_epi8(b1));
        // Counts the pixels with each index; n0 is what remains of the 16.
        const int n1 = __builtin_popcount(m0 & ~m1), n2 = __builtin_popcount(~m0 & m1 & 0xFFFFu),
                  n3 = __builtin_popcount(m0 & m1), n0 = 16 - n1 - n2 - n3;
        // Sums of squared max weights, squared min weights and their products. Indices 0 and 1
        // have one weight of 0 and add nothing to xy; 2 and 3 each add 2 * 1.
        const int xx = 9 * n0 + 4 * n2 + n3;
        const int yy = 9 * n1 + n2 + 4 * n3;
        const int xy = 2 * (n2 + n3);

        // The determinant is not zero here because at least two indices differ. With eight pixels
        // at index 0 and eight at index 1, xx = yy = 72 and xy = 0, and max red becomes the
        // index-0 red sum / 2040, their mean on a 0 to 1 scale. The divisions must stay in this
        // order to round as stb_dxt does.
        const float f = 3.0f / 255.0f / (xx * yy - xy * xy);
        max16 = (unsigned short)(stb__Quantize5((At1_r * yy - At2_r * xy) * f) << 11);
        max16 |= (unsigned short)(stb__Quantize6((At1_g * yy - At2_g * xy) * f) << 5);
        max16 |= (unsigned short)(stb__Quantize5((At1_b * yy - At2_b * xy) * f) << 0);
        min16 = (unsigned short)(stb__Quantize5((At2_r * xx - At1_r * xy) * f) << 11);
        min16 |= (unsigned short)(stb__Quantize6((At2_g * xx - At1_g * xy) * f) << 5);
        min16 |= (unsigned short)(stb__Quantize5((At2_b * xx - At1_b * xy) * f) << 0);
    }
    *pmin16 = min16;
    *pmax16 = max16;
    // Unchanged endpoints would give the same indices again, so the caller matches anew only on
    // true.
    return oldMin != min16 || oldMax != max16;
}

// stb__CompressColorBlock, step for step.
ZK_DXT_TARGET void compressColorBlock(unsigned char* dest, const unsigned char* block, int mode)
{
    uint32_t mask;
    unsigned short max16, min16;
    // Whole 32-bit pixels are compared, alpha included, so one colour with varying alpha does not
    // count as a single-colour block.
    const __m128i first = _mm_set1_epi32(int(readLE32(block)));
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), first),
                      _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), first)),
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), first),
                      _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), first)));
    if (_mm_movemask_epi8(same) == 0xFFFF)
    {
        const int r = block[0], g = block[1], b = block[2];
        // Index 2 for every pixel. The tables hold, per channel value, the endpoint pair whose
        // index-2 mix comes closest to it.
        mask = 0xaaaaaaaa;
        max16 = (unsigned short)((stb__OMatch5[r][0] << 11) | (stb__OMatch6[g][0] << 5) | stb__OMatch5[b][0]);
        min16 = (unsigned short)((stb__OMatch5[r][1] << 11) | (stb__OMatch6[g][1] << 5) | stb__OMatch5[b][1]);
    }
    else
    {
        Pixels p;
        loadPixels(block, p);
        unsigned char color[4 * 4];
        optimizeColors(block, p, &max16, &min16);
        // Equal endpoints leave no line to project on. The zero mask then sends refineBlock to its
        // mean-colour branch.
        if (max16 != min16)
        {
            stb__EvalColors(color, max16, min16);
            mask = matchColors(p, color);
        }
        else
            mask = 0;
        const int refinecount = (mode & STB_DXT_HIGHQUAL) ? 2 : 1;
        for (int i = 0; i < refinecount; i++)
        {
            const uint32_t lastmask = mask;
            if (refineBlock(p, &max16, &min16, mask))
            {
                if (max16 != min16)
                {
                    stb__EvalColors(color, max16, min16);
                    mask = matchColors(p, color);
                }
                else
                {
                    mask = 0;
                    break;
                }
            }
            // Refinement depends on the pixels and the mask alone, so an unchanged mask means
            // another round would change nothing.
            if (mask == lastmask)
                break;
        }
    }
    // In a colour-only block the decoder uses four colours when the first endpoint is the larger,
    // so the larger goes first. Swapping the endpoints exchanges index 0 with 1 and 2 with 3,
    // which is a flip of each index's low bit.
    if (max16 < min16)
    {
        const unsigned short t = min16;
        min16 = max16;
        max16 = t;
        mask ^= 0x55555555;
    }
    // Both endpoints and the mask are stored low byte first, whatever the host, so pixel 0 has the
    // lowest bits of byte 4.
    dest[0] = (unsigned char)(max16);
    dest[1] = (unsigned char)(max16 >> 8);
    dest[2] = (unsigned char)(min16);
    dest[3] = (unsigned char)(min16 >> 8);
    dest[4] = (unsigned char)(mask);
    dest[5] = (unsigned char)(mask >> 8);
    dest[6] = (unsigned char)(mask >> 16);
    dest[7] = (unsigned char)(mask >> 24);
}

// The vector functions are compiled for both features, whatever the rest of the file targets, and
// would hit illegal instructions without them. The static keeps the answer after the first call.
bool vectorCoderUsable()
{
    static const bool usable = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");
    return usable;
}

#endif // ZK_DXT_VECTOR

// One block as stb_compress_dxt_block makes it, through the vector coder when the processor has
// it. pixels holds the 16 RGBA pixels and may be changed.
void compressBlock(uint8_t* out, uint8_t pixels[64], int alpha, bool vector)
{
#if ZK_DXT_VECTOR
    if (vector)
    {
        if (alpha)
        {
            // Alpha must be coded before the loop below overwrites it. Its 8 bytes come first and
            // the colour part follows.
            stb__CompressAlphaBlock(out, pixels + 3, 4);
            out += 8;
            // Opaque alpha for the colour part, as stb_dxt's constant-colour test expects.
            for (int i = 0; i < 16; ++i)
                pixels[i * 4 + 3] = 255;
        }
        compressColorBlock(out, pixels, kStbMode);
        return;
    }
#else
    (void)vector;
#endif
    stb_compress_dxt_block(out, pixels, alpha, kStbMode);
}

// Blocks of an image of alignedWidth x alignedHeight pixels whose first width x height pixels are
// the source (rows srcStride bytes apart); pixels past the source repeat its last column and
// row. Without keepAlpha every pixel's alpha reads as 255.
bool compressImage(uint8_t* blocks, const uint8_t* src, size_t srcStride, int width, int height, int alignedWidth,
                   int alignedHeight, int alpha, bool keepAlpha, bool vector)
{
    // Blocks must tile the aligned size exactly, and the source must fit inside it. On failure
    // nothing has been written.
    if (blocks == nullptr || src == nullptr || width <= 0 || height <= 0 || alignedWidth % 4 != 0 ||
        alignedHeight % 4 != 0 || alignedWidth < width || alignedHeight < height)
        return false;
    const size_t blockBytes = alpha ? 16 : 8;
    // Refilled for each block, because compressBlock may overwrite its alpha and the source has to
    // stay untouched.
    uint8_t pixels[64];
    uint8_t* out = blocks;
    for (int by = 0; by < alignedHeight; by += 4)
    {
        for (int bx = 0; bx < alignedWidth; bx += 4)
        {
            // Blocks wholly inside the source copy whole rows; the rest look up each pixel with
            // clamping.
            if (bx + 4 <= width && by + 4 <= height)
            {
                const uint8_t* p = src + size_t(by) * srcStride + size_t(bx) * 4;
                for (int row = 0; row < 4; ++row)
                    std::memcpy(pixels + row * 16, p + size_t(row) * srcStride, 16);
            }
            else
                for (int row = 0; row < 4; ++row)
                {
                    // With width 6 and alignedWidth 8, the block at bx = 4 takes columns 4, 5, 5,
                    // 5. Blocks entirely past the edge repeat the last column or row throughout.
                    const uint8_t* line = src + size_t(std::min(by + row, height - 1)) * srcStride;
                    for (int col = 0; col < 4; ++col)
                        std::memcpy(pixels + row * 16 + col * 4, line + size_t(std::min(bx + col, width - 1)) * 4, 4);
                }
            // Done before coding, so the alpha block, if there is one, is coded as opaque too.
            if (!keepAlpha)
                for (int i = 0; i < 16; ++i)
                    pixels[i * 4 + 3] = 255;
            compressBlock(out, pixels, alpha, vector);
            out += blockBytes;
        }
    }
    return true;
}

bool useVector()
{
#if ZK_DXT_VECTOR
    return vectorCoderUsable();
#else
    return false;
#endif
}

// The unpadded entry points have no edge pixels to repeat, so they refuse sizes that are not
// multiples of 4.
bool wholeBlocks(int width, int height)
{
    return width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0;
}

} // namespace

// Rows are tightly packed. wholeBlocks runs first, so a negative width never reaches the stride
// conversion.
bool rygCompress(uint8_t* blocks, const uint8_t* rgba, int width, int height, int alpha)
{
    return wholeBlocks(width, height) &&
           compressImage(blocks, rgba, size_t(width) * 4, width, height, width, height, alpha, true, useVector());
}

// Bypasses the vector coder even where it is usable, giving stb_dxt's own blocks to compare with
// rygCompress.
bool rygCompressReference(uint8_t* blocks, const uint8_t* rgba, int width, int height, int alpha)
{
    return wholeBlocks(width, height) &&
           compressImage(blocks, rgba, size_t(width) * 4, width, height, width, height, alpha, true, false);
}

// A stride shorter than a row of pixels is refused, since rows would overlap. blocks needs room
// for the aligned size, not the source size.
bool rygCompressPadded(uint8_t* blocks, const uint8_t* src, size_t srcStride, int width, int height, int alignedWidth,
                       int alignedHeight, int alpha, bool keepAlpha)
{
    return srcStride >= size_t(width) * 4 && compressImage(blocks, src, srcStride, width, height, alignedWidth,
                                                           alignedHeight, alpha, keepAlpha, useVector());
}

} // namespace zk::tlx3
