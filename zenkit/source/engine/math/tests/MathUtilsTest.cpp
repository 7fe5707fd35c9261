/*
 * Tests the numeric helpers: cubic and linear equation solvers, fractions, common divisors, evenly
 * spaced values, segment geometry and the fitting matrix. Most tests walk a table in which each
 * row holds the input and the expected result, with rows for degenerate input such as zero
 * coefficients, zero-length segments and extreme numbers. Where no fixed answer exists, the result
 * is put back into the problem: random cubic roots into their polynomial, and the matrix against
 * the rectangle it should produce. No state is shared between tests.
 */
#include "math/ZKMathUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

using namespace zk;

namespace {

// Coefficients of a*x^3 + b*x^2 + c*x + d = 0 with the expected outcome.
struct CubicCase
{
    double a, b, c, d;
    // The return value of the solver, where -1 means that every x is a solution.
    int count;
    std::vector<double> roots; // in the order written, or sorted when sortRoots
    bool sortRoots;
};

// Runs the same row in float and double; the caller chooses a tolerance to suit the type.
template <typename T>
void checkCubic(const CubicCase& k, T tol)
{
    // Filled with a value that is no root in the table, so a slot left unwritten is noticed.
    T roots[3] = { 99, 99, 99 };
    int n = solveCubic<T>(roots, T(k.a), T(k.b), T(k.c), T(k.d));
    // Must end this function on a mismatch, because the loop below reads as many roots as the row
    // lists.
    ASSERT_EQ(n, k.count) << k.a << " " << k.b << " " << k.c << " " << k.d;
    // The count can be -1, which would otherwise put the end of the range before its start.
    std::vector<T> got(roots, roots + std::max(n, 0));
    if (k.sortRoots)
        std::sort(got.begin(), got.end());
    for (size_t i = 0; i < k.roots.size(); ++i)
        EXPECT_NEAR(got[i], T(k.roots[i]), tol) << "root " << i;
}

} // namespace

TEST(SolveCubic, Table)
{
    // The first row is (x-1)(x-2)(x-3). Rows with leading zeros fall back to a quadratic, a line
    // or a constant: 0 = 0 returns -1, while 5 = 0 returns 0.
    const CubicCase cases[] = {
        { 1, -6, 11, -6, 3, { 1, 2, 3 }, true },
        { 1, 0, 0, -8, 1, { 2 }, false },
        { 1, -3, 3, -1, 1, { 1 }, false },   // triple root
        { 2, -4, -22, 24, 3, { -3, 1, 4 }, true },
        { 1, -5, 8, -4, 3, { 1, 2, 2 }, true }, // double root reported twice
        { 0, 1, 0, -4, 2, { -2, 2 }, false },
        { 0, -1, 0, 4, 2, { -2, 2 }, false },
        { 0, 1, -2, 1, 1, { 1 }, false },
        { 0, 1, 0, 4, 0, {}, false },
        { 0, 0, 2, -4, 1, { 2 }, false },
        { 0, 0, 0, 0, -1, {}, false },
        { 0, 0, 0, 5, 0, {}, false },
    };
    for (const auto& k : cases)
    {
        checkCubic<double>(k, 1e-6);
        // Float needs far more room, as rounding moves a repeated root much more than a simple
        // one.
        checkCubic<float>(k, 2e-3f);
    }
}

TEST(SolveCubic, RandomRootsAreRoots)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-5, 5);
    for (int i = 0; i < 500; ++i)
    {
        double a = d(rng), b = d(rng), c = d(rng), e = d(rng);
        double roots[3];
        int n = solveCubic(roots, a, b, c, e);
        ASSERT_GE(n, 1); // a real cubic always has a real root
        for (int k = 0; k < n; ++k)
        {
            double x = roots[k];
            double v = ((a * x + b) * x + c) * x + e;
            // Sum of the sizes of the terms. A small leading coefficient can give a very large
            // root, whose terms cancel with a rounding error in proportion to their size, so a
            // fixed limit would be wrong.
            double scale = std::fabs(a * x * x * x) + std::fabs(b * x * x) + std::fabs(c * x) + std::fabs(e);
            EXPECT_LE(std::fabs(v), 1e-6 * std::max(1.0, scale));
        }
    }
}

