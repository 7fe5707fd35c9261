// The polygon tessellator through its interface: outputs, winding rules, degenerate input,
// allocation failures, and areas checked against GEOS on seeded random polygons.

#include "TessOutlines.h"
#include "TessTestUtil.h"

#include "math/ZKTessInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace zk;
using namespace zktest;

namespace {

// Unit square, counter-clockwise, so expected areas are multiples of 1.
const Contour2 kSquare = { 0, 0, 1, 0, 1, 1, 0, 1 };
// Passed where the output has to turn counter-clockwise in x-y whatever the input does; with null
// the tessellator computes a normal itself.
const float kNormalZ[3] = { 0, 0, 1 };

// Sums signed areas, so clockwise polygons subtract. It reads polySize entries per element, which
// fits TessPolygons output but not the connected or boundary layouts.
double totalArea(const TessRun& run)
{
    double a = 0;
    for (int i = 0; i < run.elementCount; ++i)
    {
        const TessIndex* idx = &run.elements[(size_t)i * run.polySize];
        int n = 0;
        while (n < run.polySize && idx[n] != TessUndefined)
            ++n;
        a += signedArea(run.vertices.data(), idx, n, run.vertexSize);
    }
    return a;
}

// Compares without tolerance, so it finds only positions that come out exactly in float.
bool hasVertex(const TessRun& run, float x, float y)
{
    for (int i = 0; i < run.vertexCount; ++i)
        if (run.vertices[(size_t)i * run.vertexSize] == x && run.vertices[(size_t)i * run.vertexSize + 1] == y)
            return true;
    return false;
}

// Counter-clockwise from the lower left corner, provided x0 < x1 and y0 < y1.
Contour2 rect(float x0, float y0, float x1, float y1) { return { x0, y0, x1, y0, x1, y1, x0, y1 }; }

Contour2 reversed(const Contour2& c)
{
    Contour2 r;
    // The test reads i before decrementing it, so the unsigned counter stops at zero without
    // wrapping: three points are visited as 2, 1, 0.
    for (size_t i = c.size() / 2; i-- > 0;)
    {
        r.push_back(c[2 * i]);
        r.push_back(c[2 * i + 1]);
    }
    return r;
}

} // namespace

// The two triangles share the diagonal's end points, so there are 4 vertices and not 6. With room
// for four corners they merge into one polygon.
TEST(Tessellator, SquareGivesTwoTrianglesOrOneQuad)
{
    TessRun tri = runTess({ kSquare }, TessWindingOdd);
    ASSERT_EQ(tri.result, 1);
    EXPECT_EQ(tri.elementCount, 2);
    EXPECT_EQ(tri.vertexCount, 4);
    EXPECT_NEAR(totalArea(tri), 1.0, 1e-6);

    TessRun quad = runTess({ kSquare }, TessWindingOdd, TessPolygons, 4);
    ASSERT_EQ(quad.result, 1);
    EXPECT_EQ(quad.elementCount, 1);
    EXPECT_EQ(quad.vertexCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(quad.elements[i], TessUndefined);
}

// The polygon size is an upper limit: three corners fill slots 0 to 2 and slots 3 to 5 are
// padding.
TEST(Tessellator, PolySizeAboveVertexCountPadsWithUndefined)
{
    TessRun run = runTess({ { 0, 0, 1, 0, 0, 1 } }, TessWindingOdd, TessPolygons, 6);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.elementCount, 1);
    EXPECT_NE(run.elements[2], TessUndefined);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(run.elements[i], TessUndefined);
}

