/*
 * Provides an axis-aligned rectangle template, a point-in-polygon test and a rotatable rectangle
 * built on both. RectT grows by points or by other rectangles and can be fitted into another one.
 * OrientedRect holds its state in basis, size and orientation, which its methods keep in step, so
 * code that writes these public fields directly has to do the same. Its editing methods return the
 * matrix they applied, which lets a caller move other geometry along with the rectangle.
 */
#pragma once

#include "math/ZKMatrix3x3.h"
#include "math/ZKVector.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <vector>

namespace zk {

// Two opposite corners; the corners are not kept ordered except by the growing operations.
template <typename T>
struct RectT
{
    // With y pointing down, top is the smaller value; only addPoint() with yUp set works the other
    // way round.
    T left{}, top{}, right{}, bottom{};

    constexpr RectT() = default;
    constexpr RectT(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}

    // Gives a positive width even when left and right are swapped.
    T getWidth() const { return right > left ? right - left : left - right; }
    T getHeight() const { return bottom > top ? bottom - top : top - bottom; }
    // For an integer T the halves are truncated.
    TVec2<T> getCenter() const { return { (left + right) / T(2), (top + bottom) / T(2) }; }
    bool operator==(const RectT& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const RectT& o) const { return !(*this == o); }

    void addPoint(T x, T y, int index, bool yUp)
    {
        // Index 0 starts a new box at this point and discards the old corners; other indices only
        // grow it.
        if (index == 0)
        {
            left = right = x;
            top = bottom = y;
            return;
        }
        if (x < left)
            left = x;
        if (x > right)
            right = x;
        if (!yUp)
        {
            if (y < top)
                top = y;
            if (y > bottom)
                bottom = y;
        }
        else
        {
            // With y pointing up, top is the larger value, so both comparisons are reversed.
            if (y > top)
                top = y;
            if (y < bottom)
                bottom = y;
        }
    }

    void addPoints(const std::vector<TVec2<T>>& points, bool resetFirst)
    {
        // Without resetFirst the indices start at 1, so the present box is extended. An empty list
        // changes nothing in either case.
        for (size_t i = 0; i < points.size(); ++i)
            addPoint(points[i].x, points[i].y, int(resetFirst ? i : i + 1), false);
    }

    void include(const TVec2<T>& p)
    {
        // Assumes ordered corners. A default rectangle already contains the origin, so start from
        // a first point if the origin should not be covered.
        if (p.x < left)
            left = p.x;
        if (p.x > right)
            right = p.x;
        if (p.y < top)
            top = p.y;
        if (p.y > bottom)
            bottom = p.y;
    }

    void include(const RectT& o)
    {
        if (o.left < left)
            left = o.left;
        if (o.right > right)
            right = o.right;
        if (o.top < top)
            top = o.top;
        if (o.bottom > bottom)
            bottom = o.bottom;
    }

    void include(std::vector<TVec2<T>> points)
    {
        for (const auto& p : points)
            include(p);
    }

