// Triangles per second of the polygon tessellator on large single outlines (stars, a jagged
// circle, a comb whose teeth all cross the sweep line) and on a page of text-like outlines
// (rings with holes, bars, zig-zag strokes), beside GEOS's constrained Delaunay triangulation
// of the same polygons in the same run.

#include "BenchArgs.h"
#include "math/ZKTessellator.h"

#include "../zenkit/source/engine/math/tests/TessOutlines.h"

#include <geos_c.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Ring = std::vector<float>; // x, y pairs, counter-clockwise outer rings, clockwise holes

// One polygon. Its rings stay open, with the first point not repeated at the end: the tessellator
// takes them as they are, and makeRing adds the closing point GEOS requires.
struct Glyph
{
    Ring outer;
    std::vector<Ring> holes;
};

// Negating the angle reverses the order of the points and leaves the circle itself unchanged,
// which is how a hole gets the opposite direction to its outer ring. With n = 4 and r = 5 the
// second point is (cx, cy + 5), or (cx, cy - 5) when clockwise.
Ring circleRing(float cx, float cy, float r, int n, bool clockwise)
{
    Ring ring;
    for (int i = 0; i < n; ++i)
    {
        double a = 2 * M_PI * i / n * (clockwise ? -1 : 1);
        ring.push_back(cx + (float)(r * std::cos(a)));
        ring.push_back(cy + (float)(r * std::sin(a)));
    }
    return ring;
}

Glyph outline(Ring ring)
{
    Glyph g;
    g.outer = std::move(ring);
    return g;
}

// A page of "letters": an o-like ring with a hole, a bar with serifs, and a zig-zag stroke.
std::vector<Glyph> textPage(int columns, int rows)
{
    std::vector<Glyph> page;
    for (int row = 0; row < rows; ++row)
    {
        for (int col = 0; col < columns; ++col)
        {
            // Each letter stays inside its own 12 x 16 cell (at most 10 wide and 12 high), so
            // neighbours never touch. Overlapping letters would make the multipolygon invalid for
            // GEOS and would cancel out under the odd winding rule.
            float x = col * 12.0f, y = row * 16.0f;
            Glyph g;
            // With 60 columns, a multiple of 3, each column repeats one letter in every row. A 60
            // x 40 page then has 800 of each: 88 + 12 + 18 vertices per group of three, 94400 in
            // all.
            switch ((row * columns + col) % 3)
            {
            case 0:
                g.outer = circleRing(x + 5, y + 6, 5, 48, false);
                g.holes.push_back(circleRing(x + 5, y + 6, 3, 40, true));
                break;
            case 1:
                g.outer = { x + 1, y,      x + 9, y,      x + 9, y + 1,  x + 6, y + 1,  x + 6, y + 11,
                            x + 9, y + 11, x + 9, y + 12, x + 1, y + 12, x + 1, y + 11, x + 4, y + 11,
                            x + 4, y + 1,  x + 1, y + 1 };
                break;
            default:
                // The stroke's lower edge runs left to right here, and the next loop brings the
                // same zig-zag back 2 units higher. Going back in reverse order keeps the 18
                // points one counter-clockwise ring that does not cross itself.
                for (int i = 0; i <= 8; ++i)
                {
                    g.outer.push_back(x + i * 1.2f);
                    g.outer.push_back(y + ((i & 1) ? 10.0f : 2.0f));
                }
                for (int i = 8; i >= 0; --i)
                {
                    g.outer.push_back(x + i * 1.2f);
                    g.outer.push_back(y + ((i & 1) ? 12.0f : 4.0f));
                }
                break;
            }
            page.push_back(g);
        }
    }
    return page;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Runs fn until at least minTime has passed; returns triangles per second.
template <typename Fn>
double trianglesPerSecond(Fn fn, double minTime = 0.5)
{
    long long triangles = 0;
    auto start = std::chrono::steady_clock::now();
    auto now = start;
    // The clock is read only after a whole call, so fn runs at least once and may overshoot
    // minTime. Dividing by the time really elapsed accounts for that: calls of 0.2 s run three
    // times and are divided by about 0.6 s.
    do
    {
        triangles += fn();
        now = std::chrono::steady_clock::now();
    } while (seconds(start, now) < minTime);
    return triangles / seconds(start, now);
}

long long tessellate(const std::vector<Glyph>& glyphs)
{
    zk::TessTesselator* tess = zk::tessNewTess(nullptr);
    for (const Glyph& g : glyphs)
    {
        // The stride is 8 bytes, one x, y pair of floats, and the count is in points, hence half
        // the ring's size. All glyphs go into one tessellator, so the whole page is solved in a
        // single call.
        zk::tessAddContour(tess, 2, g.outer.data(), 8, (int)(g.outer.size() / 2));
        for (const Ring& h : g.holes)
            zk::tessAddContour(tess, 2, h.data(), 8, (int)(h.size() / 2));
    }
    long long n = 0;
    // The odd rule leaves holes empty whatever their direction. Output is triangles (3 corners)
    // with 2 coordinates per vertex; if the call fails, n stays 0.
    if (zk::tessTesselate(tess, zk::TessWindingOdd, zk::TessPolygons, 3, 2, nullptr))
        n = zk::tessGetElementCount(tess);
    zk::tessDeleteTess(tess);
    return n;
}

GEOSGeometry* makeRing(GEOSContextHandle_t h, const Ring& r)
{
    size_t n = r.size() / 2;
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, (unsigned)(n + 1), 2);
    // Runs one step past the last point, and i % n wraps that step to the first, closing the ring:
    // for a triangle, i = 3 reads point 0 again. The ring must not be empty, as n is the divisor.
    for (size_t i = 0; i <= n; ++i)
        GEOSCoordSeq_setXY_r(h, seq, (unsigned)i, r[2 * (i % n)], r[2 * (i % n) + 1]);
    return GEOSGeom_createLinearRing_r(h, seq);
}