// Each square has area 4 and they overlap in area 1. The overlap has winding 2, so the odd rule
// drops it from both, 4 + 4 - 2 = 6, while the non-zero rule counts it once, 4 + 4 - 1 = 7.
TEST(Tessellator, OverlappingSquaresUnderOddAndNonZero)
{
    std::vector<Contour2> c = { rect(0, 0, 2, 2), rect(1, 1, 3, 3) };
    TessRun odd = runTess(c, TessWindingOdd);
    TessRun nonZero = runTess(c, TessWindingNonZero);
    ASSERT_EQ(odd.result, 1);
    ASSERT_EQ(nonZero.result, 1);
    EXPECT_NEAR(totalArea(odd), 6.0, 1e-5);
    EXPECT_NEAR(totalArea(nonZero), 7.0, 1e-5);
    // The crossings come out exactly: each end point weighs a quarter.
    EXPECT_TRUE(hasVertex(nonZero, 2, 1));
    EXPECT_TRUE(hasVertex(nonZero, 1, 2));
    EXPECT_TRUE(hasVertex(odd, 2, 1));
    EXPECT_TRUE(hasVertex(odd, 1, 2));
    // Eight outline corners and the two corners inside the union, which stay mesh vertices.
    EXPECT_EQ(nonZero.vertexCount, 10);
}

// Contours that enclose nothing are a success with empty output, for polygons and boundaries
// alike. That keeps them apart from bad input, which returns 0.
TEST(Tessellator, DegenerateContoursGiveEmptySuccess)
{
    struct Case
    {
        const char* name;
        Contour2 points;
    };
    const Case cases[] = {
        { "one point", { 1, 1 } },
        { "two points", { 0, 0, 1, 1 } },
        { "coincident points", { 2, 2, 2, 2, 2, 2, 2, 2 } },
        { "horizontal line", { 0, 0, 1, 0, 2, 0, 3, 0 } },
        { "vertical line", { 5, 0, 5, 1, 5, 7, 5, 3 } },
        { "diagonal line", { 0, 0, 1, 1, 3, 3, 2, 2 } },
        { "line there and back", { 0, 0, 4, 0, 2, 0 } },
    };
    for (const Case& c : cases)
    {
        for (int rule = 0; rule <= 4; ++rule)
        {
            // The cast gives both list entries the type const float*; from a bare nullptr and an
            // array no common element type could be deduced.
            for (const float* normal : { (const float*)nullptr, kNormalZ })
            {
                TessRun run = runTess({ c.points }, rule, TessPolygons, 3, 2, normal);
                EXPECT_EQ(run.result, 1) << c.name;
                EXPECT_EQ(run.elementCount, 0) << c.name;
                EXPECT_EQ(run.vertexCount, 0) << c.name;
                TessRun bounds = runTess({ c.points }, rule, TessBoundaryContours, 3, 2, normal);
                EXPECT_EQ(bounds.result, 1) << c.name;
                EXPECT_EQ(bounds.elementCount, 0) << c.name;
            }
        }
    }
}

// The contours overlap along the line, one has just two points and one repeats a point, yet
// together they still count as a success without elements.
TEST(Tessellator, CollinearContoursTogetherGiveEmptyResult)
{
    // Several contours, all on one horizontal line: the box has zero height.
    std::vector<Contour2> c = { { 0, 1, 5, 1, 2, 1 }, { -3, 1, 10, 1 }, { 4, 1, 4, 1, 8, 1 } };
    TessRun run = runTess(c, TessWindingNonZero, TessPolygons, 3, 2, kNormalZ);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.elementCount, 0);
}

// One bad coordinate fails the whole call, and no partial output may remain.
TEST(Tessellator, NonFiniteCoordinatesFail)
{
    const float nan = std::nanf("");
    TessRun run = runTess({ { 0, 0, nan, 0, 1, 1 } }, TessWindingOdd);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.elementCount, 0);
    EXPECT_EQ(run.vertexCount, 0);
}

// The input has two coordinates per point and the output three, so z sits at 3 * i + 2 and has to
// be filled in.
TEST(Tessellator, VertexSizeThreeFillsZeroForPlanarInput)
{
    TessRun run = runTess({ { 0, 0, 1, 0, 0, 1 } }, TessWindingOdd, TessPolygons, 3, 3);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.vertexCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run.vertices[(size_t)i * 3 + 2], 0.0f);
}