TEST(GaussianElimination, SolvesSystems)
{
    // Row by row with the right-hand side last: 2x + y = 5 and x - y = 1. The second argument is
    // the row width, and the solution x = 2, y = 1 replaces the last column.
    double m2[] = { 2, 1, 5, 1, -1, 1 };
    gaussianElimination(m2, 3);
    EXPECT_NEAR(m2[2], 2, 1e-12);
    EXPECT_NEAR(m2[5], 1, 1e-12);

    // 3 unknowns, needs a row swap (zero first pivot)
    float m3[] = { 0, 2, 1, 7, 1, 1, 1, 6, 2, 1, 3, 13 };
    // The row width is 4, so the solutions 1, 2 and 3 end up at indices 3, 7 and 11.
    gaussianElimination(m3, 4);
    EXPECT_NEAR(m3[3], 1, 1e-5f);
    EXPECT_NEAR(m3[7], 2, 1e-5f);
    EXPECT_NEAR(m3[11], 3, 1e-5f);

    double one[] = { 4 };
    gaussianElimination(one, 1); // nothing to do
    EXPECT_EQ(one[0], 4);
}

TEST(Fraction, Table)
{
    // The sign is carried by the numerator, as the denominator is unsigned.
    struct Case
    {
        double x;
        int64_t num;
        uint64_t den;
    };
    const Case cases[] = {
        { 0.3, 1, 3 }, { 0.5, 1, 2 }, { 0.25, 1, 3 }, { 1.5, 3, 2 }, { 2.5, 2, 1 }, { 0.05, 0, 1 }, { 0, 0, 1 },
        { 1, 1, 1 },   { 4, 3, 1 },   { 9.5, 5, 1 },
        // mended: whole numbers from 10 on instead of 1/0, mirrored negatives instead of a hang
        { 10, 10, 1 }, { 20, 20, 1 }, { 12.6, 13, 1 }, { -0.3, -1, 3 }, { -1.5, -3, 2 }, { -0.05, 0, 1 },
        { -20, -20, 1 },
    };
    for (const auto& k : cases)
    {
        Fraction f(k.x);
        EXPECT_EQ(f.getNumerator(), k.num) << k.x;
        EXPECT_EQ(f.getDenominator(), k.den) << k.x;
        // Converting a number leaves the integral part at zero: 1.5 becomes 3/2, not 1 and 1/2.
        EXPECT_EQ(f.getIntegral(), 0);
        EXPECT_TRUE(std::isfinite(f.asDecimalNumber())) << k.x;
    }
    Fraction nan(std::nan(""));
    // NaN must still give a usable denominator, so that later divisions do not fail.
    EXPECT_EQ(nan.getDenominator(), 1u);
    Fraction big(1e300);
    // Too large for 64 bits, so the numerator stops at the maximum instead of overflowing.
    EXPECT_EQ(big.getNumerator(), INT64_MAX);
    Fraction def;
    EXPECT_EQ(def.asDecimalNumber(), 0.0);
    // Two and one third; folding the integral part in gives 2 * 3 + 1 = 7 over 3.
    Fraction mixed(2, 1, 3);
    EXPECT_EQ(mixed.withoutIntegral().getNumerator(), 7);
    EXPECT_NEAR(mixed.asDecimalNumber(), 7.0 / 3.0, 1e-12);
}

TEST(GreatestCommonDivisor, Table)
{
    struct Case
    {
        int a, b, gcd;
    };
    // Zero is neutral, and two zeros give 0. The INT_MIN row is there because INT_MIN % -1
    // overflows in C++ and can stop the program.
    const Case cases[] = { { 12, 18, 6 },   { 18, 12, 6 }, { 7, 7, 7 },     { 17, 5, 1 },   { 0, 5, 5 },
                           { 5, 0, 5 },     { 0, 0, 0 },   { -4, 0, 4 },    { INT_MIN, -1, -1 },
                           { 1920, 1080, 120 } };
    for (const auto& k : cases)
        EXPECT_EQ(MathUtils::greatestCommonDenominator(k.a, k.b), k.gcd) << k.a << " " << k.b;
}

TEST(Linspace, Values)
{
    // The count includes both ends, so five values make four steps of 0.25.
    EXPECT_EQ(linspace(0, 1, 5), (std::vector<float>{ 0, 0.25f, 0.5f, 0.75f, 1 }));
    EXPECT_TRUE(linspace(0, 1, 0).empty());
    EXPECT_TRUE(linspace(0, 1, -3).empty());
    // A single value is the end of the range, not its start.
    EXPECT_EQ(linspace(2, 7, 1), std::vector<float>{ 7 });
    auto v = linspace(0, 6.283185f, 8);
    // Compared exactly: the last value must be the given end, without rounding error from the
    // steps.
    EXPECT_EQ(v.back(), 6.283185f);
}

