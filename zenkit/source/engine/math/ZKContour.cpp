/*
 * Stores an outline as a flat list of points plus a list of segment types, and builds, edits,
 * measures, flattens and hit-tests it. A segment owns its start point and, for a curve, its two
 * control points; its end is the start of the next segment, and on a closed outline the last
 * segment ends at point 0. Most methods therefore walk the segments with a running point index s,
 * advanced by pointCount. Code that changes one list has to change the other to match, or later
 * segments read the wrong points. Curves are turned into polylines by subdivide, on which
 * subdivideCurves and calcLength rest.
 */
#include "math/ZKContour.h"

#include "math/ZKBezierNearest.h"
#include "math/ZKMathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zk {

// Points a segment adds beyond its start: the end for a line, two control points and the end for a
// cubic. pointCount looks them up, and the walks over the outline depend on them.
const int Contour::segmentTypePointCounts[2] = { 1, 3 };

namespace {

int pointCount(Contour::SegmentType t) { return Contour::segmentTypePointCounts[t == Contour::Bezier ? 1 : 0]; }

TVec2<float> lerp(const TVec2<float>& a, const TVec2<float>& b, float t) { return a + (b - a) * t; }

// Bernstein form of the cubic: t = 0 gives p0, t = 1 gives p3, and the curve generally does not
// pass through p1 or p2.
TVec2<float> cubicAt(const TVec2<float>& p0, const TVec2<float>& p1, const TVec2<float>& p2, const TVec2<float>& p3,
                     float t)
{
    float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * t * u * u) + p2 * (3.0f * t * t * u) + p3 * (t * t * t);
}

} // namespace

// ---- building

void Contour::clear()
{
    points.clear();
    segments.clear();
    closed = false;
}

void Contour::moveTo(const TVec2<float>& p, bool) { points.push_back(p); }

// The first point makes no segment, so an open outline of n points joined by lines has n - 1
// segments.
void Contour::addPoint(const TVec2<float>& p)
{
    if (!points.empty())
        segments.push_back(Linear);
    points.push_back(p);
}

void Contour::addPoints(const std::vector<TVec2<float>>& list)
{
    for (const auto& p : list)
        addPoint(p);
}

void Contour::append(const Contour& other)
{
    if (&other == this)
    {
        // addPoint grows the very vector the loop below iterates over, which would invalidate its
        // iterators, so appending to itself works from a copy.
        Contour copy(other);
        append(copy);
        return;
    }
    for (const auto& p : other.points)
        addPoint(p);
}

void Contour::insertPoint(size_t index, const TVec2<float>& p)
{
    // An index at or past the end appends. Going through addPoint also covers the empty outline,
    // where the first point must not bring a segment with it.
    if (index >= points.size())
    {
        addPoint(p);
        return;
    }
    points.insert(points.begin() + std::ptrdiff_t(index), p);
    segments.insert(segments.begin() + std::ptrdiff_t(std::min(index, segments.size())), Linear);
}

void Contour::curveTo(const TVec2<float>& c1, const TVec2<float>& c2, const TVec2<float>& p)
{
    // A curve needs an existing point as its start; on an empty outline the call does nothing.
    if (points.empty())
        return;
    points.push_back(c1);
    points.push_back(c2);
    points.push_back(p);
    segments.push_back(Bezier);
}

// Raises a quadratic to the same curve in cubic form by placing each control point two thirds of
// the way from an end to c. From (0, 0) with c = (3, 3) to p = (6, 0), the controls are (2, 2) and
// (4, 2).
void Contour::quadTo(const TVec2<float>& c, const TVec2<float>& p)
{
    if (points.empty())
        return;
    TVec2<float> q = points.back();
    curveTo(q + (c - q) * 0.6666667f, p + (c - p) * 0.6666667f, p);
}