TEST(Tessellator, ConnectedPolygonsNameTheirNeighbours)
{
    TessRun run = runTess({ kSquare }, TessWindingOdd, TessConnectedPolygons);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.elementCount, 2);
    for (int p = 0; p < 2; ++p)
    {
        // With polySize 3 an element takes six entries, three vertices and then three neighbours,
        // so the neighbours of triangle 1 start at entry 9.
        const TessIndex* nb = &run.elements[(size_t)p * 6 + 3];
        int other = 0, undefined = 0;
        for (int i = 0; i < 3; ++i)
        {
            // Two triangles have only each other as neighbours, across the diagonal. The other two
            // edges of each lie on the outline.
            if (nb[i] == TessIndex(1 - p))
                ++other;
            else if (nb[i] == TessUndefined)
                ++undefined;
        }
        EXPECT_EQ(other, 1);
        EXPECT_EQ(undefined, 2);
    }
}

// Both inputs run counter-clockwise, but the hole comes out clockwise. The test tells the two
// contours apart by the sign of their area and so does not depend on their order.
TEST(Tessellator, BoundaryContoursOfSquareWithHole)
{
    std::vector<Contour2> c = { rect(0, 0, 10, 10), rect(2, 2, 4, 4) };
    TessRun run = runTess(c, TessWindingOdd, TessBoundaryContours);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.elementCount, 2);
    int ccw = 0, cw = 0;
    for (int k = 0; k < 2; ++k)
    {
        // A boundary element is a pair: the index of its first vertex and the number of vertices,
        // which follow one another in the vertex array.
        TessIndex first = run.elements[2 * k], count = run.elements[2 * k + 1];
        std::vector<TessIndex> idx;
        // Writes the range out as an index list, the form signedArea takes.
        for (TessIndex i = 0; i < count; ++i)
            idx.push_back(first + i);
        double a = signedArea(run.vertices.data(), idx.data(), (int)count, 2);
        if (a > 0)
        {
            ++ccw;
            EXPECT_NEAR(a, 100.0, 1e-4);
        }
        else
        {
            ++cw;
            EXPECT_NEAR(a, -4.0, 1e-4);
        }
    }
    EXPECT_EQ(ccw, 1);
    EXPECT_EQ(cw, 1);
    // Four corners for each contour.
    EXPECT_EQ(run.vertexCount, 8);
}

// Tessellating uses up the added contours. A call without any fails and also clears the output of
// the call before it.
TEST(Tessellator, SecondTesselateWithoutContoursFails)
{
    TessTesselator* tess = tessNewTess(nullptr);
    ASSERT_NE(tess, nullptr);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 0);
    tessAddContour(tess, 2, kSquare.data(), 8, 4);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 1);
    EXPECT_EQ(tessGetElementCount(tess), 2);
    // The square went into the previous call, so nothing is left to tessellate.
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 0);
    EXPECT_EQ(tessGetElementCount(tess), 0);
    EXPECT_EQ(tessGetVertexCount(tess), 0);
    EXPECT_EQ(tessGetElements(tess), nullptr);
    // Contours can be added again and tessellated.
    tessAddContour(tess, 2, kSquare.data(), 8, 4);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 4, 2, nullptr), 1);
    EXPECT_EQ(tessGetElementCount(tess), 1);
    tessDeleteTess(tess);
}

