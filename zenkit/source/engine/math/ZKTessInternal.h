#pragma once

// Internal records and steps of the tessellator: half-edge mesh, pools, predicates, event queue,
// edge dictionary and sweep. Only the tessellator's own sources and its tests include this.

#include "math/ZKTessellator.h"

namespace zk {

struct TessHalfEdge;
struct TessRegion;
struct TessDict;
struct TessPriorityQ;
struct TessBucketAlloc;

struct TessVertex
{
    TessVertex* next;
    TessVertex* prev;
    TessHalfEdge* edge;
    float coords[3];
    float s, t;
    int queueHandle;
    TessIndex outputIndex;
};

struct TessFace
{
    TessFace* next;
    TessFace* prev;
    TessHalfEdge* edge;
    TessIndex outputIndex;
    bool inside;
};

struct TessHalfEdge
{
    TessHalfEdge* next;
    TessHalfEdge* sym;
    TessHalfEdge* originNext;
    TessHalfEdge* leftNext;
    TessVertex* origin;
    TessFace* leftFace;
    TessRegion* region;
    int winding;
};

// Both halves of an edge live in one pool item; the first one represents the edge in the edge list.
struct TessEdgePair
{
    TessHalfEdge e;
    TessHalfEdge eSym;
};

inline TessVertex* tessDst(const TessHalfEdge* e) { return e->sym->origin; }
inline TessFace* tessRightFace(const TessHalfEdge* e) { return e->sym->leftFace; }
inline TessHalfEdge* tessOriginPrev(const TessHalfEdge* e) { return e->sym->leftNext; }
inline TessHalfEdge* tessLeftPrev(const TessHalfEdge* e) { return e->originNext->sym; }
inline TessHalfEdge* tessDestNext(const TessHalfEdge* e) { return e->sym->originNext->sym; }

struct TessBucketAlloc
{
    void* freeList;
    void* buckets;
    unsigned int itemSize;
    unsigned int bucketSize;
    const char* name;
    TessAlloc* alloc;
};

struct TessMesh
{
    TessVertex vHead;
    TessFace fHead;
    TessEdgePair eHead;
    TessBucketAlloc* edgePool;
    TessBucketAlloc* vertexPool;
    TessBucketAlloc* facePool;
};

// Pools
TessBucketAlloc* createBucketAlloc(TessAlloc* alloc, const char* name, unsigned int itemSize, unsigned int bucketSize);
void* bucketAlloc(TessBucketAlloc* ba);
void bucketFree(TessBucketAlloc* ba, void* item);
void deleteBucketAlloc(TessBucketAlloc* ba);
// Clamps a bucket size (0 = the given default) to 16..4096.
int tessClampBucketSize(int size, int defaultSize);

// Mesh
TessMesh* tessMeshNewMesh(TessAlloc* alloc);
void tessMeshDeleteMesh(TessAlloc* alloc, TessMesh* mesh);
TessHalfEdge* tessMeshMakeEdge(TessMesh* mesh);
int tessMeshSplice(TessMesh* mesh, TessHalfEdge* a, TessHalfEdge* b);
int tessMeshDelete(TessMesh* mesh, TessHalfEdge* e);
TessHalfEdge* tessMeshAddEdgeVertex(TessMesh* mesh, TessHalfEdge* e);
TessHalfEdge* tessMeshSplitEdge(TessMesh* mesh, TessHalfEdge* e);
TessHalfEdge* tessMeshConnect(TessMesh* mesh, TessHalfEdge* a, TessHalfEdge* b);
void tessMeshZapFace(TessMesh* mesh, TessFace* face);
// Moves b's vertices, faces and edges (and the pools that hold them) into a; releases b; returns a.
TessMesh* tessMeshUnion(TessAlloc* alloc, TessMesh* a, TessMesh* b);
int tessMeshTessellateMonoRegion(TessMesh* mesh, TessFace* face);
int tessMeshTessellateInterior(TessMesh* mesh);
int tessMeshMergeConvexFaces(TessMesh* mesh, int maxVertsPerFace);
int tessMeshSetWindingNumber(TessMesh* mesh, int value, bool keepOnlyBoundary);
void tessMeshDiscardExterior(TessMesh* mesh);

// Predicates on projected vertices
inline bool tesvertEq(const TessVertex* u, const TessVertex* v) { return u->s == v->s && u->t == v->t; }
inline bool tesvertLeq(const TessVertex* u, const TessVertex* v)
{
    return u->s < v->s || (u->s == v->s && u->t <= v->t);
}
inline bool testransLeq(const TessVertex* u, const TessVertex* v)
{
    return u->t < v->t || (u->t == v->t && u->s <= v->s);
}
inline bool tessEdgeGoesLeft(const TessHalfEdge* e) { return tesvertLeq(tessDst(e), e->origin); }
inline bool tessEdgeGoesRight(const TessHalfEdge* e) { return tesvertLeq(e->origin, tessDst(e)); }
float tesedgeEval(const TessVertex* u, const TessVertex* v, const TessVertex* w);
float tesedgeSign(const TessVertex* u, const TessVertex* v, const TessVertex* w);
float testransEval(const TessVertex* u, const TessVertex* v, const TessVertex* w);
float testransSign(const TessVertex* u, const TessVertex* v, const TessVertex* w);
bool tesvertCCW(const TessVertex* u, const TessVertex* v, const TessVertex* w);
void tesedgeIntersect(const TessVertex* o1, const TessVertex* d1, const TessVertex* o2, const TessVertex* d2,
                      TessVertex* v);

// Event queue: a sorted array for the input vertices, a heap for those made during the sweep.
constexpr int TessInvalidHandle = 0x0FFFFFFF;
using TessLeq = bool (*)(const TessVertex*, const TessVertex*);

struct TessHeapHandle
{
    TessVertex* key;
    int node;
};

struct TessHeap
{
    int* nodes;
    TessHeapHandle* handles;
    int size;
    int capacity;
    int freeList;
    bool initialized;
    TessLeq leq;
};

struct TessPriorityQ
{
    TessHeap* heap;
    TessVertex** keys;
    TessVertex*** order;
    int size;
    int capacity;
    bool initialized;
    TessLeq leq;
};

TessHeap* pqHeapNewPriorityQ(TessAlloc* alloc, int capacity, TessLeq leq);
void pqHeapDeletePriorityQ(TessAlloc* alloc, TessHeap* heap);
void pqHeapInit(TessHeap* heap);
int pqHeapInsert(TessAlloc* alloc, TessHeap* heap, TessVertex* v);
TessVertex* pqHeapExtractMin(TessHeap* heap);
TessVertex* pqHeapMinimum(const TessHeap* heap);
void pqHeapDelete(TessHeap* heap, int handle);

TessPriorityQ* pqNewPriorityQ(TessAlloc* alloc, int capacity, TessLeq leq);
void pqDeletePriorityQ(TessAlloc* alloc, TessPriorityQ* pq);
int pqInit(TessAlloc* alloc, TessPriorityQ* pq);
int pqInsert(TessAlloc* alloc, TessPriorityQ* pq, TessVertex* v);
TessVertex* pqMinimum(const TessPriorityQ* pq);
TessVertex* pqExtractMin(TessPriorityQ* pq);
void pqDelete(TessPriorityQ* pq, int handle);
bool pqIsEmpty(const TessPriorityQ* pq);

// Sweep regions and the edge dictionary
struct TessDictNode;

struct TessRegion
{
    TessHalfEdge* upperEdge;
    TessDictNode* node;
    int windingNumber;
    bool inside;
    bool sentinel;
    bool dirty;
    bool tempUpperEdge;
};

struct TessTesselator;
using TessDictLeq = bool (*)(TessTesselator* frame, TessRegion* a, TessRegion* b);

struct TessDictNode
{
    TessRegion* key;
    TessDictNode* next;
    TessDictNode* prev;
};

struct TessDict
{
    TessDictNode head;
    TessTesselator* frame;
    TessBucketAlloc* nodePool;
    TessDictLeq leq;
};

TessDict* dictNewDict(TessAlloc* alloc, TessTesselator* frame, TessDictLeq leq);
void dictDeleteDict(TessAlloc* alloc, TessDict* dict);
TessDictNode* dictInsertBefore(TessDict* dict, TessDictNode* node, TessRegion* key);
void dictDelete(TessDict* dict, TessDictNode* node);
TessDictNode* dictSearch(TessDict* dict, TessRegion* key);

struct TessTesselator
{
    TessMesh* mesh;
    int allocationFailed;
    float normal[3];
    float sAxis[3];
    float tAxis[3];
    float boundsMin[2];
    float boundsMax[2];
    int windingRule;
    TessDict* dict;
    TessPriorityQ* queue;
    TessVertex* event;
    TessBucketAlloc* regionPool;
    float* vertices;
    int vertexCount;
    TessIndex* elements;
    int elementCount;
    TessAlloc alloc;
    // Set when a contour since the last tessellation had a coordinate out of range.
    bool invalidInput;
    int status;
};

// Thrown from deep inside a tessellation when an allocation fails; caught only in tessTesselate,
// which then releases the sweep's structures (no non-local jump past destructors).
struct TessAbort
{
};

int tessComputeInterior(TessTesselator* tess);
void tessProjectPolygon(TessTesselator* tess);

} // namespace zk
