/*
 * Computes the packed transform of real samples by joining ever larger blocks. The constructor
 * checks the length, then builds the bit-reversal order, the cosine tables and the work buffer.
 * forward() writes lengths up to 4 out directly and hands longer ones to transformPasses(), which
 * alternates between the caller's output and the work buffer. After a refused length the object
 * keeps length 0, which makes forward() and scale() return early.
 */
#include "qn/audio/QNRealFFT.h"

#include "core/ZKLogger.h"

#include <cmath>
#include <utility>

namespace qn {

RealFFT::RealFFT(long n)
{
    // Tables for any other length would be built for the nearest power and overrun.
    if (n < 1 || (n & (n - 1)) != 0)
    {
        zk::logPrint(zk::ERROR, "RealFFT: Cannot transform %ld samples, the length must be a power of two.", n);
        return;
    }
    length = n;
    while ((int64_t(1) << bitCount) < length)
        ++bitCount;

    bitReversal = std::make_unique<int64_t[]>(size_t(length));
    // Each entry from the one before: from the top bit down, toggle bits until one is set.
    bitReversal[0] = 0;
    // This adds one with the carry running downwards. For length 8 the entries are 0, 4, 2, 6, 1,
    // 5, 3, 7: from 6 (binary 110) the two top bits clear and the lowest sets, giving 1. The inner
    // loop ends because the entry before is never all ones.
    for (int64_t i = 1; i < length; ++i)
    {
        int64_t value = bitReversal[i - 1];
        int64_t mask = length;
        do
        {
            mask >>= 1;
            value ^= mask;
        } while ((value & mask) == 0);
        bitReversal[i] = value;
    }

    if (bitCount >= 4)
    {
        // Levels 3 to b - 1 need 4 + 8 + ... + 2^(b-2) = 2^(b-1) - 4 entries. For N = 32 that is
        // 12, with level 3 at index 0 and level 4 at index 4.
        cosines = std::make_unique<float[]>((size_t(1) << (bitCount - 1)) - 4);
        for (int level = 3; level < bitCount; ++level)
        {
            const int64_t count = int64_t(1) << (level - 1);
            float* block = cosines.get() + (count - 4);
            for (int64_t j = 0; j < count; ++j)
                block[j] = float(std::cos(M_PI * double(j) / double(int64_t(1) << level)));
        }
    }
    if (bitCount > 2)
        work = std::make_unique<float[]>(size_t(length));
}

RealFFT::~RealFFT() = default;

bool RealFFT::forward(float* out, const float* in)
{
    switch (length)
    {
        case 0:
            return false;
        case 1:
            out[0] = in[0];
            return true;
        case 2:
            out[0] = in[0] + in[1];
            out[1] = in[0] - in[1];
            return true;
        case 4:
        {
            const float even = in[0] + in[2];
            const float odd = in[1] + in[3];
            out[0] = even + odd;
            out[1] = in[0] - in[2];
            out[2] = even - odd;
            out[3] = in[1] - in[3];
            return true;
        }
        default:
            transformPasses(out, in);
            return true;
    }
}

void RealFFT::transformPasses(float* out, const float* in)
{
    const int64_t n = length;
    const int64_t* reversed = bitReversal.get();
    // b - 1 passes alternate between the buffers; starting in the work buffer for an odd b makes
    // the last one write out.
    float* dst = (bitCount & 1) ? work.get() : out;
    float* src = (bitCount & 1) ? out : work.get();

    // Passes one and two: butterflies of four over the bit-reversed input.
    for (int64_t g = 0; g < n; g += 4)
    {
        // Each group of four becomes a packed transform in the layout forward() writes for N = 4.
        // For N = 8 the first group takes in[0], in[4], in[2] and in[6].
        const float x0 = in[reversed[g]], x1 = in[reversed[g + 1]];
        const float x2 = in[reversed[g + 2]], x3 = in[reversed[g + 3]];
        float* d = dst + g;
        d[1] = x0 - x1;
        d[3] = x2 - x3;
        const float sum01 = x0 + x1, sum23 = x2 + x3;
        d[0] = sum01 + sum23;
        d[2] = sum01 - sum23;
    }
    std::swap(src, dst);

    // Pass three: groups of eight.
    for (int64_t g = 0; g < n; g += 8)
    {
        const float* d = src + g;
        float* s = dst + g;
        // Joins two packed transforms of four. The rotations are multiples of 45 degrees, so one
        // constant serves as sine and cosine and no table is needed.
        s[0] = d[0] + d[4];
        s[4] = d[0] - d[4];
        s[2] = d[2];
        s[6] = d[6];
        float v = (d[5] - d[7]) * halfRootOfTwo;
        s[1] = d[1] + v;
        s[3] = d[1] - v;
        v = (d[5] + d[7]) * halfRootOfTwo;
        s[5] = v + d[3];
        s[7] = v - d[3];
    }
    std::swap(src, dst);

    // Every further level joins pairs of blocks of 2^L values.
    for (int level = 3; level < bitCount; ++level)
    {
        const int64_t size = int64_t(1) << level;
        const int64_t half = size / 2;
        const float* table = cosines.get() + (half - 4);
        for (int64_t g = 0; g < n; g += 2 * size)
        {
            const float* s = src + g;
            float* d = dst + g;
            // Entries 0 and half have the factors 1 and -i and need no multiplication. Starting
            // the loop at 1 also keeps table[half - i] inside this level's block.
            d[0] = s[0] + s[size];
            d[size] = s[0] - s[size];
            d[half] = s[half];
            d[size + half] = s[size + half];
            for (int64_t i = 1; i < half; ++i)
            {
                const float c = table[i];
                // cos(pi (half - i) / size) equals sin(pi i / size), so one table read from both
                // ends gives both factors.
                const float t = table[half - i];
                // The spectrum of real input is conjugate-symmetric, so one rotated product fills
                // bins i and size - i together: real parts at i and size - i, negated imaginary
                // parts at size + i and 2 size - i.
                float v = s[size + i] * c - s[size + half + i] * t;
                d[i] = s[i] + v;
                d[size - i] = s[i] - v;
                v = s[size + i] * t + s[size + half + i] * c;
                d[size + i] = v + s[half + i];
                d[2 * size - i] = v - s[half + i];
            }
        }
        std::swap(src, dst);
    }
}

void RealFFT::scale(float* values) const
{
    // For length 1, length / 2 below would be zero.
    if (length < 2)
        return;
    const float factor = float(1.0 / double(length / 2));
    for (int64_t i = 0; i < length; ++i)
        values[i] *= factor;
}

} // namespace qn