// Only the sign of the area matters here, since it shows which way the output turns.
TEST(Tessellator, OrientationFollowsNormal)
{
    const Contour2 ccw = { 0, 0, 1, 0, 0, 1 };
    const Contour2 cw = reversed(ccw);
    const float down[3] = { 0, 0, -1 };

    // Computed normal: output turns like the input in x-y.
    EXPECT_GT(totalArea(runTess({ ccw }, TessWindingNonZero)), 0);
    EXPECT_LT(totalArea(runTess({ cw }, TessWindingNonZero)), 0);
    // Fixed normal (0, 0, 1): always counter-clockwise in x-y; (0, 0, -1): always clockwise.
    EXPECT_GT(totalArea(runTess({ cw }, TessWindingNonZero, TessPolygons, 3, 2, kNormalZ)), 0);
    EXPECT_LT(totalArea(runTess({ ccw }, TessWindingNonZero, TessPolygons, 3, 2, down)), 0);

    // A normal passed once stays in force for later calls that pass none.
    TessTesselator* tess = tessNewTess(nullptr);
    tessAddContour(tess, 2, ccw.data(), 8, 3);
    ASSERT_EQ(tessTesselate(tess, TessWindingNonZero, TessPolygons, 3, 2, down), 1);
    // Added again because the first call used the contour up.
    tessAddContour(tess, 2, ccw.data(), 8, 3);
    ASSERT_EQ(tessTesselate(tess, TessWindingNonZero, TessPolygons, 3, 2, nullptr), 1);
    ASSERT_EQ(tessGetElementCount(tess), 1);
    // A normal computed afresh would give this counter-clockwise triangle a positive area, so a
    // negative one shows that the stored normal was used.
    EXPECT_LT(signedArea(tessGetVertices(tess), tessGetElements(tess), 3, 2), 0);
    tessDeleteTess(tess);
}

// Each square has area 4 and the second winds -1, so each signed rule picks one square and
// non-zero picks both. The area under the negative rule is still positive, because the output
// turns by the normal and not by its contour.
TEST(Tessellator, PositiveAndNegativeRulesFollowDirection)
{
    // Fixed normal, so the sign of the winding number is that of x-y.
    std::vector<Contour2> c = { rect(0, 0, 2, 2), reversed(rect(3, 0, 5, 2)) };
    EXPECT_NEAR(totalArea(runTess(c, TessWindingPositive, TessPolygons, 3, 2, kNormalZ)), 4.0, 1e-5);
    EXPECT_NEAR(totalArea(runTess(c, TessWindingNegative, TessPolygons, 3, 2, kNormalZ)), 4.0, 1e-5);
    EXPECT_NEAR(totalArea(runTess(c, TessWindingNonZero, TessPolygons, 3, 2, kNormalZ)), 8.0, 1e-5);
    EXPECT_EQ(runTess(c, 7, TessPolygons, 3, 2, kNormalZ).elementCount, 0); // unknown rule: all outside
}

// Four corners and three make the 7 vertices, since the touching point adds none. The triangle
// runs clockwise, but its winding of -1 still counts as inside, and it adds 2 * 2 / 2 = 2.
TEST(Tessellator, VertexOnAnotherEdgeIsSplicedWithoutNewVertex)
{
    // The triangle's vertex (2, 0) lies on the square's bottom edge.
    std::vector<Contour2> c = { rect(0, 0, 4, 4), { 2, 0, 3, -2, 1, -2 } };
    TessRun run = runTess(c, TessWindingNonZero);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.vertexCount, 7);
    EXPECT_NEAR(totalArea(run), 16.0 + 2.0, 1e-5);
}

// The triangles touch at (1, 1), so six input points become five vertices.
TEST(Tessellator, SharedVertexPositionsAreJoined)
{
    std::vector<Contour2> c = { { 0, 0, 2, 0, 1, 1 }, { 1, 1, 2, 2, 0, 2 } };
    TessRun run = runTess(c, TessWindingNonZero);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.vertexCount, 5);
    EXPECT_EQ(run.elementCount, 2);
}

// The diagonals cross at (1, 1) and leave two triangles of area 1 each.
TEST(Tessellator, BowTieGivesOneCrossingAndTwoTriangles)
{
    const Contour2 bowTie = { 0, 0, 2, 2, 2, 0, 0, 2 };
    for (int rule : { TessWindingOdd, TessWindingNonZero })
    {
        TessRun run = runTess({ bowTie }, rule);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.elementCount, 2);
        EXPECT_EQ(run.vertexCount, 5);
        EXPECT_TRUE(hasVertex(run, 1, 1));
        // The halves wind in opposite directions, so the computed normal may face either way and
        // only the size of the area is compared.
        EXPECT_NEAR(std::fabs(totalArea(run)), 2.0, 1e-5);
    }
}

