// The renderer's immediate-mode 2D primitives: every vertex goes through the streaming ring
// buffers, one block per ring and draw.

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKMesh2d.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/renderer/ZKRingBlocks.h"
#include "math/ZKContour.h"
#include "math/ZKGeometryTools.h"
#include "math/ZKRect.h"
#include "math/ZKShape.h"
#include "math/ZKTriangleTag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk {

using ringblocks::ringVertexBuffer;
using ringblocks::streamBlock;

namespace {

// Slightly below pi. circlePoints stops at index count - 1 and never computes a full turn, so the
// shortfall leaves no gap; it only moves the points by a hair.
constexpr float PI_AS_WRITTEN = 3.141592f;

// Turns closed loops into separate segments. The modulo joins the last point back to the first, so
// a loop of 4 points gives 4 pairs, a loop of 2 gives the same segment there and back, a single
// point gives one of zero length, and an empty loop gives none. The pairs of the different loops
// share one list, so that one draw can take them.
std::vector<Renderer::LinePair> loopPairs(const std::vector<std::vector<TVec2<float>>>& loops)
{
    std::vector<Renderer::LinePair> pairs;
    for (const auto& loop : loops)
        for (size_t j = 0; j < loop.size(); ++j)
            pairs.emplace_back(loop[j], loop[(j + 1) % loop.size()]);
    return pairs;
}

// The corners run around the perimeter. loopPairs joins neighbours, so another order would draw
// diagonals instead of sides.
std::vector<TVec2<float>> rectCorners(float l, float t, float r, float b)
{
    return { { l, t }, { r, t }, { r, b }, { l, b } };
}

// Splits the rectangle along the diagonal from (r, t) to (l, b). Both triangles have the same
// winding; keep it that way when reordering points, or face culling could drop one half.
void addRectTriangles(std::vector<TriangleTag>& triangles, float l, float t, float r, float b)
{
    triangles.push_back({ { l, t }, { r, t }, { l, b } });
    triangles.push_back({ { l, b }, { r, t }, { r, b } });
}

// Flattens with the same argument as the single-contour draw, so a contour looks the same whether
// it is drawn alone or in a batch.
void appendContourLoops(std::vector<std::vector<TVec2<float>>>& loops, const Contour& contour)
{
    loops.push_back(contour.subdivide(1.0f));
}

} // namespace

// Overwrites the WorldViewProj uniform of the given program; the callers run it once beginShader
// has succeeded and before they draw. An output with a zero side leaves the uniform as it is,
// since the shift divides by both sides.
void Renderer::placeOnPixelCentres(ShaderProgram& program)
{
    const TVec2<uint16_t> size = getCurrentOutputSize(false);
    if (size.x == 0 || size.y == 0)
        return;
    // Half a pixel to the right and, in the pixel space, downwards on the back buffer (whose rows
    // the view matrix flips) and upwards in a render target: in clip space, after projection.
    Matrix4x4 shift;
    // Clip space is 2 units across, so 1 / size is half a pixel: on an 800 x 600 back buffer the
    // shift is 0.00125 in x and about -0.00167 in y. It stands left of the projection in the
    // product below, so it acts last and does not depend on the world scale.
    shift.buildT(1.0f / float(size.x), (renderTargets.empty() ? -1.0f : 1.0f) / float(size.y), 0.0f);
    program.setMatrix4x4(ShaderUniforms::WorldViewProj, (shift * matrices.getWorldViewProjMatrix()).m);
}