// Appends one cubic that approximates the arc. p0 is used just to place the first control point
// and is not stored, so the outline's last point must already lie at angle a0. The fit worsens as
// the sweep grows, so long arcs need several calls.
void Contour::arcSegmentAsCubicBezier(const TVec2<float>& centre, float r, float a0, float a1)
{
    if (points.empty())
        return;
    // Handle length for a unit circle: a quarter turn gives 4/3 * tan(pi/8), about 0.5523. The
    // sign follows a1 - a0, so arcs run in either direction.
    float k = 1.3333334f * std::tan((a1 - a0) * 0.25f);
    TVec2<float> p0 = centre + TVec2<float>(std::cos(a0), std::sin(a0)) * r;
    TVec2<float> p1 = centre + TVec2<float>(std::cos(a1), std::sin(a1)) * r;
    curveTo(p0 + TVec2<float>(-std::sin(a0), std::cos(a0)) * (k * r),
            p1 + TVec2<float>(std::sin(a1), -std::cos(a1)) * (k * r), p1);
}

// Adds the straight edge back to point 0 without storing that point again. Fewer than three
// points, or an outline already closed, are left alone.
void Contour::close()
{
    if (points.size() < 3 || closed)
        return;
    segments.push_back(Linear);
    closed = true;
}

// For outlines whose last point repeats the first. Dropping the repeat turns the existing last
// segment into the closing one, so unlike close() no segment is added.
void Contour::makeRing()
{
    if (points.size() < 3 || closed)
        return;
    points.pop_back();
    closed = true;
}

// ---- ready-made outlines

void Contour::rect(float x, float y, float w, float h)
{
    // The corners run in the opposite direction to those of makeRect, which matters to code that
    // depends on winding.
    clear();
    addPoint(x, y);
    addPoint(x, y + h);
    addPoint(x + w, y + h);
    addPoint(x + w, y);
    close();
}

void Contour::rect(const RectT<float>& r) { rect(r.left, r.top, std::fabs(r.right - r.left), std::fabs(r.bottom - r.top)); }

Contour Contour::makeRect(float x, float y, float w, float h)
{
    Contour c;
    c.addPoint(x, y);
    c.addPoint(x + w, y);
    c.addPoint(x + w, y + h);
    c.addPoint(x, y + h);
    c.close();
    return c;
}

void Contour::circle(float cx, float cy, float r)
{
    clear();
    // The factor is 4/3 * (sqrt(2) - 1), about 0.5523, the usual handle length for a quarter
    // circle; a radius of 10 gives about 5.523.
    float k = float(double(r) * 4.0 * 0.4142129421234131 / 3.0);
    // Twelve points serve four curves, because each stores three and the last one ends at the
    // first point again.
    points = { { cx, cy - r }, { cx + k, cy - r }, { cx + r, cy - k }, { cx + r, cy },
               { cx + r, cy + k }, { cx + k, cy + r }, { cx, cy + r }, { cx - k, cy + r },
               { cx - r, cy + k }, { cx - r, cy }, { cx - r, cy - k }, { cx - k, cy - r } };
    segments.assign(4, Bezier);
    closed = true;
}

void Contour::regularPolygon(const TVec2<float>& centre, float radius, int sides, float startAngle)
{
    clear();
    if (sides < 0)
        return;
    // The extra angle repeats the start after a full turn, and makeRing then removes it: 4 sides
    // add 5 points and 4 segments, leaving 4 of each.
    for (float a : linspace(0.0f, 6.283185f, sides + 1))
        addPoint(centre + TVec2<float>(std::cos(a + startAngle), std::sin(a + startAngle)) * radius);
    makeRing();
}

// ---- editing

size_t Contour::segmentStart(size_t i) const
{
    size_t s = 0;
    for (size_t k = 0; k < i && k < segments.size(); ++k)
        s += size_t(pointCount(segments[k]));
    return s;
}

void Contour::removeSegment(size_t i)
{
    // The closing segment is refused because its end is point 0, which the first segment also
    // uses.
    if (i >= segments.size() || (closed && i + 1 == segments.size()))
        return;
    // Removal takes the control points and the end but keeps the start, from which the next
    // segment then runs. With Linear, Bezier, Linear and i = 1, points 2 to 4 go and the last line
    // starts at point 1.
    size_t first = segmentStart(i) + 1;
    size_t last = std::min(first + size_t(pointCount(segments[i])), points.size());
    if (first >= last)
        return;
    points.erase(points.begin() + std::ptrdiff_t(first), points.begin() + std::ptrdiff_t(last));
    segments.erase(segments.begin() + std::ptrdiff_t(i));
}

