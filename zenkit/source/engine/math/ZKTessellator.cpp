// The tessellator's interface: contours in, projection, the sweep, and the output arrays.

#include "math/ZKTessInternal.h"

#include <cmath>
#include <cfloat>
#include <cstdlib>
#include <limits>
#include <new>

namespace zk {

namespace {

void* heapAlloc(void*, unsigned int size) { return std::malloc(size); }
void* heapRealloc(void*, void* ptr, unsigned int size) { return std::realloc(ptr, size); }
void heapFree(void*, void* ptr) { std::free(ptr); }

const TessAlloc defaulAlloc = { heapAlloc, heapRealloc, heapFree, nullptr, 0, 0, 0, 0, 0, 0 };

float Dot(const float* u, const float* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

int LongAxis(const float* v)
{
    int i = 0;
    if (std::fabs(v[1]) > std::fabs(v[0]))
        i = 1;
    if (std::fabs(v[2]) > std::fabs(v[i]))
        i = 2;
    return i;
}

// Sets norm to the cross product (V1 - V2) x (V - V2) of largest squared length over all V, or,
// when none is longer than zero, to the axis along which V1 - V2 is longest. Returns false,
// leaving norm unset, when a squared length is not finite in T or lost to underflow.
template <typename T>
bool LargestCross(TessVertex* vHead, const TessVertex* v1, const TessVertex* v2, float norm[3])
{
    T d1[3], d2[3], tNorm[3], best[3] = { 0, 0, 0 };
    d1[0] = (T)v1->coords[0] - (T)v2->coords[0];
    d1[1] = (T)v1->coords[1] - (T)v2->coords[1];
    d1[2] = (T)v1->coords[2] - (T)v2->coords[2];
    T maxLen2 = 0;
    for (TessVertex* v = vHead->next; v != vHead; v = v->next)
    {
        d2[0] = (T)v->coords[0] - (T)v2->coords[0];
        d2[1] = (T)v->coords[1] - (T)v2->coords[1];
        d2[2] = (T)v->coords[2] - (T)v2->coords[2];
        tNorm[0] = d1[1] * d2[2] - d1[2] * d2[1];
        tNorm[1] = d1[2] * d2[0] - d1[0] * d2[2];
        tNorm[2] = d1[0] * d2[1] - d1[1] * d2[0];
        T tLen2 = tNorm[0] * tNorm[0] + tNorm[1] * tNorm[1] + tNorm[2] * tNorm[2];
        if (!std::isfinite(tLen2))
            return false;
        if (tLen2 > maxLen2)
        {
            maxLen2 = tLen2;
            best[0] = tNorm[0];
            best[1] = tNorm[1];
            best[2] = tNorm[2];
        }
    }
    if (maxLen2 < std::numeric_limits<T>::min() && sizeof(T) < sizeof(double))
        return false; // underflow may have hidden the area: look again in double
    if (maxLen2 <= 0)
    {
        // All on one line.
        const float d[3] = { (float)d1[0], (float)d1[1], (float)d1[2] };
        norm[0] = norm[1] = norm[2] = 0.0f;
        norm[LongAxis(d)] = 1.0f;
        return true;
    }
    // Only the direction counts; in double, scale so that the largest component survives the
    // conversion to float whatever the coordinates' magnitude.
    T scale = 1;
    if (sizeof(T) > sizeof(float))
        scale = 1 / std::fmax(std::fabs(best[0]), std::fmax(std::fabs(best[1]), std::fabs(best[2])));
    norm[0] = (float)(best[0] * scale);
    norm[1] = (float)(best[1] * scale);
    norm[2] = (float)(best[2] * scale);
    return true;
}

void ComputeNormal(TessTesselator* tess, float norm[3])
{
    TessVertex* vHead = &tess->mesh->vHead;
    TessVertex* v = vHead->next;
    if (v == vHead)
    {
        norm[0] = norm[1] = 0.0f;
        norm[2] = 1.0f;
        return;
    }

    float minVal[3], maxVal[3];
    TessVertex* minVert[3];
    TessVertex* maxVert[3];
    for (int i = 0; i < 3; ++i)
    {
        minVal[i] = maxVal[i] = v->coords[i];
        minVert[i] = maxVert[i] = v;
    }
    for (v = vHead->next; v != vHead; v = v->next)
    {
        for (int i = 0; i < 3; ++i)
        {
            float c = v->coords[i];
            if (c < minVal[i])
            {
                minVal[i] = c;
                minVert[i] = v;
            }
            if (c > maxVal[i])
            {
                maxVal[i] = c;
                maxVert[i] = v;
            }
        }
    }

    int i = 0;
    if (maxVal[1] - minVal[1] > maxVal[0] - minVal[0])
        i = 1;
    if (maxVal[2] - minVal[2] > maxVal[i] - minVal[i])
        i = 2;
    if (!(maxVal[i] - minVal[i] > 0.0f))
    {
        // All vertices in one place.
        norm[0] = norm[1] = 0.0f;
        norm[2] = 1.0f;
        return;
    }

    // The normal of largest area among the triangles through the two extreme vertices.
    TessVertex* v1 = minVert[i];
    TessVertex* v2 = maxVert[i];
    if (!LargestCross<float>(vHead, v1, v2, norm))
    {
        // Squared lengths overflowed single precision (coordinates beyond about 2^31) or
        // underflowed it (below about 2^-31): the same search in double precision, where neither
        // can happen for float coordinates within TessMaxCoordinate.
        LargestCross<double>(vHead, v1, v2, norm);
    }
}

// Twice the signed area of the faces whose first edge winds positively, in T.
template <typename T>
T ContourArea(TessMesh* mesh)
{
    TessFace* fHead = &mesh->fHead;
    T area = 0;
    for (TessFace* f = fHead->next; f != fHead; f = f->next)
    {
        TessHalfEdge* e = f->edge;
        if (e->winding <= 0)
            continue;
        do
        {
            area += ((T)e->origin->s - (T)tessDst(e)->s) * ((T)e->origin->t + (T)tessDst(e)->t);
            e = e->leftNext;
        } while (e != f->edge);
    }
    return area;
}

// mag: the largest projected coordinate magnitude.
void CheckOrientation(TessTesselator* tess, float mag)
{
    TessVertex* vHead = &tess->mesh->vHead;
    float area = ContourArea<float>(tess->mesh);
    // Large coordinates can overflow the single-precision sum and tiny ones underflow it (to a
    // denormal, or to 0 when the coordinates themselves are tiny): its sign then comes from double.
    bool overflowed = !std::isfinite(area);
    bool underflowed = (area != 0.0f && std::fabs(area) < FLT_MIN) || (area == 0.0f && mag < 0x1p-60f);
    bool negative = overflowed || underflowed ? ContourArea<double>(tess->mesh) < 0.0 : area < 0.0f;
    if (negative)
    {
        // Reverse so that the contours as a whole run counter-clockwise.
        for (TessVertex* v = vHead->next; v != vHead; v = v->next)
            v->t = -v->t;
        tess->tAxis[0] = -tess->tAxis[0];
        tess->tAxis[1] = -tess->tAxis[1];
        tess->tAxis[2] = -tess->tAxis[2];
    }
}

// The sweep works on the projected positions scaled by a power of two so that the largest lies
// in [2^57, 2^58): with the sentinels every product and sum its predicates form stays finite,
// and no product of two coordinate differences underflows, once positions below 2^-32 (2^-90 of
// the largest) are taken as 0. Scaling by a power of two is exact, so a sweep that neither
// overflowed nor underflowed before compares and rounds exactly as it did; the output is
// written from the input coordinates and does not change.
void NormaliseScale(TessTesselator* tess, float mag)
{
    tess->sweepScale = 1.0f;
    if (!(mag > 0.0f))
        return;
    int e;
    std::frexp(mag, &e); // mag in [2^(e-1), 2^e)
    const double scale = std::ldexp(1.0, 58 - e);
    TessVertex* vHead = &tess->mesh->vHead;
    for (TessVertex* v = vHead->next; v != vHead; v = v->next)
    {
        float s = (float)(v->s * scale);
        float t = (float)(v->t * scale);
        v->s = std::fabs(s) < 0x1p-32f ? 0.0f : s;
        v->t = std::fabs(t) < 0x1p-32f ? 0.0f : t;
    }
    tess->sweepScale = (float)scale;
}

bool ArrayBytes(long long count, unsigned int itemSize, unsigned int* bytes)
{
    unsigned long long size = (unsigned long long)count * itemSize;
    if (count < 0 || size > 0xFFFFFFFFull)
        return false;
    *bytes = (unsigned int)size;
    return true;
}

void ReleaseOutput(TessTesselator* tess)
{
    if (tess->vertices)
        tess->alloc.release(tess->alloc.userData, tess->vertices);
    if (tess->elements)
        tess->alloc.release(tess->alloc.userData, tess->elements);
    tess->vertices = nullptr;
    tess->elements = nullptr;
    tess->vertexCount = 0;
    tess->elementCount = 0;
}

// Takes both output arrays or neither; a failure sets the failure flag.
bool AllocOutput(TessTesselator* tess, long long elementEntries, long long vertexFloats)
{
    unsigned int eBytes, vBytes;
    if (!ArrayBytes(elementEntries, sizeof(TessIndex), &eBytes) || !ArrayBytes(vertexFloats, sizeof(float), &vBytes))
    {
        tess->allocationFailed = 1;
        return false;
    }
    // Never ask for zero bytes: an empty result still gets (empty) arrays.
    tess->elements = static_cast<TessIndex*>(tess->alloc.allocate(tess->alloc.userData, eBytes ? eBytes : 4));
    tess->vertices = static_cast<float*>(tess->alloc.allocate(tess->alloc.userData, vBytes ? vBytes : 4));
    if (!tess->elements || !tess->vertices)
    {
        tess->allocationFailed = 1;
        ReleaseOutput(tess);
        return false;
    }
    return true;
}

void OutputPolymesh(TessTesselator* tess, TessMesh* mesh, int elementType, int polySize, int vertexSize)
{
    if (polySize > 3 && !tessMeshMergeConvexFaces(mesh, polySize))
    {
        tess->allocationFailed = 1;
        return;
    }

    for (TessVertex* v = mesh->vHead.next; v != &mesh->vHead; v = v->next)
        v->outputIndex = TessUndefined;

    long long maxVertexCount = 0;
    long long maxFaceCount = 0;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        f->outputIndex = TessUndefined;
        if (!f->inside)
            continue;
        TessHalfEdge* e = f->edge;
        do
        {
            TessVertex* v = e->origin;
            if (v->outputIndex == TessUndefined)
                v->outputIndex = (TessIndex)maxVertexCount++;
            e = e->leftNext;
        } while (e != f->edge);
        f->outputIndex = (TessIndex)maxFaceCount++;
    }

    long long entries = maxFaceCount * polySize * (elementType == TessConnectedPolygons ? 2 : 1);
    if (maxVertexCount > 0x7FFFFFFF || maxFaceCount > 0x7FFFFFFF || !AllocOutput(tess, entries, maxVertexCount * vertexSize))
    {
        tess->allocationFailed = 1;
        return;
    }
    tess->elementCount = (int)maxFaceCount;
    tess->vertexCount = (int)maxVertexCount;

    for (TessVertex* v = mesh->vHead.next; v != &mesh->vHead; v = v->next)
    {
        if (v->outputIndex == TessUndefined)
            continue;
        float* vert = &tess->vertices[(size_t)v->outputIndex * vertexSize];
        vert[0] = v->coords[0];
        vert[1] = v->coords[1];
        if (vertexSize > 2)
            vert[2] = v->coords[2];
    }

    TessIndex* elements = tess->elements;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        if (!f->inside)
            continue;
        TessHalfEdge* e = f->edge;
        int n = 0;
        do
        {
            *elements++ = e->origin->outputIndex;
            ++n;
            e = e->leftNext;
        } while (e != f->edge && n < polySize);
        for (int i = n; i < polySize; ++i)
            *elements++ = TessUndefined;

        if (elementType == TessConnectedPolygons)
        {
            e = f->edge;
            n = 0;
            do
            {
                TessFace* right = tessRightFace(e);
                *elements++ = (right && right->inside) ? right->outputIndex : TessUndefined;
                ++n;
                e = e->leftNext;
            } while (e != f->edge && n < polySize);
            for (int i = n; i < polySize; ++i)
                *elements++ = TessUndefined;
        }
    }
}

void OutputContours(TessTesselator* tess, TessMesh* mesh, int vertexSize)
{
    long long totalVerts = 0;
    long long totalElements = 0;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        if (!f->inside)
            continue;
        TessHalfEdge* e = f->edge;
        do
        {
            ++totalVerts;
            e = e->leftNext;
        } while (e != f->edge);
        ++totalElements;
    }
    if (totalVerts > 0x7FFFFFFF || !AllocOutput(tess, totalElements * 2, totalVerts * vertexSize))
    {
        tess->allocationFailed = 1;
        return;
    }
    tess->elementCount = (int)totalElements;
    tess->vertexCount = (int)totalVerts;