// The common path of the single-colour points, lines, fans and triangles. count is in vertices,
// not primitives, and write must fill exactly that many, as the draw reads them all. An empty draw
// returns before the shader is touched, so write never runs for it.
void Renderer::drawFlat(size_t count, uint32_t mode, const Color& color, const char* function,
                        const std::function<void(TVec2<float>*)>& write)
{
    if (count == 0)
        return;
    ShaderProgram& program = shaders.uniformColored;
    if (!beginShader(program))
        return;
    program.setVec4(ShaderUniforms::Color, color.r, color.g, color.b, color.a);
    // Whole coordinates name pixel borders. Lines and points are moved onto the pixel centres,
    // while filled triangles stay put, because their edges belong on the borders.
    if (mode == GL_LINES || mode == GL_POINTS)
        placeOnPixelCentres(program);
    constexpr uint64_t vertexSize = sizeof(TVec2<float>);
    // Saturates instead of wrapping round. A wrapped product would ask for a small block while
    // write still fills count vertices, running past its end.
    const uint64_t bytes = count > UINT64_MAX / vertexSize ? UINT64_MAX : count * vertexSize;
    const StreamingRingBufferHandle block = streamBlock(positions2, bytes, function, [&](void* memory) {
        write(static_cast<TVec2<float>*>(memory));
    });
    if (block.isValid())
    {
        // The attribute stays at the start of the buffer and the draw starts at the block's first
        // vertex: re-pointing the attribute per block costs the driver a revalidation.
        renderContext.bindVBO(ringVertexBuffer(positions2), 0);
        // The byte offset becomes a vertex index, which is exact only if the block starts on a
        // multiple of the vertex size. With 8-byte vertices, a block at byte 4096 starts at vertex
        // 512.
        glDrawArrays(mode, static_cast<GLint>(block.getOffset() / vertexSize), static_cast<GLsizei>(count));
        // Comes after the draw that reads the block, and only for a block that was really
        // obtained.
        positions2.blockUsageFinished();
        renderContext.unbindVBOs();
    }
    renderContext.unbindShader();
}

// The points already have the layout of the ring's vertices, so one copy does. An empty vector
// ends in drawFlat before the copy.
void Renderer::drawPoints(const std::vector<TVec2<float>>& points, const Color& color)
{
    drawFlat(points.size(), GL_POINTS, color, "drawPoints",
             [&](TVec2<float>* out) { std::memcpy(out, points.data(), points.size() * sizeof(TVec2<float>)); });
}

// The other solid line methods end here. Each pair becomes two vertices of its own, so
// neighbouring segments need not touch.
void Renderer::drawLines(const LinePair* lines, size_t count, const Color& color)
{
    if (!lines || count == 0)
        return;
    drawFlat(count * 2, GL_LINES, color, "drawLines", [&](TVec2<float>* out) {
        for (size_t i = 0; i < count; ++i)
        {
            *out++ = lines[i].first;
            *out++ = lines[i].second;
        }
    });
}

// data() of an empty vector may be null, which the pointer overload accepts.
void Renderer::drawLines(const std::vector<LinePair>& lines, const Color& color)
{
    drawLines(lines.data(), lines.size(), color);
}

void Renderer::drawLine(const TVec2<float>& a, const TVec2<float>& b, const Color& color)
{
    const LinePair pair{ a, b };
    drawLines(&pair, 1, color);
}

// n points give n - 1 segments, with the inner points written twice. The strip stays open, unlike
// drawLineLoop.
void Renderer::drawLineStrip(const std::vector<TVec2<float>>& points, const Color& color)
{
    // Also keeps size() - 1 below from wrapping to a huge reserve when there are no points.
    if (points.size() < 2)
        return;
    std::vector<LinePair> pairs;
    pairs.reserve(points.size() - 1);
    for (size_t i = 0; i + 1 < points.size(); ++i)
        pairs.emplace_back(points[i], points[i + 1]);
    drawLines(pairs, color);
}

void Renderer::drawLineLoop(const std::vector<TVec2<float>>& points, const Color& color)
{
    drawLineLoops({ points }, color);
}

// The loops are joined into one segment list first, so they cost one block and one draw call
// however many there are.
void Renderer::drawLineLoops(const std::vector<std::vector<TVec2<float>>>& loops, const Color& color)
{
    drawLines(loopPairs(loops), color);
}

