/*
 * Checks the outline class from construction through editing, conversion, flattening and hit
 * tests, and the nearest-point search on cubic curves, by comparing results with hand-worked
 * values or brute-force references. The helpers in the unnamed namespace supply those references:
 * a curve evaluator written out term by term and a distance to a polyline that tries each edge.
 * Flattened outlines link the two sides, since a curve is turned into a polyline and then measured
 * against exact samples. Tests share no state and can run in any order; those with random input
 * use fixed seeds, so a failure repeats. Expected values rely on a closed outline not storing its
 * end point, because its last segment wraps to point 0.
 */
#include "math/ZKBezierNearest.h"
#include "math/ZKContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zk;

namespace {

constexpr float kPi = 3.14159265358979f;

// Compares the components separately, so the allowed error is a small square around b and not a
// circle.
void expectNear(const TVec2<float>& a, const TVec2<float>& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

// Reference evaluator in Bernstein form, kept apart from the library so that both cannot share a
// mistake. P must hold four points. At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
TVec2<float> cubic(const TVec2<float>* P, float t)
{
    float u = 1 - t;
    return P[0] * (u * u * u) + P[1] * (3 * t * u * u) + P[2] * (3 * t * t * u) + P[3] * (t * t * t);
}

// Corners run (0,0), (side,0), (side,side), (0,side); tests depend on this order when they name a
// point or segment by index. Closing adds the fourth segment without adding a fifth point.
Contour square(float side)
{
    Contour c;
    c.addPoint(0, 0);
    c.addPoint(side, 0);
    c.addPoint(side, side);
    c.addPoint(0, side);
    c.close();
    return c;
}

// Distance from p to a polyline (closed when asked), by brute force.
float distanceToPolyline(const TVec2<float>& p, const std::vector<TVec2<float>>& poly, bool closedPoly)
{
    // This start value is also the result for an empty list, or for a single point when the
    // polyline is open, as no edge is then visited.
    float best = 1e30f;
    size_t n = poly.size();
    // The 1 is added on the left instead of being subtracted from n, because n is unsigned and an
    // empty list would wrap round to a huge count.
    for (size_t i = 0; i + (closedPoly ? 0 : 1) < n; ++i)
    {
        // The modulo matters only for the closing edge, where i + 1 equals n and b becomes the
        // first point.
        TVec2<float> a = poly[i], b = poly[(i + 1) % n], ab = b - a;
        // Projects p onto the edge and clamps to its ends. The tiny floor keeps a zero-length edge
        // from dividing by zero: t becomes 0 and the distance is taken to a.
        float t = std::clamp((p - a).dot(ab) / std::max(ab.lengthSquared(), 1e-20f), 0.0f, 1.0f);
        best = std::min(best, (p - (a + ab * t)).length());
    }
    return best;
}

} // namespace

TEST(Contour, BuildingAndClosing)
{
    Contour c;
    c.addPoint(0, 0);
    c.addPoint(1, 0);
    c.addPoint(1, 1);
    c.close();
    EXPECT_EQ(c.points.size(), 3u);
    EXPECT_EQ(c.segments.size(), 3u);
    EXPECT_TRUE(c.closed);
    // Closing twice must not add a second closing segment.
    c.close();
    EXPECT_EQ(c.segments.size(), 3u);

    Contour r;
    r.moveTo({ 0, 0 });
    r.lineTo({ 10, 0 });
    r.lineTo({ 10, 10 });
    r.lineTo({ 0, 0 });
    // The last point repeats the first, so the ring drops it and keeps the segment: four points
    // and three segments become three and three.
    r.makeRing();
    EXPECT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.segments.size(), 3u);
    EXPECT_TRUE(r.closed);
    // Segment 2 has no stored end point of its own; its end is read from point 0.
    EXPECT_EQ(r.getSegmentPosition(2, 1.0f), TVec2<float>(0, 0));

    Contour q;
    q.quadTo({ 1, 1 }, { 2, 2 }); // nothing on an empty contour
    q.curveTo({ 1, 1 }, { 1, 1 }, { 2, 2 });
    EXPECT_TRUE(q.points.empty());
    q.moveTo({ 0, 0 });
    // A quadratic is stored as a cubic. Each control point lies two thirds of the way from an end
    // to the quadratic control: from (0,0) towards (5,10) gives (3.33, 6.67), and from (10,0)
    // gives (6.67, 6.67).
    q.quadTo({ 5, 10 }, { 10, 0 });
    ASSERT_EQ(q.points.size(), 4u);
    expectNear(q.points[1], { 3.3333335f, 6.666667f });
    expectNear(q.points[2], { 6.666667f, 6.666667f });
    EXPECT_EQ(q.points[3], TVec2<float>(10, 0));
    EXPECT_EQ(q.segments[0], Contour::Bezier);