    float* verts = tess->vertices;
    TessIndex* elements = tess->elements;
    TessIndex startVert = 0;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        if (!f->inside)
            continue;
        TessIndex vertCount = 0;
        TessHalfEdge* e = f->edge;
        do
        {
            *verts++ = e->origin->coords[0];
            *verts++ = e->origin->coords[1];
            if (vertexSize > 2)
                *verts++ = e->origin->coords[2];
            ++vertCount;
            e = e->leftNext;
        } while (e != f->edge);
        elements[0] = startVert;
        elements[1] = vertCount;
        elements += 2;
        startVert += vertCount;
    }
}

} // namespace

void tessProjectPolygon(TessTesselator* tess)
{
    TessVertex* vHead = &tess->mesh->vHead;
    float norm[3] = { tess->normal[0], tess->normal[1], tess->normal[2] };
    bool computedNormal = false;
    if (norm[0] == 0.0f && norm[1] == 0.0f && norm[2] == 0.0f)
    {
        ComputeNormal(tess, norm);
        computedNormal = true;
    }

    int i = LongAxis(norm);
    float* sUnit = tess->sAxis;
    float* tUnit = tess->tAxis;
    sUnit[0] = sUnit[1] = sUnit[2] = 0.0f;
    tUnit[0] = tUnit[1] = tUnit[2] = 0.0f;
    sUnit[(i + 1) % 3] = 1.0f;
    tUnit[(i + 2) % 3] = (norm[i] > 0.0f) ? 1.0f : -1.0f;

    float mag = 0.0f;
    for (TessVertex* v = vHead->next; v != vHead; v = v->next)
    {
        v->s = Dot(v->coords, sUnit);
        v->t = Dot(v->coords, tUnit);
        mag = std::fmax(mag, std::fmax(std::fabs(v->s), std::fabs(v->t)));
    }
    if (computedNormal)
        CheckOrientation(tess, mag);
    NormaliseScale(tess, mag);

    bool first = true;
    for (TessVertex* v = vHead->next; v != vHead; v = v->next)
    {
        if (first)
        {
            tess->boundsMin[0] = tess->boundsMax[0] = v->s;
            tess->boundsMin[1] = tess->boundsMax[1] = v->t;
            first = false;
            continue;
        }
        if (v->s < tess->boundsMin[0])
            tess->boundsMin[0] = v->s;
        if (v->s > tess->boundsMax[0])
            tess->boundsMax[0] = v->s;
        if (v->t < tess->boundsMin[1])
            tess->boundsMin[1] = v->t;
        if (v->t > tess->boundsMax[1])
            tess->boundsMax[1] = v->t;
    }
}