// Needs two ring blocks at once, one for the positions and one for the segment ends, and draws
// only if it gets both.
void Renderer::drawLinesStippled(const std::vector<LinePair>& lines, size_t count, const Color& color,
                                 const Color& color2)
{
    // A count beyond the vector would read past its end.
    count = std::min(count, lines.size());
    if (count == 0)
        return;
    ShaderProgram& program = shaders.stippled;
    if (!beginShader(program))
        return;
    program.setVec4(ShaderUniforms::Color, color.r, color.g, color.b, color.a);
    program.setVec4("Color2", color2.r, color2.g, color2.b, color2.a);
    // The same half-pixel shift that drawFlat gives solid lines, so solid and stippled outlines
    // with the same coordinates line up.
    placeOnPixelCentres(program);

    const StreamingRingBufferHandle positionBlock =
        streamBlock(positions2, count * 2 * sizeof(Vertex::Pos2), "drawLinesStippled", [&](void* memory) {
            auto* out = static_cast<Vertex::Pos2*>(memory);
            for (size_t i = 0; i < count; ++i)
            {
                *out++ = { lines[i].first.x, lines[i].first.y };
                *out++ = { lines[i].second.x, lines[i].second.y };
            }
        });
    // The stipple program reads each segment's end points from the colour attribute.
    const StreamingRingBufferHandle endsBlock =
        positionBlock.isValid()
            ? streamBlock(colors, count * 2 * sizeof(Vertex::Color4), "drawLinesStippled",
                          [&](void* memory) {
                              auto* out = static_cast<Vertex::Color4*>(memory);
                              for (size_t i = 0; i < count; ++i)
                              {
                                  // Both vertices of a segment carry the same four numbers, so
                                  // interpolation leaves them constant along the line. For (0, 0)
                                  // to (10, 0) each vertex gets (0, 0, 10, 0).
                                  const Vertex::Color4 ends{ lines[i].first.x, lines[i].first.y, lines[i].second.x,
                                                             lines[i].second.y };
                                  *out++ = ends;
                                  *out++ = ends;
                              }
                          })
            : StreamingRingBufferHandle();
    if (positionBlock.isValid() && endsBlock.isValid())
    {
        // Unlike drawFlat, the attributes point at the blocks and the draw starts at vertex 0. The
        // two blocks lie at unrelated places in their rings, so no single first vertex would suit
        // both.
        renderContext.bindVBO(ringVertexBuffer(positions2), positionBlock.getOffset());
        renderContext.bindVBO(ringVertexBuffer(colors), endsBlock.getOffset());
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(count * 2));
        renderContext.unbindVBOs();
    }
    // Each block is given back on its own: the positions block can be valid when the ends block is
    // not, and must then be released although nothing was drawn.
    if (positionBlock.isValid())
        positions2.blockUsageFinished();
    if (endsBlock.isValid())
        colors.blockUsageFinished();
    renderContext.unbindShader();
}

// Lights the outermost pixels inside the rectangle: for 10 to 20, columns 10 and 19.
void Renderer::drawRectWithin(const RectT<float>& r, const Color& color)
{
    drawBands(r.left, r.top, r.right, r.bottom, color);
}

// Growing the rectangle by one on each side puts the bands just outside it: for 10 to 20 they fill
// columns 9 and 20.
void Renderer::drawRectAround(const RectT<float>& r, const Color& color)
{
    drawBands(r.left - 1.0f, r.top - 1.0f, r.right + 1.0f, r.bottom + 1.0f, color);
}

void Renderer::drawBands(float l, float t, float r, float b, const Color& color)
{
    // Four filled bands one unit wide inside (l, t, r, b): which pixels a segment's end points
    // light is the driver's choice, and with segments a corner could go missing; bands whose
    // edges lie between pixels cover exactly the pixels named on every driver.
    std::vector<TriangleTag> triangles;
    if (r - l <= 0.0f || b - t <= 0.0f)
        return;
    // The bands never overlap, so a translucent colour is not blended twice at the corners. For
    // (0, 0, 4, 3) the top covers y 0 to 1, the bottom y 2 to 3, and the sides only y 1 to 2
    // between them.
    addRectTriangles(triangles, l, t, r, std::min(t + 1.0f, b));
    // For heights between 1 and 2 the max keeps the bottom band below the top one: a height of 1.5
    // gives it y 1 to 1.5.
    if (b - t > 1.0f)
        addRectTriangles(triangles, l, std::max(b - 1.0f, t + 1.0f), r, b);
    // Up to a height of 2 the top and bottom bands already cover everything, and side bands would
    // be empty or inverted.
    if (b - t > 2.0f)
    {
        addRectTriangles(triangles, l, t + 1.0f, std::min(l + 1.0f, r), b - 1.0f);
        if (r - l > 1.0f)
            addRectTriangles(triangles, std::max(r - 1.0f, l + 1.0f), t + 1.0f, r, b - 1.0f);
    }
    drawTriangles(triangles, color);
}

void Renderer::drawRectAroundStippled(const RectT<float>& r, const Color& color, const Color& color2)
{
    // Only the near sides move out by one. A line at coordinate n lights pixel n after the
    // half-pixel shift, so for 10 to 20 the lines at 9 and 20 light the same columns as
    // drawRectAround.
    const auto pairs = loopPairs({ rectCorners(r.left - 1.0f, r.top - 1.0f, r.right, r.bottom) });
    drawLinesStippled(pairs, pairs.size(), color, color2);
}

