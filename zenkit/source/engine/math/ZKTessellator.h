#pragma once

// Sweep-line polygon tessellator: closed contours (self-intersecting, overlapping or nested) in,
// triangles, convex polygons or boundary contours of the region chosen by a winding rule out.
// Plain-function interface; every allocation goes through the caller's TessAlloc callbacks.

#include <cstdint>

namespace zk {

enum TessWindingRule : int
{
    TessWindingOdd = 0,
    TessWindingNonZero = 1,
    TessWindingPositive = 2,
    TessWindingNegative = 3,
    TessWindingAbsGeqTwo = 4,
};

enum TessElementType : int
{
    TessPolygons = 0,
    TessConnectedPolygons = 1,
    TessBoundaryContours = 2,
};

using TessIndex = uint32_t;
constexpr TessIndex TessUndefined = 0xFFFFFFFFu;

// The largest coordinate magnitude accepted (2^60, about 1.15e18): up to it every product and sum
// the sweep's single-precision predicates form stays finite even at the input's own scale,
// sentinels included, so the results there are the ones this tessellator has always given. A
// contour with a coordinate beyond it, or one that is NaN or infinite, is not added, and the next
// tessTesselate fails with TessInvalidCoordinate.
constexpr float TessMaxCoordinate = 0x1p60f;

// Why the last tessTesselate returned 0 (TessOk after a success).
enum TessStatus : int
{
    TessOk = 0,
    TessNoContours = 1,
    TessOutOfMemory = 2,
    TessInvalidCoordinate = 3,
    // The sweep could not place a vertex among the edges (not met with checked coordinates).
    TessSweepFailed = 4,
};

struct TessAlloc
{
    void* (*allocate)(void* userData, unsigned int size);
    // May be null: the event queue then cannot grow beyond its first capacity.
    void* (*reallocate)(void* userData, void* ptr, unsigned int size);
    void (*release)(void* userData, void* ptr);
    void* userData;

    // Items per pool allocation; 0 picks the default, others are clamped to 16..4096.
    int edgeBucketSize;
    int vertexBucketSize;
    int faceBucketSize;
    int dictBucketSize;
    int regionBucketSize;

    // Room in the event queue for vertices made at intersections.
    int extraVertexCount;
};

struct TessTesselator;

TessTesselator* tessNewTess(const TessAlloc* alloc);
void tessDeleteTess(TessTesselator* tess);
void tessAddContour(TessTesselator* tess, int size, const void* pointer, int stride, int count);
int tessTesselate(TessTesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const float* normal);

int tessGetStatus(const TessTesselator* tess);
int tessGetVertexCount(const TessTesselator* tess);
const float* tessGetVertices(const TessTesselator* tess);
int tessGetElementCount(const TessTesselator* tess);
const TessIndex* tessGetElements(const TessTesselator* tess);

} // namespace zk