GEOSGeometry* makeMultiPolygon(GEOSContextHandle_t h, const std::vector<Glyph>& glyphs)
{
    std::vector<GEOSGeometry*> polys;
    for (const Glyph& g : glyphs)
    {
        std::vector<GEOSGeometry*> holes;
        for (const Ring& r : g.holes)
            holes.push_back(makeRing(h, r));
        // GEOS takes ownership of the rings here and of the polygons in the collection below, but
        // not of the arrays that list them. The local vectors can therefore go, and destroying the
        // returned geometry frees everything.
        polys.push_back(GEOSGeom_createPolygon_r(h, makeRing(h, g.outer), holes.data(), (unsigned)holes.size()));
    }
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), (unsigned)polys.size());
}

long long geosTriangulate(GEOSContextHandle_t h, const GEOSGeometry* g)
{
    GEOSGeometry* tris = GEOSConstrainedDelaunayTriangulation_r(h, g);
    long long n = tris ? GEOSGetNumGeometries_r(h, tris) : 0;
    if (tris)
        GEOSGeom_destroy_r(h, tris);
    return n;
}

void report(const char* name, const std::vector<Glyph>& glyphs, GEOSContextHandle_t h)
{
    size_t vertices = 0;
    for (const Glyph& g : glyphs)
    {
        vertices += g.outer.size() / 2;
        for (const Ring& r : g.holes)
            vertices += r.size() / 2;
    }
    // Built once, outside the timing, and shared by all GEOS runs, whereas tessellate adds its
    // contours again inside each timed call.
    GEOSGeometry* geom = makeMultiPolygon(h, glyphs);
    // Untimed runs that supply the printed counts. A polygon with v vertices and h holes splits
    // into v + 2h - 2 triangles, so the o-like ring (88 vertices, one hole) should give 88.
    long long ourTris = tessellate(glyphs);
    long long geosTris = geosTriangulate(h, geom);
    double ours = trianglesPerSecond([&] { return tessellate(glyphs); });
    double peer = trianglesPerSecond([&] { return geosTriangulate(h, geom); });
    GEOSGeom_destroy_r(h, geom);
    std::printf("%-28s %8zu vertices  tessellator %6lld tris %12.0f tris/s   GEOS CDT %6lld tris %12.0f tris/s   "
                "ratio %.2f\n",
                name, vertices, ourTris, ours, geosTris, peer, ours / peer);
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    GEOSContextHandle_t h = GEOS_init_r();
    std::printf("Polygon tessellation, triangles per second (ratio = tessellator / GEOS)\n");
    report("star, 1000 spikes", { outline(zktest::starOutline(1000)) }, h);
    report("star, 10000 spikes", { outline(zktest::starOutline(10000)) }, h);
    report("star, 20000 spikes", { outline(zktest::starOutline(20000)) }, h);
    report("star, 50000 spikes", { outline(zktest::starOutline(50000)) }, h);
    report("jagged circle, 200000", { outline(zktest::jaggedOutline(200000)) }, h);
    report("comb, 100000", { outline(zktest::combOutline(100000)) }, h);
    report("text page, 60x40 glyphs", textPage(60, 40), h);
    GEOS_finish_r(h);
    return 0;
}
