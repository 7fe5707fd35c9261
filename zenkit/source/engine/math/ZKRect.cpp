/*
 * Keeps a rotated rectangle as a centre, two unit axes, a size and an angle, and changes it by
 * matrices. The editing methods build a matrix and pass it to applyMatrix(), which moves the
 * basis, shifts any stretch into size and lets compute() refit the box around the moved corners.
 * compute() rebuilds the basis from orientation, so the angle has to be right before it runs.
 * Queries such as getCorners() and intersects() read basis and size, not orientation.
 */
#include "math/ZKRect.h"

#include <cmath>

namespace zk {

std::ostream& operator<<(std::ostream& os, const RectT<float>&) { return os; }
std::istream& operator>>(std::istream& is, RectT<float>&) { return is; }

namespace {

Matrix3x3 rotationOf(float a)
{
    Matrix3x3 r;
    r.rotation(a);
    return r;
}

} // namespace

void OrientedRect::reset()
{
    // Drops a pending transform as well and leaves a unit square centred on the origin.
    transform.identity();
    basis.identity();
    size = { 1.0f, 1.0f };
    orientation = 0.0f;
}

void OrientedRect::fromRect(const RectT<float>& r)
{
    // The current orientation is kept: at angle 0 the result is r itself, at another angle the
    // rotated box that encloses r.
    compute({ { r.left, r.top }, { r.right, r.top }, { r.right, r.bottom }, { r.left, r.bottom } });
}

void OrientedRect::compute(const std::vector<TVec2<float>>& points)
{
    // Without points there is nothing to fit; size and orientation keep their values.
    if (points.empty())
    {
        basis.identity();
        return;
    }
    Matrix3x3 R = rotationOf(orientation);
    // The transpose of a rotation is its inverse, so Rt takes points into the frame of the box,
    // where minimum and maximum give its extent. At angle 0, points (0, 0) and (4, 2) give size
    // (4, 2) and centre (2, 1).
    Matrix3x3 Rt = R.transposed();
    TVec2<float> first = Rt * points[0];
    float minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
    for (const auto& p : points)
    {
        TVec2<float> q = Rt * p;
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    size.x = std::fabs(maxX - minX);
    size.y = std::fabs(maxY - minY);
    // The middle is found in the box frame and has to be turned back before it can serve as the
    // translation.
    TVec2<float> centre = R * TVec2<float>(minX + size.x / 2, minY + size.y / 2);
    basis.identity();
    basis.translate(centre);
    basis.rotate(orientation);
}

std::vector<TVec2<float>> OrientedRect::getCorners() const
{
    // Relies on unit axes, as size alone carries the lengths. The order is top left, top right,
    // bottom right, bottom left, with y pointing down.
    TVec2<float> X = basis.x() * (size.x / 2), Y = basis.y() * (size.y / 2), m = basis.trans();
    return { m - X - Y, m + X - Y, m + X + Y, m - X + Y };
}

TVec2<float> OrientedRect::getTopLeftCorner() const { return getCorners()[0]; }

RectT<float> OrientedRect::getRect() const
{
    RectT<float> r;
    // Index 0 restarts r at the first corner, so its initial zeros do not count as a point.
    auto c = getCorners();
    for (int i = 0; i < 4; ++i)
        r.addPoint(c[i].x, c[i].y, i, false);
    return r;
}

RectT<float> OrientedRect::getCenteredExtents() const
{
    float w = size.x, h = size.y;
    return RectT<float>(-w / 2, -h / 2, -w / 2 + w, -h / 2 + h);
}

Matrix3x3 OrientedRect::getOrientationMatrix() const { return rotationOf(orientation); }

Matrix3x3 OrientedRect::getRectMatrix() const
{
    // Maps the unit square onto the rectangle: (0, 0) goes to the top left corner and (1, 1) to
    // the bottom right.
    Matrix3x3 m;
    m.translate(getTopLeftCorner());
    m.rotate(orientation);
    m.scale(size.x, size.y);
    return m;
}

Matrix3x3 OrientedRect::getFittingMatrix(const RectT<float>& rect) const
{
    RectT<float> r = rect;
    // r becomes the largest box with the proportions of rect that fits this size. A rect of 100 x
    // 50 in a 40 x 40 box gives 40 x 20, so both factors are 0.4. The width and height of rect
    // must not be 0, as they are divisors.
    r.fitProportional(getCenteredExtents(), true);
    TVec2<float> rc((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    TVec2<float> m = getCenter();
    TVec2<float> s(std::fabs(r.right - r.left) / std::fabs(rect.right - rect.left),
                   std::fabs(r.bottom - r.top) / std::fabs(rect.bottom - rect.top));
    Matrix3x3 out;
    // Read from the last call to the first: the centre of rect goes to the origin, is turned and
    // scaled there, and then moves to the centre of this rectangle.
    out.translate(m - rc);
    out.translate(rc);
    out.scale(s);
    out.rotate(orientation);
    out.translate(-rc);
    return out;
}

Matrix3x3 OrientedRect::getTransformationInto(const OrientedRect& other) const
{
    // Goes through the unit square: the inverse leads from this rectangle to it, the other matrix
    // from there to other.
    return other.getRectMatrix() * getRectMatrix().inverted(4.37114e-5f);
}

bool OrientedRect::isPointIn(const TVec2<float>& p) const
{
    auto c = getCorners();
    return pointInPoly(4, c.data(), p);
}

bool OrientedRect::intersects(const OrientedRect& other) const
{
    // Separating axis test: two rectangles are apart exactly when their projections on one of the
    // four side directions are apart.
    TVec2<float> d = other.getCenter() - getCenter();
    TVec2<float> halves[4] = { basis.x() * (size.x / 2), basis.y() * (size.y / 2),
                               other.basis.x() * (other.size.x / 2), other.basis.y() * (other.size.y / 2) };
    auto unit = [](TVec2<float> v) {
        float l = v.length();
        return l > 0.0f ? v / l : v;
    };
    TVec2<float> axes[4] = { unit(basis.x()), unit(basis.y()), unit(other.basis.x()), unit(other.basis.y()) };
    for (const auto& A : axes)
    {
        float reach = 0.0f;
        for (const auto& h : halves)
            reach += std::fabs(A.dot(h));
        // Touching counts as intersecting: two upright 2 x 2 squares with centres 2 apart have
        // reach 2, which d does not exceed.
        if (std::fabs(d.dot(A)) > reach)
            return false;
    }
    return true;
}

bool OrientedRect::isOrthogonal() const
{
    auto unitX = [](TVec2<float> v) {
        float l = v.length();
        return l > 0.0f ? v.x / l : v.x;
    };
    // True when one of the two axes is vertical, so at multiples of a quarter turn.
    return std::fabs(unitX(basis.x())) < 1e-5f || std::fabs(unitX(basis.y())) < 1e-5f;
}

Matrix3x3 OrientedRect::rotate(float angle)
{
    TVec2<float> m = getCenter();
    Matrix3x3 M;
    M.translate(m);
    M.rotate(angle);
    M.translate(-m);
    // Must come before applyMatrix(), whose refit uses this angle. The sum is not wrapped to one
    // turn.
    orientation += angle;
    applyMatrix(M, false);
    return M;
}

Matrix3x3 OrientedRect::scale(const TVec2<float>& pivot, float sx, float sy)
{
    // Turns into the rectangle's own axes, scales there and turns back, so the corners stay right
    // angles at any orientation.
    Matrix3x3 M;
    M.translate(pivot);
    M.rotate(orientation);
    M.scale(sx, sy);
    M.rotate(-orientation);
    M.translate(-pivot);
    applyMatrix(M, false);
    return M;
}

Matrix3x3 OrientedRect::scaleOffset(const TVec2<float>& pivot, const TVec2<float>& offset)
{
    float w = size.x + offset.x;
    // Keeps the new size at least 1 in magnitude, so that no side collapses to 0. With width 10
    // and offset -10 the target becomes -1, a factor of -0.1 that mirrors about the pivot.
    if (std::fabs(w) < 1.0f)
        w = offset.x < 0.0f ? -1.0f : 1.0f;
    float h = size.y + offset.y;
    if (std::fabs(h) < 1.0f)
        h = offset.y < 0.0f ? -1.0f : 1.0f;
    return scale(pivot, w / size.x, h / size.y);
}

Matrix3x3 OrientedRect::translate(const TVec2<float>& v)
{
    Matrix3x3 M = Matrix3x3::translationMatrix(v.x, v.y);
    applyMatrix(M, false);
    return M;
}

// Divides by the present width, which must not be 0; the centre stays in place.
void OrientedRect::setWidth(float w) { scale(getCenter(), w / size.x, 1.0f); }
void OrientedRect::setHeight(float h) { scale(getCenter(), 1.0f, h / size.y); }
void OrientedRect::setCenter(const TVec2<float>& p) { translate(p - getCenter()); }

void OrientedRect::setOrientation(float angle)
{
    orientation = angle;
    // The corners still come from the old basis, so the box is refitted around them and can grow:
    // a 2 x 2 square set to 45 degrees becomes about 2.83 wide. rotate() turns the box and keeps
    // its size.
    compute(getCorners());
}

void OrientedRect::applyMatrix(const Matrix3x3& M, bool updateOrientation)
{
    basis.preMultiply(M);
    float lx = basis.x().length(), ly = basis.y().length();
    // The stretch moves from the axes into size, after which the axes can return to unit length.
    size.x *= lx;
    size.y *= ly;
    // A column collapsed to zero has no direction; it is left as it is.
    if (lx > 0.0f)
        basis.setX(basis.x() / lx);
    if (ly > 0.0f)
        basis.setY(basis.y() / ly);
    std::vector<TVec2<float>> corners = getCorners();
    if (updateOrientation)
    {
        TVec2<float> ax = basis.x();
        // A mirroring matrix reverses one axis. Negating x keeps a plain horizontal flip at angle
        // 0 instead of half a turn.
        if (basis.det22() < 0.0f)
            ax = -ax;
        float a = std::atan2(ax.y, ax.x);
        const double k = double(0.00017453f); // a hundredth of a degree
        orientation = float(std::floor(double(a) / k + 0.5) * k);
    }
    // After a shear the corners form a parallelogram, and the result is the box around it.
    compute(corners);
}

void OrientedRect::applyTransform(const Matrix3x3& M)
{
    transform = M;
    applyTransform();
}

void OrientedRect::applyTransform()
{
    applyMatrix(transform, true);
    // Reset so that a second call does not apply the same transform again.
    transform.identity();
}

OrientedRect OrientedRect::getTransformed() const
{
    // Works on a copy; this rectangle keeps its pending transform.
    OrientedRect r(*this);
    r.applyTransform();
    return r;
}

} // namespace zk