TEST(Segments, NearestPointAndDistance)
{
    EXPECT_EQ(nearestPointOnSegment({ 5, 5 }, { 0, 0 }, { 10, 0 }), TVec2<float>(5, 0));
    // Projections outside the segment are held at the nearer end.
    EXPECT_EQ(nearestPointOnSegment({ -3, 1 }, { 0, 0 }, { 10, 0 }), TVec2<float>(0, 0));
    EXPECT_EQ(nearestPointOnSegment({ 13, 1 }, { 0, 0 }, { 10, 0 }), TVec2<float>(10, 0));
    // Both ends coincide, so there is no direction to project on and that point is the answer.
    EXPECT_EQ(nearestPointOnSegment({ 3, 4 }, { 1, 1 }, { 1, 1 }), TVec2<float>(1, 1));
    EXPECT_FLOAT_EQ(distanceToSegment({ 3, 4 }, { 0, 0 }, { 0, 0 }), 5);
    // The squared distance, 3 * 3.
    EXPECT_FLOAT_EQ(squareDistanceToSegment({ 5, 3 }, { 0, 0 }, { 10, 0 }), 9);
}

TEST(Segments, HitTable)
{
    struct Case
    {
        TVec2<float> p1, p2, p3, p4;
        bool hit;
    };
    // Collinear rows need their own decision, because parallel lines have no single crossing and
    // only the overlap of their extents tells a hit from a miss.
    const Case cases[] = {
        { { 0, 0 }, { 2, 0 }, { 1, -1 }, { 1, 1 }, true },
        { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, false },  // parallel
        { { 0, 0 }, { 1, 0 }, { 1, 0 }, { 1, 5 }, true },   // touching at an end point
        { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 1.5f, 0.6f }, false },
        { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, false },  // mended: collinear but apart
        { { 0, 0 }, { 2, 0 }, { 1, 0 }, { 3, 0 }, true },   // collinear, overlapping
        { { 0, 0 }, { 1, 0 }, { 1, 0 }, { 3, 0 }, true },   // collinear, sharing an end
        { { 0, 0 }, { 0, 1 }, { 0, 3 }, { 0, 2 }, false },  // vertical, apart
        { { 0, 0 }, { 0, 3 }, { 0, 2 }, { 0, 1 }, true },   // vertical, one inside the other
        { { 1, 1 }, { 1, 1 }, { 0, 0 }, { 2, 2 }, true },   // a point on the segment
        { { 0, 0 }, { 0, 0 }, { 5, 5 }, { 5, 5 }, false },  // two distinct points
    };
    for (const auto& k : cases)
    {
        EXPECT_EQ(MathUtils::doLineSegmentsHit(k.p1, k.p2, k.p3, k.p4), k.hit)
            << k.p1.x << "," << k.p1.y << " " << k.p2.x << "," << k.p2.y << " / " << k.p3.x << "," << k.p3.y << " "
            << k.p4.x << "," << k.p4.y;
        // The answer must not depend on which segment comes first.
        EXPECT_EQ(MathUtils::doLineSegmentsHit(k.p3, k.p4, k.p1, k.p2), k.hit);
    }
}

TEST(FittingMatrix, MapsSourceOntoProportionalFit)
{
    // The target is 100 wide and 200 tall, so width limits a proportional fit of 20 by 10 to a
    // factor of 5, and centring has spare height to share out.
    RectT<float> src(0, 0, 20, 10), dst(100, 100, 200, 300);
    for (bool centre : { false, true })
    {
        Matrix3x3 m = getFittingMatrix(src, dst, centre);
        // The expected rectangle comes from the rectangle class itself, which ties the matrix to
        // the same fitting rule.
        RectT<float> fit = src;
        fit.fitProportional(dst, centre);
        // Two opposite corners are enough to fix a mapping made of scaling and translation.
        TVec2<float> tl = m * TVec2<float>(src.left, src.top), br = m * TVec2<float>(src.right, src.bottom);
        EXPECT_NEAR(tl.x, fit.left, 1e-4f);
        EXPECT_NEAR(tl.y, fit.top, 1e-4f);
        EXPECT_NEAR(br.x, fit.right, 1e-4f);
        EXPECT_NEAR(br.y, fit.bottom, 1e-4f);
    }
}
