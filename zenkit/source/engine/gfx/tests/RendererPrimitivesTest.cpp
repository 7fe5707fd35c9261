/*
 * Checks what the renderer's 2D drawing calls leave on screen, how much streaming buffer they use
 * and which GL state they leave behind. The tests are mostly tables: a row holds a name, a
 * callback that draws through the renderer and the exact set of pixels expected, and a loop clears
 * the back buffer, runs the callback and compares the lit pixels. Draws that should cost nothing
 * are checked through the offset of the positions ring, read before and after the call. The clear
 * has to come before the draw in the loops, because the cases share one back buffer and leftover
 * pixels would count as lit.
 */
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKMesh2d.h"
#include "gfx/tests/RendererTestSupport.h"
#include "math/ZKContour.h"
#include "math/ZKRect.h"
#include "math/ZKShape.h"
#include "math/ZKTriangleTag.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace zk;
using Pixels = std::set<std::pair<int, int>>;

// Adds nothing to the fixture; the derived class only gives these tests a suite name of their own.
class RendererPrimitivesTest : public zktest::RendererFixture
{
};

// Lives at namespace scope, so the lambdas without a capture list can use it as well.
const Color white(1.0f, 1.0f, 1.0f, 1.0f);

TEST_F(RendererPrimitivesTest, OutlinesLightTheirPixels)
{
    // Rectangles are given as left, top, right, bottom with the right and bottom edges exclusive,
    // while the bounds passed to outline() and filled() are inclusive pixels. So 10..20 covers
    // pixels 10 to 19: drawRectWithin lights the border 10..19 inside the rectangle, and
    // drawRectAround the border 9..20 one pixel outside it.
    const RectT<float> r(10, 10, 20, 20);
    const struct
    {
        const char* name;
        std::function<void(Renderer&)> draw;
        Pixels expected;
    } cases[] = {
        { "drawRectWithin", [&](Renderer& g) { g.drawRectWithin(r, white); }, outline(10, 10, 19, 19) },
        { "drawRectAround", [&](Renderer& g) { g.drawRectAround(r, white); }, outline(9, 9, 20, 20) },
        { "drawRectWithin 1 x 1", [](Renderer& g) { g.drawRectWithin({ 5, 5, 6, 6 }, white); }, Pixels{ { 5, 5 } } },
        { "drawRectWithin 2 x 2", [](Renderer& g) { g.drawRectWithin({ 5, 5, 7, 7 }, white); }, filled(5, 5, 6, 6) },
        { "drawRectWithin 1 x 5", [](Renderer& g) { g.drawRectWithin({ 5, 5, 6, 10 }, white); }, filled(5, 5, 5, 9) },
        { "drawRectWithin 3 x 3", [](Renderer& g) { g.drawRectWithin({ 5, 5, 8, 8 }, white); }, outline(5, 5, 7, 7) },
        { "drawRectWithin of no width", [](Renderer& g) { g.drawRectWithin({ 5, 5, 5, 9 }, white); }, Pixels{} },
        { "drawRectAround 1 x 1", [](Renderer& g) { g.drawRectAround({ 5, 5, 6, 6 }, white); }, outline(4, 4, 6, 6) },
        { "drawLine", [](Renderer& g) { g.drawLine({ 3, 5 }, { 12, 5 }, white); }, filled(3, 5, 11, 5) },
        { "drawLineStrip", [](Renderer& g) { g.drawLineStrip({ { 2, 2 }, { 6, 2 }, { 6, 6 } }, white); },
          [] {
              // A line leaves out its end pixel. The first segment from (2, 2) to (6, 2) lights x
              // 2 to 5, and the second, from (6, 2) to (6, 6), lights the corner and goes down to
              // y 5. The corner is thus lit by the second segment, and the end of the strip at (6,
              // 6) stays dark.
              Pixels p = filled(2, 2, 5, 2);
              p.merge(filled(6, 2, 6, 5));
              return p;
          }() },
        { "drawPoints", [](Renderer& g) { g.drawPoints({ { 4, 7 }, { 30, 40 } }, white); },
          Pixels{ { 4, 7 }, { 30, 40 } } },
        { "fillRect", [](Renderer& g) { g.fillRect({ 40, 3, 44, 9 }, white); }, filled(40, 3, 43, 8) },
        { "fillRectangles",
          [](Renderer& g) { g.fillRectangles({ { 1, 1, 3, 2 }, { 50, 50, 52, 53 } }, white); },
          [] {
              // The two rectangles are 2 x 1 and 2 x 3 pixels, so the union holds 2 + 6 = 8
              // pixels.
              Pixels p = filled(1, 1, 2, 1);
              p.merge(filled(50, 50, 51, 52));
              return p;
          }() },
        // The rectangle's last column and row are one in from the given size.
        { "fillRectWithin", [](Renderer& g) { g.fillRectWithin(5, 5, 4, 3, white); }, filled(5, 5, 7, 6) },
        { "fillRectWithin 1 x 1 is degenerate", [](Renderer& g) { g.fillRectWithin(0, 0, 1, 1, white); }, Pixels{} },
        { "drawTriangles",
          [](Renderer& g) {
              // A pixel is filled when its centre lies inside the triangle. On row 60 the centres
              // at x 0.5, 1.5 and 2.5 are inside, while (3.5, 60.5) falls exactly on the slanted
              // edge and is left out; the rows therefore hold 3, 2 and 1 pixels.
              g.drawTriangles({ TriangleTag{ { 0, 60 }, { 4, 60 }, { 0, 64 } } }, white);
          },
          Pixels{ { 0, 60 }, { 1, 60 }, { 2, 60 }, { 0, 61 }, { 1, 61 }, { 0, 62 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        gfx::clear(0, 0, 0, 0, true);
        c.draw(renderer());
        // The sets are compared whole, so a stray pixel fails the case just as a missing one does.
        EXPECT_EQ(litPixels(), c.expected);
    }
}

TEST_F(RendererPrimitivesTest, CirclesUseTheirCircumferenceInPoints)
{
    const struct
    {
        float radius;
        int segments;
        // Number of points expected on the circumference. A positive segment count is used as it
        // is but raised to two, and zero or a negative count takes the whole part of the
        // circumference. Radius 0.1 gives 0.628, which truncates to 0 and is raised to 2.
        size_t points;
    } cases[] = {
        { 10.0f, 0, 62 },  // floor(2 x 3.141592 x 10)
        { 10.0f, 1, 2 },   // at least two
        { 10.0f, -5, 62 }, // none asked: the circumference
        { 0.1f, 0, 2 },
        { 3.0f, 7, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.radius << " / " << c.segments);
        const auto points = Renderer::circlePoints(32, 32, c.radius, c.segments);
        // Has to be an ASSERT: points[0] is read next, which would be undefined for an empty
        // result.
        ASSERT_EQ(points.size(), c.points);
        // The first point lies at angle zero, straight to the right of the centre.
        EXPECT_FLOAT_EQ(points[0].x, 32 + c.radius);
        EXPECT_FLOAT_EQ(points[0].y, 32);
        // The outline is drawn as one segment per point: two vertices each.
        const uint64_t before = nextPositionsOffset();
        renderer().drawCircle(32, 32, c.radius, c.segments, white);
        // The probe takes 8 bytes of the ring itself, which is the leading 8 here. A vertex is two
        // floats, 8 bytes, and a point costs two of them, so 62 points take 992 bytes and the
        // offset moves by 1000.
        EXPECT_EQ(nextPositionsOffset() - before, 8 + c.points * 2 * 8);
    }
    // A huge radius is not turned into more points than one draw can carry.
    EXPECT_LE(Renderer::circlePoints(0, 0, 1e12f, 0).size(),
              Renderer::RING_BUCKETS * Renderer::POSITIONS_BUCKET_BYTES / 16 + 1);
    // A NaN radius has no usable circumference and must end at the minimum of two points instead
    // of an arbitrary count.
    EXPECT_EQ(Renderer::circlePoints(0, 0, std::numeric_limits<float>::quiet_NaN(), 0).size(), 2u);

    // A disc covers its centre; its outline does not.
    gfx::clear(0, 0, 0, 0, true);
    renderer().fillCircle(32, 32, 10, 0, white);
    const Pixels disc = litPixels();
    EXPECT_TRUE(disc.count({ 32, 32 }));
    // With radius 10 around (32, 32), the pixel 8 to the left is inside the disc, and the one 12
    // further down in y is outside.
    EXPECT_TRUE(disc.count({ 24, 32 }));
    EXPECT_FALSE(disc.count({ 32, 44 }));
    gfx::clear(0, 0, 0, 0, true);
    renderer().drawCircle(32, 32, 10, 0, white);
    const Pixels ring = litPixels();
    EXPECT_FALSE(ring.count({ 32, 32 }));
    // The rightmost point is at x = 42, exactly on the boundary between two pixel columns, so
    // either neighbour is accepted.
    EXPECT_TRUE(ring.count({ 41, 32 }) || ring.count({ 42, 32 }));
}

TEST_F(RendererPrimitivesTest, FilledContoursShapesAndMeshes)
{
    Contour square;
    square.moveTo({ 10, 10 });
    square.lineTo({ 30, 10 });
    square.lineTo({ 30, 30 });
    square.lineTo({ 10, 30 });
    square.close();

    Contour hole;
    hole.moveTo({ 15, 15 });
    hole.lineTo({ 25, 15 });
    hole.lineTo({ 25, 25 });
    hole.lineTo({ 15, 25 });
    hole.close();

    // Two points enclose no area. Filling this contour must light nothing, although the line
    // between them crosses most of the back buffer.
    Contour twoPoints;
    twoPoints.moveTo({ 0, 0 });
    twoPoints.lineTo({ 50, 50 });

    Shape ring;
    ring.appendContour(square);
    ring.appendContour(hole);

    const struct
    {
        const char* name;
        std::function<void(Renderer&)> draw;
        Pixels expected;
    } cases[] = {
        { "contour", [&](Renderer& g) { g.fill(square, white); }, filled(10, 10, 29, 29) },
        // Even-odd: the inner square stays empty.
        { "shape with a hole", [&](Renderer& g) { g.fill(ring, white); },
          [] {
              // The outer square has 20 x 20 pixels and the inner one 10 x 10, which leaves 300
              // lit.
              Pixels p = filled(10, 10, 29, 29);
              for (const auto& q : filled(15, 15, 24, 24))
                  p.erase(q);
              return p;
          }() },
        { "contour of two points", [&](Renderer& g) { g.fill(twoPoints, white); }, Pixels{} },
        { "empty shape", [](Renderer& g) { g.fill(Shape(), white); }, Pixels{} },
        { "mesh",
          [](Renderer& g) {
              Mesh2d mesh;
              mesh.pos({ 40, 40 });
              mesh.pos({ 48, 40 });
              mesh.pos({ 40, 44 });
              mesh.pos({ 48, 44 });
              // The two triangles share the diagonal from vertex 1 to vertex 2 and together cover
              // the 8 x 4 rectangle without a gap along it.
              mesh.addTriangle(0, 1, 2);
              mesh.addTriangle(2, 1, 3);
              // A failing ASSERT returns from this lambda only, not from the test; the pixel
              // comparison in the loop still runs afterwards.
              ASSERT_TRUE(mesh.init());
              g.fill(mesh, white);
          },
          filled(40, 40, 47, 43) },
        { "uninitialised mesh",
          [](Renderer& g) {
              Mesh2d mesh;
              mesh.pos({ 0, 0 });
              mesh.pos({ 8, 0 });
              mesh.pos({ 0, 8 });
              mesh.addTriangle(0, 1, 2);
              // init() is left out on purpose: the mesh has vertices and a triangle, and filling
              // it must still draw nothing.
              g.fill(mesh, white);
          },
          Pixels{} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        gfx::clear(0, 0, 0, 0, true);
        c.draw(renderer());
        EXPECT_EQ(litPixels(), c.expected);
    }
}

TEST_F(RendererPrimitivesTest, StippledLinesDrawOnlyThePairsThereAre)
{
    const std::vector<Renderer::LinePair> lines = { { { 2, 30 }, { 60, 30 } }, { { 2, 40 }, { 60, 40 } } };
    const Color red(1, 0, 0, 1), blue(0, 0, 1, 1);
    renderer().drawLinesStippled(lines, lines.size(), red, blue);
    const std::vector<uint8_t> all = zktest::readBackBuffer();
    // Both colours appear along a stippled line, and its ends are drawn in the first.
    EXPECT_EQ(pixel(all, 2, 30), (std::array<uint8_t, 4>{ 255, 0, 0, 255 }));
    bool sawSecond = false;
    // The position of the second colour depends on the stipple pattern, so the loop accepts it
    // anywhere along the line and does not fix a pixel.
    for (int x = 2; x < 60; ++x)
        sawSecond |= pixel(all, x, 40) == std::array<uint8_t, 4>{ 0, 0, 255, 255 };
    EXPECT_TRUE(sawSecond);

    // A count beyond the vector draws what the vector holds; one pair draws one line.
    const struct
    {
        size_t count;
        // Whether the second pair, at y = 40, is expected to be drawn. The first pair, at y = 30,
        // is expected for counts above zero.
        bool second;
    } cases[] = { { 1000, true }, { 1, false }, { 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        gfx::clear(0, 0, 0, 0, true);
        renderer().drawLinesStippled(lines, c.count, red, blue);
        const Pixels lit = litPixels();
        // Looks at the start pixels only, because the start of a line is drawn whatever the
        // stipple pattern does further along.
        EXPECT_EQ(lit.count({ 2, 30 }), c.count > 0 ? 1u : 0u);
        EXPECT_EQ(lit.count({ 2, 40 }), c.second ? 1u : 0u);
    }
    // Nothing to draw maps nothing.
    const uint64_t before = nextPositionsOffset();
    renderer().drawLinesStippled({}, 5, red, blue);
    // The count of 5 is cut down to the empty vector, so the only movement is the 8 bytes taken by
    // the probe itself.
    EXPECT_EQ(nextPositionsOffset(), before + 8);
}

TEST_F(RendererPrimitivesTest, DrawsThatCarryNothingMapNothing)
{
    const struct
    {
        const char* name;
        std::function<void(Renderer&)> draw;
    } cases[] = {
        { "empty line strip", [](Renderer& g) { g.drawLineStrip({}, white); } },
        { "line strip of one point", [](Renderer& g) { g.drawLineStrip({ { 1, 1 } }, white); } },
        { "no lines", [](Renderer& g) { g.drawLines(nullptr, 0, white); } },
        { "no triangles", [](Renderer& g) { g.drawTriangles({}, white); } },
        { "no points", [](Renderer& g) { g.drawPoints({}, white); } },
        { "no loops", [](Renderer& g) { g.drawLineLoops({}, white); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t before = nextPositionsOffset();
        c.draw(renderer());
        // Only the probe's own 8 bytes may lie between the two readings. A draw that reserved
        // space before noticing that it had nothing to draw would push the offset further.
        EXPECT_EQ(nextPositionsOffset(), before + 8);
    }
}

TEST_F(RendererPrimitivesTest, ADrawLargerThanItsRingIsSkippedAndLogged)
{
    // One point more than the whole ring can hold: 18874368 bytes at 8 bytes a point are 2359296
    // points, so this asks for 2359297, or 18874376 bytes.
    const size_t tooMany = Renderer::RING_BUCKETS * Renderer::POSITIONS_BUCKET_BYTES / 8 + 1;
    std::vector<TVec2<float>> points(tooMany, TVec2<float>(5, 5));
    zktest::LogCapture log;
    renderer().drawPoints(points, white);
    EXPECT_TRUE(log.containsText("exceed the 18874368 of the streaming buffer, the draw is skipped"));
    EXPECT_TRUE(litPixels().empty());
    // The skipped draw must not leave its shader active, or the next operation would start from a
    // state that nobody set.
    EXPECT_EQ(renderer().getRenderContext().getActiveShader(), nullptr);
    // The ring goes on serving draws that fit.
    points.resize(tooMany - 1);
    renderer().drawPoints(points, white);
    EXPECT_EQ(litPixels(), (Pixels{ { 5, 5 } }));
}

TEST_F(RendererPrimitivesTest, EveryOperationLeavesNoShaderNoBufferAndTheRenderStateAsFound)
{
    OrientedRect oriented(RectT<float>(5, 5, 20, 12));
    Contour contour(RectT<float>(30, 30, 40, 44));
    Shape shape(contour);
    const Color c2(0, 1, 0, 1);
    const struct
    {
        const char* name;
        std::function<void(Renderer&)> draw;
    } cases[] = {
        { "drawPoints", [](Renderer& g) { g.drawPoints({ { 1, 1 } }, white); } },
        { "drawLines", [](Renderer& g) { g.drawLines({ { { 1, 1 }, { 9, 9 } } }, white); } },
        { "drawLineLoop", [](Renderer& g) { g.drawLineLoop({ { 1, 1 }, { 9, 1 }, { 5, 5 } }, white); } },
        { "drawLinesStippled", [&](Renderer& g) { g.drawLinesStippled({ { { 1, 1 }, { 9, 9 } } }, 1, white, c2); } },
        { "drawRectAroundStippled", [&](Renderer& g) { g.drawRectAroundStippled({ 2, 2, 9, 9 }, white, c2); } },
        { "draw rect", [](Renderer& g) { g.draw(RectT<float>(2, 2, 9, 9), white); } },
        { "drawStippled rect", [&](Renderer& g) { g.drawStippled(RectT<float>(2, 2, 9, 9), white, c2); } },
        { "draw oriented", [&](Renderer& g) { g.draw(oriented, white); } },
        { "drawStippled oriented", [&](Renderer& g) { g.drawStippled(oriented, white, c2); } },
        { "fill oriented", [&](Renderer& g) { g.fill(oriented, white); } },
        { "draw contour", [&](Renderer& g) { g.draw(contour, white); } },
        { "drawStippled contour", [&](Renderer& g) { g.drawStippled(contour, white, c2); } },
        { "draw contours", [&](Renderer& g) { g.draw(std::vector<Contour>{ contour, contour }, white); } },
        { "draw shape", [&](Renderer& g) { g.draw(shape, white); } },
        { "draw shapes", [&](Renderer& g) { g.draw(std::vector<Shape>{ shape }, white); } },
        { "fill contour", [&](Renderer& g) { g.fill(contour, white); } },
        { "fill shape", [&](Renderer& g) { g.fill(shape, white); } },
        { "drawRoundedRect", [](Renderer& g) { g.drawRoundedRect(30, 30, 20, 10, 3, white); } },
        { "fillRoundedRect", [](Renderer& g) { g.fillRoundedRect(30, 30, 20, 10, 3, white); } },
        { "drawTrianglesFan", [](Renderer& g) { g.drawTrianglesFan({ { 1, 1 }, { 9, 1 }, { 9, 9 } }, white); } },
        { "drawCube", [](Renderer& g) { g.drawCube(white); } },
        { "drawQuadVBO", [](Renderer& g) { g.drawQuadVBO(); } },
        { "drawQuadVBOInstanced", [](Renderer& g) { g.drawQuadVBOInstanced(3); } },
    };
    // A state with blending switched on, so an operation that fell back to a state without
    // blending would show up in the GL_BLEND check below.
    const RenderState blended = RenderState::getStraight2D();
    renderer().pushRenderState(blended);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        gfx::clear(0, 0, 0, 0, true);
        c.draw(renderer());
        // Start at -1, so a query that wrote nothing cannot pass for the expected 0.
        GLint program = -1, arrayBuffer = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(arrayBuffer, 0);
        EXPECT_EQ(renderer().getRenderContext().getActiveShader(), nullptr);
        // Compares the state the context tracks, and the next check asks GL itself; the two could
        // drift apart if an operation changed GL behind the context's back.
        EXPECT_TRUE(renderer().getRenderContext().getCurrentRenderState() == blended);
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The one state pushed before the loop must still be the only one, which catches an
        // operation that pushes without popping or the other way round.
        EXPECT_EQ(renderer().getNumPushedRenderStates(), 1u);
    }
    renderer().popRenderState();
}

TEST_F(RendererPrimitivesTest, OutlinesOfContoursAndOrientedRectanglesFollowTheirCorners)
{
    OrientedRect oriented(RectT<float>(10, 20, 30, 40));
    const auto corners = oriented.getCorners();
    ASSERT_EQ(corners.size(), 4u);
    renderer().draw(oriented, white);
    const Pixels lit = litPixels();
    // Each corner's pixel neighbourhood is reached.
    for (const auto& corner : corners)
    {
        // The corners lie on pixel boundaries, and a line omits its end pixel, so a corner such as
        // (30, 40) may show in an adjacent pixel. The 3 x 3 search around the truncated corner
        // allows for that.
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                near |= lit.count({ int(corner.x) + dx, int(corner.y) + dy }) != 0;
        EXPECT_TRUE(near) << corner.x << ", " << corner.y;
    }
    EXPECT_FALSE(lit.count({ 20, 30 })); // the centre stays empty

    gfx::clear(0, 0, 0, 0, true);
    renderer().fill(oriented, white);
    // The oriented rectangle was built from a plain one without rotation, so its fill must match
    // the axis-aligned one: x 10 to 29 and y 20 to 39.
    EXPECT_EQ(litPixels(), filled(10, 20, 29, 39));
}

} // namespace