    Contour two;
    two.addPoint(0, 0);
    two.addPoint(1, 0);
    // Two points enclose nothing, so the request to close is refused and the outline stays open.
    two.close();
    EXPECT_FALSE(two.closed);
}

TEST(Contour, ReadyMadeOutlines)
{
    Contour c;
    c.circle(0, 0, 1);
    // Four curves with one anchor and two control points each; the last curve ends at point 0, so
    // no thirteenth point is stored.
    ASSERT_EQ(c.points.size(), 12u);
    EXPECT_EQ(c.points[0], TVec2<float>(0, -1));
    EXPECT_EQ(c.segments.size(), 4u);
    EXPECT_TRUE(c.closed);
    // The precise box follows the curve, the plain one the stored points. They agree here because
    // the control points of the circle do not reach past its extreme anchors.
    RectT<float> precise = c.computePreciseBoundingBox(), plain = c.computeBoundingBox();
    EXPECT_NEAR(precise.left, -1, 1e-5f);
    EXPECT_NEAR(precise.bottom, 1, 1e-5f);
    EXPECT_EQ(plain, RectT<float>(-1, -1, 1, 1));

    Contour r;
    r.rect(0, 0, 2, 1);
    // The member function goes down the left side first, while makeRect goes along the top first.
    // The winding is opposite, so the two are not interchangeable where direction matters.
    EXPECT_EQ(r.points, (std::vector<TVec2<float>>{ { 0, 0 }, { 0, 1 }, { 2, 1 }, { 2, 0 } }));
    Contour m = Contour::makeRect(0, 0, 2, 1);
    EXPECT_EQ(m.points, (std::vector<TVec2<float>>{ { 0, 0 }, { 2, 0 }, { 2, 1 }, { 0, 1 } }));
    EXPECT_TRUE(m.closed);
    // Left 2 and right 0 are taken as given: the corners are not sorted, and the outline starts at
    // (2,1).
    Contour fromRect(RectT<float>(2, 1, 0, 0));
    EXPECT_EQ(fromRect.points[0], TVec2<float>(2, 1));

    Contour p;
    // Four corners from angle 0 lie 90 degrees apart, which puts point 1 at (0,1) and point 3 at
    // (0,-1).
    p.regularPolygon({ 0, 0 }, 1, 4, 0);
    ASSERT_EQ(p.points.size(), 4u);
    expectNear(p.points[1], { 0, 1 });
    expectNear(p.points[3], { 0, -1 });
    EXPECT_EQ(p.segments.size(), 4u);
    EXPECT_TRUE(p.closed);
    // Each call replaces the previous content of p. Counts too small for a polygon leave an open
    // remainder: 1 gives two points, 0 gives one and a negative count gives none.
    p.regularPolygon({ 0, 0 }, 1, 1, 0);
    EXPECT_EQ(p.points.size(), 2u);
    EXPECT_FALSE(p.closed);
    p.regularPolygon({ 0, 0 }, 1, 0, 0);
    EXPECT_EQ(p.points.size(), 1u);
    p.regularPolygon({ 0, 0 }, 1, -2, 0);
    EXPECT_TRUE(p.points.empty());

    Contour arc;
    arc.moveTo({ 1, 0 });
    // The arc starts where the contour already ends, so only two controls and the end are added. A
    // cubic can only approximate a quarter circle, hence the radius tolerance.
    arc.arcSegmentAsCubicBezier({ 0, 0 }, 1, 0, kPi / 2);
    ASSERT_EQ(arc.points.size(), 4u);
    for (float t : { 0.25f, 0.5f, 0.75f })
        EXPECT_NEAR(arc.getSegmentPosition(0, t).length(), 1.0f, 1e-3f);
}