TessTesselator* tessNewTess(const TessAlloc* alloc)
{
    if (!alloc)
        alloc = &defaulAlloc;
    void* mem = alloc->allocate(alloc->userData, sizeof(TessTesselator));
    if (!mem)
        return nullptr;
    auto* tess = new (mem) TessTesselator{};
    tess->alloc = *alloc;
    if (tess->alloc.regionBucketSize == 0)
        tess->alloc.regionBucketSize = 256;
    if (tess->alloc.edgeBucketSize == 0)
        tess->alloc.edgeBucketSize = 512;
    if (tess->alloc.vertexBucketSize == 0)
        tess->alloc.vertexBucketSize = 512;
    if (tess->alloc.faceBucketSize == 0)
        tess->alloc.faceBucketSize = 256;
    if (tess->alloc.dictBucketSize == 0)
        tess->alloc.dictBucketSize = 512;
    tess->alloc.regionBucketSize = tessClampBucketSize(tess->alloc.regionBucketSize, 256);

    tess->regionPool =
        createBucketAlloc(&tess->alloc, "Regions", sizeof(TessRegion), (unsigned)tess->alloc.regionBucketSize);
    if (!tess->regionPool)
    {
        alloc->release(alloc->userData, tess);
        return nullptr;
    }
    tess->windingRule = TessWindingOdd;
    return tess;
}

