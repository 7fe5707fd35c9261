/*
 * Computes simplex gradient noise in one, two and three dimensions, and octave sums of it. A
 * sample finds its lattice cell, hashes the cell's corners through the permutation table to pick
 * gradients, and adds their contributions, each fading with distance. The octave functions call
 * the plain ones at rising frequencies. Nothing is stored between calls, so equal inputs give
 * equal results. Lattice indices are masked to 8 bits, so the hashes repeat every 256 cells.
 */
#include "math/ZKNoise.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// The reference permutation of improved gradient noise, stored twice so indices up to 511 need no wrap.
constexpr uint8_t kPermBase[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// Filled at compile time, so there is no start-up order to respect. The largest index used is 255
// + 1 + 255 = 511, the last entry.
struct PermTable
{
    uint8_t v[512];
    constexpr PermTable() : v{}
    {
        for (int i = 0; i < 512; ++i)
            v[i] = kPermBase[i & 255];
    }
};

constexpr PermTable kPerm;
const uint8_t* const perm = kPerm.v;

// Truncation minus one for v <= 0 (so 0 gives -1); out-of-range coordinates fall back to 0.
inline int64_t latticeFloor(float v)
{
    // Written as a negated range test so that NaN is caught too; converting such values to int64_t
    // is undefined.
    if (!(v > -9.0e18f && v < 9.0e18f))
        return 0;
    // 1.7 gives 1, -0.5 gives -1 and -2 gives -3. For whole numbers up to 0 the offset within the
    // cell is therefore 1, not 0.
    return v > 0.0f ? int64_t(v) : int64_t(v) - 1;
}

inline float grad1(int hash, float x)
{
    int h = hash & 15;
    // Slopes are 1 to 8 with either sign: h = 13 gives 1 + 5 = 6, and bit 8 makes it -6.
    float g = 1.0f + float(h & 7);
    if (h & 8)
        g = -g;
    return g * x;
}

inline float grad2(int hash, float x, float y)
{
    int h = hash & 7;
    float u = h < 4 ? x : y;
    float v = h < 4 ? y : x;
    // Eight directions, one component twice the other: h = 5 gives 2x - y.
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

inline float grad3(int hash, float x, float y, float z)
{
    int h = hash & 15;
    float u = h < 8 ? x : y;
    // Sixteen hash values cover the twelve edge directions of a cube; 12 to 15 repeat four of
    // them, so no division by 12 is needed.
    float v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

inline float pow4(float t)
{
    // An even power, so a negative t would come out positive. Callers must cut it off before
    // calling.
    t *= t;
    return t * t;
}

float _slang_library_noise1(float x)
{
    // Floats this large are whole numbers, where the noise is 0; their lattice index would not fit.
    if (std::fabs(x) >= 9.0e18f && std::fabs(x) <= FLT_MAX)
        return 0.0f;
    int64_t i0 = latticeFloor(x), i1 = i0 + 1;
    float x0 = x - float(i0), x1 = x0 - 1.0f;
    // Both distances stay within 0..1, so neither t goes negative and no cut-off is needed, unlike
    // in 2D and 3D.
    float t0 = 1.0f - x0 * x0;
    float n0 = pow4(t0) * grad1(perm[i0 & 255], x0);
    float t1 = 1.0f - x1 * x1;
    float n1 = pow4(t1) * grad1(perm[i1 & 255], x1);
    // At x = 0.5 each term is at most 0.75^4 * 8 * 0.5 = 1.27, so the result there stays within
    // 0.64.
    return 0.25f * (n0 + n1);
}

float _slang_library_noise2(float x, float y)
{
    const float F2 = 0.3660254f, G2 = 0.21132487f;
    // Skews the triangular grid onto unit squares, so that plain truncation finds the cell; G2
    // undoes the skew. For (1, 0.5), s is 0.549 and the cell is (1, 1).
    float s = (x + y) * F2;
    int64_t i = latticeFloor(x + s), j = latticeFloor(y + s);
    float t = float(i + j) * G2;
    float x0 = x - (float(i) - t), y0 = y - (float(j) - t);
    // The cell's diagonal splits it into two triangles, and the larger offset tells which one
    // holds the point. For offsets (0.42, -0.08) the middle corner is (1, 0).
    int i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
    float x1 = x0 - float(i1) + G2, y1 = y0 - float(j1) + G2;
    // The last corner is one step along both axes, so the unskew term is added twice: 0.42264974
    // is 2 * G2.
    float x2 = (x0 - 1.0f) + 0.42264974f, y2 = (y0 - 1.0f) + 0.42264974f;
    // Masked while still 64 bits wide, then narrowed; a negative index such as -1 becomes 255.
    int ii = int(i & 255), jj = int(j & 255);
    auto corner = [](int hash, float cx, float cy) {
        float tt = 0.5f - cx * cx - cy * cy;
        // Without the cut-off, pow4 would turn the negative value of a distant corner into a large
        // contribution.
        return tt < 0.0f ? 0.0f : pow4(tt) * grad2(hash, cx, cy);
    };
    float n0 = corner(perm[ii + perm[jj]], x0, y0);
    float n1 = corner(perm[ii + i1 + perm[jj + j1]], x1, y1);
    float n2 = corner(perm[ii + 1 + perm[jj + 1]], x2, y2);
    return 40.0f * (n0 + n1 + n2);
}

float _slang_library_noise3(float x, float y, float z)
{
    // One third skews the grid onto cubes and one sixth undoes it.
    const float F3 = 0.33333334f, G3 = 0.16666667f;
    float s = (x + y + z) * F3;
    int64_t i = latticeFloor(x + s), j = latticeFloor(y + s), k = latticeFloor(z + s);
    float t = float(i + j + k) * G3;
    float x0 = x - (float(i) - t), y0 = y - (float(j) - t), z0 = z - (float(k) - t);
    int i1, j1, k1, i2, j2, k2;
    // Ranking the offsets picks one of six tetrahedra. The path from the first corner to the last
    // steps along the largest offset first: (0.5, 0.3, 0.1) visits (1, 0, 0), then (1, 1, 0).
    if (x0 >= y0)
    {
        if (y0 >= z0)
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        else if (x0 >= z0)
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        else
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
    }
    else
    {
        if (y0 < z0)
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        else if (x0 < z0)
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        else
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    }
    float x1 = x0 - float(i1) + G3, y1 = y0 - float(j1) + G3, z1 = z0 - float(k1) + G3;
    // Two steps add 2 * G3 = 1/3, and three steps on the next line add 3 * G3 = 1/2.
    float x2 = x0 - float(i2) + 0.33333334f, y2 = y0 - float(j2) + 0.33333334f, z2 = z0 - float(k2) + 0.33333334f;
    float x3 = (x0 - 1.0f) + 0.5f, y3 = (y0 - 1.0f) + 0.5f, z3 = (z0 - 1.0f) + 0.5f;
    int ii = int(i & 255), jj = int(j & 255), kk = int(k & 255);
    auto corner = [](int hash, float cx, float cy, float cz) {
        float tt = 0.6f - cx * cx - cy * cy - cz * cz;
        return tt < 0.0f ? 0.0f : pow4(tt) * grad3(hash, cx, cy, cz);
    };
    // Nested lookups mix the three indices; each inner result is at most 255, which keeps the next
    // index inside the doubled table.
    float n0 = corner(perm[ii + perm[jj + perm[kk]]], x0, y0, z0);
    float n1 = corner(perm[ii + i1 + perm[jj + j1 + perm[kk + k1]]], x1, y1, z1);
    float n2 = corner(perm[ii + i2 + perm[jj + j2 + perm[kk + k2]]], x2, y2, z2);
    float n3 = corner(perm[ii + 1 + perm[jj + 1 + perm[kk + 1]]], x3, y3, z3);
    return 32.0f * (n0 + n1 + n2 + n3);
}

} // namespace

namespace ZKMath {

float noise1(float x) { return _slang_library_noise1(x); }
float noise2(float x, float y) { return _slang_library_noise2(x, y); }
float noise3(float x, float y, float z) { return _slang_library_noise3(x, y, z); }

float noise1o(float x, int octaves, float divisor, float frequency)
{
    float sum = 0.0f, amp = 1.0f;
    for (int i = 0; i < octaves; ++i)
    {
        // Sampled before stepping, so the first octave uses x as given. With divisor and frequency
        // 2, three octaves give n(x) + n(2x) / 2 + n(4x) / 4.
        sum += noise1(x) / amp;
        x *= frequency;
        amp *= divisor;
    }
    // The sum is not normalised: the weights above add up to 1.75. Zero or negative octaves return
    // 0.
    return sum;
}

float noise2o(float x, float y, int octaves, float divisor, float frequency)
{
    float sum = 0.0f, amp = 1.0f;
    for (int i = 0; i < octaves; ++i)
    {
        sum += noise2(x, y) / amp;
        x *= frequency;
        y *= frequency;
        // From the second octave on this value divides the noise, so divisor must not be 0.
        amp *= divisor;
    }
    return sum;
}

float noise3o(float x, float y, float z, int octaves, float divisor, float frequency)
{
    float sum = 0.0f, amp = 1.0f;
    for (int i = 0; i < octaves; ++i)
    {
        sum += noise3(x, y, z) / amp;
        // All coordinates grow by the same factor, so each octave is a uniformly shrunken copy of
        // the pattern.
        x *= frequency;
        y *= frequency;
        z *= frequency;
        amp *= divisor;
    }
    return sum;
}

} // namespace ZKMath