TEST(Contour, Editing)
{
    Contour c;
    c.addPoints({ { 0, 0 }, { 1, 0 }, { 2, 0 } });
    // Inserting between existing points also splits a segment, keeping one segment fewer than
    // points.
    c.insertPoint(1, { 0.5f, 1 });
    EXPECT_EQ(c.points[1], TVec2<float>(0.5f, 1));
    EXPECT_EQ(c.segments.size(), 3u);
    Contour d;
    d.addPoints({ { 0, 0 }, { 1, 0 }, { 2, 0 } });
    // An index equal to the point count is valid and appends.
    d.insertPoint(3, { 3, 0 });
    EXPECT_EQ(d.points.size(), 4u);
    EXPECT_EQ(d.segments.size(), 3u);

    Contour l;
    l.addPoints({ { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 } });
    // Points are dropped from the front, so the latest two of the five remain.
    l.limitSize(2);
    EXPECT_EQ(l.points, (std::vector<TVec2<float>>{ { 3, 0 }, { 4, 0 } }));
    EXPECT_EQ(l.segments.size(), 1u);

    Contour s = square(10);
    s.removeSegment(3); // the closing segment: unchanged
    EXPECT_EQ(s.points.size(), 4u);
    // Removing segment 1 takes away its end point (10,10), and the neighbours are joined directly.
    s.removeSegment(1);
    EXPECT_EQ(s.points, (std::vector<TVec2<float>>{ { 0, 0 }, { 10, 0 }, { 0, 10 } }));
    EXPECT_EQ(s.segments.size(), 3u);

    Contour a;
    a.addPoint(0, 0);
    Contour b;
    b.moveTo({ 5, 5 });
    b.curveTo({ 6, 6 }, { 7, 6 }, { 8, 5 });
    // The four points of the curve arrive as plain vertices, control points included, so the
    // result has straight segments only.
    a.append(b);
    EXPECT_EQ(a.points.size(), 5u);
    EXPECT_TRUE(a.isLinearOnly());

    Contour t = square(2);
    // Scaling is about the centre (1,1): (2,2) is one unit away on both axes and moves to (1 + 2,
    // 1 + 3). Point 0 lands on (-1,-2), which the translation below shifts to (0,-1).
    t.scale({ 2, 3 }, { 1, 1 });
    EXPECT_EQ(t.points[2], TVec2<float>(3, 4));
    t.transform(Matrix3x3::translationMatrix(1, 1));
    EXPECT_EQ(t.points[0], TVec2<float>(0, -1));
}

TEST(Contour, ReverseKeepsTheOutline)
{
    Contour poly;
    poly.addPoints({ { 0, 0 }, { 1, 0 }, { 2, 1 } });
    poly.reverse();
    EXPECT_EQ(poly.points.front(), TVec2<float>(2, 1));

    // Closed outline of a curve and straight sides: every point of the reversed outline lies
    // on the original one, and it still encloses the same region.
    Contour mixed;
    mixed.moveTo({ 0, 0 });
    mixed.curveTo({ 3, -2 }, { 7, -2 }, { 10, 0 });
    mixed.lineTo({ 10, 10 });
    mixed.lineTo({ 0, 10 });
    mixed.close();
    Contour rev = mixed;
    rev.reverse();
    // Flattened finely, because the distance from this polyline to the true curve uses up part of
    // the 0.05 allowed below.
    auto flat = mixed.subdivide(8);
    for (size_t i = 0; i < rev.segments.size(); ++i)
        for (float t : { 0.0f, 0.3f, 0.7f })
            EXPECT_LT(distanceToPolyline(rev.getSegmentPosition(i, t), flat, true), 0.05f) << i << " " << t;
    // The curve bulges to y = -1.5 at its middle, so (5,-1) lies between it and the straight
    // chord. The answer would change if reversing lost the bulge.
    EXPECT_EQ(rev.isPointIn({ 5, -1 }), mixed.isPointIn({ 5, -1 }));
}