void tessDeleteTess(TessTesselator* tess)
{
    if (!tess)
        return;
    TessAlloc alloc = tess->alloc;
    if (tess->regionPool)
        deleteBucketAlloc(tess->regionPool);
    if (tess->dict)
        dictDeleteDict(&tess->alloc, tess->dict);
    if (tess->queue)
        pqDeletePriorityQ(&tess->alloc, tess->queue);
    if (tess->mesh)
        tessMeshDeleteMesh(&tess->alloc, tess->mesh);
    ReleaseOutput(tess);
    alloc.release(alloc.userData, tess);
}

void tessAddContour(TessTesselator* tess, int size, const void* pointer, int stride, int count)
{
    if (!tess->mesh)
    {
        tess->mesh = tessMeshNewMesh(&tess->alloc);
        if (!tess->mesh)
        {
            tess->allocationFailed = 1;
            return;
        }
    }
    if (count <= 0 || !pointer)
        return;
    if (size < 2)
        size = 2;
    if (size > 3)
        size = 3;

    // Every coordinate is checked before the mesh sees any: NaN cannot be ordered and would sweep
    // into a broken mesh; infinities and magnitudes beyond TessMaxCoordinate are refused too.
    const char* check = static_cast<const char*>(pointer);
    for (int i = 0; i < count; ++i, check += stride)
    {
        const float* coords = reinterpret_cast<const float*>(check);
        for (int k = 0; k < size; ++k)
        {
            // Written so that NaN fails too.
            if (!(std::fabs(coords[k]) <= TessMaxCoordinate))
            {
                tess->invalidInput = true;
                return;
            }
        }
    }

    TessHalfEdge* e = nullptr;
    const char* src = static_cast<const char*>(pointer);
    for (int i = 0; i < count; ++i, src += stride)
    {
        const float* coords = reinterpret_cast<const float*>(src);
        if (!e)
        {
            // A loop of one edge and one vertex.
            e = tessMeshMakeEdge(tess->mesh);
            if (!e)
            {
                tess->allocationFailed = 1;
                return;
            }
            if (!tessMeshSplice(tess->mesh, e, e->sym))
            {
                tess->allocationFailed = 1;
                return;
            }
        }
        else
        {
            // Grow the loop by one edge; the new vertex becomes e's origin.
            if (!tessMeshSplitEdge(tess->mesh, e))
            {
                tess->allocationFailed = 1;
                return;
            }
            e = e->leftNext;
        }
        e->origin->coords[0] = coords[0];
        e->origin->coords[1] = coords[1];
        e->origin->coords[2] = size > 2 ? coords[2] : 0.0f;
        // Left of the edge in input direction counts +1.
        e->winding = 1;
        e->sym->winding = -1;
    }
}