// The areas are 4 and 2 with an overlap of 1: odd gives 4 + 2 - 2 = 4, non-zero 4 + 2 - 1 = 5, and
// two or more just the 1. If one of the coincident edges were lost, the overlap would look covered
// once.
TEST(Tessellator, CollinearOverlapSumsWindings)
{
    // The bottom edges overlap from (1, 0) to (2, 0) in the same direction.
    std::vector<Contour2> c = { rect(0, 0, 2, 2), rect(1, 0, 3, 1) };
    EXPECT_NEAR(totalArea(runTess(c, TessWindingOdd, TessPolygons, 3, 2, kNormalZ)), 4.0, 1e-5);
    EXPECT_NEAR(totalArea(runTess(c, TessWindingNonZero, TessPolygons, 3, 2, kNormalZ)), 5.0, 1e-5);
    EXPECT_NEAR(totalArea(runTess(c, TessWindingAbsGeqTwo, TessPolygons, 3, 2, kNormalZ)), 1.0, 1e-5);
}

// Each edge coincides with its own copy and the two have to count as 2. That is even, so the odd
// rule finds nothing inside and still reports success.
TEST(Tessellator, ContourTracedTwiceHasWindingTwo)
{
    Contour2 twice = kSquare;
    twice.insert(twice.end(), kSquare.begin(), kSquare.end());
    EXPECT_NEAR(totalArea(runTess({ twice }, TessWindingNonZero)), 1.0, 1e-6);
    EXPECT_NEAR(totalArea(runTess({ twice }, TessWindingAbsGeqTwo)), 1.0, 1e-6);
    TessRun odd = runTess({ twice }, TessWindingOdd);
    EXPECT_EQ(odd.result, 1);
    EXPECT_EQ(odd.elementCount, 0);

    // The same with two separate copies.
    EXPECT_NEAR(totalArea(runTess({ kSquare, kSquare }, TessWindingAbsGeqTwo)), 1.0, 1e-6);
}

// Calls the interface directly because runTess passes two coordinates per point. Here a point is
// three floats, hence the stride of 12 bytes.
TEST(Tessellator, ThreeDimensionalContourKeepsZ)
{
    // A square tilted in the x-z plane.
    const float pts[] = { 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0 };
    TessTesselator* tess = tessNewTess(nullptr);
    tessAddContour(tess, 3, pts, 12, 4);
    ASSERT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 3, nullptr), 1);
    EXPECT_EQ(tessGetElementCount(tess), 2);
    ASSERT_EQ(tessGetVertexCount(tess), 4);
    // A set reduces the four z values to the distinct ones, so vertex order does not matter.
    std::set<float> zs;
    for (int i = 0; i < 4; ++i)
        zs.insert(tessGetVertices(tess)[i * 3 + 2]);
    EXPECT_EQ(zs, (std::set<float>{ 0.0f, 1.0f }));
    tessDeleteTess(tess);
}

// By the estimate given with starPolygon, {61/29} has about 61 * 28 = 1708 crossings. An allocator
// that cannot grow a block has to produce a clean failure, not a truncated mesh, and both runs
// must return all their memory.
TEST(Tessellator, HeapGrowsWithReallocationAndFailsWithout)
{
    // A star polygon {n/k} crosses itself many times; little room for intersections.
    const int n = 61;
    const Contour2 star = starPolygon(n, 29);
    CountingAllocator withRealloc;
    TessAlloc a = withRealloc.record(true);
    // Has to be set before runTess, which hands the record to the new tessellator.
    a.extraVertexCount = 0;
    TessRun grown = runTess({ star }, TessWindingNonZero, TessPolygons, 3, 2, nullptr, &a);
    EXPECT_EQ(grown.result, 1);
    EXPECT_GT(grown.elementCount, n);
    EXPECT_TRUE(withRealloc.live.empty());

    CountingAllocator noRealloc;
    TessAlloc b = noRealloc.record(false);
    b.extraVertexCount = 0;
    TessRun failed = runTess({ star }, TessWindingNonZero, TessPolygons, 3, 2, nullptr, &b);
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(failed.elementCount, 0);
    EXPECT_EQ(failed.vertexCount, 0);
    EXPECT_TRUE(noRealloc.live.empty());
}

