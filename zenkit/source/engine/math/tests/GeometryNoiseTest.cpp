/*
 * Checks point transforms, rounded shape builders and simplex noise against values worked out by
 * hand and properties that must hold everywhere sampled. Shape tests verify the size first and
 * then look at chosen indices, so they also fix the order in which points and vertices are
 * generated. Noise tests do not compare stored outputs; they check zeros on whole numbers, bounds,
 * continuity and how octaves are summed. The tests share no state and use no random input.
 */
#include "math/ZKGeometryTools.h"
#include "math/ZKNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace zk;

namespace {

// The tolerance is wide enough for points computed through sines and cosines.
void expectNear(const TVec2<float>& a, const TVec2<float>& b, float tol = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

} // namespace

TEST(GeometryTools, PointTransforms)
{
    Matrix4x4 m;
    m.buildTRS({ 1, 2, 3 }, { 0, 0, 0 }, { 2, 2, 2 });
    // The flag decides whether translation applies: 1 * 2 + (1, 2, 3) gives (3, 4, 5) with it and
    // (2, 2, 2) without, as directions need.
    EXPECT_EQ(mul<float>({ 1, 1, 1 }, m, true), TVec3<float>(3, 4, 5));
    EXPECT_EQ(mul<float>({ 1, 1, 1 }, m, false), TVec3<float>(2, 2, 2));
    // Filled with more entries than the input has, to check that old content is replaced and the
    // list shrinks to two.
    std::vector<TVec3<float>> out{ { 9, 9, 9 }, { 9, 9, 9 }, { 9, 9, 9 } };
    transformPoints({ { 0, 0, 0 }, { 1, 0, 0 } }, m, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], TVec3<float>(3, 2, 3));
}

