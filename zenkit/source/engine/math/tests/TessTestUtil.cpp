/*
 * Runs the tessellator on 2D contours, watches its memory calls, and builds with GEOS the region
 * the output has to cover. runTess takes one tessellator from creation to deletion and copies the
 * output, so a TessRun stays valid on its own. referenceRegion cuts the plane along the contours
 * and keeps faces by windingNumber and windingInside, with no tessellator function involved;
 * triangleUnion merges a run's polygons so that symDiffArea can compare the two. Geometry returned
 * by a Geos belongs to the caller and has to go back through destroy on that same object while it
 * is still alive.
 */
#include "TessTestUtil.h"

#include "math/ZKTessInternal.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace zktest {

// The record keeps a pointer to this object as userData, so the object must stay in place until
// the tessellator is deleted. Tests fill in bucket sizes and extraVertexCount on the returned
// copy.
zk::TessAlloc CountingAllocator::record(bool withRealloc)
{
    zk::TessAlloc a{};
    a.allocate = &CountingAllocator::allocate;
    // A null reallocate describes an allocator that cannot grow a block.
    a.reallocate = withRealloc ? &CountingAllocator::reallocate : nullptr;
    a.release = &CountingAllocator::release;
    a.userData = this;
    return a;
}

// The call is counted before the test, so failAt = 3 fails the third request, with reallocations
// in the same count. The comparison is for equality: one request fails and later ones succeed.
void* CountingAllocator::allocate(void* user, unsigned int size)
{
    auto* self = static_cast<CountingAllocator*>(user);
    ++self->calls;
    if (self->failAt != 0 && self->calls == self->failAt)
    {
        ++self->failures;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte.
    void* p = std::malloc(size ? size : 1);
    if (p)
        self->live[p] = size;
    // The peak is a number of blocks, not of bytes.
    if (self->live.size() > self->peakLive)
        self->peakLive = self->live.size();
    return p;
}

// When it fails, the old block stays allocated and stays in live, as with realloc, so the caller
// still has to release it.
void* CountingAllocator::reallocate(void* user, void* ptr, unsigned int size)
{
    auto* self = static_cast<CountingAllocator*>(user);
    ++self->calls;
    ++self->reallocs;
    if (self->failAt != 0 && self->calls == self->failAt)
    {
        ++self->failures;
        return nullptr;
    }
    void* p = std::realloc(ptr, size ? size : 1);
    if (p)
    {
        // Erase comes first because realloc may grow in place: with p equal to ptr, the other
        // order would drop the entry just written.
        self->live.erase(ptr);
        self->live[p] = size;
    }
    return p;
}

// Releases are not counted in calls, so they do not shift the numbering that failAt refers to.
void CountingAllocator::release(void* user, void* ptr)
{
    auto* self = static_cast<CountingAllocator*>(user);
    if (!ptr)
        return;
    self->live.erase(ptr);
    std::free(ptr);
}

TessRun runTess(const std::vector<Contour2>& contours, int rule, int elementType, int polySize, int vertexSize,
                const float* normal, const zk::TessAlloc* alloc, bool treesAtOnce)
{
    TessRun run;
    run.vertexSize = vertexSize;
    run.polySize = polySize;
    zk::TessTesselator* tess = zk::tessNewTess(alloc);
    // A failed creation returns the default record, result 0 with empty arrays, which looks to the
    // caller like a failed tessellation.
    if (!tess)
        return run;
    tess->treesAtOnce = treesAtOnce;
    for (const auto& c : contours)
        zk::tessAddContour(tess, 2, c.data(), 8, (int)(c.size() / 2));
    run.result = zk::tessTesselate(tess, rule, elementType, polySize, vertexSize, normal);
    run.vertexCount = zk::tessGetVertexCount(tess);
    run.elementCount = zk::tessGetElementCount(tess);
    const float* v = zk::tessGetVertices(tess);
    const zk::TessIndex* e = zk::tessGetElements(tess);
    // The getters can return null, for instance after a failed call, so each array is copied only
    // if it exists.
    if (v)
        run.vertices.assign(v, v + (size_t)run.vertexCount * vertexSize);
    // Entries per element: polySize vertices, or vertices followed by as many neighbours, or a
    // (first, count) pair. With polySize 3 that is 3, 6 or 2.
    size_t perElement = elementType == zk::TessPolygons ? polySize
                        : elementType == zk::TessConnectedPolygons ? 2 * polySize
                                                                   : 2;
    if (e)
        run.elements.assign(e, e + (size_t)run.elementCount * perElement);
    zk::tessDeleteTess(tess);
    return run;
}

// The seed includes the rule, so each rule has its own repeatable sets. The standard does not fix
// the algorithms of the distributions, so another standard library may yield other polygons.
std::vector<std::vector<Contour2>> randomPolygonSets(int rule)
{
    std::vector<std::vector<Contour2>> sets;
    std::mt19937 rng(1234u + (unsigned)rule);
    for (int iter = 0; iter < 60; ++iter)
    {
        std::uniform_int_distribution<int> contourCount(1, 3), pointCount(3, 14);
        std::uniform_real_distribution<float> coord(0.0f, 100.0f);
        std::vector<Contour2> contours;
        const int nc = contourCount(rng);
        for (int c = 0; c < nc; ++c)
        {
            Contour2 pts;
            const int np = pointCount(rng);
            for (int i = 0; i < np; ++i)
            {
                // Every fourth set snaps to a coarse grid: shared points and collinear overlaps.
                float x = coord(rng), y = coord(rng);
                if (iter % 4 == 3)
                {
                    // Rounds down to a multiple of 20: 57.3 becomes 40.
                    x = std::floor(x / 20) * 20;
                    y = std::floor(y / 20) * 20;
                }
                pts.push_back(x);
                pts.push_back(y);
            }
            contours.push_back(pts);
        }
        sets.push_back(std::move(contours));
    }
    return sets;
}

// Shoelace sum, positive for counter-clockwise order in x-y. The stride counts floats, not bytes,
// and a third coordinate is ignored. The triangle (0, 0), (1, 0), (0, 1) sums 0 + 1 + 0 and gives
// 0.5.
double signedArea(const float* xy, const zk::TessIndex* idx, int n, int stride)
{
    double a = 0;
    for (int i = 0; i < n; ++i)
    {
        const float* p = xy + (size_t)idx[i] * stride;
        const float* q = xy + (size_t)idx[(i + 1) % n] * stride;
        a += (double)p[0] * q[1] - (double)q[0] * p[1];
    }
    return a / 2;
}

// Counts the edges that cross a ray from the point towards positive x: +1 for an upward edge, -1
// for a downward one.
int windingNumber(const std::vector<Contour2>& contours, double px, double py)
{
    int w = 0;
    for (const auto& c : contours)
    {
        size_t n = c.size() / 2;
        for (size_t i = 0; i < n; ++i)
        {
            double ax = c[2 * i], ay = c[2 * i + 1];
            double bx = c[2 * ((i + 1) % n)], by = c[2 * ((i + 1) % n) + 1];
            double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
            // Each edge includes its lower end and excludes its upper one, so a vertex exactly at
            // height py is not counted twice, and horizontal edges never count.
            if (ay <= py && by > py && side > 0)
                ++w;
            else if (by <= py && ay > py && side < 0)
                --w;
        }
    }
    return w;
}

bool windingInside(int rule, int w)
{
    switch (rule)
    {
    case zk::TessWindingOdd:
        // The bit test also holds for negative odd numbers, where w % 2 would be -1.
        return (w & 1) != 0;
    case zk::TessWindingNonZero:
        return w != 0;
    case zk::TessWindingPositive:
        return w > 0;
    case zk::TessWindingNegative:
        return w < 0;
    case zk::TessWindingAbsGeqTwo:
        return w >= 2 || w <= -2;
    default:
        // An unknown rule selects nothing, as the tests expect of the tessellator.
        return false;
    }
}

namespace {
void geosMessage(const char*, void*) {}
} // namespace

Geos::Geos()
{
    h = GEOS_init_r();
    GEOSContext_setErrorMessageHandler_r(h, geosMessage, nullptr);
    GEOSContext_setNoticeMessageHandler_r(h, geosMessage, nullptr);
}

Geos::~Geos() { GEOS_finish_r(h); }

void Geos::destroy(GEOSGeometry* g)
{
    if (g)
        GEOSGeom_destroy_r(h, g);
}

// A null geometry gives 0, so callers have to tell it from an empty region themselves.
double Geos::area(const GEOSGeometry* g)
{
    double a = 0;
    if (g)
        GEOSArea_r(h, g, &a);
    return a;
}

// Area covered by exactly one of the two, which exposes shapes of equal area in different places.
// Both arguments stay with the caller.
double Geos::symDiffArea(const GEOSGeometry* a, const GEOSGeometry* b)
{
    GEOSGeometry* d = GEOSSymDifference_r(h, a, b);
    double r = area(d);
    destroy(d);
    return r;
}

GEOSGeometry* Geos::referenceRegion(const std::vector<Contour2>& contours, int rule)
{
    std::vector<GEOSGeometry*> lines;
    for (const auto& c : contours)
    {
        size_t n = c.size() / 2;
        if (n < 2)
            continue;
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, (unsigned)(n + 1), 2);
        // The index wraps to repeat the first point at the end, closing the line: four points give
        // five coordinates.
        for (size_t i = 0; i <= n; ++i)
            GEOSCoordSeq_setXY_r(h, seq, (unsigned)i, c[2 * (i % n)], c[2 * (i % n) + 1]);
        lines.push_back(GEOSGeom_createLineString_r(h, seq));
    }
    if (lines.empty())
        return GEOSGeom_createEmptyPolygon_r(h);
    // The collection takes over the lines, so destroying it frees them too.
    GEOSGeometry* multi = GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(), (unsigned)lines.size());
    // Noding splits the lines at their crossings; polygonizing needs edges that meet only at end
    // points.
    GEOSGeometry* noded = GEOSNode_r(h, multi);
    destroy(multi);
    const GEOSGeometry* nodedArr[] = { noded };
    GEOSGeometry* faces = GEOSPolygonize_r(h, nodedArr, 1);
    destroy(noded);

    std::vector<GEOSGeometry*> selected;
    int nFaces = GEOSGetNumGeometries_r(h, faces);
    for (int i = 0; i < nFaces; ++i)
    {
        const GEOSGeometry* f = GEOSGetGeometryN_r(h, faces, i);
        // A point on the surface lies in the face even where a centroid would fall outside. The
        // winding number is constant within a face, so one point decides.
        GEOSGeometry* pt = GEOSPointOnSurface_r(h, f);
        double x = 0, y = 0;
        GEOSGeomGetX_r(h, pt, &x);
        GEOSGeomGetY_r(h, pt, &y);
        destroy(pt);
        if (windingInside(rule, windingNumber(contours, x, y)))
            selected.push_back(GEOSGeom_clone_r(h, f));
    }
    destroy(faces);
    if (selected.empty())
        return GEOSGeom_createEmptyPolygon_r(h);
    GEOSGeometry* coll =
        GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, selected.data(), (unsigned)selected.size());
    // Selected neighbours share edges, which the union dissolves.
    GEOSGeometry* u = GEOSUnaryUnion_r(h, coll);
    destroy(coll);
    return u;
}

