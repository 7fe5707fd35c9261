#pragma once

// Helpers shared by the tessellator tests: a tessellation runner, a counting and failing
// allocator, and an independent reference region built with GEOS.

#include "math/ZKTessellator.h"

#include <geos_c.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace zktest {

using Contour2 = std::vector<float>; // x, y pairs

struct TessRun
{
    int result = 0;
    std::vector<float> vertices;
    std::vector<zk::TessIndex> elements;
    int vertexCount = 0;
    int elementCount = 0;
    int vertexSize = 2;
    int polySize = 3;
};

// Counts every call, fails the call numbered failAt (1-based; 0 = never), and tracks live blocks.
struct CountingAllocator
{
    int calls = 0;
    int failAt = 0;
    int failures = 0;
    int reallocs = 0;
    std::map<void*, unsigned int> live;
    size_t peakLive = 0;

    zk::TessAlloc record(bool withRealloc = true);

    static void* allocate(void* user, unsigned int size);
    static void* reallocate(void* user, void* ptr, unsigned int size);
    static void release(void* user, void* ptr);
};

// treesAtOnce: the sweep keeps its dictionary and face loops as trees from the start.
TessRun runTess(const std::vector<Contour2>& contours, int rule, int elementType = zk::TessPolygons, int polySize = 3,
                int vertexSize = 2, const float* normal = nullptr, const zk::TessAlloc* alloc = nullptr,
                bool treesAtOnce = false);

// The 60 seeded sets of one to three random polygons (self-intersecting included) that the
// tests run under the given rule; every fourth set lies on a coarse grid.
std::vector<std::vector<Contour2>> randomPolygonSets(int rule);

double signedArea(const float* xy, const zk::TessIndex* idx, int n, int stride);

// Winding number of p with respect to the contours (counter-clockwise counts +1).
int windingNumber(const std::vector<Contour2>& contours, double px, double py);
bool windingInside(int rule, int w);

class Geos
{
public:
    Geos();
    ~Geos();
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSContextHandle_t ctx() const { return h; }

    // The region selected by the rule: faces of the noded arrangement of the contours whose
    // interior point has a winding number the rule accepts, united.
    GEOSGeometry* referenceRegion(const std::vector<Contour2>& contours, int rule);
    // Union of the output triangles (any polygon output with polySize 3).
    GEOSGeometry* triangleUnion(const TessRun& run);
    double area(const GEOSGeometry* g);
    double symDiffArea(const GEOSGeometry* a, const GEOSGeometry* b);
    void destroy(GEOSGeometry* g);

private:
    GEOSContextHandle_t h;
};

} // namespace zktest
