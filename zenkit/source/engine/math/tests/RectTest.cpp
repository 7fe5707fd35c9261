/*
 * Checks axis-aligned rectangles, the point-in-polygon test and rotated rectangles against small
 * cases worked out by hand. Rectangles are written left, top, right, bottom, with y growing
 * downwards unless a call asks for y up. The oriented rectangle cases go through corners, centre
 * and size, and show which operations keep the size and which recompute it. They also cover its
 * transform field, which can hold a matrix that is not yet applied. Results that pass through
 * trigonometry are compared with a tolerance, simple ones exactly.
 */
#include "math/ZKRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace zk;

namespace {

constexpr float kPi = 3.14159265358979f;

void expectNear(const TVec2<float>& a, const TVec2<float>& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

} // namespace

TEST(RectT, GrowingOperations)
{
    RectT<float> r;
    // Index 0 starts the rectangle at this point and drops what it held before; later indices
    // extend it. Skipping index 0 would keep the old bounds in the result.
    r.addPoint(5, 6, 0, false);
    EXPECT_EQ(r, RectT<float>(5, 6, 5, 6));
    r.addPoint(1, 9, 1, false);
    r.addPoint(7, 2, 2, false);
    EXPECT_EQ(r, RectT<float>(1, 2, 7, 9));

    RectT<float> up;
    up.addPoint(0, 0, 0, true);
    up.addPoint(1, 5, 1, true);
    up.addPoint(2, -3, 2, true);
    EXPECT_EQ(up, RectT<float>(0, 5, 2, -3)); // y-up: top holds the larger y

    RectT<float> a(10, 10, 10, 10);
    // With true the old bounds are discarded, with false they are extended, so the corner at (10,
    // 10) survives. An empty list changes nothing, even with true.
    a.addPoints({ { 1, 1 }, { 3, 4 } }, true);
    EXPECT_EQ(a, RectT<float>(1, 1, 3, 4));
    RectT<float> b(10, 10, 10, 10);
    b.addPoints({ { 1, 1 }, { 3, 4 } }, false);
    EXPECT_EQ(b, RectT<float>(1, 1, 10, 10));
    b.addPoints({}, true);
    EXPECT_EQ(b, RectT<float>(1, 1, 10, 10));

    RectT<float> c;
    c.include(TVec2<float>(-2, 3));
    c.include(RectT<float>(1, -1, 4, 2));
    c.include(std::vector<TVec2<float>>{ { 0, 8 } });
    EXPECT_EQ(c, RectT<float>(-2, -1, 4, 8));

    std::stringstream ss;
    ss << c;
    EXPECT_TRUE(ss.str().empty());
}

TEST(RectT, FitProportional)
{
    RectT<float> r(0, 0, 2, 1);
    // The 2:1 shape is limited by the width and becomes 10 x 5. Centring leaves (10 - 5) / 2 = 2.5
    // above and below; without it the result sits at the top left.
    r.fitProportional({ 0, 0, 10, 10 }, true);
    EXPECT_EQ(r, RectT<float>(0, 2.5f, 10, 7.5f));
    r = { 0, 0, 2, 1 };
    r.fitProportional({ 0, 0, 10, 10 }, false);
    EXPECT_EQ(r, RectT<float>(0, 0, 10, 5));
    r = { 0, 0, 1, 4 };
    // Limited by the height this time: 1:4 at height 10 is 2.5 wide, centred on x = 20.
    r.fitProportional({ 10, 20, 30, 30 }, true);
    EXPECT_EQ(r, RectT<float>(18.75f, 20, 21.25f, 30));
}

TEST(RectT, IntInstance)
{
    RectT<int> viewport(0, 0, 1920, 1080);
    EXPECT_EQ(viewport.getWidth(), 1920);
    viewport.include(TVec2<int>(-5, 2000));
    EXPECT_EQ(viewport, RectT<int>(-5, 0, 1920, 2000));
}

TEST(PointInPoly, CrossingNumber)
{
    const TVec2<float> sq[] = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
    // A count of 0 is allowed and contains nothing. Edges are half open, so two boxes sharing a
    // vertical edge do not both claim a point on it.
    EXPECT_FALSE(pointInPoly(0, sq, TVec2<float>(5, 5)));
    EXPECT_TRUE(pointInPoly(4, sq, TVec2<float>(5, 5)));
    EXPECT_TRUE(pointInPoly(4, sq, TVec2<float>(0, 5)));   // left edge inside
    EXPECT_FALSE(pointInPoly(4, sq, TVec2<float>(10, 5))); // right edge outside
    EXPECT_FALSE(pointInPoly(4, sq, TVec2<float>(-1, 5)));
}

TEST(OrientedRect, DefaultAndFromRect)
{
    OrientedRect d;
    // The default is a unit square about the origin. Corners run top left, top right, bottom
    // right, bottom left, before any rotation.
    auto c = d.getCorners();
    expectNear(c[0], { -0.5f, -0.5f });
    expectNear(c[1], { 0.5f, -0.5f });
    expectNear(c[2], { 0.5f, 0.5f });
    expectNear(c[3], { -0.5f, 0.5f });
    EXPECT_FLOAT_EQ(d.getArea(), 1);
    EXPECT_TRUE(d.isOrthogonal());

    OrientedRect r(RectT<float>(10, 20, 30, 60));
    expectNear(r.getCenter(), { 20, 40 });
    EXPECT_FLOAT_EQ(r.getWidth(), 20);
    EXPECT_FLOAT_EQ(r.getHeight(), 40);
    EXPECT_EQ(r.getOrientation(), 0);
    EXPECT_EQ(r.getRect(), RectT<float>(10, 20, 30, 60));
    EXPECT_FLOAT_EQ(r.getAspectRatio(), 0.5f);
    EXPECT_FLOAT_EQ(r.getAspectRatioInverted(), 2.0f);
    EXPECT_EQ(r.getCenteredExtents(), RectT<float>(-10, -20, 10, 20));
    expectNear(r.getTopLeftCorner(), { 10, 20 });
}

TEST(OrientedRect, RotateKeepsCentreAndSize)
{
    OrientedRect r(RectT<float>(10, 20, 30, 60));
    r.rotate(kPi / 2);
    expectNear(r.getCenter(), { 20, 40 });
    EXPECT_NEAR(r.getWidth(), 20, 1e-3f);
    EXPECT_NEAR(r.getHeight(), 40, 1e-3f);
    EXPECT_NEAR(r.getOrientation(), kPi / 2, 1e-6f);
    EXPECT_TRUE(r.isOrthogonal());
    // The first corner lies at (-10, -20) from the centre. A quarter turn makes that (20, -10),
    // hence (40, 30).
    expectNear(r.getCorners()[0], { 40, 30 }, 1e-3f);
    OrientedRect s(RectT<float>(0, 0, 2, 2));
    s.rotate(kPi / 4);
    EXPECT_FALSE(s.isOrthogonal());
}

TEST(OrientedRect, ApplyTransform)
{
    OrientedRect r(RectT<float>(0, 0, 4, 2));
    Matrix3x3 rot;
    rot.rotation(kPi / 6);
    r.applyTransform(rot);
    // The expected angle is 3000 * 0.00017453 = 0.52359, slightly less than pi/6 = 0.523599. The
    // comparison is too tight to accept kPi / 6 here.
    const double k = double(0.00017453f);
    EXPECT_FLOAT_EQ(r.getOrientation(), float(3000 * k));
    EXPECT_NEAR(r.getWidth(), 4, 1e-3f);
    EXPECT_NEAR(r.getHeight(), 2, 1e-3f);
    EXPECT_EQ(r.transform, Matrix3x3());

    OrientedRect s(RectT<float>(1, 1, 3, 2));
    Matrix3x3 twice;
    twice.scaling(2, 2);
    // Scaling is about the origin, not the centre, so the centre moves from (2, 1.5) to (4, 3).
    s.applyTransform(twice);
    expectNear(s.getCenter(), { 4, 3 });
    EXPECT_FLOAT_EQ(s.getWidth(), 4);
    EXPECT_EQ(s.getOrientation(), 0);

    OrientedRect m(RectT<float>(1, 0, 3, 2));
    Matrix3x3 mirror;
    mirror.scaling(-1, 1);
    // A mirror leaves the angle at 0 and the width positive; just the centre changes side.
    m.applyTransform(mirror);
    EXPECT_EQ(m.getOrientation(), 0);
    expectNear(m.getCenter(), { -2, 1 });
    EXPECT_FLOAT_EQ(m.getWidth(), 2);

    OrientedRect pending(RectT<float>(0, 0, 2, 2));
    // The stored transform takes effect in the returned copy. The original still reports its old
    // centre.
    pending.transform = Matrix3x3::translationMatrix(5, 0);
    OrientedRect moved = pending.getTransformed();
    expectNear(moved.getCenter(), { 6, 1 });
    expectNear(pending.getCenter(), { 1, 1 });
}

TEST(OrientedRect, ScaleOffsetAndSetters)
{
    OrientedRect r(RectT<float>(0, 0, 20, 10));
    // The left edge stays put. 20 - 20.5 = -0.5 is too thin and becomes width 1, whereas 20 - 30 =
    // -10 flips the box over that edge: width 10, centre at x = -5.
    r.scaleOffset({ 0, 5 }, { -20.5f, 0 });
    EXPECT_NEAR(r.getWidth(), 1, 1e-4f);

    OrientedRect s(RectT<float>(0, 0, 20, 10));
    s.scaleOffset({ 0, 5 }, { -30, 0 });
    EXPECT_NEAR(s.getWidth(), 10, 1e-4f);
    expectNear(s.getCenter(), { -5, 5 });

    OrientedRect t(RectT<float>(0, 0, 20, 10));
    t.setWidth(40);
    EXPECT_NEAR(t.getWidth(), 40, 1e-4f);
    expectNear(t.getCenter(), { 10, 5 });
    t.setHeight(2);
    EXPECT_NEAR(t.getHeight(), 2, 1e-4f);
    t.setCenter({ 0, 0 });
    expectNear(t.getCenter(), { 0, 0 });
    t.setCenterX(3);
    expectNear(t.getCenter(), { 3, 0 });

    OrientedRect o(RectT<float>(-1, -0.5f, 1, 0.5f));
    // Unlike rotate, this keeps the corners' extent and fits a new box around them at the given
    // angle. The corner (1, 0.5) projects to 1.5 / sqrt(2), and doubling gives 3 / sqrt(2).
    o.setOrientation(kPi / 4);
    EXPECT_NEAR(o.getWidth(), 3 / std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(o.getHeight(), 3 / std::sqrt(2.0f), 1e-4f);
    expectNear(o.getCenter(), { 0, 0 });
}

TEST(OrientedRect, IntersectionAndContainment)
{
    OrientedRect a, b;
    // Touching edges count as an intersection; a gap of 0.0001 does not.
    b.translate({ 1, 0 });
    EXPECT_TRUE(a.intersects(b));
    OrientedRect c;
    c.translate({ 1.0001f, 0 });
    EXPECT_FALSE(a.intersects(c));
    OrientedRect d;
    d.rotate(kPi / 4);
    d.translate({ 1.2f, 0 });
    EXPECT_TRUE(a.intersects(d)); // the diamond's corner reaches 1.2 - 0.707 < 0.5
    EXPECT_TRUE(a.isPointIn({ 0.2f, 0.2f }));
    EXPECT_FALSE(a.isPointIn({ 0.7f, 0.0f }));
}

TEST(OrientedRect, Matrices)
{
    OrientedRect r(RectT<float>(10, 20, 30, 60));
    r.rotate(0.3f);
    // The matrix maps the unit square onto the rectangle, so (0, 0) and (1, 1) land on opposite
    // corners.
    Matrix3x3 m = r.getRectMatrix();
    auto c = r.getCorners();
    expectNear(m * TVec2<float>(0, 0), c[0]);
    expectNear(m * TVec2<float>(1, 1), c[2]);
    EXPECT_EQ(r.getTransformationInto(r), Matrix3x3());

    // A rectangle of zero width has no invertible matrix. Its inverse then counts as the identity,
    // which leaves the target's own matrix.
    OrientedRect flat(RectT<float>(0, 0, 0, 5));
    OrientedRect other(RectT<float>(1, 2, 3, 4));
    EXPECT_EQ(flat.getTransformationInto(other), other.getRectMatrix());

    OrientedRect into(RectT<float>(0, 0, 10, 4));
    Matrix3x3 f = into.getFittingMatrix(RectT<float>(100, 100, 104, 102));
    // a 2:1 rectangle fits height-limited into 10 x 4: it becomes 8 x 4 about the centre
    expectNear(f * TVec2<float>(100, 100), { 1, 0 });
    expectNear(f * TVec2<float>(104, 102), { 9, 4 });

    OrientedRect empty(RectT<float>(0, 0, 4, 2));
    empty.rotate(0.5f);
    // No points means no box to fit: the size stays, but centre and rotation go back to the origin
    // and identity. reset also restores the unit size.
    empty.compute({});
    EXPECT_FLOAT_EQ(empty.getWidth(), 4);
    expectNear(empty.getCenter(), { 0, 0 });
    EXPECT_EQ(empty.getBasis(), Matrix3x3());
    empty.reset();
    EXPECT_FLOAT_EQ(empty.getWidth(), 1);
}
