// Coordinates from outside: NaN, infinities and magnitudes at and beyond the tessellator's bound,
// coincident and collinear points, through the tessellator and through zk::triangulate. Each case
// either succeeds with the area GEOS finds, or fails with an empty output (and one log line).

#include "TessTestUtil.h"

#include "core/tests/LogCapture.h"
#include "math/ZKShape.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

using namespace zk;
using namespace zktest;

namespace {

// The largest magnitude that is still accepted. The cases below test this value itself and the
// next float above it.
const float kBound = TessMaxCoordinate;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A star of `spikes` points, outer radius `r`, centred at the origin.
Contour2 smallStar(int spikes, float r)
{
    // Goes counter-clockwise from (r, 0), with inner vertices at half the radius. smallStar(7,
    // 100) has 14 vertices, so 28 coordinates.
    Contour2 c;
    for (int i = 0; i < 2 * spikes; ++i)
    {
        double a = M_PI * i / spikes;
        double rr = (i & 1) ? 0.5 * r : r;
        c.push_back((float)(rr * std::cos(a)));
        c.push_back((float)(rr * std::sin(a)));
    }
    return c;
}

// Counter-clockwise when lo < hi.
Contour2 square(float lo, float hi) { return { lo, lo, hi, lo, hi, hi, lo, hi }; }

// Takes its contour by value, so the caller's star can be scaled again for the next case.
Contour2 scaled(Contour2 c, float f)
{
    for (float& v : c)
        v *= f;
    return c;
}

// One input with its expected outcome. A valid case may still have zero area; valid means that the
// tessellation must succeed.
struct Case
{
    std::string name;
    std::vector<Contour2> contours;
    bool valid; // false: must fail cleanly
};

std::vector<Case> hostileCases()
{
    std::vector<Case> cases;
    const Contour2 star = smallStar(7, 100);
    const Contour2 sq = square(-1, 1);
    // One bad value at every coordinate of a small star and of a square.
    for (const auto& [shapeName, shape] : { std::pair<const char*, Contour2>{ "star", star }, { "square", sq } })
    {
        // Steps over single floats, so x and y of every vertex take their turn: 28 places in the
        // star and 8 in the square, times five values, make 180 cases.
        for (size_t k = 0; k < shape.size(); ++k)
        {
            // nextafter gives the smallest float above the bound, which catches a limit that is
            // off by a single step. The two infinities and -FLT_MAX cover both signs.
            for (const auto& [valueName, value] : { std::pair<const char*, float>{ "NaN", kNaN },
                                                    { "+inf", kInf },
                                                    { "-inf", -kInf },
                                                    { "beyond bound", std::nextafter(kBound, kInf) },
                                                    { "-FLT_MAX", -FLT_MAX } })
            {
                Contour2 c = shape;
                c[k] = value;
                cases.push_back({ std::string(shapeName) + ", " + valueName + " at coordinate " + std::to_string(k),
                                  { c },
                                  false });
            }
        }
    }
    // A bad contour spoils the tessellation even beside good ones.
    cases.push_back({ "good square then NaN square", { sq, { 0, 0, kNaN, 0, 1, 1 } }, false });
    // The corners are finite floats, but a side of 6e38 overflows a float. The case has to be
    // refused for its size, not for a NaN or infinity in the input.
    cases.push_back({ "square of +-3e38", { square(-3e38f, 3e38f) }, false });
    cases.push_back({ "star of radius 1e25", { scaled(star, 1e23f) }, false });

    // At the bound: exact to the last bit.
    cases.push_back({ "square at the bound", { square(-kBound, kBound) }, true });
    // The star has radius 100, hence the division by 100.
    cases.push_back({ "star reaching the bound", { scaled(star, kBound / 100) }, true });
    // The two diagonals cross at the origin and leave a triangle on the left and one on the right,
    // with opposite winding. Both rules keep both triangles.
    cases.push_back({ "bow-tie at the bound",
                      { { -kBound, -kBound, kBound, kBound, kBound, -kBound, -kBound, kBound } },
                      true });
    // The overlap runs from -kBound/2 to kBound/2 and has winding number 2. With k for the bound,
    // the odd rule drops it and leaves an area of 2.5 k², while non-zero keeps it and gives 3.5
    // k².
    cases.push_back({ "two squares crossing at the bound",
                      { square(-kBound, kBound / 2), square(-kBound / 2, kBound) },
                      true });
    cases.push_back({ "star of radius 1e15", { scaled(star, 1e13f) }, true });
    cases.push_back({ "star of radius 1e-15", { scaled(star, 1e-17f) }, true });
    cases.push_back({ "star of radius 2^-60", { scaled(star, 0x1p-60f / 100) }, true });
    cases.push_back({ "star of radius 1e-25", { scaled(star, 1e-27f) }, true });
    cases.push_back({ "star of radius 1e-35", { scaled(star, 1e-37f) }, true });
    // Below the smallest normal float, so the coordinates are subnormal and carry fewer bits. The
    // reference area is taken from the same rounded floats, so that loss does not count as an
    // error.
    cases.push_back({ "star of radius 1e-40", { scaled(star, 1e-42f) }, true });
    // Magnitudes 40 decades apart: products of differences would underflow at the input's scale.
    cases.push_back({ "square with a vertex 1e-40 off its side", { { 0, 0, 1000, 0, 1000, 1000, 0, 1000, 1e-40f, 500 } },
                      true });
    cases.push_back({ "bow-tie crossing at 1e-40", { { -1e-40f, -1000, 1e-40f, 1000, 1000, 0, -1000, 0 } }, true });
    // Degenerate but finite: an empty success.
    cases.push_back({ "all coincident", { { 5, 5, 5, 5, 5, 5, 5, 5 } }, true });
    cases.push_back({ "all coincident at the bound", { { kBound, -kBound, kBound, -kBound, kBound, -kBound } }, true });
    cases.push_back({ "zero area, collinear", { { 0, 0, 1, 1, 3, 3, 2, 2 } }, true });
    cases.push_back({ "zero area, there and back", { { -kBound, 0, kBound, 0, 0, 0 } }, true });
    return cases;
}

// Adds absolute areas, so a flipped triangle cannot cancel another one, and overlapping triangles
// show up as too much area. Expects tightly packed x, y pairs.
double triangleArea(const float* xy, const TessIndex* idx, int triangles)
{
    double sum = 0;
    for (int t = 0; t < triangles; ++t)
        sum += std::fabs(signedArea(xy, idx + 3 * t, 3, 2));
    return sum;
}

// The tolerance is relative because the areas run from around 1e-80 to above 1e36. A zero
// reference leaves no room for slivers: the area must be exactly zero.
void expectArea(double got, double ref, const std::string& what)
{
    if (ref == 0)
        EXPECT_EQ(got, 0.0) << what;
    else
        EXPECT_NEAR(got, ref, 1e-6 * ref) << what;
}

} // namespace