void Contour::reverse()
{
    bool uniform = isLinearOnly() || std::all_of(segments.begin(), segments.end(), [](SegmentType t) { return t == Bezier; });
    // An open run of cubics has 3n + 1 points, which read anchor, control, control, anchor from
    // either end, so reversing the points is enough. A closed one has 3n, and a full reversal
    // would put a control point first.
    if (uniform && (!closed || isLinearOnly()))
    {
        std::reverse(points.begin(), points.end());
        return;
    }
    // Mixed or curved closed outlines: reversing the points alone would pair curves with the
    // wrong control points, so the segment list runs backwards too.
    if (closed && !points.empty())
        std::reverse(points.begin() + 1, points.end()); // keeps the start, runs back through the closing segment
    else
        std::reverse(points.begin(), points.end());
    // With the point order turned round, the former last segment comes first, so the types have to
    // follow.
    std::reverse(segments.begin(), segments.end());
}

// Drops the oldest points from the front so that the latest max remain. One segment goes with each
// point, which fits straight segments: 5 points and 4 lines limited to 3 leave 3 points and 2
// lines.
void Contour::limitSize(size_t max)
{
    if (points.size() <= max)
        return;
    size_t drop = points.size() - max;
    points.erase(points.begin(), points.begin() + std::ptrdiff_t(drop));
    segments.erase(segments.begin(), segments.begin() + std::ptrdiff_t(std::min(drop, segments.size())));
}

// Both rebuilds keep an open contour's end point, so the result still follows the layout rules.
// Both rebuild the contour from each segment's start (and, for forceBezier, its control
// points): one stored point per segment, so an open contour drops its end point and its last
// segment then ends at point 0. The closed flag is left as it is.
void Contour::forceLinear()
{
    if (points.empty())
        return;
    std::vector<TVec2<float>> out;
    size_t s = 0;
    for (SegmentType t : segments)
    {
        out.push_back(at(s));
        s += size_t(pointCount(t));
    }
    points = std::move(out);
    segments.assign(segments.size(), Linear);
}

void Contour::forceBezier()
{
    if (points.empty())
        return;
    std::vector<TVec2<float>> out;
    size_t s = 0;
    for (SegmentType t : segments)
    {
        if (t == Linear)
        {
            TVec2<float> a = at(s), b = at(s + 1);
            out.push_back(a);
            // Controls at the thirds keep the line straight and t proportional to distance: (0, 0)
            // to (3, 0) gets (1, 0) and (2, 0).
            out.push_back(a + (b - a) * 0.33333334f);
            out.push_back(b - (b - a) * 0.33333334f);
        }
        else
        {
            out.push_back(at(s));
            out.push_back(at(s + 1));
            out.push_back(at(s + 2));
        }
        s += size_t(pointCount(t));
    }
    points = std::move(out);
    segments.assign(segments.size(), Bezier);
}

void Contour::scale(const TVec2<float>& factors, const TVec2<float>& centre)
{
    for (auto& p : points)
        p = (p - centre) * factors + centre;
}

void Contour::transform(const Matrix3x3& m)
{
    for (auto& p : points)
        p = m * p;
}

// ---- queries

bool Contour::hasCurves() const { return std::find(segments.begin(), segments.end(), Bezier) != segments.end(); }
bool Contour::isLinearOnly() const { return !hasCurves(); }