// Drawn with lines through the corners themselves. With one unit per pixel, a rectangle from 10 to
// 20 lights columns 10 and 20, while fillRect ends with column 19.
void Renderer::draw(const RectT<float>& r, const Color& color)
{
    drawLineLoop(rectCorners(r.left, r.top, r.right, r.bottom), color);
}

void Renderer::drawStippled(const RectT<float>& r, const Color& color, const Color& color2)
{
    const auto pairs = loopPairs({ rectCorners(r.left, r.top, r.right, r.bottom) });
    drawLinesStippled(pairs, pairs.size(), color, color2);
}

// Relies on getCorners going around the rectangle, as loopPairs joins neighbours.
void Renderer::draw(const OrientedRect& rect, const Color& color)
{
    drawLineLoop(rect.getCorners(), color);
}

void Renderer::drawStippled(const OrientedRect& rect, const Color& color, const Color& color2)
{
    const auto pairs = loopPairs({ rect.getCorners() });
    drawLinesStippled(pairs, pairs.size(), color, color2);
}

void Renderer::draw(const Contour& contour, const Color& color)
{
    drawLineLoops({ contour.subdivide(1.0f) }, color);
}

void Renderer::drawStippled(const Contour& contour, const Color& color, const Color& color2)
{
    const auto pairs = loopPairs({ contour.subdivide(1.0f) });
    drawLinesStippled(pairs, pairs.size(), color, color2);
}

void Renderer::draw(const std::vector<Contour>& contours, const Color& color)
{
    std::vector<std::vector<TVec2<float>>> loops;
    for (const Contour& contour : contours)
        appendContourLoops(loops, contour);
    drawLineLoops(loops, color);
}

void Renderer::draw(const Shape& shape, const Color& color)
{
    draw(shape.contours, color);
}

// Gathers the contours of the whole list before drawing, so many shapes still make one draw.
void Renderer::draw(const std::vector<Shape>& shapes, const Color& color)
{
    std::vector<std::vector<TVec2<float>>> loops;
    for (const Shape& shape : shapes)
        for (const Contour& contour : shape.contours)
            appendContourLoops(loops, contour);
    drawLineLoops(loops, color);
}

// The first point is not repeated at the end: the line loop closes itself, and a fan does not need
// it. With 4 segments the points lie at about 0, 90, 180 and 270 degrees.
std::vector<TVec2<float>> Renderer::circlePoints(float cx, float cy, float r, int segments)
{
    // No more points than the positions ring can carry in one draw (a closed loop of n points
    // is 2n vertices); a larger circle could not be drawn anyway.
    constexpr int64_t maxPoints = int64_t(RING_BUCKETS * POSITIONS_BUCKET_BYTES / (2 * sizeof(TVec2<float>)));
    int64_t count = segments;
    // Without a segment count, takes about one point per unit of circumference: radius 10 gives
    // 62.83, so 62 points. A tiny, negative or NaN radius fails the comparison and gets 2.
    if (count <= 0)
    {
        const double circumference = double(PI_AS_WRITTEN) * double(r) * 2.0;
        // The minimum is taken while the value is still a double, because converting one beyond
        // the range of int64_t is undefined.
        count = circumference >= 2.0 ? int64_t(std::min(std::floor(circumference), double(maxPoints + 1))) : 2;
    }
    // One point above maxPoints is let through on purpose of the bound: as a loop it needs more
    // bytes than the ring's buckets hold, so an oversized outline is not quietly turned into a
    // coarser one that fits.
    count = std::clamp<int64_t>(count, 2, maxPoints + 1);
    std::vector<TVec2<float>> points;
    points.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i)
    {
        // Computed from the index rather than by adding a step, so rounding errors do not pile up
        // around the circle.
        const float a = (float(i) / float(count)) * 2.0f * PI_AS_WRITTEN;
        points.emplace_back(cx + std::cos(a) * r, cy + std::sin(a) * r);
    }
    return points;
}

void Renderer::drawCircle(float cx, float cy, float r, int segments, const Color& color)
{
    drawLineLoop(circlePoints(cx, cy, r, segments), color);
}

// Takes its points from the same call as fillRoundedRect, so outline and filling follow the same
// edge.
void Renderer::drawRoundedRect(float x, float y, float width, float height, float radius, const Color& color)
{
    drawLineLoop(GeometryTools::buildRoundedRectPoints(x, y, width, height, radius, 0), color);
}