GEOSGeometry* Geos::triangleUnion(const TessRun& run)
{
    std::vector<GEOSGeometry*> polys;
    for (int t = 0; t < run.elementCount; ++t)
    {
        const zk::TessIndex* idx = &run.elements[(size_t)t * run.polySize];
        int n = 0;
        // Vertices come first and TessUndefined pads the rest, so the first undefined entry ends
        // the polygon.
        while (n < run.polySize && idx[n] != zk::TessUndefined)
            ++n;
        // Slivers of zero area add nothing and would only make invalid rings.
        if (n < 3 || std::fabs(signedArea(run.vertices.data(), idx, n, run.vertexSize)) == 0.0)
            continue;
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, (unsigned)(n + 1), 2);
        for (int i = 0; i <= n; ++i)
        {
            const float* p = &run.vertices[(size_t)idx[i % n] * run.vertexSize];
            GEOSCoordSeq_setXY_r(h, seq, (unsigned)i, p[0], p[1]);
        }
        GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h, seq);
        // Ownership passes from sequence to ring to polygon to collection, so destroying the
        // collection below frees them all.
        polys.push_back(GEOSGeom_createPolygon_r(h, ring, nullptr, 0));
    }
    if (polys.empty())
        return GEOSGeom_createEmptyPolygon_r(h);
    GEOSGeometry* coll = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, polys.data(), (unsigned)polys.size());
    GEOSGeometry* u = GEOSUnaryUnion_r(h, coll);
    destroy(coll);
    return u;
}

} // namespace zktest