// The mean of the stored points, control points included, not the centre of the enclosed area. An
// empty outline gives NaN, so callers need to test for that.
TVec2<float> Contour::getCentroid() const
{
    if (points.empty())
        return { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    TVec2<float> sum;
    for (const auto& p : points)
        sum += p;
    return sum / float(points.size());
}

TVec2<float> Contour::getSegmentPosition(size_t i, float t) const
{
    if (i >= segments.size() || points.empty())
        return {};
    size_t s = segmentStart(i);
    if (segments[i] == Linear)
        return at(s) * (1.0f - t) + at(s + 1) * t;
    if (segments[i] == Bezier)
        return cubicAt(at(s), at(s + 1), at(s + 2), at(s + 3), t);
    return {};
}

// Each segment gets an equal share of t whatever its length, so equal steps in t are not equal
// distances. With three segments, t = 0.5 falls in segment 1 at u = 0.5.
TVec2<float> Contour::getPosition(float t) const
{
    if (points.empty())
        return {};
    if (segments.empty() || t <= 0.0f)
        return points.front();
    if (t >= 1.0f)
        return points.back();
    float n = float(segments.size());
    float share = 1.0f / n;
    // Rounding can bring t * n up to n for a t just under 1; the cap keeps the index on the last
    // segment.
    size_t i = std::min(size_t(t * n), segments.size() - 1);
    float u = (t - float(i) * share) / share;
    return getSegmentPosition(i, u);
}

RectT<float> Contour::computeBoundingBox() const
{
    RectT<float> r;
    if (segments.empty())
        return r;
    // Control points are passed in as well. A cubic stays within the hull of its four points, so
    // the box holds the curve but may be larger than it.
    r.addPoints(points, true);
    return r;
}

// Finds where one coordinate of a cubic stops rising or falling, by solving its derivative a*t^2 +
// b*t + c = 0, and appends the results at n. For 0, 1, 1, 0 the a term vanishes, b = -6 and c = 3,
// giving t = 0.5. Roots outside 0..1 are left for the caller to discard.
static void derivativeRoots(float p0, float p1, float p2, float p3, float* roots, int& n)
{
    float a = 3.0f * (-p0 + 3.0f * p1 - 3.0f * p2 + p3);
    float b = 6.0f * (p0 - 2.0f * p1 + p2);
    float c = 3.0f * (p1 - p0);
    if (a != 0.0f)
    {
        float disc = b * b - 4.0f * a * c;
        if (disc > 0.0f)
        {
            float sd = std::sqrt(disc);
            roots[n++] = (-b + sd) / (2.0f * a);
            roots[n++] = (-b - sd) / (2.0f * a);
        }
        else if (disc == 0.0f)
            roots[n++] = -b / (2.0f * a);
    }
    else if (b != 0.0f)
        roots[n++] = -c / b;
}

RectT<float> Contour::computePreciseBoundingBox() const
{
    const size_t n = points.size();
    if (n == 0)
        return {};
    if (n == 1)
        return { points[0].x, points[0].y, points[0].x, points[0].y };
    if (n == 2)
        return { points[0].x, points[0].y, points[1].x, points[1].y };
    RectT<float> r(points[0].x, points[0].y, points[0].x, points[0].y);
    size_t s = 0;
    for (SegmentType t : segments)
    {
        if (t == Linear)
        {
            r.include(at(s));
            r.include(at(s + 1));
        }
        else
        {
            TVec2<float> p0 = at(s), p1 = at(s + 1), p2 = at(s + 2), p3 = at(s + 3);
            // Two calls, one per axis, add at most two roots each.
            float roots[4];
            int count = 0;
            derivativeRoots(p0.x, p1.x, p2.x, p3.x, roots, count);
            derivativeRoots(p0.y, p1.y, p2.y, p3.y, roots, count);
            // Turning points strictly inside the curve can push the box outward; the ends are
            // included separately below. In the 0, 1, 1, 0 case the box reaches 0.75, not the
            // control value 1.
            for (int k = 0; k < count; ++k)
                if (roots[k] > 0.0f && roots[k] < 1.0f)
                    r.include(cubicAt(p0, p1, p2, p3, roots[k]));
            r.include(p0);
            r.include(p3);
        }
        s += size_t(pointCount(t));
    }
    return r;
}

// ---- flattening

std::vector<TVec2<float>> Contour::subdivide(float precision) const
{
    std::vector<TVec2<float>> out;
    if (segments.empty() || points.empty())
        return out;
    // A higher precision means a smaller tolerance: 1 allows half a unit, 10 allows 0.05. It is
    // squared so that the flatness tests need no square roots.
    float tol = 0.5f / precision;
    float tol2 = tol * tol;
    size_t s = 0;
    for (SegmentType t : segments)
    {
        // Each segment emits its own start, and subdivideCubic adds just inner points, so an
        // anchor shared by two segments is not doubled.
        out.push_back(at(s));
        if (t == Bezier)
            subdivideCubic(tol2, at(s), at(s + 1), at(s + 2), at(s + 3), 0, out);
        s += size_t(pointCount(t));
    }
    return out;
}

// Halves the curve at t = 0.5 by repeated midpoints until a piece is flat enough, then emits one
// point for that piece. The ends p1 and p4 are not emitted.
void Contour::subdivideCubic(float tol2, const TVec2<float>& p1, const TVec2<float>& p2, const TVec2<float>& p3,
                             const TVec2<float>& p4, int depth, std::vector<TVec2<float>>& out)
{
    constexpr int kDepthLimit = 17;
    constexpr float kCollinear = 1e-7f;
    // Stops pieces that never pass a flatness test, which bounds the recursion.
    if (depth > kDepthLimit)
        return;
    TVec2<float> p12 = (p1 + p2) / 2.0f, p23 = (p2 + p3) / 2.0f, p34 = (p3 + p4) / 2.0f;
    TVec2<float> p123 = (p12 + p23) / 2.0f, p234 = (p23 + p34) / 2.0f;
    TVec2<float> p1234 = (p123 + p234) / 2.0f;

    float dx = p4.x - p1.x, dy = p4.y - p1.y;
    // These cross products equal a control point's distance from the chord times the chord length,
    // so squares are compared with tol2 * K and no division is needed. For a chord of 10 with both
    // controls 0.2 away, d2 + d3 = 4 and 16 <= 0.25 * 100 passes.
    float d2 = std::fabs((p2.x - p4.x) * dy - (p2.y - p4.y) * dx);
    float d3 = std::fabs((p3.x - p4.x) * dy - (p3.y - p4.y) * dx);
    float K = dx * dx + dy * dy;
    bool c2 = d2 > kCollinear, c3 = d3 > kCollinear;
    if (c2 && c3)
    {
        if ((d2 + d3) * (d2 + d3) <= tol2 * K)
        {
            out.push_back(p23);
            return;
        }
    }
    else if (c3)
    {
        if (d3 * d3 <= tol2 * K)
        {
            out.push_back(p23);
            return;
        }
    }
    else if (c2)
    {
        if (d2 * d2 <= tol2 * K)
        {
            out.push_back(p23);
            return;
        }
    }
    else
    {
        // The ends coincide, so there is no chord direction to project on; the distance of each
        // control from its own end is used instead.
        if (K == 0.0f)
        {
            d2 = (p2 - p1).lengthSquared();
            d3 = (p4 - p3).lengthSquared();
        }
        else
        {
            TVec2<float> dir(dx, dy);
            float t2 = (p2 - p1).dot(dir) / K;
            float t3 = (p3 - p1).dot(dir) / K;
            // Both controls lie on the chord between its ends, so the piece is a straight line and
            // needs no extra point.
            if (t2 > 0.0f && t2 < 1.0f && t3 > 0.0f && t3 < 1.0f)
                return;
            auto distTo = [&](const TVec2<float>& p, float t) {
                if (t <= 0.0f)
                    return (p - p1).lengthSquared();
                if (t >= 1.0f)
                    return (p - p4).lengthSquared();
                return (p - (p1 + dir * t)).lengthSquared();
            };
            d2 = distTo(p2, t2);
            d3 = distTo(p3, t3);
        }
        // The controls are in line with the chord but at least one may overshoot it. The farther
        // one decides, and is emitted itself once it lies within tolerance.
        if (d2 > d3)
        {
            if (d2 < tol2)
            {
                out.push_back(p2);
                return;
            }
        }
        else if (d3 < tol2)
        {
            out.push_back(p3);
            return;
        }
    }
    // The first half goes first so that the points come out in order along the curve.
    subdivideCubic(tol2, p1, p12, p123, p1234, depth + 1, out);
    subdivideCubic(tol2, p1234, p234, p34, p4, depth + 1, out);
}

void Contour::subdivideCurves(float precision)
{
    // clear() resets the closed flag and empties the points, so both the flag and the flattened
    // copy must be taken before it.
    bool wasClosed = closed;
    std::vector<TVec2<float>> flat = subdivide(precision);
    clear();
    addPoints(flat);
    if (wasClosed)
        close();
}

// A closed outline's length includes the edge back to its first point.
float Contour::calcLength() const
{
    std::vector<TVec2<float>> flat = subdivide(1.0f);
    if (flat.size() < 2)
        return 0.0f;
    float len = 0.0f;
    for (size_t i = 1; i < flat.size(); ++i)
        len += (flat[i] - flat[i - 1]).length();
    if (closed)
        len += (flat.front() - flat.back()).length();
    return len;
}

// ---- simplification

void Contour::simplifyDP(float tolerance, const std::vector<TVec2<float>>& pts, int first, int last, int* marks)
{
    const float tol2 = tolerance * tolerance;
    while (first + 1 < last)
    {
        const TVec2<float>& A = pts[size_t(first)];
        const TVec2<float>& B = pts[size_t(last)];
        TVec2<float> AB = B - A;
        float len2 = AB.lengthSquared();
        float best = 0.0f;
        int index = -1;
        for (int i = first + 1; i < last; ++i)
        {
            const TVec2<float>& p = pts[size_t(i)];
            float u = (p - A).dot(AB);
            float d;
            // Distance is to the segment, not to the endless line. When A and B coincide u is 0,
            // so this branch also avoids dividing by a zero len2.
            if (u <= 0.0f)
                d = (p - A).lengthSquared();
            else if (u >= len2)
                d = (p - B).lengthSquared();
            else
                d = (p - (A + AB * (u / len2))).lengthSquared();
            if (d > best)
            {
                best = d;
                index = i;
            }
        }
        if (index < 0 || best <= tol2)
            return;
        marks[index] = 1;
        simplifyDP(tolerance, pts, first, index, marks);
        first = index;
    }
}

// Works in three passes: thin out points closer than the tolerance to the last kept one, mark with
// simplifyDP, then rebuild. It treats all stored points as vertices, so the result has straight
// segments throughout.
void Contour::simplify(float tolerance)
{
    if (points.empty())
        return;
    bool wasClosed = closed;
    std::vector<TVec2<float>> src = points;
    clear();
    const float tol2 = tolerance * tolerance;
    std::vector<TVec2<float>> kept{ src[0] };
    for (size_t i = 1; i < src.size(); ++i)
        if ((src[i] - kept.back()).lengthSquared() >= tol2)
            kept.push_back(src[i]);
    // The thinning may have skipped the end point; this puts it back, so that the marking pass
    // spans the whole outline.
    if (src.size() > 1 && !(kept.back() == src.back() && kept.size() > 1))
        kept.push_back(src.back());
    std::vector<int> marks(kept.size(), 0);
    marks.front() = 1;
    marks.back() = 1;
    simplifyDP(tolerance, kept, 0, int(kept.size()) - 1, marks.data());
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (!marks[i])
            continue;
        // 4 is a squared distance: a marked point within 2 units of the last one written is
        // dropped, whatever the tolerance.
        if (!points.empty() && (kept[i] - points.back()).lengthSquared() <= 4.0f)
            continue;
        addPoint(kept[i]);
    }
    if (wasClosed && points.size() >= 3)
        close();
}

