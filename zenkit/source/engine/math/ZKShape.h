#pragma once

// Shapes (lists of contours: outlines and their holes) and their triangulation into meshes.

#include "gfx/renderer/ZKMesh2d.h"
#include "math/ZKContour.h"
#include "math/ZKMatrix3x3.h"
#include "math/ZKRect.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zk {

// Winding rule of a triangulation, numbered as the tessellator's rules.
enum class Winding : int
{
    Odd = 0,
    NonZero = 1,
    Positive = 2,
    Negative = 3,
    AbsGeqTwo = 4,
};

class Shape
{
public:
    std::vector<Contour> contours;

    Shape() = default;
    explicit Shape(const Contour& contour);
    Shape(const Shape&) = default;
    Shape& operator=(const Shape&) = default;
    Shape(Shape&& other) noexcept;
    Shape& operator=(Shape&& other) noexcept;

    void appendContour(const Contour& contour) { contours.push_back(contour); }
    void appendShape(const Shape& shape);
    void ensureContour();

    // Path-style building on the last contour.
    void moveTo(const TVec2<float>& p);
    void lineTo(const TVec2<float>& p);
    void curveTo(const TVec2<float>& c1, const TVec2<float>& c2, const TVec2<float>& p);
    void quadTo(const TVec2<float>& c, const TVec2<float>& p);
    void quadTo(float cx, float cy, float x, float y);
    void close();
    void makeRing();

    bool hasCurves() const;
    bool isLinearOnly() const;

    void scale(const TVec2<float>& factors, const TVec2<float>& centre);
    void transform(const Matrix3x3& m);
    void simplify(float tolerance);
    std::vector<TVec2<float>> subdivideFlat(float precision) const;

    RectT<float> computeBoundingBox() const;
    RectT<float> computePreciseBoundingBox() const;

    // Even-odd over the contours: a point inside a hole is outside.
    bool isPointIn(const TVec2<float>& p) const;
    std::pair<bool, TVec2<float>> intersect(const TVec2<float>& p, float tolerance) const;
    bool isVertexOnOutline(const TVec2<float>& p, float tolerance) const;
    bool addVertexAt(const TVec2<float>& p, float tolerance);
    bool removeVertexAt(const TVec2<float>& p, float tolerance);
    bool addOrRemoveVertexAt(const TVec2<float>& p, float tolerance);

    static Shape makeRect(const RectT<float>& rect);
    static Shape makeCircle(const TVec2<float>& centre, float radius);
    static Shape makeRegularPolygon(const TVec2<float>& centre, float radius, int sides, float startAngle);
};

// Result of triangulate3d: the first and third lists stay empty here.
struct Mesh3dData
{
    std::vector<TVec3<float>> normals;
    std::vector<TVec3<float>> positions;
    std::vector<TVec2<float>> texCoords;
    std::vector<uint32_t> indices;
};

Mesh2d triangulate(const TVec2<float>* points, int count, Winding winding);
Mesh2d triangulate(const Contour& contour, Winding winding, float precision);
Mesh2d triangulate(const Shape& shape, Winding winding, float precision);
Mesh3dData triangulate3d(const std::vector<TVec3<float>>& points, Winding winding);

} // namespace zk