    // The largest rectangle of this one's aspect ratio inside other; equal ratios limit by width.
    void fitProportional(const RectT& other, bool centre)
    {
        // Calculated in double so that the ratios are not truncated for an integer T. This
        // rectangle needs a width and height other than 0, as both are divisors.
        double ow = std::fabs(double(other.right) - double(other.left));
        double oh = std::fabs(double(other.bottom) - double(other.top));
        double tw = std::fabs(double(right) - double(left));
        double th = std::fabs(double(bottom) - double(top));
        double gh = oh / th, gw = ow / tw;
        double w, h, l, t;
        // The smaller ratio limits the size. For 100 x 50 inside 40 x 40, gw is 0.4 and gh is 0.8,
        // so the width fills 40 and the height is 20.
        if (gh >= gw)
        {
            w = ow;
            h = th * gw;
            l = other.left;
            // Centring splits the spare height: 40 - 20 leaves 10 above and 10 below.
            t = centre ? other.top + (oh - h) / 2 : double(other.top);
        }
        else
        {
            h = oh;
            w = tw * gh;
            t = other.top;
            l = centre ? other.left + (ow - w) / 2 : double(other.left);
        }
        // The size is added to the left and top of other, so its corners should be ordered.
        left = T(l);
        top = T(t);
        right = T(l + w);
        bottom = T(t + h);
    }
};

// The text form of a rectangle is empty: nothing is written or read.
std::ostream& operator<<(std::ostream& os, const RectT<float>& r);
std::istream& operator>>(std::istream& is, RectT<float>& r);

// Crossing-number test along +x; the edge from the last point to the first closes the polygon.
template <typename T>
bool pointInPoly(int count, const T* points, const T& p)
{
    if (count <= 0)
        return false;
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
    {
        const T& a = points[i];
        const T& b = points[j];
        // The two y tests differ only when the edge spans p.y, which also rules out a division by
        // 0 for horizontal edges. Because one end is exclusive, a ray through a shared vertex is
        // not counted twice. On an upright square this makes left and top edges inside, right and
        // bottom edges outside.
        if ((p.y < a.y) != (p.y < b.y) && p.x < (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// A rectangle of any rotation: basis = T(centre) * R(orientation), size = (width, height).
class OrientedRect
{
public:
    Matrix3x3 transform; // pending transformation, applied and reset by applyTransform()
    // The columns have unit length after a refit; lengths belong in size.
    Matrix3x3 basis;
    // Not negative after compute(), even when a mirroring scale was applied.
    TVec2<float> size{ 1.0f, 1.0f };
    // In radians. It repeats the rotation held in basis, and compute() takes it as the source when
    // it rebuilds basis.
    float orientation = 0.0f;

    OrientedRect() = default;
    explicit OrientedRect(const RectT<float>& rect) { fromRect(rect); }

    void reset();
    void fromRect(const RectT<float>& rect);
    // Fits the box around the points at the present orientation, which it does not change.
    void compute(const std::vector<TVec2<float>>& points);

    std::vector<TVec2<float>> getCorners() const;
    TVec2<float> getTopLeftCorner() const;
    TVec2<float> getCenter() const { return basis.trans(); }
    float getWidth() const { return size.x; }
    float getHeight() const { return size.y; }
    TVec2<float> getSize() const { return size; }
    float getOrientation() const { return orientation; }
    float getArea() const { return size.x * size.y; }
    // The height must not be 0.
    float getAspectRatio() const { return size.x / size.y; }
    float getAspectRatioInverted() const { return 1.0f / (size.x / size.y); }
    // The upright box around the four corners, which is larger than the rectangle itself when it
    // is tilted.
    RectT<float> getRect() const;
    RectT<float> getCenteredExtents() const;
    const Matrix3x3& getBasis() const { return basis; }
    Matrix3x3 getOrientationMatrix() const;
    Matrix3x3 getRectMatrix() const;
    // The returned matrix scales rect evenly, turns it and centres it in this rectangle.
    Matrix3x3 getFittingMatrix(const RectT<float>& rect) const;
    Matrix3x3 getTransformationInto(const OrientedRect& other) const;
    bool isPointIn(const TVec2<float>& p) const;
    bool intersects(const OrientedRect& other) const;
    bool isOrthogonal() const;

    Matrix3x3 rotate(float angle);
    Matrix3x3 scale(const TVec2<float>& pivot, float sx, float sy);
    Matrix3x3 scale(float sx, float sy) { return scale(getCenter(), sx, sy); }
    // offset is measured along the rectangle's own sides, not along the x and y axes.
    Matrix3x3 scaleOffset(const TVec2<float>& pivot, const TVec2<float>& offset);
    Matrix3x3 translate(const TVec2<float>& v);
    void setWidth(float w);
    void setHeight(float h);
    void setCenter(const TVec2<float>& p);
    void setCenterX(float x) { setCenter({ x, getCenter().y }); }
    void setCenterY(float y) { setCenter({ getCenter().x, y }); }
    // Refits around the present corners and so may change the size, unlike rotate().
    void setOrientation(float angle);
    // With updateOrientation the angle is read back from the moved axes and rounded to a hundredth
    // of a degree; without it the caller must already have set the angle.
    void applyMatrix(const Matrix3x3& M, bool updateOrientation);
    // Replaces a pending transform that has not been applied yet.
    void applyTransform(const Matrix3x3& M);
    void applyTransform();
    OrientedRect getTransformed() const;
};

} // namespace zk