// ---- hit tests

bool Contour::isPointIn(const TVec2<float>& p) const
{
    if (points.size() < 3 || segments.empty())
        return false;
    int count = 0;
    size_t s = 0;
    for (SegmentType type : segments)
    {
        if (type == Linear)
        {
            const TVec2<float>& A = at(s);
            const TVec2<float>& B = at(s + 1);
            // One end is excluded and the other included, so a vertex exactly at p.x is not
            // counted for both edges that pass through it. Vertical edges never match.
            if ((A.x < p.x && p.x <= B.x) || (B.x < p.x && p.x <= A.x))
            {
                float y = A.x == B.x ? A.y : A.y + (p.x - A.x) * (B.y - A.y) / (B.x - A.x);
                if (p.y > y)
                    ++count;
            }
        }
        else
        {
            // Side changes of x(t) against p.x with the same half-open rule as straight
            // segments (x < p.x versus x >= p.x), so a ray through the anchor shared by two
            // curves counts once.
            const TVec2<float> P0 = at(s), P1 = at(s + 1), P2 = at(s + 2), P3 = at(s + 3);
            double a = 3.0 * P1.x - P0.x - 3.0 * P2.x + P3.x;
            double b = 3.0 * P0.x - 6.0 * P1.x + 3.0 * P2.x;
            double c = 3.0 * P1.x - 3.0 * P0.x;
            double d = double(P0.x) - p.x;
            // A raised quadratic keeps a leading coefficient of pure rounding noise, which the
            // closed form turns into wild roots: treat it as the quadratic it is.
            if (std::fabs(a) <= 1e-7 * (std::fabs(b) + std::fabs(c) + std::fabs(d)))
                a = 0.0;
            double roots[3];
            int n = solveCubic(roots, a, b, c, d);
            // Room for both ends of the curve and up to three roots between them.
            float ts[5];
            int m = 0;
            ts[m++] = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                double t = roots[k];
                for (int it = 0; it < 2; ++it) // polish on the full cubic
                {
                    double f = ((a * t + b) * t + c) * t + d, df = (3.0 * a * t + 2.0 * b) * t + c;
                    if (df != 0.0)
                        t -= f / df;
                }
                if (t > 0.0 && t < 1.0)
                    ts[m++] = float(t);
            }
            ts[m++] = 1.0f;
            for (int k = 1; k < m; ++k) // at most five values: insertion sort
                for (int j = k; j > 0 && ts[j] < ts[j - 1]; --j)
                    std::swap(ts[j], ts[j - 1]);
            auto yAt = [&](float t) {
                return P0.y + t * 3 * (P1.y - P0.y) + t * t * 3 * (P0.y - 2 * P1.y + P2.y) +
                       t * t * t * (-P0.y + 3 * P1.y - 3 * P2.y + P3.y);
            };
            auto xAt = [&](float t) { return cubicAt(P0, P1, P2, P3, t).x; };
            // sides: P0, the middle of each interval, P3; a change between two of them
            // happens at the parameter that separates them.
            bool prevLeft = P0.x < p.x;
            for (int k = 0; k + 1 < m; ++k)
            {
                // Repeated roots leave an empty interval, which has no side of its own.
                if (ts[k + 1] <= ts[k])
                    continue;
                // Sampling midway between roots avoids testing at a crossing, where rounding would
                // decide the side. A curve that touches p.x and turns back shows no change and is
                // not counted.
                bool left = xAt(0.5f * (ts[k] + ts[k + 1])) < p.x;
                if (left != prevLeft && p.y > yAt(ts[k]))
                    ++count;
                prevLeft = left;
            }
            bool endLeft = P3.x < p.x;
            if (endLeft != prevLeft && p.y > yAt(1.0f))
                ++count;
        }
        s += size_t(pointCount(type));
    }
    return (count & 1) != 0;
}

