#pragma once

#include "math/ZKMatrix3x3.h"
#include "math/ZKRect.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zk {

// A 2D outline: a start point followed by straight and cubic Bezier segments. A segment stores
// its control points and end point; a closed contour does not store the closing end (point 0).
class Contour
{
public:
    enum SegmentType : int32_t
    {
        Linear = 0,
        Bezier = 1,
    };
    static const int segmentTypePointCounts[2];

    bool closed = false;
    std::vector<TVec2<float>> points;
    std::vector<SegmentType> segments;

    Contour() = default;
    explicit Contour(const RectT<float>& r) { rect(r); }

    // Building
    void clear();
    void moveTo(const TVec2<float>& p, bool flag = false);
    void addPoint(const TVec2<float>& p);
    void addPoint(float x, float y) { addPoint(TVec2<float>(x, y)); }
    void lineTo(const TVec2<float>& p) { addPoint(p); }
    void addPoints(const std::vector<TVec2<float>>& list);
    void append(const Contour& other);
    void insertPoint(size_t index, const TVec2<float>& p);
    void curveTo(const TVec2<float>& c1, const TVec2<float>& c2, const TVec2<float>& p);
    void quadTo(const TVec2<float>& c, const TVec2<float>& p);
    void arcSegmentAsCubicBezier(const TVec2<float>& centre, float radius, float a0, float a1);
    void close();
    void makeRing();

    // Ready-made outlines
    void rect(float x, float y, float w, float h);
    void rect(const RectT<float>& r);
    static Contour makeRect(float x, float y, float w, float h);
    void circle(float cx, float cy, float r);
    void regularPolygon(const TVec2<float>& centre, float radius, int sides, float startAngle);

    // Editing
    void removeSegment(size_t i);
    void reverse();
    void limitSize(size_t max);
    void forceLinear();
    void forceBezier();
    void scale(const TVec2<float>& factors, const TVec2<float>& centre);
    void transform(const Matrix3x3& m);

    // Queries
    bool hasCurves() const;
    bool isLinearOnly() const;
    TVec2<float> getCentroid() const;
    TVec2<float> getSegmentPosition(size_t i, float t) const;
    TVec2<float> getPosition(float t) const;
    RectT<float> computeBoundingBox() const;
    RectT<float> computePreciseBoundingBox() const;
    // Index of the first point of segment i.
    size_t segmentStart(size_t i) const;

    // Flattening, simplification and hit tests
    std::vector<TVec2<float>> subdivide(float precision) const;
    static void subdivideCubic(float tolerance2, const TVec2<float>& p1, const TVec2<float>& p2,
                               const TVec2<float>& p3, const TVec2<float>& p4, int depth,
                               std::vector<TVec2<float>>& out);
    void subdivideCurves(float precision);
    float calcLength() const;
    void simplify(float tolerance);
    static void simplifyDP(float tolerance, const std::vector<TVec2<float>>& pts, int first, int last, int* marks);
    bool isPointIn(const TVec2<float>& p) const;
    int getSegmentIndex(const TVec2<float>& p, float tolerance) const;
    bool isVertexOnOutline(const TVec2<float>& p, float tolerance) const { return getSegmentIndex(p, tolerance) >= 0; }
    bool addVertexAt(const TVec2<float>& p, float tolerance);
    bool removeVertexAt(const TVec2<float>& p, float tolerance);
    std::pair<bool, TVec2<float>> intersect(const TVec2<float>& p, float tolerance) const;

private:
    // Point i modulo the count: the closing end of a closed contour is point 0.
    const TVec2<float>& at(size_t i) const { return points[i % points.size()]; }
};

} // namespace zk
