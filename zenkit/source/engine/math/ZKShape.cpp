/*
 * Manages a shape as a list of contours and turns outlines into triangle meshes. Drawing calls act
 * on the last contour, while queries and transformations run over the whole list. For
 * triangulation, contours are flattened to points, handed together to the tessellator and copied
 * out as positions and indices. The tessellate() template owns the tessellator's lifetime; its
 * callers supply one callback to feed the outlines and one to collect the result. On failure a
 * message is logged and the mesh stays empty.
 */
#include "math/ZKShape.h"

#include "core/ZKLogger.h"
#include "math/ZKTessellator.h"

#include <cstdlib>

namespace zk {

// ---------------------------------------------------------------------------------------------
// Shape

Shape::Shape(const Contour& contour)
{
    // An empty contour is not stored, so the shape has no contours at all in that case.
    if (!contour.points.empty())
        contours.push_back(contour);
}

Shape::Shape(Shape&& other) noexcept : contours(std::move(other.contours)) { other.contours.clear(); }

Shape& Shape::operator=(Shape&& other) noexcept
{
    // Without this test a self-assignment would reach the clear() below and lose the contours.
    if (this != &other)
    {
        contours = std::move(other.contours);
        other.contours.clear();
    }
    return *this;
}

void Shape::appendShape(const Shape& shape)
{
    // Copy first: the other shape may be this one.
    std::vector<Contour> copy = shape.contours;
    for (auto& c : copy)
        contours.push_back(std::move(c));
}

void Shape::ensureContour()
{
    if (contours.empty())
        contours.emplace_back();
}

void Shape::moveTo(const TVec2<float>& p)
{
    // Starts a new contour unless the last one is still empty, so repeated starts do not pile up
    // empty contours, and one made by ensureContour() is put to use.
    if (contours.empty() || !contours.back().points.empty())
        contours.emplace_back();
    contours.back().moveTo(p, true);
}

void Shape::lineTo(const TVec2<float>& p)
{
    // Without a contour there is no current point, so the call is silently ignored; moveTo() or
    // ensureContour() has to come first.
    if (!contours.empty())
        contours.back().lineTo(p);
}

void Shape::curveTo(const TVec2<float>& c1, const TVec2<float>& c2, const TVec2<float>& p)
{
    if (!contours.empty())
        contours.back().curveTo(c1, c2, p);
}

void Shape::quadTo(const TVec2<float>& c, const TVec2<float>& p)
{
    if (!contours.empty())
        contours.back().quadTo(c, p);
}

void Shape::quadTo(float cx, float cy, float x, float y) { quadTo(TVec2<float>(cx, cy), TVec2<float>(x, y)); }

void Shape::close()
{
    // Affects the last contour only; earlier ones stay as they are.
    if (!contours.empty())
        contours.back().close();
}

void Shape::makeRing()
{
    if (!contours.empty())
        contours.back().makeRing();
}

bool Shape::hasCurves() const
{
    for (const auto& c : contours)
        if (c.hasCurves())
            return true;
    // A shape without contours has no curves and also counts as linear only.
    return false;
}

bool Shape::isLinearOnly() const
{
    for (const auto& c : contours)
        if (!c.isLinearOnly())
            return false;
    return true;
}

void Shape::scale(const TVec2<float>& factors, const TVec2<float>& centre)
{
    for (auto& c : contours)
        c.scale(factors, centre);
}

void Shape::transform(const Matrix3x3& m)
{
    for (auto& c : contours)
        c.transform(m);
}

void Shape::simplify(float tolerance)
{
    for (auto& c : contours)
        c.simplify(tolerance);
}

std::vector<TVec2<float>> Shape::subdivideFlat(float precision) const
{
    // The points of the contours follow each other without a mark between them, so the result
    // suits uses that do not need to know where one outline ends. triangulate() flattens each
    // contour separately for that reason.
    std::vector<TVec2<float>> out;
    for (const auto& c : contours)
    {
        std::vector<TVec2<float>> part = c.subdivide(precision);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

RectT<float> Shape::computeBoundingBox() const
{
    RectT<float> box;
    bool started = false;
    for (const auto& c : contours)
    {
        if (c.points.empty())
            continue;
        if (!started)
        {
            // The box starts at a real point, because a default box would draw in the origin:
            // points (5, 5) and (8, 9) must give 5 to 8 and 5 to 9, not 0 to 8 and 0 to 9. If no
            // contour has points, the zero box is returned.
            box = RectT<float>(c.points[0].x, c.points[0].y, c.points[0].x, c.points[0].y);
            started = true;
        }
        box.include(c.points);
    }
    return box;
}

RectT<float> Shape::computePreciseBoundingBox() const
{
    RectT<float> box;
    bool started = false;
    for (const auto& c : contours)
    {
        if (c.points.empty())
            continue;
        if (!started)
        {
            box = RectT<float>(c.points[0].x, c.points[0].y, c.points[0].x, c.points[0].y);
            started = true;
        }
        // Merges the box each contour works out for itself, where computeBoundingBox() takes the
        // stored points as they are.
        box.include(c.computePreciseBoundingBox());
    }
    return box;
}

bool Shape::isPointIn(const TVec2<float>& p) const
{
    int count = 0;
    for (const auto& c : contours)
        if (c.isPointIn(p))
            ++count;
    // Even-odd rule: a point inside an outer contour and also inside one nested in it counts 2 and
    // is outside, so nested contours act as holes whatever their direction.
    return (count & 1) != 0;
}

std::pair<bool, TVec2<float>> Shape::intersect(const TVec2<float>& p, float tolerance) const
{
    for (const auto& c : contours)
    {
        auto hit = c.intersect(p, tolerance);
        // The first contour that reports a hit wins, even if a later one lies closer to p.
        if (hit.first)
            return hit;
    }
    return { false, TVec2<float>(0.0f, 0.0f) };
}

bool Shape::isVertexOnOutline(const TVec2<float>& p, float tolerance) const
{
    for (const auto& c : contours)
        if (c.isVertexOnOutline(p, tolerance))
            return true;
    return false;
}

bool Shape::addVertexAt(const TVec2<float>& p, float tolerance)
{
    // Only the first contour whose outline passes near p is tried. Its result is final, so a
    // failure there does not move on to the next contour.
    for (auto& c : contours)
        if (c.isVertexOnOutline(p, tolerance))
            return c.addVertexAt(p, tolerance);
    return false;
}

bool Shape::removeVertexAt(const TVec2<float>& p, float tolerance)
{
    for (auto& c : contours)
        if (c.isVertexOnOutline(p, tolerance))
            return c.removeVertexAt(p, tolerance);
    return false;
}

bool Shape::addOrRemoveVertexAt(const TVec2<float>& p, float tolerance)
{
    // Removal goes first; a vertex is added only if none was removed.
    if (removeVertexAt(p, tolerance))
        return true;
    return addVertexAt(p, tolerance);
}

Shape Shape::makeRect(const RectT<float>& rect)
{
    Shape s;
    s.contours.emplace_back();
    s.contours.back().rect(rect);
    return s;
}

Shape Shape::makeCircle(const TVec2<float>& centre, float radius)
{
    Shape s;
    s.contours.emplace_back();
    s.contours.back().circle(centre.x, centre.y, radius);
    return s;
}

Shape Shape::makeRegularPolygon(const TVec2<float>& centre, float radius, int sides, float startAngle)
{
    Contour c;
    c.regularPolygon(centre, radius, sides, startAngle);
    Shape s;
    // If no points were generated, the shape is returned without contours instead of with an empty
    // one.
    if (!c.points.empty())
        s.contours.push_back(std::move(c));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Triangulation

namespace {

// These three match the callback signatures of the tessellator; the first argument is its
// userData, which is not needed here. The three must stay a matching set, since memory from one is
// resized and freed by the others.
void* stdAlloc(void*, unsigned int size) { return std::malloc(size); }
void* stdRealloc(void*, void* ptr, unsigned int size) { return std::realloc(ptr, size); }
void stdFree(void*, void* ptr) { std::free(ptr); }

// One tessellation: addContours feeds the tessellator, the output is handed to take.
template <typename AddContours, typename Take>
void tessellate(int winding, int vertexSize, AddContours addContours, Take take)
{
    // Cleared first, so that members not assigned below are zero rather than indeterminate.
    TessAlloc alloc{};
    alloc.allocate = stdAlloc;
    // With reallocation the event queue grows for inputs with many crossings instead of failing.
    alloc.reallocate = stdRealloc;
    alloc.release = stdFree;
    alloc.userData = nullptr;
    alloc.extraVertexCount = 2560;

    TessTesselator* tess = tessNewTess(&alloc);
    // take is not called on this path, so the caller keeps its empty mesh.
    if (!tess)
    {
        ZK_LOG_ESCAPE("triangulate", "the tessellator could not be created");
        return;
    }
    addContours(tess);
    // A polygon size of 3 makes each element a triangle. The null normal leaves the tessellator to
    // work out the plane of the input.
    if (tessTesselate(tess, winding, TessPolygons, 3, vertexSize, nullptr))
        take(tessGetVertices(tess), tessGetVertexCount(tess), tessGetElements(tess), tessGetElementCount(tess));
    else if (tessGetStatus(tess) == TessInvalidCoordinate)
        ZK_LOG_ESCAPE("triangulate", "a coordinate is NaN, infinite or beyond 2^60; nothing was triangulated");
    else
        ZK_LOG_ESCAPE("triangulate", "the tessellation failed");
    // The arrays passed to take belong to the tessellator, so take has to copy them before this
    // point. Success and failure both arrive here.
    tessDeleteTess(tess);
}

Mesh2d tessellate2d(const std::vector<const std::vector<TVec2<float>>*>& outlines, Winding winding)
{
    Mesh2d mesh;
    tessellate(
        static_cast<int>(winding), 2,
        [&](TessTesselator* tess) {
            // The stride makes the tessellator read the vectors in place, so each must begin with
            // its x and y floats.
            for (const auto* pts : outlines)
                tessAddContour(tess, 2, pts->data(), sizeof(TVec2<float>), static_cast<int>(pts->size()));
        },
        [&](const float* verts, int vertexCount, const TessIndex* elems, int elementCount) {
            mesh.positions.reserve(static_cast<size_t>(vertexCount));
            // Vertices arrive as packed x, y pairs. Their number can differ from the input, since
            // crossing edges create new ones, so the indices refer to these positions and not to
            // the original points.
            for (int i = 0; i < vertexCount; ++i)
                mesh.positions.emplace_back(verts[2 * i], verts[2 * i + 1]);
            // Three indices per triangle: a plain square gives 2 elements and 6 indices.
            mesh.indices.assign(elems, elems + static_cast<size_t>(elementCount) * 3);
        });
    return mesh;
}

} // namespace

Mesh2d triangulate(const TVec2<float>* points, int count, Winding winding)
{
    // Fewer than three points enclose no area; a null pointer is treated the same way.
    if (!points || count <= 2)
        return Mesh2d();
    std::vector<TVec2<float>> pts(points, points + count);
    return tessellate2d({ &pts }, winding);
}

Mesh2d triangulate(const Contour& contour, Winding winding, float precision)
{
    // Tests the stored points before flattening; the call below tests the flattened count again.
    if (contour.points.size() < 3)
        return Mesh2d();
    std::vector<TVec2<float>> pts = contour.subdivide(precision);
    return triangulate(pts.data(), static_cast<int>(pts.size()), winding);
}

Mesh2d triangulate(const Shape& shape, Winding winding, float precision)
{
    std::vector<std::vector<TVec2<float>>> flat;
    // Contours that are too short are skipped one by one, and the rest are still triangulated.
    for (const auto& c : shape.contours)
        if (c.points.size() >= 3)
            flat.push_back(c.subdivide(precision));
    if (flat.empty())
        return Mesh2d();
    // The pointers are collected only once flat is complete, because a growing vector moves its
    // elements and would leave earlier pointers dangling.
    std::vector<const std::vector<TVec2<float>>*> outlines;
    for (const auto& f : flat)
        outlines.push_back(&f);
    // The outlines go into one tessellation so that the winding rule can see how they overlap and
    // cut holes; separate runs would fill each of them.
    return tessellate2d(outlines, winding);
}

Mesh3dData triangulate3d(const std::vector<TVec3<float>>& points, Winding winding)
{
    Mesh3dData out;
    // The points form a single outline in order, not a loose cloud, and need at least three
    // entries.
    if (points.size() <= 2)
        return out;
    tessellate(
        static_cast<int>(winding), 3,
        [&](TessTesselator* tess) {
            tessAddContour(tess, 3, points.data(), sizeof(TVec3<float>), static_cast<int>(points.size()));
        },
        [&](const float* verts, int vertexCount, const TessIndex* elems, int elementCount) {
            out.positions.reserve(static_cast<size_t>(vertexCount));
            // Each vertex takes three floats here, so vertex i starts at 3 * i.
            for (int i = 0; i < vertexCount; ++i)
                out.positions.emplace_back(verts[3 * i], verts[3 * i + 1], verts[3 * i + 2]);
            out.indices.assign(elems, elems + static_cast<size_t>(elementCount) * 3);
        });
    return out;
}

} // namespace zk