TEST(TessHostile, FailsCleanlyOrMatchesGeos)
{
    Geos geos;
    for (const Case& c : hostileCases())
    {
        for (int rule : { TessWindingOdd, TessWindingNonZero })
        {
            const std::string what = c.name + ", rule " + std::to_string(rule);
            double ref = 0;
            // Bad coordinates never reach GEOS, since a failing case has no area to compare.
            if (c.valid)
            {
                GEOSGeometry* region = geos.referenceRegion(c.contours, rule);
                ref = geos.area(region);
                // The region belongs to this test and is released as soon as its area has been
                // read.
                geos.destroy(region);
            }

            // Through the tessellator.
            TessRun run = runTess(c.contours, rule);
            EXPECT_EQ(run.result, c.valid ? 1 : 0) << what;
            if (run.result)
            {
                expectArea(triangleArea(run.vertices.data(), run.elements.data(), run.elementCount), ref, what);
                // Also covers vertices created at crossings, which must not land outside the range
                // allowed for input.
                for (float v : run.vertices)
                    ASSERT_LE(std::fabs(v), kBound) << what;
            }
            else
            {
                EXPECT_EQ(run.elementCount, 0) << what;
                EXPECT_EQ(run.vertexCount, 0) << what;
                EXPECT_TRUE(run.vertices.empty() && run.elements.empty()) << what;
            }

            // Through triangulate: points for one contour, a shape for several.
            Shape shape;
            for (const Contour2& pts : c.contours)
            {
                Contour contour;
                for (size_t i = 0; i + 1 < pts.size(); i += 2)
                    contour.addPoint(pts[i], pts[i + 1]);
                contour.close();
                shape.appendContour(contour);
            }
            // Set up after the direct run, so the lines counted below come from triangulate alone.
            LogCapture log;
            // A single contour goes through the overload that takes a point array and several
            // through the one that takes a Shape, so the list of cases exercises both.
            Mesh2d mesh = c.contours.size() == 1
                              ? triangulate(shape.contours[0].points.data(), (int)shape.contours[0].points.size(),
                                            Winding(rule))
                              : triangulate(shape, Winding(rule), 1);
            const auto lines = log.lines();
            if (c.valid)
            {
                // Degenerate input counts as success, so an empty mesh must not be logged as an
                // error either.
                EXPECT_TRUE(lines.empty()) << what;
                // The cast relies on the positions being two adjacent floats without padding.
                expectArea(triangleArea(reinterpret_cast<const float*>(mesh.positions.data()), mesh.indices.data(), (int)mesh.indices.size() / 3), ref,
                           what + " (triangulate)");
            }
            else
            {
                EXPECT_TRUE(mesh.indices.empty() && mesh.positions.empty()) << what;
                // An assertion that stops the test, because lines[0] is read next.
                ASSERT_EQ(lines.size(), 1u) << what;
                EXPECT_NE(lines[0].find("ERROR: Escaped from error in triangulate("), std::string::npos) << lines[0];
                EXPECT_NE(lines[0].find("a coordinate is NaN, infinite or beyond 2^60"), std::string::npos)
                    << lines[0];
            }
        }
    }
}