TEST(Contour, ForceLinearAndBezierRebuildFromSegmentStarts)
{
    using P = std::vector<TVec2<float>>;
    using S = std::vector<Contour::SegmentType>;
    Contour polyline;
    polyline.addPoints({ { 0, 0 }, { 1, 0 }, { 2, 0 } });
    Contour curve; // open: a curve then a line
    curve.moveTo({ 0, 0 }, true);
    curve.curveTo({ 0, 3 }, { 3, 3 }, { 3, 0 });
    curve.lineTo({ 6, 0 });
    Contour circ;
    circ.circle(0, 0, 1);
    const Contour sq = square(3);

    // One row per conversion: the input, the call to make and the full expected state afterwards.
    struct Case
    {
        const char* name;
        Contour in;
        // True runs forceBezier, false runs forceLinear.
        bool bezier;
        P points;
        S segments;
        bool closed;
    };
    // Curve output holds three points per segment: the start and two controls, at one and two
    // thirds when the source is a line. For the segment from (1,0) to (2,0) these are 1.333 and
    // 1.667; its end would be index 6, which wraps to 0.
    const Case cases[] = {
        // An open contour loses its end point; its last segment ends at point 0.
        { "open polyline to lines", polyline, false, { { 0, 0 }, { 1, 0 } }, { Contour::Linear, Contour::Linear }, false },
        { "open polyline to curves", polyline, true,
          { { 0, 0 }, { 0.33333334f, 0 }, { 0.6666666f, 0 }, { 1, 0 }, { 1.3333334f, 0 }, { 1.6666666f, 0 } },
          { Contour::Bezier, Contour::Bezier }, false },
        { "open curve and line to lines", curve, false, { { 0, 0 }, { 3, 0 } }, { Contour::Linear, Contour::Linear }, false },
        { "open curve and line to curves", curve, true, { { 0, 0 }, { 0, 3 }, { 3, 3 }, { 3, 0 }, { 4, 0 }, { 5, 0 } },
          { Contour::Bezier, Contour::Bezier }, false },
        // A closed contour keeps its outline: curves become chords, lines thirds.
        { "circle to lines", circ, false, { { 0, -1 }, { 1, 0 }, { 0, 1 }, { -1, 0 } },
          S(4, Contour::Linear), true },
        { "square to curves", sq, true,
          { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 3, 1 }, { 3, 2 }, { 3, 3 }, { 2, 3 }, { 1, 3 }, { 0, 3 }, { 0, 2 },
            { 0, 1 } },
          S(4, Contour::Bezier), true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Works on a copy, as the table is const and the conversions change the contour in place.
        Contour out = c.in;
        if (c.bezier)
            out.forceBezier();
        else
            out.forceLinear();
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(out.points.size(), c.points.size()) << c.name;
        for (size_t i = 0; i < c.points.size(); ++i)
            expectNear(out.points[i], c.points[i]);
        EXPECT_EQ(out.segments, c.segments) << c.name;
        EXPECT_EQ(out.closed, c.closed) << c.name;
    }
}

TEST(Contour, Queries)
{
    Contour c;
    // An empty contour has no centroid and reports NaN, whereas its position and bounding box fall
    // back to zero values.
    EXPECT_TRUE(std::isnan(c.getCentroid().x));
    EXPECT_TRUE(std::isnan(c.getCentroid().y));
    EXPECT_EQ(c.getPosition(0.5f), TVec2<float>(0, 0));
    EXPECT_EQ(c.computeBoundingBox(), RectT<float>());
    c.addPoint(3, 4);
    // With one point there is no segment to walk along, so any parameter can only give that point.
    EXPECT_EQ(c.getPosition(0.5f), TVec2<float>(3, 4));
    EXPECT_EQ(c.computePreciseBoundingBox(), RectT<float>(3, 4, 3, 4));

    Contour sq;
    sq.addPoints({ { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } });
    sq.close();
    // Half way round four equal sides is the start of the third, (1,1); one eighth is the middle
    // of the first.
    expectNear(sq.getPosition(0.5f), { 1, 1 });
    expectNear(sq.getPosition(0.125f), { 0, 0.5f });
    // Parameter 1 gives the last stored point, even on a closed outline; it does not wrap to point
    // 0.
    EXPECT_EQ(sq.getPosition(1.0f), TVec2<float>(1, 0));
    EXPECT_EQ(sq.getCentroid(), TVec2<float>(0.5f, 0.5f));

    Contour b;
    b.moveTo({ 0, 0 });
    b.curveTo({ 0, 10 }, { 10, 10 }, { 10, 0 });
    EXPECT_TRUE(b.hasCurves());
    // At t = 0.5 the two control points at y = 10 weigh 3/8 each, so the curve reaches only 7.5.
    // The plain box still reports 10.
    RectT<float> pb = b.computePreciseBoundingBox();
    EXPECT_NEAR(pb.top, 0, 1e-5f);
    EXPECT_NEAR(pb.bottom, 7.5f, 1e-5f);
    EXPECT_EQ(b.computeBoundingBox().bottom, 10);
}