// Every allocation in turn fails: the call fails cleanly, the output is empty, nothing leaks.
TEST(Tessellator, AllocationFailureAtEveryCall)
{
    // A star {41/20} crosses itself 779 times, more than the small queue holds: the heap must grow.
    const Contour2 star = starPolygon(41, 20, 6, 5, 5);
    // The star reaches from about -1 to 11 around (5, 5), so its edges also cross those of both
    // rectangles.
    const std::vector<Contour2> contours = { star, rect(1, 1, 9, 9), rect(3, 3, 6, 6) };
    for (bool realloc : { true, false })
    {
        for (int elementType : { TessPolygons, TessConnectedPolygons, TessBoundaryContours })
        {
            // A first run without injected failures counts the allocation calls. The loop below
            // then repeats the same run once for each of them, failing call k.
            CountingAllocator probe;
            TessAlloc rec = probe.record(realloc);
            rec.extraVertexCount = 1; // small queue, so the heap must grow where it can
            // Small buckets spread the memory over more calls, which gives the loop more places to
            // fail.
            rec.edgeBucketSize = rec.vertexBucketSize = rec.faceBucketSize = 16;
            rec.dictBucketSize = rec.regionBucketSize = 16;
            TessRun ok = runTess(contours, TessWindingNonZero, elementType, 4, 2, nullptr, &rec);
            ASSERT_TRUE(probe.live.empty());
            const int totalCalls = probe.calls;
            ASSERT_GT(totalCalls, 10);
            if (realloc)
            {
                // Confirms that this input really reaches the growth path; otherwise the loop
                // would never fail a reallocation.
                EXPECT_GT(probe.reallocs, 0);
            }
            if (realloc)
            {
                // Asserted only with reallocation, because without it the run may fail by itself
                // when the heap is full. The calls counted up to that point are still worth
                // failing one by one.
                ASSERT_EQ(ok.result, 1);
            }

            for (int k = 1; k <= totalCalls; ++k)
            {
                CountingAllocator failing;
                failing.failAt = k;
                TessAlloc r = failing.record(realloc);
                // These settings have to equal those of the counting run. With others the sequence
                // of calls would differ and totalCalls would no longer be the right limit.
                r.extraVertexCount = 1;
                r.edgeBucketSize = r.vertexBucketSize = r.faceBucketSize = 16;
                r.dictBucketSize = r.regionBucketSize = 16;
                TessRun run = runTess(contours, TessWindingNonZero, elementType, 4, 2, nullptr, &r);
                // Zero here would mean the run made fewer than k calls and the failure was never
                // injected.
                EXPECT_EQ(failing.failures, 1) << "k=" << k;
                EXPECT_EQ(run.result, 0) << "k=" << k;
                EXPECT_EQ(run.elementCount, 0) << "k=" << k;
                EXPECT_EQ(run.vertexCount, 0) << "k=" << k;
                // If creation itself fails, runTess returns its default record, which meets the
                // expectations above as well.
                EXPECT_TRUE(failing.live.empty()) << "k=" << k << " leaked " << failing.live.size();
            }
        }
    }
}