TEST(GeometryTools, RoundedRectPoints)
{
    // The first two arguments are the centre, so the box spans x from -50 to 50 and y from -25 to
    // 25. Three points per corner start at the top of the right side and go round through (50,15)
    // and (-40,25).
    auto p = GeometryTools::buildRoundedRectPoints(0, 0, 100, 50, 10, 3);
    ASSERT_EQ(p.size(), 12u);
    expectNear(p[0], { 40, -25 });
    expectNear(p[2], { 50, -15 });
    expectNear(p[3], { 50, 15 });
    expectNear(p[6], { -40, 25 });
    expectNear(p[9], { -50, -15 });
    expectNear(p[11], { -40, -25 });

    // A radius above half the smaller side becomes a quarter of it.
    auto big = GeometryTools::buildRoundedRectPoints(0, 0, 100, 50, 30, 3);
    // Radius 30 exceeds 25, half of the smaller side, and is replaced by 50 / 4 = 12.5.
    expectNear(big[0], { 50 - 12.5f, -25 });
    expectNear(big[2], { 50, -25 + 12.5f });

    // Zero points per corner lets the function choose a number: 15 each at radius 10, none at 0.5.
    // Callers must be ready for an empty result.
    EXPECT_EQ(GeometryTools::buildRoundedRectPoints(0, 0, 100, 50, 10, 0).size(), 60u);
    EXPECT_TRUE(GeometryTools::buildRoundedRectPoints(0, 0, 100, 50, 0.5f, 0).empty());

    // One point per corner: the middle of each arc instead of a division by zero.
    auto one = GeometryTools::buildRoundedRectPoints(5, 5, 20, 10, 2, 1);
    ASSERT_EQ(one.size(), 4u);
    // The offset of a point at 45 degrees on a radius of 2, about 1.41. It is added to the arc
    // centres, which lie 10 - 2 = 8 and 5 - 2 = 3 from the middle.
    const float d = 2 * std::sqrt(0.5f);
    expectNear(one[0], { 5 + 8 + d, 5 - 3 - d });
    expectNear(one[1], { 5 + 8 + d, 5 + 3 + d });
    expectNear(one[2], { 5 - 8 - d, 5 + 3 + d });
    expectNear(one[3], { 5 - 8 - d, 5 - 3 - d });
    for (const auto& q : one)
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

TEST(GeometryTools, RoundedCubeMesh)
{
    auto mesh = GeometryTools::buildRoundedCubeMesh(2, 0.3f);
    // The sizes are asserted because fixed indices up to 207 are read below. The 1236 indices form
    // 412 triangles.
    ASSERT_EQ(mesh.positions.size(), 208u);
    ASSERT_EQ(mesh.normals.size(), 208u);
    ASSERT_EQ(mesh.indices.size(), 1236u);
    for (uint16_t i : mesh.indices)
        EXPECT_LT(i, 208);
    for (const auto& p : mesh.positions)
    {
        // An edge length of 2 puts the faces at 1 from the centre; rounding may only pull vertices
        // inwards.
        EXPECT_LE(std::fabs(p.x), 1.0f + 1e-4f);
        EXPECT_LE(std::fabs(p.y), 1.0f + 1e-4f);
        EXPECT_LE(std::fabs(p.z), 1.0f + 1e-4f);
    }
    EXPECT_NEAR(mesh.positions[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(mesh.positions[180].z, -1.0f, 1e-5f);
    // Vertices from 200 on belong to the two flat caps, front at z = 1 and back at z = -1.
    EXPECT_NEAR(mesh.positions[200].z, 1.0f, 1e-6f);
    EXPECT_NEAR(mesh.positions[207].z, -1.0f, 1e-6f);
    for (const auto& n : mesh.normals)
        EXPECT_NEAR(n.length(), 1.0f, 1e-4f);
    // Normals of the caps are axial and point the same way on every cap vertex.
    EXPECT_NEAR(std::fabs(mesh.normals[201].z), 1.0f, 1e-3f);
    EXPECT_NEAR(mesh.normals[201].z, mesh.normals[203].z, 1e-3f);
    // The caps face opposite ways. Only the relation is checked, not which sign the front has.
    EXPECT_NEAR(mesh.normals[205].z, -mesh.normals[201].z, 1e-3f);
}

TEST(SimplexNoise, ZeroOnLatticeAndFinite)
{
    for (int i = -20; i <= 20; ++i)
        EXPECT_EQ(ZKMath::noise1(float(i)), 0.0f) << i;
    // whole numbers far beyond any integer lattice index as well
    for (float x : { 16777216.0f, -16777216.0f, 1e10f, -1e10f, 9.5e18f, -9.5e18f, 1e30f, -3e38f })
        EXPECT_EQ(ZKMath::noise1(x), 0.0f) << x;
    EXPECT_EQ(ZKMath::noise2(0, 0), 0.0f);
    EXPECT_EQ(ZKMath::noise3(0, 0, 0), 0.0f);
    // Start at the opposite ends so that the samples pull them apart.
    float lo = 1, hi = -1;
    // Covers about -18.5 to 18.5 in steps that do not fall on whole numbers, apart from zero,
    // where all the noise would vanish in one dimension.
    for (int i = -500; i < 500; ++i)
    {
        float x = float(i) * 0.0371f;
        float v1 = ZKMath::noise1(x), v2 = ZKMath::noise2(x, 1.3f - x), v3 = ZKMath::noise3(x, -x * 0.5f, 2.1f + x);
        for (float v : { v1, v2, v3 })
        {
            EXPECT_TRUE(std::isfinite(v));
            // Leaves a little room above 1, as the scaling of the sum is not exact.
            EXPECT_LE(std::fabs(v), 1.1f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    EXPECT_LT(lo, -0.3f); // it actually varies
    EXPECT_GT(hi, 0.3f);
    // Coordinates beyond any lattice index or NaN must not overflow the integer conversion.
    (void)ZKMath::noise3(1e12f, -1e30f, std::nanf(""));
    (void)ZKMath::noise1(std::numeric_limits<float>::infinity());
}

TEST(SimplexNoise, ContinuousAcrossZeroAndCells)
{
    EXPECT_NEAR(ZKMath::noise1(-0.5f), ZKMath::noise1(-0.4999f), 1e-3f);
    // Whole numbers are cell borders, so the two samples use different lattice cells. Negative
    // borders are included because rounding to a cell differs there between truncation and floor.
    for (float x : { -3.0f, -1.0f, 0.0f, 2.0f })
    {
        EXPECT_NEAR(ZKMath::noise1(x - 1e-4f), ZKMath::noise1(x + 1e-4f), 5e-3f);
        EXPECT_NEAR(ZKMath::noise2(x - 1e-4f, 0.37f), ZKMath::noise2(x + 1e-4f, 0.37f), 5e-3f);
        EXPECT_NEAR(ZKMath::noise3(0.2f, x - 1e-4f, -0.7f), ZKMath::noise3(0.2f, x + 1e-4f, -0.7f), 5e-3f);
    }
}

TEST(SimplexNoise, OctavesAndDeterminism)
{
    const float x = 0.731f, y = -1.27f, z = 3.3f;
    // A single octave is the plain noise; the last two arguments act only from the second octave
    // on.
    EXPECT_EQ(ZKMath::noise1o(x, 1, 7, 3), ZKMath::noise1(x));
    // No octaves, or a negative number, gives an empty sum.
    EXPECT_EQ(ZKMath::noise1o(x, 0, 2, 2), 0.0f);
    EXPECT_EQ(ZKMath::noise2o(x, y, -1, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(ZKMath::noise2o(x, y, 2, 2, 2), ZKMath::noise2(x, y) + ZKMath::noise2(2 * x, 2 * y) / 2);
    // Three octaves: the fifth argument divides the strength, giving 1, 1/2, 1/4, and the last
    // multiplies the frequency, giving 1, 3, 9. The sum is not scaled back, so it can exceed the
    // range of one octave.
    EXPECT_FLOAT_EQ(ZKMath::noise3o(x, y, z, 3, 2, 3),
                    ZKMath::noise3(x, y, z) + ZKMath::noise3(3 * x, 3 * y, 3 * z) / 2 +
                        ZKMath::noise3(9 * x, 9 * y, 9 * z) / 4);
    float a = ZKMath::noise3(x, y, z), b = ZKMath::noise3(x, y, z);
    // Compares the bits, which is stricter than ==, since that would accept 0 and -0 as equal.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}