// Each triangle shares the first point, so the outline must be convex, or at least wholly visible
// from that point. Concave outlines belong in fill, which triangulates.
void Renderer::drawTrianglesFan(const std::vector<TVec2<float>>& points, const Color& color)
{
    drawFlat(points.size(), GL_TRIANGLE_FAN, color, "drawTrianglesFan",
             [&](TVec2<float>* out) { std::memcpy(out, points.data(), points.size() * sizeof(TVec2<float>)); });
}

void Renderer::drawTriangles(const std::vector<TriangleTag>& triangles, const Color& color)
{
    drawFlat(triangles.size() * 3, GL_TRIANGLES, color, "drawTriangles", [&](TVec2<float>* out) {
        for (const TriangleTag& t : triangles)
        {
            *out++ = t.a;
            *out++ = t.b;
            *out++ = t.c;
        }
    });
}

// The far edges lie at x + width - 1 and y + height - 1: x 10 with width 5 fills from 10 to 14.
void Renderer::fillRectWithin(float x, float y, float width, float height, const Color& color)
{
    std::vector<TriangleTag> triangles;
    addRectTriangles(triangles, x, y, x + width - 1.0f, y + height - 1.0f);
    drawTriangles(triangles, color);
}

// One draw for the whole list. With blending on, a translucent colour adds up where rectangles
// overlap.
void Renderer::fillRectangles(const std::vector<RectT<float>>& rects, const Color& color)
{
    std::vector<TriangleTag> triangles;
    triangles.reserve(rects.size() * 2);
    for (const RectT<float>& r : rects)
        addRectTriangles(triangles, r.left, r.top, r.right, r.bottom);
    drawTriangles(triangles, color);
}

void Renderer::fillRect(const RectT<float>& rect, const Color& color)
{
    fillRectangles({ rect }, color);
}

void Renderer::fill(const OrientedRect& rect, const Color& color)
{
    const std::vector<TVec2<float>> c = rect.getCorners();
    if (c.size() < 4)
        return;
    // The same diagonal split as addRectTriangles, with the corners numbered around the rectangle.
    drawTriangles({ { c[0], c[1], c[3] }, { c[3], c[1], c[2] } }, color);
}

// Triangulates and uploads a new mesh on each call. For an outline that stays the same, keep an
// initialised Mesh2d and use the mesh overload.
void Renderer::fill(const Contour& contour, const Color& color)
{
    if (contour.points.size() < 3)
        return;
    const std::vector<TVec2<float>> points = contour.subdivide(1.0f);
    Mesh2d mesh = triangulate(points.data(), static_cast<int>(points.size()), Winding(0));
    if (mesh.init())
        fill(mesh, color);
}

// Draws with the program bound here, so the colour is set before render. The contour and shape
// overloads call init on their mesh first; a caller with its own mesh has to do the same.
void Renderer::fill(Mesh2d& mesh, const Color& color)
{
    if (mesh.positions.empty() || mesh.indices.empty())
        return;
    ShaderProgram& program = shaders.uniformColored;
    if (!beginShader(program))
        return;
    program.setVec4(ShaderUniforms::Color, color.r, color.g, color.b, color.a);
    mesh.render(*this);
    renderContext.unbindShader();
}

void Renderer::fill(const Shape& shape, const Color& color)
{
    if (shape.contours.empty())
        return;
    // The contours go into one triangulation together, since how one lies inside another can only
    // count when they are seen as a whole.
    Mesh2d mesh = triangulate(shape, Winding(0), 1.0f);
    if (mesh.init())
        fill(mesh, color);
}

// The fan starts from a point on the rim, not the centre. A circle is convex, so n points cover it
// with n - 2 triangles; with 2 points nothing is filled.
void Renderer::fillCircle(float cx, float cy, float r, int segments, const Color& color)
{
    drawTrianglesFan(circlePoints(cx, cy, r, segments), color);
}

void Renderer::fillRoundedRect(float x, float y, float width, float height, float radius, const Color& color)
{
    drawTrianglesFan(GeometryTools::buildRoundedRectPoints(x, y, width, height, radius, 0), color);
}

void Renderer::drawCube(const Color& color)
{
    ShaderProgram& program = shaders.texturedLit;
    if (!beginShader(program))
        return;
    program.setVec4(ShaderUniforms::Color, color.r, color.g, color.b, color.a);
    if (renderContext.bindVBO(cubeBuffer, 0))
    {
        // 6 faces of 2 triangles with 3 vertices each; cubeBuffer has to hold at least these 36.
        glDrawArrays(GL_TRIANGLES, 0, 36);
        renderContext.unbindVBOs();
    }
    renderContext.unbindShader();
}

} // namespace zk