TEST(Contour, FlatteningBasics)
{
    // The start is not repeated at the end, so a closed square gives exactly its corners.
    EXPECT_EQ(square(1).subdivide(1).size(), 4u);
    Contour open;
    open.addPoints({ { 0, 0 }, { 1, 0 }, { 2, 0 } });
    // The end of an open contour is left out as well; callers that need it must append it
    // themselves.
    EXPECT_EQ(open.subdivide(1), (std::vector<TVec2<float>>{ { 0, 0 }, { 1, 0 } }));
    Contour straight;
    straight.moveTo({ 0, 0 });
    straight.curveTo({ 1, 0 }, { 2, 0 }, { 3, 0 });
    // A curve whose controls lie on the chord needs no intermediate points, which leaves just its
    // start.
    EXPECT_EQ(straight.subdivide(1), std::vector<TVec2<float>>{ TVec2<float>(0, 0) });
    Contour none;
    none.addPoint(1, 1);
    EXPECT_TRUE(none.subdivide(1).empty());

    Contour circ;
    circ.circle(0, 0, 100);
    // The argument is a precision, not a tolerance: larger values give more points.
    EXPECT_GT(circ.subdivide(4).size(), circ.subdivide(1).size());

    Contour copy = circ;
    // Replaces the curves in place and must give as many points as the copying version at the same
    // precision.
    copy.subdivideCurves(1);
    EXPECT_TRUE(copy.closed);
    EXPECT_TRUE(copy.isLinearOnly());
    EXPECT_EQ(copy.points.size(), circ.subdivide(1).size());
}

TEST(Contour, FlatteningStaysWithinToleranceOfTheCurve)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-200, 200);
    for (int n = 0; n < 40; ++n)
        for (float precision : { 0.5f, 1.0f, 4.0f })
        {
            TVec2<float> P[4] = { { d(rng), d(rng) }, { d(rng), d(rng) }, { d(rng), d(rng) }, { d(rng), d(rng) } };
            Contour c;
            c.moveTo(P[0]);
            c.curveTo(P[1], P[2], P[3]);
            std::vector<TVec2<float>> flat = c.subdivide(precision);
            flat.push_back(P[3]); // the open end is read back from the contour
            // Every sample of the exact curve lies close to the polyline, and every polyline
            // vertex close to the curve.
            float tol = 0.5f / precision * 1.5f + 1e-3f;
            // Walks the exact curve to find bends the polyline cuts off. The allowance shrinks
            // with precision: about 1.5 units at 0.5, but 0.19 at 4.
            for (int i = 0; i <= 200; ++i)
                EXPECT_LT(distanceToPolyline(cubic(P, float(i) / 200), flat, false), tol);
            // The opposite direction catches stray vertices. The curve is sampled far more densely
            // here so that the reference adds little error of its own.
            std::vector<TVec2<float>> dense;
            for (int i = 0; i <= 4000; ++i)
                dense.push_back(cubic(P, float(i) / 4000));
            for (const auto& v : flat)
                EXPECT_LT(distanceToPolyline(v, dense, false), tol);
        }
}

TEST(Contour, Length)
{
    EXPECT_FLOAT_EQ(square(1).calcLength(), 4.0f); // closing edge counted
    Contour open;
    open.addPoints({ { 0, 0 }, { 3, 0 }, { 3, 4 } });
    // The drawn path is 3 + 4 = 7 long, yet only the first edge is counted.
    EXPECT_FLOAT_EQ(open.calcLength(), 3.0f); // the open end is not part of the flattening
    Contour one;
    one.addPoint(1, 1);
    EXPECT_EQ(one.calcLength(), 0.0f);
    Contour circ;
    circ.circle(0, 0, 50);
    // Chords are shorter than the arcs they span, so the sum falls slightly below the
    // circumference.
    EXPECT_NEAR(circ.calcLength(), 2 * kPi * 50, 1.0f);
}