// Returns the first segment closer than the tolerance, not the nearest one. The comparison is
// strict, so a tolerance of 0 finds nothing.
int Contour::getSegmentIndex(const TVec2<float>& p, float tolerance) const
{
    if (points.empty())
        return -1;
    size_t s = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        float dist;
        if (segments[i] == Linear)
            dist = distanceToSegment(p, at(s), at(s + 1));
        else
            dist = (p - nearestPointOnCurve(nullptr, p, at(s), at(s + 1), at(s + 2), at(s + 3))).length();
        if (dist < tolerance)
            return int(i);
        s += size_t(pointCount(segments[i]));
    }
    return -1;
}

bool Contour::addVertexAt(const TVec2<float>& p, float tolerance)
{
    if (segments.empty() || points.empty())
        return false;
    size_t s = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        if (s >= points.size())
            return false; // more segments than stored points: nothing sound to split
        if (segments[i] == Linear)
        {
            TVec2<float> A = at(s), B = at(s + 1);
            if (distanceToSegment(p, A, B) < tolerance)
            {
                // The new point goes right after the segment's start, and one more Linear entry
                // covers the second half, so later segments keep their points.
                points.insert(points.begin() + std::ptrdiff_t(s + 1), nearestPointOnSegment(p, A, B));
                segments.insert(segments.begin() + std::ptrdiff_t(i), Linear);
                return true;
            }
        }
        else
        {
            TVec2<float> P0 = at(s), P1 = at(s + 1), P2 = at(s + 2), P3 = at(s + 3);
            float t = 0.0f;
            TVec2<float> q = nearestPointOnCurve(&t, p, P0, P1, P2, P3);
            if ((p - q).length() < tolerance)
            {
                // Splitting by repeated interpolation at t gives two cubics that together trace
                // the same curve and meet at S.
                TVec2<float> Q0 = lerp(P0, P1, t), Q1 = lerp(P1, P2, t), Q2 = lerp(P2, P3, t);
                TVec2<float> R0 = lerp(Q0, Q1, t), R1 = lerp(Q1, Q2, t), S = lerp(R0, R1, t);
                // Opens room for three more points; the old four move up to s + 3 and are then
                // overwritten by the seven of the split.
                points.insert(points.begin() + std::ptrdiff_t(s), 3, TVec2<float>());
                segments.insert(segments.begin() + std::ptrdiff_t(i), Bezier);
                const size_t n = points.size();
                const TVec2<float> split[7] = { P0, Q0, R0, S, R1, Q2, P3 };
                // The modulo handles the closing curve, whose end is point 0. Splitting the last
                // quarter of circle() has s = 9 and n = 15, so the seventh point goes to index 0.
                for (size_t j = 0; j < 7; ++j)
                    points[(s + j) % n] = split[j];
                return true;
            }
        }
        s += size_t(pointCount(segments[i]));
    }
    return false;
}