// A contour that could not be added leaves the input incomplete, so the error has to persist:
// later contours and even a failed tessellation do not clear it.
TEST(Tessellator, FailedAddContourMakesLaterTesselateFail)
{
    CountingAllocator probe;
    TessAlloc rec = probe.record();
    TessTesselator* tess = tessNewTess(&rec);
    ASSERT_NE(tess, nullptr);
    // calls + 1 is the number of the very next request, whatever creation has used so far.
    probe.failAt = probe.calls + 1; // the mesh record
    tessAddContour(tess, 2, kSquare.data(), 8, 4);
    // Zero turns injection off, so from here on the calls fail because of the remembered error and
    // not for lack of memory.
    probe.failAt = 0;
    tessAddContour(tess, 2, kSquare.data(), 8, 4);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 0);
    tessAddContour(tess, 2, kSquare.data(), 8, 4);
    EXPECT_EQ(tessTesselate(tess, TessWindingOdd, TessPolygons, 3, 2, nullptr), 0);
    EXPECT_EQ(tessGetElementCount(tess), 0);
    // Deleting has to release everything even in the failed state.
    tessDeleteTess(tess);
    EXPECT_TRUE(probe.live.empty());
}

// Seeded random polygons, self-intersecting included, under each winding rule: the triangles
// cover exactly GEOS's region for that rule, turn counter-clockwise and do not overlap.
class TessRandomPolygons : public ::testing::TestWithParam<int>
{
};