TEST(Contour, Simplify)
{
    Contour line;
    for (int i = 0; i < 100; ++i)
        line.addPoint(float(i), 0);
    // All inner points lie on the line between the ends and can go without any deviation.
    line.simplify(1);
    EXPECT_EQ(line.points, (std::vector<TVec2<float>>{ { 0, 0 }, { 99, 0 } }));
    EXPECT_EQ(line.segments.size(), 1u);

    Contour sq = square(10);
    sq.simplify(1);
    EXPECT_EQ(sq.points.size(), 4u);
    EXPECT_EQ(sq.segments.size(), 4u);
    EXPECT_TRUE(sq.closed);

    Contour small = square(1);
    // With sides no longer than the tolerance the square collapses to one point, and the closed
    // flag has to be cleared with it.
    small.simplify(1);
    EXPECT_EQ(small.points.size(), 1u);
    EXPECT_FALSE(small.closed);

    Contour zig;
    // Flat except for four spikes of height 20, at i = 5, 15, 25 and 35.
    for (int i = 0; i <= 40; ++i)
        zig.addPoint(float(i) * 5, (i % 10 == 5) ? 20.0f : 0.0f);
    zig.simplify(2);
    // Simplifying may only choose among existing vertices; an averaged point would show up as a
    // height between 0 and 20.
    for (const auto& p : zig.points)
        EXPECT_TRUE(p.y == 0 || p.y == 20);
    EXPECT_LT(zig.points.size(), 41u);
    EXPECT_GE(zig.points.size(), 5u);

    Contour empty;
    empty.simplify(1);
    EXPECT_TRUE(empty.points.empty());
}

TEST(Contour, PointInAgreesWithIndependentCrossingCount)
{
    std::vector<Contour> shapes;
    Contour circ;
    circ.circle(3, -2, 5);
    shapes.push_back(circ);
    Contour blob;
    blob.moveTo({ 0, 0 });
    blob.curveTo({ 4, -6 }, { 9, 3 }, { 10, 0 });
    blob.lineTo({ 12, 8 });
    blob.curveTo({ 6, 14 }, { 8, 2 }, { 1, 9 });
    blob.quadTo({ -6, 4 }, { 0, 0 });
    // The quadratic already ends on the starting point, so the duplicate is merged instead of
    // adding an edge of zero length.
    blob.makeRing();
    shapes.push_back(blob);
    Contour star;
    // Radii alternate between 6 and 2 every 36 degrees, giving a concave outline that a ray can
    // cross several times.
    for (int i = 0; i < 10; ++i)
    {
        float r = (i % 2) ? 2.0f : 6.0f, a = float(i) * kPi / 5;
        star.addPoint(r * std::cos(a), r * std::sin(a));
    }
    star.close();
    shapes.push_back(star);
    Contour loop; // self-intersecting curve: even-odd counts matter
    loop.moveTo({ 0, 0 });
    loop.curveTo({ 20, 10 }, { -10, 10 }, { 10, 0 });
    loop.lineTo({ 5, -5 });
    loop.close();
    shapes.push_back(loop);

    std::mt19937 rng(9);
    for (const Contour& c : shapes)
    {
        // The reference test knows only polygons. At this precision the flattening error is far
        // below the 0.05 band skipped around the outline.
        std::vector<TVec2<float>> poly = c.subdivide(64);
        RectT<float> box = c.computePreciseBoundingBox();
        // The box is widened by 1 on each side so that points outside the shape are sampled too.
        std::uniform_real_distribution<float> dx(box.left - 1, box.right + 1), dy(box.top - 1, box.bottom + 1);
        int checked = 0;
        for (int n = 0; n < 600; ++n)
        {
            TVec2<float> p(dx(rng), dy(rng));
            if (distanceToPolyline(p, poly, true) < 0.05f)
                continue; // too close to the outline for the flattened copy to decide
            EXPECT_EQ(c.isPointIn(p), pointInPoly(int(poly.size()), poly.data(), p)) << p.x << "," << p.y;
            ++checked;
        }
        // Guards the test itself: if the skip above swallowed most samples, agreement would prove
        // nothing.
        EXPECT_GT(checked, 500);
    }
}

TEST(Contour, PointInEdgeCases)
{
    Contour circ;
    circ.circle(0, 0, 1);
    EXPECT_TRUE(circ.isPointIn({ 0.1f, 0.1f }));
    EXPECT_FALSE(circ.isPointIn({ 2, 0 }));
    EXPECT_TRUE(circ.isPointIn({ 0, 0 }));  // ray through the top anchor counts once
    EXPECT_TRUE(circ.isPointIn({ 0, 0.9f }));
    // From below the circle the ray passes both the bottom and the top anchor. Two crossings are
    // even, so the point is outside; counting an anchor twice or not at all could flip this.
    EXPECT_FALSE(circ.isPointIn({ 0, 1.1f }));
    EXPECT_FALSE(circ.isPointIn({ 0, -1.1f }));

    Contour diamond;
    diamond.addPoints({ { 0, -5 }, { 5, 0 }, { 0, 5 }, { -5, 0 } });
    diamond.close();
    EXPECT_TRUE(diamond.isPointIn({ 0, 0 })); // below the top vertex: counted once
    EXPECT_FALSE(diamond.isPointIn({ 0, -6 }));

    Contour two;
    two.addPoints({ { 0, 0 }, { 1, 0 } });
    EXPECT_FALSE(two.isPointIn({ 0.5f, 1 }));
}