int tessTesselate(TessTesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const float* normal)
{
    ReleaseOutput(tess);
    if (normal)
    {
        tess->normal[0] = normal[0];
        tess->normal[1] = normal[1];
        tess->normal[2] = normal[2];
    }
    tess->windingRule = windingRule;
    if (vertexSize < 2)
        vertexSize = 2;
    if (vertexSize > 3)
        vertexSize = 3;
    if (polySize < 3)
        polySize = 3;

    if (tess->invalidInput)
    {
        // The contours of this tessellation are dropped with the rest of them.
        tess->invalidInput = false;
        tess->status = TessInvalidCoordinate;
        if (tess->mesh)
            tessMeshDeleteMesh(&tess->alloc, tess->mesh);
        tess->mesh = nullptr;
        return 0;
    }
    if (!tess->mesh)
    {
        tess->status = tess->allocationFailed ? TessOutOfMemory : TessNoContours;
        return 0;
    }

    TessMesh* mesh = tess->mesh;
    bool ok = true;
    bool sweepFailed = false;
    try
    {
        tessProjectPolygon(tess);

        // A flat projection (all vertices on one line or in one point) encloses no area: the
        // result is empty, and the sweep does not run with sentinels through the vertices.
        bool flat = !(tess->boundsMax[0] > tess->boundsMin[0]) || !(tess->boundsMax[1] > tess->boundsMin[1]);
        if (!flat)
        {
            if (!tessComputeInterior(tess))
            {
                ok = false;
            }
            else if (elementType == TessBoundaryContours)
            {
                ok = tessMeshSetWindingNumber(mesh, 1, true) != 0;
            }
            else
            {
                ok = tessMeshTessellateInterior(mesh) != 0;
            }
        }
        if (ok && !flat)
        {
            if (elementType == TessBoundaryContours)
                OutputContours(tess, mesh, vertexSize);
            else
                OutputPolymesh(tess, mesh, elementType, polySize, vertexSize);
        }
    }
    catch (const TessAbort& abort)
    {
        ok = false;
        sweepFailed = !abort.outOfMemory;
    }

    // The sweep's structures go whether it finished or not.
    if (tess->dict)
    {
        dictDeleteDict(&tess->alloc, tess->dict);
        tess->dict = nullptr;
    }
    if (tess->queue)
    {
        pqDeletePriorityQ(&tess->alloc, tess->queue);
        tess->queue = nullptr;
    }
    tess->event = nullptr;
    tessMeshDeleteMesh(&tess->alloc, mesh);
    tess->mesh = nullptr;

    if (!ok || tess->allocationFailed)
    {
        ReleaseOutput(tess);
        tess->status = sweepFailed ? TessSweepFailed : TessOutOfMemory;
        return 0;
    }
    tess->status = TessOk;
    return 1;
}

int tessGetStatus(const TessTesselator* tess) { return tess->status; }

int tessGetVertexCount(const TessTesselator* tess) { return tess->vertexCount; }
const float* tessGetVertices(const TessTesselator* tess) { return tess->vertices; }
int tessGetElementCount(const TessTesselator* tess) { return tess->elementCount; }
const TessIndex* tessGetElements(const TessTesselator* tess) { return tess->elements; }

} // namespace zk
