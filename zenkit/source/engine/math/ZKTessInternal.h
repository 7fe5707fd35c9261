#pragma once

// Internal records and steps of the tessellator: half-edge mesh, pools, predicates, event queue,
// edge dictionary and sweep. Only the tessellator's own sources and its tests include this.

#include "math/ZKTessellator.h"

#include <cstdint>

namespace zk {

// Links that put records of one kind into a balanced tree over a sequence whose order the caller
// decides (positions, not keys): a treap with parent links, so that a record's rank and root, and
// splits and joins at a rank, take O(log n) expected steps. The sweep's edge dictionary and the
// mesh's face loops keep such a tree once they grow long.
template <typename Node>
struct TessSeqLinks
{
    Node* parent;
    Node* left;
    Node* right;
    uint32_t size;
    uint32_t priority;
};

template <typename Node, TessSeqLinks<Node> Node::*L>
struct TessSeq
{
    static TessSeqLinks<Node>& links(Node* n) { return n->*L; }
    static uint32_t size(Node* n) { return n ? (n->*L).size : 0; }

    // A tree of the single record n.
    static void init(Node* n, uint32_t priority)
    {
        links(n) = { nullptr, nullptr, nullptr, 1, priority };
    }

    static void update(Node* n)
    {
        auto& l = links(n);
        l.size = 1 + size(l.left) + size(l.right);
        if (l.left)
            links(l.left).parent = n;
        if (l.right)
            links(l.right).parent = n;
    }

    static Node* root(Node* n)
    {
        while (links(n).parent)
            n = links(n).parent;
        return n;
    }

    // Number of records before n in its sequence.
    static uint32_t rank(Node* n)
    {
        uint32_t r = size(links(n).left);
        for (Node* p = links(n).parent; p; n = p, p = links(p).parent)
            if (links(p).right == n)
                r += size(links(p).left) + 1;
        return r;
    }

    // The sequence a followed by b (roots or null); returns the new root, parent cleared.
    static Node* merge(Node* a, Node* b)
    {
        if (!a || !b)
        {
            Node* r = a ? a : b;
            if (r)
                links(r).parent = nullptr;
            return r;
        }
        if (links(a).priority >= links(b).priority)
        {
            links(a).right = merge(links(a).right, b);
            update(a);
            links(a).parent = nullptr;
            return a;
        }
        links(b).left = merge(a, links(b).left);
        update(b);
        links(b).parent = nullptr;
        return b;
    }

    // Splits the tree rooted at t into its first k records (*first) and the rest (*rest).
    static void split(Node* t, uint32_t k, Node** first, Node** rest)
    {
        if (!t)
        {
            *first = *rest = nullptr;
            return;
        }
        if (size(links(t).left) >= k)
        {
            split(links(t).left, k, first, &links(t).left);
            update(t);
            *rest = t;
        }
        else
        {
            split(links(t).right, k - size(links(t).left) - 1, &links(t).right, rest);
            update(t);
            *first = t;
        }
        links(t).parent = nullptr;
        if (*first)
            links(*first).parent = nullptr;
        if (*rest)
            links(*rest).parent = nullptr;
    }

    // Removes n from its tree; returns the tree's new root (null when n was alone).
    static Node* remove(Node* n)
    {
        Node* parent = links(n).parent;
        Node* m = merge(links(n).left, links(n).right);
        if (m)
            links(m).parent = parent;
        if (!parent)
            return m;
        if (links(parent).left == n)
            links(parent).left = m;
        else
            links(parent).right = m;
        Node* top = parent;
        for (Node* p = parent; p; p = links(p).parent)
        {
            update(p);
            top = p;
        }
        return top;
    }
};

// A deterministic stream of treap priorities (the shape of a tree never changes a result).
inline uint32_t tessNextPriority(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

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
    // The half-edge's place in its face loop's tree, while the mesh keeps loops as trees.
    TessSeqLinks<TessHalfEdge> loop;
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
    // Relabelling a face's loop walks it. Once the walks add up (a long outline joined and split
    // again and again), the sweep keeps every loop as a balanced tree instead: leftFace is then
    // valid only at a tree's root (read it with tessFace), joins and splits take O(log n), and
    // tessMeshFlattenLoops writes every leftFace again once, face by face. Records, their list
    // order and every result are the same either way.
    bool loopTrees;
    uint32_t priorities;
    long long walked;
};

using TessLoopSeq = TessSeq<TessHalfEdge, &TessHalfEdge::loop>;

// The face on e's left, whether or not the mesh keeps its loops as trees.
inline TessFace* tessFace(const TessMesh* mesh, TessHalfEdge* e)
{
    return mesh->loopTrees ? TessLoopSeq::root(e)->leftFace : e->leftFace;
}
void tessMeshIndexLoops(TessMesh* mesh);
void tessMeshFlattenLoops(TessMesh* mesh);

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
    TessSeqLinks<TessDictNode> order; // used once the dictionary is indexed
};

struct TessDict
{
    TessDictNode head;
    TessTesselator* frame;
    TessBucketAlloc* nodePool;
    TessDictLeq leq;
    // Once linear searches have walked far, a balanced tree over the list (the head stays outside
    // it); from then on searches descend the tree and every insertion and deletion keeps it.
    TessDictNode* root;
    bool indexed;
    uint32_t priorities;
    long long searchSteps;
    long long insertions;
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
    // Builds the dictionary's tree and the loop trees when the sweep starts instead of when
    // walks grow long (the results are the same; tests use it to show that).
    bool treesAtOnce;
    // The power of two the last projection scaled the sweep's positions by.
    float sweepScale;
};

// Thrown from deep inside a tessellation when an allocation fails; caught only in tessTesselate,
// which then releases the sweep's structures (no non-local jump past destructors).
struct TessAbort
{
    bool outOfMemory = true;
};

int tessComputeInterior(TessTesselator* tess);
void tessProjectPolygon(TessTesselator* tess);

} // namespace zk