// A failed tessellation drops its contours; the tessellator goes on with the next ones.
TEST(TessHostile, TessellatorIsReusableAfterBadContour)
{
    TessTesselator* tess = tessNewTess(nullptr);
    const Contour2 bad = { 0, 0, kNaN, 0, 1, 1 };
    const Contour2 good = square(0, 1);
    // The stride is in bytes: 8 for two floats, followed by the number of points.
    tessAddContour(tess, 2, good.data(), 8, 4);
    // Added after the good contour, so the failure has to discard a contour that was fine by
    // itself.
    tessAddContour(tess, 2, bad.data(), 8, 3);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 0);
    EXPECT_EQ(tessGetStatus(tess), TessInvalidCoordinate);
    EXPECT_EQ(tessGetElementCount(tess), 0);
    EXPECT_EQ(tessGetElements(tess), nullptr);
    EXPECT_EQ(tessGetVertices(tess), nullptr);
    // Nothing left over: a tessellation without new contours has none.
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 0);
    EXPECT_EQ(tessGetStatus(tess), TessNoContours);
    tessAddContour(tess, 2, good.data(), 8, 4);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 1);
    EXPECT_EQ(tessGetStatus(tess), TessOk);
    // A square gives two triangles; more would mean that something of the failed run was still
    // there.
    EXPECT_EQ(tessGetElementCount(tess), 2);
    // z is checked as well when the points carry it.
    const float bad3d[] = { 0, 0, 0, 1, 0, kInf, 0, 1, 0 };
    tessAddContour(tess, 3, bad3d, 12, 3);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 3, nullptr), 0);
    EXPECT_EQ(tessGetStatus(tess), TessInvalidCoordinate);
    tessDeleteTess(tess);
}
