/*
 * Compares the transform with hand-worked small blocks, with a direct double-precision sum, and
 * with constant input whose spectrum is known. directDft() produces the same packed layout as
 * forward(), so results compare index by index. The last test takes lengths that are not powers of
 * two and expects one log line and untouched buffers.
 */
#include "qn/audio/QNRealFFT.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The packed spectrum by the definition, in double: Re X[k] for k <= N/2, then -Im X[k].
std::vector<double> directDft(const std::vector<float>& in)
{
    const size_t n = in.size();
    std::vector<double> packed(n, 0.0);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0, im = 0;
        for (size_t t = 0; t < n; ++t)
        {
            // The angle from k t mod N keeps it exact for large products.
            const double angle = -2.0 * M_PI * double((k * t) % n) / double(n);
            re += in[t] * std::cos(angle);
            im += in[t] * std::sin(angle);
        }
        packed[k] = re;
        // Bins 0 and N/2 of a real signal have no imaginary part, which is why the packed form
        // fits in N values.
        if (k > 0 && k < n / 2)
            packed[n / 2 + k] = -im;
    }
    return packed;
}

TEST(RealFFT, SmallBlocksAsWritten)
{
    // For 1, 2, 3, 4 the sum is 10, Re X[1] = 1 - 3 = -2, Re X[2] = (1 + 3) - (2 + 4) = -2 and -Im
    // X[1] = 2 - 4 = -2. Whole numbers this small are exact in float, so the results can be
    // compared for equality.
    const struct
    {
        const char* name;
        std::vector<float> in;
        std::vector<float> out;
    } cases[] = {
        { "N = 1 copies", { 3.5f }, { 3.5f } },
        { "N = 2: sum and difference", { 1, 2 }, { 3, -1 } },
        { "N = 4 on 1, 2, 3, 4", { 1, 2, 3, 4 }, { 10, -2, -2, -2 } },
    };
    for (const auto& c : cases)
    {
        qn::RealFFT fft(long(c.in.size()));
        std::vector<float> out(c.in.size(), -99.0f);
        ASSERT_TRUE(fft.forward(out.data(), c.in.data())) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(RealFFT, MatchesTheDirectTransformForEveryPowerOfTwo)
{
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // Lengths from 8 up take the general passes. Doubling up to 4096 gives both odd and even
    // exponents, so the passes start in the work buffer for some lengths and in the output for
    // others.
    for (long n = 8; n <= 4096; n *= 2)
    {
        SCOPED_TRACE("N = " + std::to_string(n));
        // Noise, and a pure tone at a bin, whose energy sits in one value.
        std::vector<float> noise(static_cast<size_t>(n)), tone(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i)
        {
            noise[size_t(i)] = sample(random);
            // Three whole cycles fit the block, so the energy lands in -Im X[3] = N/2, at index
            // N/2 + 3; for N = 8 that is 4 at index 7.
            tone[size_t(i)] = float(std::sin(2.0 * M_PI * 3.0 * double(i) / double(n)));
        }
        // One object transforms both signals, so values left in its work buffer by the first must
        // not show in the second.
        qn::RealFFT fft(n);
        for (const std::vector<float>* in : { &noise, &tone })
        {
            const std::vector<double> expected = directDft(*in);
            std::vector<float> out(size_t(n), NAN);
            ASSERT_TRUE(fft.forward(out.data(), in->data()));
            double largest = 0;
            for (double v : expected)
                largest = std::max(largest, std::fabs(v));
            double worst = 0;
            size_t at = 0;
            for (size_t k = 0; k < size_t(n); ++k)
            {
                const double error = std::fabs(double(out[k]) - expected[k]);
                if (!(error <= worst))
                {
                    worst = error;
                    at = k;
                }
            }
            // The bound is relative to the largest value, since bins that should be zero hold
            // rounding noise and have no useful relative error.
            EXPECT_LE(worst, 1e-5 * largest) << "value " << at << ": " << out[at] << " for " << expected[at];
        }
    }
}

TEST(RealFFT, EqualValuesGiveOnlyTheSumAndScaleToTwice)
{
    for (long n : { 2L, 4L, 8L, 64L, 1024L })
    {
        const float v = 0.75f;
        // The output starts as NaN, which fails each comparison below, so a value that forward()
        // did not write is noticed.
        std::vector<float> in(size_t(n), v), out(size_t(n), NAN);
        qn::RealFFT fft(n);
        ASSERT_TRUE(fft.forward(out.data(), in.data()));
        EXPECT_FLOAT_EQ(out[0], float(n) * v) << n;
        for (long k = 1; k < n; ++k)
            EXPECT_NEAR(out[size_t(k)], 0.0f, 1e-5f * float(n)) << n << " at " << k;
        fft.scale(out.data());
        // The sum N v times 2/N is 2 v, so 0.75 gives 1.5 at each length.
        EXPECT_FLOAT_EQ(out[0], 2.0f * v) << n;
    }
    // N = 1 has no half to divide by: the value stays.
    qn::RealFFT one(1);
    float value = 5.0f;
    one.scale(&value);
    EXPECT_EQ(value, 5.0f);
}

TEST(RealFFT, RefusesLengthsThatAreNotPowersOfTwo)
{
    // 0 and -4 fail the lower bound and the rest fail the single-bit test; 4095 and 4097 sit on
    // either side of a valid length.
    for (long n : { 6L, 0L, -4L, 3L, 12L, 4095L, 4097L })
    {
        zktest::LogCapture log;
        qn::RealFFT fft(n);
        EXPECT_FALSE(fft.isValid()) << n;
        EXPECT_EQ(log.lines().size(), 1u) << n;
        EXPECT_TRUE(log.containsText("ERROR")) << n;
        // The -7 fill shows a write by either forward() or scale().
        std::vector<float> in(16, 1.0f), out(16, -7.0f);
        EXPECT_FALSE(fft.forward(out.data(), in.data())) << n;
        fft.scale(out.data());
        EXPECT_EQ(out, std::vector<float>(16, -7.0f)) << n;
    }
}

} // namespace
