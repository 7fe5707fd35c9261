// Shapes and their triangulation into meshes.

#include "TessTestUtil.h"

#include "math/ZKShape.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zk;

namespace {

using V2 = TVec2<float>;

// Sums the cross products of two triangle sides, each twice a signed area, and halves the total.
// The sign follows the winding, so callers take the absolute value. Writing the bound as i + 2 <
// size avoids unsigned wrap-around on an empty mesh.
double meshArea(const Mesh2d& m)
{
    double a = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
    {
        const V2& p = m.positions[m.indices[i]];
        const V2& q = m.positions[m.indices[i + 1]];
        const V2& r = m.positions[m.indices[i + 2]];
        a += ((double)q.x - p.x) * ((double)r.y - p.y) - ((double)r.x - p.x) * ((double)q.y - p.y);
    }
    return a / 2;
}

bool indicesInRange(const Mesh2d& m)
{
    for (uint32_t i : m.indices)
        if (i >= m.positions.size())
            return false;
    return m.indices.size() % 3 == 0;
}

// The outer area is 100 and the inner 4, so the result is 96 with a hole and 100 without. Without
// the reversal both contours run the same way.
Shape squareWithHole(bool holeReversed)
{
    Shape s = Shape::makeRect(RectT<float>(0, 0, 10, 10));
    Contour hole;
    hole.rect(RectT<float>(2, 2, 4, 4));
    if (holeReversed)
        hole.reverse();
    s.appendContour(hole);
    return s;
}

} // namespace

TEST(Shape, EmptyContourAndEnsureContour)
{
    // An empty contour is dropped on construction. ensureContour then adds one if there is none,
    // and the following moveTo fills that empty contour instead of starting a second.
    Shape s{ Contour() };
    EXPECT_TRUE(s.contours.empty());
    s.ensureContour();
    ASSERT_EQ(s.contours.size(), 1u);
    s.ensureContour();
    EXPECT_EQ(s.contours.size(), 1u);
    s.moveTo(V2(1, 2));
    ASSERT_EQ(s.contours.size(), 1u);
    ASSERT_EQ(s.contours[0].points.size(), 1u);
    EXPECT_EQ(s.contours[0].points[0], V2(1, 2));
}

TEST(Shape, SecondMoveToStartsSecondContour)
{
    Shape s;
    s.lineTo(V2(5, 5)); // nothing without a contour
    EXPECT_TRUE(s.contours.empty());
    s.moveTo(V2(0, 0));
    s.lineTo(V2(1, 0));
    s.lineTo(V2(1, 1));
    s.lineTo(V2(0, 1));
    s.close();
    s.moveTo(V2(5, 5));
    ASSERT_EQ(s.contours.size(), 2u);
    EXPECT_TRUE(s.contours[0].closed);
    EXPECT_EQ(s.contours[0].points.size(), 4u);
    EXPECT_EQ(s.contours[1].points.size(), 1u);
    s.quadTo(6, 7, 8, 5);
    EXPECT_TRUE(s.hasCurves());
    EXPECT_FALSE(s.isLinearOnly());
    EXPECT_TRUE(Shape().isLinearOnly());
}

TEST(Shape, CopyAndMove)
{
    Shape a = squareWithHole(false);
    Shape b = a;
    EXPECT_EQ(b.contours.size(), 2u);
    EXPECT_EQ(a.contours.size(), 2u);
    Shape c = std::move(a);
    EXPECT_EQ(c.contours.size(), 2u);
    // A moved-from shape is left with no contours, and later code may rely on that.
    EXPECT_TRUE(a.contours.empty());
    b = std::move(c);
    EXPECT_TRUE(c.contours.empty());
    // Appending a shape to itself must double it, 2 to 4, although the list being read is the one
    // that grows.
    b.appendShape(b);
    EXPECT_EQ(b.contours.size(), 4u);
}

TEST(Shape, PointInsideWithHole)
{
    Shape s = squareWithHole(false);
    EXPECT_TRUE(s.isPointIn(V2(1, 1)));
    // Both contours run the same way here, yet the inner square still counts as a hole.
    EXPECT_FALSE(s.isPointIn(V2(3, 3)));
    EXPECT_FALSE(s.isPointIn(V2(11, 11)));
}