TEST_P(TessRandomPolygons, MatchReferenceRegion)
{
    const int rule = GetParam();
    // One GEOS context serves all sets of this rule.
    Geos geos;
    const std::vector<std::vector<Contour2>> sets = randomPolygonSets(rule);
    for (int iter = 0; iter < (int)sets.size(); ++iter)
    {
        const std::vector<Contour2>& contours = sets[(size_t)iter];
        // The reference computes winding numbers in x-y, so the normal is fixed to match.
        // Otherwise the positive and negative rules could swap.
        TessRun run = runTess(contours, rule, TessPolygons, 3, 2, kNormalZ);
        ASSERT_EQ(run.result, 1) << "iter " << iter;

        double sum = 0;
        for (int t = 0; t < run.elementCount; ++t)
        {
            double a = signedArea(run.vertices.data(), &run.elements[(size_t)t * 3], 3, 2);
            // Rounding can turn a thin triangle slightly clockwise, hence the small negative
            // limit.
            EXPECT_GE(a, -1e-3) << "clockwise triangle, iter " << iter;
            sum += std::fabs(a);
        }

        GEOSGeometry* ref = geos.referenceRegion(contours, rule);
        GEOSGeometry* tri = geos.triangleUnion(run);
        ASSERT_NE(ref, nullptr);
        ASSERT_NE(tri, nullptr);
        const double refArea = geos.area(ref);
        // A thousandth of the area, but at least 0.001 so that small or empty regions keep some
        // tolerance: an area of 5000 allows 5.
        const double tol = 1e-3 * std::max(1.0, refArea);
        EXPECT_NEAR(geos.area(tri), refArea, tol) << "iter " << iter;
        // Overlapping triangles would add up to more than their union.
        EXPECT_NEAR(sum, geos.area(tri), tol) << "overlap, iter " << iter;
        // Equal areas could still lie in different places; this compares the regions themselves.
        EXPECT_LT(geos.symDiffArea(ref, tri), tol) << "iter " << iter;
        geos.destroy(ref);
        geos.destroy(tri);

        // Boundary contours enclose the same area: outer contours counter-clockwise, holes clockwise.
        TessRun bounds = runTess(contours, rule, TessBoundaryContours, 3, 2, kNormalZ);
        ASSERT_EQ(bounds.result, 1);
        double boundaryArea = 0;
        for (int k = 0; k < bounds.elementCount; ++k)
        {
            std::vector<TessIndex> idx;
            for (TessIndex i = 0; i < bounds.elements[2 * k + 1]; ++i)
                idx.push_back(bounds.elements[2 * k] + i);
            ASSERT_LE(idx.back(), (TessIndex)bounds.vertexCount);
            // Signed areas are added, so holes subtract themselves from the contours around them.
            boundaryArea += signedArea(bounds.vertices.data(), idx.data(), (int)idx.size(), 2);
        }
        EXPECT_NEAR(boundaryArea, refArea, tol) << "boundary, iter " << iter;

        // Connected convex polygons of up to six vertices: convex, counter-clockwise, same area,
        // and every neighbour names this polygon back across the same edge.
        TessRun conn = runTess(contours, rule, TessConnectedPolygons, 6, 2, kNormalZ);
        ASSERT_EQ(conn.result, 1);
        double connArea = 0;
        for (int p = 0; p < conn.elementCount; ++p)
        {
            // Twelve entries per polygon: six vertices, then six neighbours, where neighbour i
            // lies across the edge from vertex i to the next.
            const TessIndex* v = &conn.elements[(size_t)p * 12];
            const TessIndex* nb = v + 6;
            int n = 0;
            while (n < 6 && v[n] != TessUndefined)
                ++n;
            ASSERT_GE(n, 3);
            connArea += signedArea(conn.vertices.data(), v, n, 2);
            for (int i = 0; i < n; ++i)
            {
                const float* a = &conn.vertices[(size_t)v[i] * 2];
                const float* b = &conn.vertices[(size_t)v[(i + 1) % n] * 2];
                const float* c = &conn.vertices[(size_t)v[(i + 2) % n] * 2];
                // Twice the signed area of three successive corners, positive for a left turn. For
                // (0, 0), (1, 0), (1, 1) it is 1 * 1 - 1 * 0 = 1; collinear corners give 0 and
                // pass.
                double turn = ((double)b[0] - a[0]) * ((double)c[1] - a[1]) - ((double)c[0] - a[0]) * ((double)b[1] - a[1]);
                EXPECT_GE(turn, -1e-3) << "reflex corner, iter " << iter;
                // An undefined neighbour marks an edge on the outline, which has no other side to
                // check.
                if (nb[i] == TessUndefined)
                    continue;
                ASSERT_LT(nb[i], (TessIndex)conn.elementCount);
                const TessIndex* w = &conn.elements[(size_t)nb[i] * 12];
                bool back = false;
                for (int j = 0; j < 6 && w[j] != TessUndefined; ++j)
                {
                    // The neighbour's own vertex count is needed for the wrap below: with four
                    // vertices, the edge from slot 3 returns to slot 0, not to the padding in slot
                    // 4.
                    int m = 0;
                    while (m < 6 && w[m] != TessUndefined)
                        ++m;
                    // Both polygons turn counter-clockwise, so a shared edge runs from v[i] to the
                    // next vertex here and the opposite way in the neighbour. The entry for that
                    // reversed edge has to name polygon p.
                    if (w[j] == v[(i + 1) % n] && w[(j + 1) % m] == v[i])
                        back = w[6 + j] == (TessIndex)p;
                }
                EXPECT_TRUE(back) << "one-sided neighbour, iter " << iter;
            }
        }
        EXPECT_NEAR(connArea, refArea, tol) << "connected, iter " << iter;

        // The orientation-free rules give the same area with a computed normal.
        if (rule == TessWindingOdd || rule == TessWindingNonZero || rule == TessWindingAbsGeqTwo)
        {
            // A computed normal may point down and flip the sign of all winding numbers. These
            // three rules ignore the sign, and fabs removes the turning direction of the output;
            // the positive and negative rules would select another region.
            TessRun computed = runTess(contours, rule);
            ASSERT_EQ(computed.result, 1);
            EXPECT_NEAR(std::fabs(totalArea(computed)), refArea, tol) << "iter " << iter;
        }
    }
}

// The rule is also part of the polygon seed, so each of the five instances runs on its own sets.
INSTANTIATE_TEST_SUITE_P(AllRules, TessRandomPolygons,
                         ::testing::Values(TessWindingOdd, TessWindingNonZero, TessWindingPositive,
                                           TessWindingNegative, TessWindingAbsGeqTwo));