TEST(Contour, VertexEditingAndIntersect)
{
    Contour sq = square(10);
    // The point is 0.1 away from the top side: out of reach at 0.05, within reach at 0.5.
    EXPECT_FALSE(sq.addVertexAt({ 5, 0.1f }, 0.05f));
    EXPECT_EQ(sq.points.size(), 4u);
    EXPECT_TRUE(sq.addVertexAt({ 5, 0.1f }, 0.5f));
    EXPECT_EQ(sq.points.size(), 5u);
    EXPECT_EQ(sq.segments.size(), 5u);
    // The new vertex is the nearest point on the side, not the point passed in, and goes between
    // the ends of the split segment.
    EXPECT_EQ(sq.points[1], TVec2<float>(5, 0));

    Contour tri;
    tri.addPoints({ { 0, 0 }, { 10, 0 }, { 5, 8 } });
    tri.close();
    // A triangle keeps its three corners, as removing one would leave no area.
    EXPECT_FALSE(tri.removeVertexAt({ 10, 0 }, 1));
    Contour sq2 = square(10);
    EXPECT_TRUE(sq2.removeVertexAt({ 10.2f, 10 }, 1));
    EXPECT_EQ(sq2.points, (std::vector<TVec2<float>>{ { 0, 0 }, { 10, 0 }, { 0, 10 } }));
    EXPECT_TRUE(sq2.closed);
    EXPECT_FALSE(sq2.removeVertexAt({ 50, 50 }, 1));

    Contour circ;
    circ.circle(0, 0, 10);
    // The angles cover all four quadrants, so each of the four curves is hit at least once.
    for (float a : { 0.3f, 1.0f, 2.5f, 4.0f, 5.9f })
    {
        // Lies 0.3 outside the circle; the reported hit must be back on it, at radius 10.
        TVec2<float> near(10.3f * std::cos(a), 10.3f * std::sin(a));
        auto hit = circ.intersect(near, 1);
        EXPECT_TRUE(hit.first);
        EXPECT_NEAR(hit.second.length(), 10, 0.05f);
        EXPECT_GE(circ.getSegmentIndex(near, 1), 0);
    }
    auto miss = circ.intersect({ 50, 50 }, 1);
    EXPECT_FALSE(miss.first);
    // A miss also yields (0,0), which could be a real position, so callers must check the flag
    // first.
    EXPECT_EQ(miss.second, TVec2<float>(0, 0));
    EXPECT_EQ(Contour().getSegmentIndex({ 0, 0 }, 5), -1);
    EXPECT_TRUE(square(4).isVertexOnOutline({ 2, 0.1f }, 0.5f));

    // Splitting a curve keeps its shape and puts the new anchor on it.
    Contour curve = circ;
    TVec2<float> q(7.5f, -7.0f);
    ASSERT_TRUE(curve.addVertexAt(q, 1));
    // Splitting one curve adds an anchor and two controls: 12 points become 15.
    EXPECT_EQ(curve.points.size(), 15u);
    EXPECT_EQ(curve.segments.size(), 5u);
    EXPECT_TRUE(curve.closed);
    for (size_t i = 0; i < curve.segments.size(); ++i)
        for (float t : { 0.0f, 0.5f, 1.0f })
            EXPECT_NEAR(curve.getSegmentPosition(i, t).length(), 10, 0.05f);
    // Splitting the closing curve wraps to point 0.
    Contour last = circ;
    ASSERT_TRUE(last.addVertexAt({ -7.2f, -7.2f }, 1));
    EXPECT_EQ(last.points[0], circ.points[0]);
    EXPECT_NEAR(last.getSegmentPosition(4, 1.0f).y, -10, 1e-4f);
}