TEST(Shape, BoundingBoxes)
{
    EXPECT_EQ(Shape().computeBoundingBox(), RectT<float>());
    EXPECT_EQ(Shape().computePreciseBoundingBox(), RectT<float>());

    Shape s;
    // The empty contour must not add anything: if it counted as a box at the origin, left and top
    // would be 0 instead of 4.
    s.ensureContour();
    Shape circle = Shape::makeCircle(V2(5, 5), 1);
    s.appendShape(circle);
    RectT<float> precise = s.computePreciseBoundingBox();
    EXPECT_NEAR(precise.left, 4, 1e-5);
    EXPECT_NEAR(precise.top, 4, 1e-5);
    EXPECT_NEAR(precise.right, 6, 1e-5);
    EXPECT_NEAR(precise.bottom, 6, 1e-5);
    // The plain box holds the control points too.
    RectT<float> plain = s.computeBoundingBox();
    EXPECT_NEAR(plain.left, 4, 1e-5);
    EXPECT_NEAR(plain.right, 6, 1e-5);
}

TEST(Shape, IntersectFindsSecondContour)
{
    Shape s = Shape::makeRect(RectT<float>(0, 0, 1, 1));
    Contour far;
    far.rect(RectT<float>(10, 10, 20, 20));
    s.appendContour(far);
    // The probe lies 0.5 above the top edge of the second square, within the radius of 1, and the
    // hit is the closest outline point. A miss also returns a point, (0, 0), so the flag has to be
    // checked first.
    auto hit = s.intersect(V2(15, 9.5f), 1.0f);
    ASSERT_TRUE(hit.first);
    EXPECT_NEAR(hit.second.x, 15, 1e-4);
    EXPECT_NEAR(hit.second.y, 10, 1e-4);
    auto miss = s.intersect(V2(50, 50), 1.0f);
    EXPECT_FALSE(miss.first);
    EXPECT_EQ(miss.second, V2(0, 0));
    EXPECT_TRUE(s.isVertexOnOutline(V2(15, 10.2f), 0.5f));
    EXPECT_FALSE(s.isVertexOnOutline(V2(5, 5), 0.5f));
}

TEST(Shape, AddOrRemoveVertex)
{
    Shape s = Shape::makeRect(RectT<float>(0, 0, 10, 10));
    ASSERT_EQ(s.contours[0].points.size(), 4u);
    // Near a vertex the call removes it, near an edge it inserts one, elsewhere it returns false.
    // Without (10, 10) a triangle remains, whose left edge is still there for the next call.
    EXPECT_TRUE(s.addOrRemoveVertexAt(V2(10.1f, 10.1f), 0.5f));
    EXPECT_EQ(s.contours[0].points.size(), 3u);
    EXPECT_TRUE(s.addOrRemoveVertexAt(V2(0.1f, 5), 0.5f));
    EXPECT_EQ(s.contours[0].points.size(), 4u);
    EXPECT_FALSE(s.addOrRemoveVertexAt(V2(2, 2), 0.5f));
}

TEST(Shape, RegularPolygonWithoutSidesHasNoContour)
{
    EXPECT_TRUE(Shape::makeRegularPolygon(V2(0, 0), 1, -1, 0).contours.empty());
    Shape hex = Shape::makeRegularPolygon(V2(0, 0), 1, 6, 0);
    ASSERT_EQ(hex.contours.size(), 1u);
    // A hexagon of radius 1 consists of six equilateral triangles, with a total area of 3 *
    // sqrt(3) / 2, about 2.598.
    EXPECT_NEAR(std::fabs(meshArea(triangulate(hex, Winding::Odd, 1))), 3 * std::sqrt(3.0) / 2, 1e-4);
}

TEST(Triangulate, PointCounts)
{
    const V2 tri[] = { V2(0, 0), V2(1, 0), V2(0, 1) };
    Mesh2d m = triangulate(tri, 3, Winding::Odd);
    EXPECT_EQ(m.indices.size(), 3u);
    EXPECT_EQ(m.positions.size(), 3u);
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_TRUE(triangulate(tri, 2, Winding::Odd).indices.empty());
    EXPECT_TRUE(triangulate(tri, 2, Winding::Odd).positions.empty());

    Contour two;
    two.addPoint(0, 0);
    two.addPoint(1, 1);
    EXPECT_TRUE(triangulate(two, Winding::Odd, 1).indices.empty());
}