bool Contour::removeVertexAt(const TVec2<float>& p, float tolerance)
{
    // A closed outline keeps at least three segments.
    if (segments.empty() || points.empty() || (closed && segments.size() <= 3))
        return false;
    size_t s = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        size_t count = size_t(pointCount(segments[i]));
        if (s < points.size() && (p - points[s]).length() < tolerance)
        {
            // Removes the anchor with the controls of the segment it starts, so the previous
            // segment now ends at the next anchor. On circle(), removing point 3 takes points 3 to
            // 5, and the first curve keeps its controls and ends at the old point 6.
            size_t last = std::min(s + count, points.size());
            points.erase(points.begin() + std::ptrdiff_t(s), points.begin() + std::ptrdiff_t(last));
            segments.erase(segments.begin() + std::ptrdiff_t(i));
            return true;
        }
        s += count;
    }
    return false;
}

// Unlike getSegmentIndex, this checks all segments and returns the closest point among those
// within tolerance. Without a hit the flag is false and the point keeps its default value.
std::pair<bool, TVec2<float>> Contour::intersect(const TVec2<float>& p, float tolerance) const
{
    std::pair<bool, TVec2<float>> result{ false, TVec2<float>() };
    if (points.empty())
        return result;
    float best = 10000000.0f;
    const float tol2 = tolerance * tolerance;
    size_t s = 0;
    for (SegmentType type : segments)
    {
        TVec2<float> q = type == Linear ? nearestPointOnSegment(p, at(s), at(s + 1))
                                        : nearestPointOnCurve(nullptr, p, at(s), at(s + 1), at(s + 2), at(s + 3));
        float d = (p - q).lengthSquared();
        if (d < tol2)
        {
            result.first = true;
            if (d < best)
            {
                best = d;
                result.second = q;
            }
        }
        s += size_t(pointCount(type));
    }
    return result;
}

} // namespace zk