TEST(BezierNearest, Cases)
{
    TVec2<float> P[4] = { { 0, 0 }, { 0, 10 }, { 10, 10 }, { 10, 0 } };
    // Starts outside the valid range, so the check below shows that the parameter was written.
    float t = -1;
    TVec2<float> mid = cubic(P, 0.5f);
    TVec2<float> q = nearestPointOnCurve(&t, mid, P[0], P[1], P[2], P[3]);
    EXPECT_NEAR(t, 0.5f, 1e-4f);
    expectNear(q, mid, 1e-3f);

    // Beyond the end of the curve the result must be the end point itself, with t exactly 1, hence
    // no tolerance.
    q = nearestPointOnCurve(&t, { 14, -3 }, P);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(q, P[3]);
    q = nearestPointOnCurve(&t, { -4, -3 }, P);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(q, P[0]);

    // Evenly spaced controls make this a straight line with position (3t, 3t). The foot of the
    // perpendicular from (0,2) is (1,1).
    TVec2<float> L[4] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } };
    q = nearestPointOnCurve(&t, { 0, 2 }, L);
    expectNear(q, { 1, 1 }, 1e-3f);

    // Against a dense search on random curves.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-50, 50);
    for (int n = 0; n < 100; ++n)
    {
        TVec2<float> C[4] = { { d(rng), d(rng) }, { d(rng), d(rng) }, { d(rng), d(rng) }, { d(rng), d(rng) } };
        TVec2<float> p(d(rng), d(rng));
        float best = 1e30f;
        for (int i = 0; i <= 20000; ++i)
            best = std::min(best, (p - cubic(C, float(i) / 20000)).length());
        float tt;
        TVec2<float> r = nearestPointOnCurve(&tt, p, C);
        // Compares distances and not points, because two places on a curve can be almost equally
        // near. The allowance grows with the distance.
        EXPECT_NEAR((p - r).length(), best, 1e-2f + best * 1e-4f);
        // The returned point and parameter must describe the same place on the curve.
        expectNear(r, cubic(C, tt), 1e-2f);
    }

    TVec2<float> left[4], right[4];
    // Splitting at the middle gives two halves that share the point m exactly; they may be null,
    // as below, when only the point is wanted.
    TVec2<float> m = bezierCurve(P, 3, 0.5, left, right);
    EXPECT_EQ(left[3], m);
    EXPECT_EQ(right[0], m);
    EXPECT_EQ(bezierCurve(P, 3, 0.0, nullptr, nullptr), P[0]);
    EXPECT_EQ(bezierCurve(P, 3, 1.0, nullptr, nullptr), P[3]);
}

TEST(Contour, InconsistentListsStayInBounds)
{
    // Fields are public: a caller can leave more segments than points. Nothing may read or
    // write outside the lists.
    std::mt19937 rng(17);
    for (int n = 0; n < 200; ++n)
    {
        Contour c;
        // Both counts are drawn independently, including zero, so segments may outnumber the
        // points they need.
        size_t np = rng() % 5, ns = rng() % 6;
        for (size_t i = 0; i < np; ++i)
            c.points.push_back({ float(rng() % 20), float(rng() % 20) });
        for (size_t i = 0; i < ns; ++i)
            c.segments.push_back((rng() & 1) ? Contour::Bezier : Contour::Linear);
        c.closed = (rng() & 1) != 0;
        // The results below are discarded on purpose: the test passes if the calls return, and a
        // stray access shows as a crash or in a memory checker.
        TVec2<float> p(float(rng() % 20), float(rng() % 20));
        (void)c.subdivide(1);
        (void)c.calcLength();
        (void)c.isPointIn(p);
        (void)c.getSegmentIndex(p, 3);
        (void)c.intersect(p, 3);
        (void)c.computePreciseBoundingBox();
        (void)c.getPosition(0.4f);
        for (size_t i = 0; i < ns; ++i)
            (void)c.getSegmentPosition(i, 0.5f);
        // Each editing call gets a fresh copy. Otherwise an earlier call could change the lists
        // and hide the inconsistent state from the next.
        Contour e = c;
        e.addVertexAt(p, 3);
        e = c;
        e.removeVertexAt(p, 3);
        e = c;
        // The index may lie past the last segment as well.
        e.removeSegment(rng() % 6);
        e = c;
        e.reverse();
        e = c;
        e.forceLinear();
        e = c;
        e.forceBezier();
        e = c;
        e.simplify(1);
        e = c;
        e.subdivideCurves(1);
    }
}