TEST(Triangulate, CollinearPointsGiveEmptyMesh)
{
    // Points on one line enclose no area, and the mesh then drops its positions as well as its
    // indices.
    const V2 line[] = { V2(0, 0), V2(1, 0), V2(2, 0), V2(3, 0) };
    Mesh2d m = triangulate(line, 4, Winding::NonZero);
    EXPECT_TRUE(m.indices.empty());
    EXPECT_TRUE(m.positions.empty());
}

TEST(Triangulate, RingUnderOddAndNonZero)
{
    // Both squares run the same way: the odd rule leaves the hole, the non-zero rule fills it.
    Mesh2d odd = triangulate(squareWithHole(false), Winding::Odd, 1);
    Mesh2d nonZero = triangulate(squareWithHole(false), Winding::NonZero, 1);
    EXPECT_TRUE(indicesInRange(odd));
    EXPECT_NEAR(std::fabs(meshArea(odd)), 96.0, 1e-3);
    EXPECT_NEAR(std::fabs(meshArea(nonZero)), 100.0, 1e-3);
    // A reversed hole is a hole under both.
    EXPECT_NEAR(std::fabs(meshArea(triangulate(squareWithHole(true), Winding::NonZero, 1))), 96.0, 1e-3);
}

TEST(Triangulate, ShapeWithOnlyShortContoursIsEmpty)
{
    Shape s;
    s.moveTo(V2(0, 0));
    s.lineTo(V2(1, 1));
    s.moveTo(V2(3, 3));
    EXPECT_TRUE(triangulate(s, Winding::Odd, 1).indices.empty());
    EXPECT_TRUE(triangulate(Shape(), Winding::Odd, 1).indices.empty());
}

TEST(Triangulate, CurvedContourIsFlattened)
{
    Contour circle;
    circle.circle(0, 0, 10);
    // The area may miss 314.16 by 2 at most. A regular 16-sided polygon inside the circle has
    // about 306.1, so such a coarse outline would fail.
    Mesh2d m = triangulate(circle, Winding::NonZero, 4);
    EXPECT_GT(m.positions.size(), 16u);
    EXPECT_NEAR(std::fabs(meshArea(m)), M_PI * 100, 2.0);
}

TEST(Triangulate, ThreeDimensionalQuadKeepsZ)
{
    // z is x + 1 at each corner, so it can be checked from the position alone, whatever order the
    // vertices come out in.
    std::vector<TVec3<float>> quad = { { 0, 0, 1 }, { 1, 0, 2 }, { 1, 1, 2 }, { 0, 1, 1 } };
    Mesh3dData m = triangulate3d(quad, Winding::Odd);
    EXPECT_EQ(m.indices.size(), 6u);
    ASSERT_EQ(m.positions.size(), 4u);
    for (const auto& p : m.positions)
        EXPECT_EQ(p.z, p.x + 1);
    EXPECT_TRUE(m.normals.empty());
    EXPECT_TRUE(m.texCoords.empty());
    EXPECT_TRUE(triangulate3d({ { 0, 0, 0 }, { 1, 1, 1 } }, Winding::Odd).positions.empty());
}

TEST(Triangulate, ManyCrossingsStillTriangulate)
{
    // A star {101/50} crosses itself 4949 times, more than the queue's 2560 spare places:
    // the queue grows instead of the mesh coming back empty.
    const int n = 101, k = 50;
    std::vector<V2> star;
    for (int i = 0; i < n; ++i)
    {
        // 50 and 101 share no factor, so the step visits each vertex once. Each goes nearly to the
        // opposite side, which gives 101 * 49 = 4949 crossings, and each adds a vertex to the
        // mesh.
        double a = 2 * M_PI * ((i * k) % n) / n;
        star.emplace_back((float)(100 * std::cos(a)), (float)(100 * std::sin(a)));
    }
    Mesh2d m = triangulate(star.data(), n, Winding::NonZero);
    ASSERT_FALSE(m.indices.empty());
    EXPECT_TRUE(indicesInRange(m));
    EXPECT_GT(m.positions.size(), 4949u);
    zktest::Contour2 c;
    for (const V2& p : star)
    {
        c.push_back(p.x);
        c.push_back(p.y);
    }
    zktest::Geos geos;
    GEOSGeometry* ref = geos.referenceRegion({ c }, 1);
    // The area is read before the geometry is destroyed, and the destruction goes through the same
    // geos object that created it.
    const double refArea = geos.area(ref);
    geos.destroy(ref);
    EXPECT_NEAR(std::fabs(meshArea(m)), refArea, refArea * 1e-3);
}
