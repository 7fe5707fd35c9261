// Half-edge mesh of the tessellator, its memory pools and the predicates on projected vertices.

#include "math/ZKTessInternal.h"

#include <cstddef>
#include <cstring>

namespace zk {

// ---------------------------------------------------------------------------------------------
// Pools

namespace {

// Header at the start of a raw bucket. The buckets of a pool form a singly linked list through it,
// which is all deleteBucketAlloc needs to find them again.
struct TessBucket
{
    TessBucket* next;
};

// The header size rounded up to the strictest fundamental alignment, so that the first item after
// it is as well aligned as the bucket itself. With 8-byte pointers and an alignment of 16 this is
// (8 + 15) & ~15 = 16.
constexpr unsigned int kBucketHeader = (sizeof(TessBucket) + alignof(std::max_align_t) - 1) &
                                       ~unsigned(alignof(std::max_align_t) - 1);

bool CreateBucket(TessBucketAlloc* ba)
{
    // Computed in 64 bits because the allocator takes an unsigned int: a product above 0xFFFFFFFF
    // would otherwise wrap and yield a bucket too small for its items.
    unsigned long long size = kBucketHeader + (unsigned long long)ba->itemSize * ba->bucketSize;
    if (size > 0xFFFFFFFFull)
        return false;
    auto* bucket = static_cast<TessBucket*>(ba->alloc->allocate(ba->alloc->userData, (unsigned int)size));
    if (!bucket)
        return false;
    bucket->next = static_cast<TessBucket*>(ba->buckets);
    ba->buckets = bucket;
    // Thread the items in front of the older free items so that they go out in address order.
    char* first = reinterpret_cast<char*>(bucket) + kBucketHeader;
    void* head = ba->freeList;
    // Runs from the last item down to the first, each linking to the one handled before it. With
    // three items the list becomes 0, 1, 2 and then the older free items. The test before the
    // decrement lets the unsigned counter stop at 0.
    for (unsigned int i = ba->bucketSize; i-- > 0;)
    {
        void* item = first + (size_t)i * ba->itemSize;
        *static_cast<void**>(item) = head;
        head = item;
    }
    ba->freeList = head;
    return true;
}

} // namespace

int tessClampBucketSize(int size, int defaultSize)
{
    if (size == 0)
        size = defaultSize;
    if (size < 16)
        size = 16;
    if (size > 4096)
        size = 4096;
    return size;
}

// Makes the pool with its first bucket already allocated, so a pool that exists has items to hand
// out. Both name and alloc are kept as pointers and must outlive the pool. Returns null, with
// nothing left allocated, when either allocation fails.
TessBucketAlloc* createBucketAlloc(TessAlloc* alloc, const char* name, unsigned int itemSize, unsigned int bucketSize)
{
    auto* ba = static_cast<TessBucketAlloc*>(alloc->allocate(alloc->userData, sizeof(TessBucketAlloc)));
    if (!ba)
        return nullptr;
    // A free item stores the link to the next one in its own first bytes, so it must be at least a
    // pointer long. With 8-byte pointers, a size of 5 becomes 8 here and a size of 13 is rounded
    // up to 16 below.
    if (itemSize < sizeof(void*))
        itemSize = sizeof(void*);
    // Keep every item pointer-aligned.
    itemSize = (itemSize + sizeof(void*) - 1) & ~unsigned(sizeof(void*) - 1);
    ba->freeList = nullptr;
    ba->buckets = nullptr;
    ba->itemSize = itemSize;
    ba->bucketSize = bucketSize;
    ba->name = name;
    ba->alloc = alloc;
    if (!CreateBucket(ba))
    {
        alloc->release(alloc->userData, ba);
        return nullptr;
    }
    return ba;
}

// Pops the head of the free list. The item comes back uninitialised, still holding the old link or
// the remains of a freed record, so the caller must set every field it relies on.
void* bucketAlloc(TessBucketAlloc* ba)
{
    // Grows already when a single free item is left, so the list is not empty after the pop. The
    // new bucket is threaded in front, and that last item stays at the tail.
    if (!ba->freeList || !*static_cast<void**>(ba->freeList))
    {
        if (!CreateBucket(ba))
            return nullptr;
    }
    void* item = ba->freeList;
    ba->freeList = *static_cast<void**>(item);
    return item;
}

// Pushes the item back without running a destructor. The link overwrites the item's first pointer,
// which is the next field in vertices, faces and edge pairs: callers must read next before they
// free a record.
void bucketFree(TessBucketAlloc* ba, void* item)
{
    *static_cast<void**>(item) = ba->freeList;
    ba->freeList = item;
}

// Releases whole buckets, so records still in use vanish with them and need not be freed one by
// one. The pool record goes last because it holds the list of buckets.
void deleteBucketAlloc(TessBucketAlloc* ba)
{
    TessAlloc* alloc = ba->alloc;
    auto* bucket = static_cast<TessBucket*>(ba->buckets);
    while (bucket)
    {
        TessBucket* next = bucket->next;
        alloc->release(alloc->userData, bucket);
        bucket = next;
    }
    alloc->release(alloc->userData, ba);
}

// ---------------------------------------------------------------------------------------------
// Mesh primitives

namespace {

void Splice(TessMesh* mesh, TessHalfEdge* a, TessHalfEdge* b);

// Makes an edge linked to nothing but itself: each half is alone in its origin ring, and the two
// halves form one loop (e, eSym, e). Origins and faces stay null for the caller to fill in.
// Returns null, with the mesh unchanged, when the pool cannot grow.
TessHalfEdge* MakeEdge(TessMesh* mesh, TessHalfEdge* eNext)
{
    auto* pair = static_cast<TessEdgePair*>(bucketAlloc(mesh->edgePool));
    if (!pair)
        return nullptr;
    TessHalfEdge* e = &pair->e;
    TessHalfEdge* eSym = &pair->eSym;

    // Insert before eNext's first half.
    if (eNext->sym < eNext)
        eNext = eNext->sym;
    // First halves are chained forwards through next and second halves backwards, so
    // eNext->sym->next is the second half of the edge before eNext. That gives a doubly linked
    // list with one link per half.
    TessHalfEdge* ePrev = eNext->sym->next;
    eSym->next = ePrev;
    ePrev->sym->next = e;
    e->next = eNext;
    eNext->sym->next = eSym;

    e->sym = eSym;
    e->originNext = e;
    e->leftNext = eSym;
    e->origin = nullptr;
    e->leftFace = nullptr;
    e->region = nullptr;
    e->winding = 0;

    eSym->sym = e;
    eSym->originNext = eSym;
    eSym->leftNext = e;
    eSym->origin = nullptr;
    eSym->leftFace = nullptr;
    eSym->region = nullptr;
    eSym->winding = 0;

    if (mesh->loopTrees)
    {
        // The pair is a loop of its own, not yet on any face.
        TessLoopSeq::init(e, tessNextPriority(mesh->priorities));
        TessLoopSeq::init(eSym, tessNextPriority(mesh->priorities));
        TessLoopSeq::merge(e, eSym);
    }
    return e;
}

// The tree of n's loop, rotated so that the loop's sequence starts at n.
TessHalfEdge* LoopFrom(TessHalfEdge* n)
{
    TessHalfEdge *before, *from;
    TessLoopSeq::split(TessLoopSeq::root(n), TessLoopSeq::rank(n), &before, &from);
    return TessLoopSeq::merge(from, before);
}

// The loop trees' side of Splice (a != b), before the links change: the half-edges x and y
// whose leftNext are a and b swap them. Two loops become one, labelled as a's loop (b's when
// a's has no face yet); one loop becomes two, both keeping its label for the caller to change.
void SpliceLoopTrees(TessHalfEdge* a, TessHalfEdge* b)
{
    TessHalfEdge* ra = TessLoopSeq::root(a);
    TessHalfEdge* rb = TessLoopSeq::root(b);
    if (ra != rb)
    {
        // Read before the trees are rearranged, since leftFace counts only at a root and the
        // joined tree may have another one. A pair fresh from MakeEdge has a null label, so it
        // takes the face of the loop it joins.
        TessFace* label = ra->leftFace ? ra->leftFace : rb->leftFace;
        TessHalfEdge* joined = TessLoopSeq::merge(LoopFrom(a), LoopFrom(b)); // a..x b..y
        joined->leftFace = label;
        return;
    }
    TessFace* label = ra->leftFace;
    TessHalfEdge* fromA = LoopFrom(a); // a..y b..x
    TessHalfEdge *first, *second;
    // As the sequence starts at a and b differs from a, the rank of b is at least 1 and neither
    // part is empty. For the loop a p y b q x the rank is 3, giving a p y and b q x.
    TessLoopSeq::split(fromA, TessLoopSeq::rank(b), &first, &second);
    first->leftFace = label;
    second->leftFace = label;
}

// Exchanges a's and b's originNext rings (and the matching leftNext links).
void Splice(TessMesh* mesh, TessHalfEdge* a, TessHalfEdge* b)
{
    // Splicing a half-edge with itself changes no link, but the tree side would split at rank 0
    // and get a null first part, so it is skipped.
    if (mesh->loopTrees && a != b)
        SpliceLoopTrees(a, b);
    // Both old successors are read before any link is written. The exchange is its own inverse:
    // the same call made again restores the rings. Origins and faces are not touched, so callers
    // must relabel whatever was joined or cut.
    TessHalfEdge* aOnext = a->originNext;
    TessHalfEdge* bOnext = b->originNext;
    aOnext->sym->leftNext = b;
    bOnext->sym->leftNext = a;
    a->originNext = bOnext;
    b->originNext = aOnext;
}

// Fills in vNew, inserts it before vNext in the vertex list and makes it the origin of every
// half-edge in eOrig's ring. The ring must already have its final shape, or some half-edges keep
// their old origin.
void MakeVertex(TessVertex* vNew, TessHalfEdge* eOrig, TessVertex* vNext)
{
    TessVertex* vPrev = vNext->prev;
    vNew->prev = vPrev;
    vPrev->next = vNew;
    vNew->next = vNext;
    vNext->prev = vNew;
    vNew->edge = eOrig;
    vNew->coords[0] = vNew->coords[1] = vNew->coords[2] = 0.0f;
    vNew->s = vNew->t = 0.0f;
    vNew->queueHandle = TessInvalidHandle;
    vNew->outputIndex = TessUndefined;
    TessHalfEdge* e = eOrig;
    do
    {
        e->origin = vNew;
        e = e->originNext;
    } while (e != eOrig);
}

// Inserts fNew before fNext in the face list and labels eOrig's whole loop with it, so the loop
// must be final by now. With loop trees a single write at the root does that; otherwise each step
// counts towards walked.
void MakeFace(TessMesh* mesh, TessFace* fNew, TessHalfEdge* eOrig, TessFace* fNext)
{
    TessFace* fPrev = fNext->prev;
    fNew->prev = fPrev;
    fPrev->next = fNew;
    fNew->next = fNext;
    fNext->prev = fNew;
    fNew->edge = eOrig;
    fNew->outputIndex = TessUndefined;
    // A face cut from another inherits its flag this way, since callers that split a face pass the
    // old one as fNext. The list head, zeroed when the mesh is made, gives false as long as
    // nothing sets its flag.
    fNew->inside = fNext->inside;
    if (mesh->loopTrees)
    {
        TessLoopSeq::root(eOrig)->leftFace = fNew;
        return;
    }
    TessHalfEdge* e = eOrig;
    do
    {
        e->leftFace = fNew;
        e = e->leftNext;
        ++mesh->walked;
    } while (e != eOrig);
}

// Splits face fOld, whose loop was just cut into the loops of eNew and eOld, so that the
// record placed first in the face list describes eNew's loop and the one after it eOld's loop,
// the order a new record made for eNew's loop just before fOld gives. Only the smaller loop is
// walked to relabel its edges: splitting a long outline piece by piece stays linear overall.
void SplitFace(TessMesh* mesh, TessFace* fNew, TessHalfEdge* eNew, TessHalfEdge* eOld, TessFace* fOld)
{
    TessHalfEdge* a = eNew;
    TessHalfEdge* b = eOld;
    bool newLoopSmaller = false;
    if (mesh->loopTrees)
        newLoopSmaller = TessLoopSeq::root(eNew)->loop.size <= TessLoopSeq::root(eOld)->loop.size;
    // Walks both loops in step until one closes, so the cost follows the shorter one. When a
    // triangle is cut off a loop of 1000 edges, the walk ends in the third round. On a tie eNew's
    // loop counts as the smaller. Trees know their sizes and skip the walk.
    for (; !mesh->loopTrees; mesh->walked += 2)
    {
        a = a->leftNext;
        if (a == eNew)
        {
            newLoopSmaller = true;
            break;
        }
        b = b->leftNext;
        if (b == eOld)
        {
            newLoopSmaller = false;
            break;
        }
    }
    if (newLoopSmaller)
    {
        MakeFace(mesh, fNew, eNew, fOld);
        fOld->edge = eOld;
    }
    else
    {
        // fOld keeps eNew's (longer) loop; the new record follows it and takes eOld's loop.
        MakeFace(mesh, fNew, eOld, fOld->next);
        // MakeFace copied the flag of the record after fOld, which may be an unrelated face or the
        // list head, so the flag of the face being split is put back.
        fNew->inside = fOld->inside;
        fOld->edge = eNew;
    }
}

// Unlinks the edge from the edge list and frees the pair. It does not touch rings or loops: the
// caller must have spliced both ends off first.
void KillEdge(TessMesh* mesh, TessHalfEdge* eDel)
{
    // The pool item starts at the pair's first half, so that address must be the one freed,
    // whichever half was passed in.
    if (eDel->sym < eDel)
        eDel = eDel->sym;
    TessHalfEdge* eNext = eDel->next;
    TessHalfEdge* ePrev = eDel->sym->next;
    eNext->sym->next = ePrev;
    ePrev->sym->next = eNext;
    bucketFree(mesh->edgePool, eDel);
}

// Hands vDel's ring over to newOrigin, which may be null when the edge is about to go too, then
// unlinks and frees the record. It starts from vDel->edge, so that pointer must still lie in the
// ring.
void KillVertex(TessMesh* mesh, TessVertex* vDel, TessVertex* newOrigin)
{
    TessHalfEdge* eStart = vDel->edge;
    TessHalfEdge* e = eStart;
    do
    {
        e->origin = newOrigin;
        e = e->originNext;
    } while (e != eStart);
    TessVertex* vPrev = vDel->prev;
    TessVertex* vNext = vDel->next;
    vNext->prev = vPrev;
    vPrev->next = vNext;
    bucketFree(mesh->vertexPool, vDel);
}

// Relabels fDel's loop to newLeft (null when the loop itself is going away), then unlinks and
// frees the record. Call it before the splice that joins two loops: afterwards the walk from
// fDel->edge would cover both.
void KillFace(TessMesh* mesh, TessFace* fDel, TessFace* newLeft)
{
    TessHalfEdge* eStart = fDel->edge;
    TessHalfEdge* e = eStart;
    if (mesh->loopTrees)
    {
        TessLoopSeq::root(eStart)->leftFace = newLeft;
    }
    else
    {
        do
        {
            e->leftFace = newLeft;
            e = e->leftNext;
            ++mesh->walked;
        } while (e != eStart);
    }
    TessFace* fPrev = fDel->prev;
    TessFace* fNext = fDel->next;
    fNext->prev = fPrev;
    fPrev->next = fNext;
    bucketFree(mesh->facePool, fDel);
}

} // namespace

TessMesh* tessMeshNewMesh(TessAlloc* alloc)
{
    auto* mesh = static_cast<TessMesh*>(alloc->allocate(alloc->userData, sizeof(TessMesh)));
    if (!mesh)
        return nullptr;
    // Zero is the right start for the remaining fields: no loop trees, no steps walked, no
    // priority seed and heads that lie outside every region.
    std::memset(static_cast<void*>(mesh), 0, sizeof(TessMesh));

    // The clamped sizes are written back into the caller's allocator record, so an unset edge size
    // of 0 reads 512 after this call.
    alloc->edgeBucketSize = tessClampBucketSize(alloc->edgeBucketSize, 512);
    alloc->vertexBucketSize = tessClampBucketSize(alloc->vertexBucketSize, 512);
    alloc->faceBucketSize = tessClampBucketSize(alloc->faceBucketSize, 256);

    TessVertex* v = &mesh->vHead;
    TessFace* f = &mesh->fHead;
    TessHalfEdge* e = &mesh->eHead.e;
    TessHalfEdge* eSym = &mesh->eHead.eSym;
    // Each list is circular with its head as the sentinel, and an empty list is a head linked to
    // itself. Insertion and removal therefore need no special case at either end.
    v->next = v->prev = v;
    v->queueHandle = TessInvalidHandle;
    v->outputIndex = TessUndefined;
    f->next = f->prev = f;
    f->outputIndex = TessUndefined;
    e->next = e;
    e->sym = eSym;
    eSym->next = eSym;
    eSym->sym = e;

    mesh->edgePool = createBucketAlloc(alloc, "Mesh Edges", sizeof(TessEdgePair), (unsigned)alloc->edgeBucketSize);
    mesh->vertexPool = createBucketAlloc(alloc, "Mesh Vertices", sizeof(TessVertex), (unsigned)alloc->vertexBucketSize);
    mesh->facePool = createBucketAlloc(alloc, "Mesh Faces", sizeof(TessFace), (unsigned)alloc->faceBucketSize);
    if (!mesh->edgePool || !mesh->vertexPool || !mesh->facePool)
    {
        if (mesh->edgePool)
            deleteBucketAlloc(mesh->edgePool);
        if (mesh->vertexPool)
            deleteBucketAlloc(mesh->vertexPool);
        if (mesh->facePool)
            deleteBucketAlloc(mesh->facePool);
        alloc->release(alloc->userData, mesh);
        return nullptr;
    }
    return mesh;
}

void tessMeshDeleteMesh(TessAlloc* alloc, TessMesh* mesh)
{
    deleteBucketAlloc(mesh->edgePool);
    deleteBucketAlloc(mesh->vertexPool);
    deleteBucketAlloc(mesh->facePool);
    alloc->release(alloc->userData, mesh);
}

// Adds a separate component: one edge, a vertex at each end and one face whose loop is the two
// halves. All records are taken before anything is linked, so a failure gives them back and
// returns null with the mesh unchanged.
TessHalfEdge* tessMeshMakeEdge(TessMesh* mesh)
{
    auto* v1 = static_cast<TessVertex*>(bucketAlloc(mesh->vertexPool));
    auto* v2 = static_cast<TessVertex*>(bucketAlloc(mesh->vertexPool));
    auto* f = static_cast<TessFace*>(bucketAlloc(mesh->facePool));
    if (!v1 || !v2 || !f)
    {
        if (v1)
            bucketFree(mesh->vertexPool, v1);
        if (v2)
            bucketFree(mesh->vertexPool, v2);
        if (f)
            bucketFree(mesh->facePool, f);
        return nullptr;
    }
    TessHalfEdge* e = MakeEdge(mesh, &mesh->eHead.e);
    if (!e)
    {
        bucketFree(mesh->vertexPool, v1);
        bucketFree(mesh->vertexPool, v2);
        bucketFree(mesh->facePool, f);
        return nullptr;
    }
    MakeVertex(v1, e, &mesh->vHead);
    MakeVertex(v2, e->sym, &mesh->vHead);
    MakeFace(mesh, f, e, &mesh->fHead);
    return e;
}

int tessMeshSplice(TessMesh* mesh, TessHalfEdge* eOrg, TessHalfEdge* eDst)
{
    if (eOrg == eDst)
        return 1;
    // Equal origins mean the exchange cuts one ring in two, different ones that it joins two
    // rings; the faces tell the same about the loops. Joining drops a record, eOrg's vertex or
    // face surviving, while cutting needs a new one.
    bool joiningVertices = eDst->origin != eOrg->origin;
    TessFace* fOrg = tessFace(mesh, eOrg);
    TessFace* fDst = tessFace(mesh, eDst);
    bool joiningLoops = fDst != fOrg;

    // Take the new records before touching the mesh, so a failure leaves it as it was.
    TessVertex* vNew = nullptr;
    TessFace* fNew = nullptr;
    if (!joiningVertices)
    {
        vNew = static_cast<TessVertex*>(bucketAlloc(mesh->vertexPool));
        if (!vNew)
            return 0;
    }
    if (!joiningLoops)
    {
        fNew = static_cast<TessFace*>(bucketAlloc(mesh->facePool));
        if (!fNew)
        {
            if (vNew)
                bucketFree(mesh->vertexPool, vNew);
            return 0;
        }
    }

    // Both records must go while their ring and loop are still separate. Once the splice has
    // joined them, these walks would run through eOrg's part as well.
    if (joiningVertices)
        KillVertex(mesh, eDst->origin, eOrg->origin);
    if (joiningLoops)
        KillFace(mesh, fDst, fOrg);

    Splice(mesh, eDst, eOrg);

    if (!joiningVertices)
    {
        // eDst's part of the ring gets a new vertex; keep the old one pointing into its own part.
        MakeVertex(vNew, eDst, eOrg->origin);
        eOrg->origin->edge = eOrg;
    }
    if (!joiningLoops)
        SplitFace(mesh, fNew, eDst, eOrg, fOrg);
    return 1;
}

int tessMeshDelete(TessMesh* mesh, TessHalfEdge* eDel)
{
    TessHalfEdge* eDelSym = eDel->sym;
    TessFace* fLeft = tessFace(mesh, eDel);
    TessFace* fRight = tessFace(mesh, eDelSym);
    bool joiningLoops = fLeft != fRight;

    TessFace* fNew = nullptr;
    // With the same face on both sides, removing the edge cuts the loop in two, which takes a
    // second face. If the edge has a free end at its origin, the loop only gets shorter. The
    // record is taken first so that a failure leaves the mesh whole.
    if (!joiningLoops && eDel->originNext != eDel)
    {
        fNew = static_cast<TessFace*>(bucketAlloc(mesh->facePool));
        if (!fNew)
            return 0;
    }

    if (joiningLoops)
        KillFace(mesh, fLeft, fRight);

    // The edge is taken off its origin first and its destination next, and a vertex with no other
    // edge goes with it. When the right face survives, the left one has already been merged into
    // it.
    if (eDel->originNext == eDel)
    {
        KillVertex(mesh, eDel->origin, nullptr);
    }
    else
    {
        // The face and the vertex may both point at the edge being removed, so they move to
        // neighbours that stay. Such a pointer left in place would lead later walks into a freed
        // pair.
        fRight->edge = tessOriginPrev(eDel);
        eDel->origin->edge = eDel->originNext;
        Splice(mesh, eDel, tessOriginPrev(eDel));
        if (!joiningLoops)
            MakeFace(mesh, fNew, eDel, fRight);
    }

    // The edge now hangs from its destination alone. If nothing else is attached there, it is a
    // component of its own, and its face goes too.
    if (eDelSym->originNext == eDelSym)
    {
        KillVertex(mesh, eDelSym->origin, nullptr);
        KillFace(mesh, tessFace(mesh, eDelSym), nullptr);
    }
    else
    {
        tessFace(mesh, eDel)->edge = tessOriginPrev(eDelSym);
        eDelSym->origin->edge = eDelSym->originNext;
        Splice(mesh, eDelSym, tessOriginPrev(eDelSym));
    }
    KillEdge(mesh, eDel);
    return 1;
}

// Grows a new edge from eOrg's destination to a new vertex, so that eNew follows eOrg in its loop.
// The new edge has the same face on both sides. The new vertex has zero coordinates until the
// caller sets them.
TessHalfEdge* tessMeshAddEdgeVertex(TessMesh* mesh, TessHalfEdge* eOrg)
{
    auto* vNew = static_cast<TessVertex*>(bucketAlloc(mesh->vertexPool));
    if (!vNew)
        return nullptr;
    TessHalfEdge* eNew = MakeEdge(mesh, eOrg);
    if (!eNew)
    {
        bucketFree(mesh->vertexPool, vNew);
        return nullptr;
    }
    TessHalfEdge* eNewSym = eNew->sym;
    // With loop trees the splice already labels the grown loop as eOrg's.
    if (!mesh->loopTrees)
        eNew->leftFace = eNewSym->leftFace = eOrg->leftFace;
    Splice(mesh, eNew, eOrg->leftNext);
    eNew->origin = tessDst(eOrg);
    MakeVertex(vNew, eNewSym, eNew->origin);
    return eNew;
}

// Turns an edge A to B into A to V and V to B: eOrg keeps A and now ends at V, and the returned
// half-edge runs from V to B right after it in the loop. V's position is left to the caller.
TessHalfEdge* tessMeshSplitEdge(TessMesh* mesh, TessHalfEdge* eOrg)
{
    TessFace* fLeft = tessFace(mesh, eOrg);
    TessFace* fRight = tessFace(mesh, eOrg->sym);
    TessHalfEdge* tmp = tessMeshAddEdgeVertex(mesh, eOrg);
    if (!tmp)
        return nullptr;
    TessHalfEdge* eNew = tmp->sym;

    // Disconnect eOrg from its destination and connect it to the new vertex.
    Splice(mesh, eOrg->sym, tessOriginPrev(eOrg->sym));
    Splice(mesh, eOrg->sym, eNew);

    eOrg->sym->origin = eNew->origin;
    // B may have pointed at eOrg->sym, which no longer starts there.
    tessDst(eNew)->edge = eNew->sym;
    if (mesh->loopTrees)
    {
        // The two splices joined and split the faces' loops; each keeps its face.
        TessLoopSeq::root(eOrg)->leftFace = fLeft;
        TessLoopSeq::root(eOrg->sym)->leftFace = fRight;
    }
    else
    {
        // tessMeshAddEdgeVertex gave both halves eOrg's left face, but the second half now lies on
        // the other side of the edge.
        eNew->sym->leftFace = fRight;
    }
    eNew->winding = eOrg->winding;
    eNew->sym->winding = eOrg->sym->winding;
    return eNew;
}

// Adds an edge from eOrg's destination to eDst's origin. On one face it cuts the loop: eNew's side
// runs eOrg, eNew, eDst and on to eOrg, the rest lies on eNewSym's side. Between two faces it
// joins them into eOrg's. Returns null with the mesh unchanged when a record cannot be had.
TessHalfEdge* tessMeshConnect(TessMesh* mesh, TessHalfEdge* eOrg, TessHalfEdge* eDst)
{
    TessFace* fOrg = tessFace(mesh, eOrg);
    TessFace* fDst = tessFace(mesh, eDst);
    bool joiningLoops = fDst != fOrg;
    TessFace* fNew = nullptr;
    if (!joiningLoops)
    {
        fNew = static_cast<TessFace*>(bucketAlloc(mesh->facePool));
        if (!fNew)
            return nullptr;
    }
    TessHalfEdge* eNew = MakeEdge(mesh, eOrg);
    if (!eNew)
    {
        if (fNew)
            bucketFree(mesh->facePool, fNew);
        return nullptr;
    }
    TessHalfEdge* eNewSym = eNew->sym;

    if (joiningLoops)
        KillFace(mesh, fDst, fOrg);

    // The first splice makes eNew follow eOrg, the second makes eDst follow eNew. Only origins and
    // faces are left to write.
    Splice(mesh, eNew, eOrg->leftNext);
    Splice(mesh, eNewSym, eDst);

    eNew->origin = tessDst(eOrg);
    eNewSym->origin = eDst->origin;
    if (mesh->loopTrees)
    {
        // Both roots get the old face first, whether the halves share a loop or not; when the loop
        // was cut, SplitFace then relabels the smaller part.
        TessLoopSeq::root(eNew)->leftFace = fOrg;
        TessLoopSeq::root(eNewSym)->leftFace = fOrg;
    }
    else
    {
        eNew->leftFace = eNewSym->leftFace = fOrg;
    }

    // The face before in the list gets eNew's side, the old position eNewSym's side.
    if (!joiningLoops)
        SplitFace(mesh, fNew, eNew, eNewSym, fOrg);
    else
        fOrg->edge = eNewSym;
    return eNew;
}

// Removes a face and every edge that has no face left on its other side; an edge shared with a
// remaining face stays, with a null leftFace on this side. It reads leftFace directly, so loop
// trees must have been flattened.
void tessMeshZapFace(TessMesh* mesh, TessFace* fZap)
{
    TessHalfEdge* eStart = fZap->edge;
    // Starting one past eStart leaves the edge that ends the loop until last. Each successor is
    // fetched before its edge is handled, because KillEdge may free it.
    TessHalfEdge* eNext = eStart->leftNext;
    TessHalfEdge* e;
    do
    {
        e = eNext;
        eNext = e->leftNext;
        e->leftFace = nullptr;
        if (!tessRightFace(e))
        {
            if (e->originNext == e)
            {
                KillVertex(mesh, e->origin, nullptr);
            }
            else
            {
                e->origin->edge = e->originNext;
                Splice(mesh, e, tessOriginPrev(e));
            }
            TessHalfEdge* eSym = e->sym;
            if (eSym->originNext == eSym)
            {
                KillVertex(mesh, eSym->origin, nullptr);
            }
            else
            {
                eSym->origin->edge = eSym->originNext;
                Splice(mesh, eSym, tessOriginPrev(eSym));
            }
            KillEdge(mesh, e);
        }
    } while (e != eStart);

    TessFace* fPrev = fZap->prev;
    TessFace* fNext = fZap->next;
    fNext->prev = fPrev;
    fPrev->next = fNext;
    bucketFree(mesh->facePool, fZap);
}

namespace {

// Hands b's buckets and free items to a and releases b's pool record; both pools hold items of
// one size from one allocator.
void MergeBucketAlloc(TessBucketAlloc* a, TessBucketAlloc* b)
{
    if (b->buckets)
    {
        auto* last = static_cast<TessBucket*>(b->buckets);
        while (last->next)
            last = last->next;
        last->next = static_cast<TessBucket*>(a->buckets);
        a->buckets = b->buckets;
    }
    // The link between the two lists goes at the end of b's list, found by walking it, so the cost
    // grows with b's free items and not with a's.
    if (b->freeList)
    {
        void* last = b->freeList;
        while (*static_cast<void**>(last))
            last = *static_cast<void**>(last);
        *static_cast<void**>(last) = a->freeList;
        a->freeList = b->freeList;
    }
    b->alloc->release(b->alloc->userData, b);
}

} // namespace

TessMesh* tessMeshUnion(TessAlloc* alloc, TessMesh* a, TessMesh* b)
{
    TessFace* fa = &a->fHead;
    TessFace* fb = &b->fHead;
    // An empty list is skipped: its head links to itself, and splicing that in would leave b's
    // head, soon released, inside a's ring.
    if (fb->next != fb)
    {
        fa->prev->next = fb->next;
        fb->next->prev = fa->prev;
        fb->prev->next = fa;
        fa->prev = fb->prev;
    }
    TessVertex* va = &a->vHead;
    TessVertex* vb = &b->vHead;
    if (vb->next != vb)
    {
        va->prev->next = vb->next;
        vb->next->prev = va->prev;
        vb->prev->next = va;
        va->prev = vb->prev;
    }
    // First halves run forwards, second halves backwards: b's edges go after a's last edge.
    TessHalfEdge* ea = &a->eHead.e;
    TessHalfEdge* eb = &b->eHead.e;
    if (eb->next != eb)
    {
        // ea->sym->next is the second half of a's last edge, and its sym is the first half. When a
        // has no edges this gives a's own head, and the links below still come out right.
        TessHalfEdge* lastA = ea->sym->next->sym;
        TessHalfEdge* firstB = eb->next;
        TessHalfEdge* lastB = eb->sym->next->sym;
        lastA->next = firstB;
        firstB->sym->next = lastA->sym;
        lastB->next = ea;
        ea->sym->next = lastB->sym;
    }
    // b's records live in b's pools: a takes the pools over, so deleting a frees them too.
    MergeBucketAlloc(a->edgePool, b->edgePool);
    MergeBucketAlloc(a->vertexPool, b->vertexPool);
    MergeBucketAlloc(a->facePool, b->facePool);
    alloc->release(alloc->userData, b);
    return a;
}

void tessMeshIndexLoops(TessMesh* mesh)
{
    // The priority stream uses only shifts and exclusive ors, which map 0 to 0. From a zero state
    // every priority would be equal and the trees would degenerate into chains, so a non-zero seed
    // is needed.
    if (mesh->priorities == 0)
        mesh->priorities = 0x9E3779B9u;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        TessHalfEdge* root = nullptr;
        TessHalfEdge* e = f->edge;
        do
        {
            TessLoopSeq::init(e, tessNextPriority(mesh->priorities));
            // Appending in leftNext order makes a tree's sequence the loop itself, starting at
            // f->edge. Only the final root gets the face; labels deeper in the tree are stale from
            // here on.
            root = TessLoopSeq::merge(root, e);
            e = e->leftNext;
        } while (e != f->edge);
        root->leftFace = f;
    }
    mesh->loopTrees = true;
}

void tessMeshFlattenLoops(TessMesh* mesh)
{
    if (!mesh->loopTrees)
        return;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        TessHalfEdge* e = f->edge;
        do
        {
            e->leftFace = f;
            e = e->leftNext;
        } while (e != f->edge);
    }
    mesh->loopTrees = false;
}

// ---------------------------------------------------------------------------------------------
// Predicates

float tesedgeEval(const TessVertex* u, const TessVertex* v, const TessVertex* w)
{
    if (!tesvertLeq(u, v) || !tesvertLeq(v, w))
        return 0.0f;
    float gapL = v->s - u->s;
    float gapR = w->s - v->s;
    if (gapL + gapR > 0.0f)
    {
        // Measures from the endpoint nearer in s, so the correction term is at most half of the
        // edge's height and loses less to rounding.
        if (gapL < gapR)
            return (v->t - u->t) + (u->t - w->t) * (gapL / (gapL + gapR));
        return (v->t - w->t) + (w->t - u->t) * (gapR / (gapL + gapR));
    }
    return 0.0f;
}

float tesedgeSign(const TessVertex* u, const TessVertex* v, const TessVertex* w)
{
    if (!tesvertLeq(u, v) || !tesvertLeq(v, w))
        return 0.0f;
    float gapL = v->s - u->s;
    float gapR = w->s - v->s;
    // tesedgeEval's result times the edge's width in s, so the sign is the same without a
    // division. The points used there give (3 - 4) * 1 + (3 - 0) * 3 = 8, which is 2 * 4.
    if (gapL + gapR > 0.0f)
        return (v->t - w->t) * gapL + (v->t - u->t) * gapR;
    return 0.0f;
}

// tesedgeEval with s and t exchanged: the order is by t first, and the result is how far v lies
// from the edge uw in s. tesedgeIntersect uses it to find t.
float testransEval(const TessVertex* u, const TessVertex* v, const TessVertex* w)
{
    if (!testransLeq(u, v) || !testransLeq(v, w))
        return 0.0f;
    float gapL = v->t - u->t;
    float gapR = w->t - v->t;
    if (gapL + gapR > 0.0f)
    {
        if (gapL < gapR)
            return (v->s - u->s) + (u->s - w->s) * (gapL / (gapL + gapR));
        return (v->s - w->s) + (w->s - u->s) * (gapR / (gapL + gapR));
    }
    return 0.0f;
}

float testransSign(const TessVertex* u, const TessVertex* v, const TessVertex* w)
{
    if (!testransLeq(u, v) || !testransLeq(v, w))
        return 0.0f;
    float gapL = v->t - u->t;
    float gapR = w->t - v->t;
    if (gapL + gapR > 0.0f)
        return (v->s - w->s) * gapL + (v->s - u->s) * gapR;
    return 0.0f;
}

bool tesvertCCW(const TessVertex* u, const TessVertex* v, const TessVertex* w)
{
    // Twice the signed area of the triangle. Three points on a line give 0 and count as
    // counter-clockwise, so straight corners pass the convexity test in tessMeshMergeConvexFaces.
    return (u->s * (v->t - w->t) + v->s * (w->t - u->t) + w->s * (u->t - v->t)) >= 0.0f;
}

namespace {

// A point between x and y, weighted by the (clamped non-negative) distances a and b.
float Interpolate(float a, float x, float b, float y)
{
    a = (a < 0.0f) ? 0.0f : a;
    b = (b < 0.0f) ? 0.0f : b;
    if (a <= b)
    {
        if (b == 0.0f)
            return x / 2 + y / 2;
        return x + (y - x) * (a / (a + b));
    }
    return y + (x - y) * (b / (a + b));
}

template <typename T>
void Swap(T& a, T& b)
{
    T t = a;
    a = b;
    b = t;
}

} // namespace

// Finds s and t in two independent passes, each sorting the endpoints in its own order. The edges
// o1-d1 and o2-d2 are expected to cross; when rounding says they do not, each pass still yields a
// value between two of the endpoints. Only v's s and t are written, and the swaps change just the
// local pointers.
void tesedgeIntersect(const TessVertex* o1, const TessVertex* d1, const TessVertex* o2, const TessVertex* d2,
                      TessVertex* v)
{
    float z1, z2;

    if (!tesvertLeq(o1, d1))
        Swap(o1, d1);
    if (!tesvertLeq(o2, d2))
        Swap(o2, d2);
    if (!tesvertLeq(o1, o2))
    {
        Swap(o1, o2);
        Swap(d1, d2);
    }
    // After the sorting o1 comes first. If o2 comes after d1, the edges do not overlap in this
    // order, and the middle of the gap is taken.
    if (!tesvertLeq(o2, d1))
    {
        v->s = (o2->s + d1->s) / 2;
    }
    else if (tesvertLeq(d1, d2))
    {
        // The crossing lies between o2 and d1, weighted by how far each is from the other edge.
        // For (0,0)-(3,0) and (1,1)-(4,-2) both distances are 1, so s is halfway between 1 and 3,
        // which is 2.
        z1 = tesedgeEval(o1, o2, d1);
        z2 = tesedgeEval(o2, d1, d2);
        if (z1 + z2 < 0)
        {
            z1 = -z1;
            z2 = -z2;
        }
        v->s = Interpolate(z1, o2->s, z2, d1->s);
    }
    else
    {
        // The second edge ends inside the first one's span, so the crossing lies between o2 and
        // d2. Both are measured against the same edge, so the common factor in tesedgeSign cancels
        // and no division is needed.
        z1 = tesedgeSign(o1, o2, d1);
        z2 = -tesedgeSign(o1, d2, d1);
        if (z1 + z2 < 0)
        {
            z1 = -z1;
            z2 = -z2;
        }
        v->s = Interpolate(z1, o2->s, z2, d2->s);
    }

    // The second pass repeats the steps ordered by t. The endpoints must be sorted again, because
    // an edge that runs forward in s may run backward in t.
    if (!testransLeq(o1, d1))
        Swap(o1, d1);
    if (!testransLeq(o2, d2))
        Swap(o2, d2);
    if (!testransLeq(o1, o2))
    {
        Swap(o1, o2);
        Swap(d1, d2);
    }
    if (!testransLeq(o2, d1))
    {
        v->t = (o2->t + d1->t) / 2;
    }
    else if (testransLeq(d1, d2))
    {
        z1 = testransEval(o1, o2, d1);
        z2 = testransEval(o2, d1, d2);
        if (z1 + z2 < 0)
        {
            z1 = -z1;
            z2 = -z2;
        }
        v->t = Interpolate(z1, o2->t, z2, d1->t);
    }
    else
    {
        z1 = testransSign(o1, o2, d1);
        z2 = -testransSign(o1, d2, d1);
        if (z1 + z2 < 0)
        {
            z1 = -z1;
            z2 = -z2;
        }
        v->t = Interpolate(z1, o2->t, z2, d2->t);
    }
}

// ---------------------------------------------------------------------------------------------
// Mesh algorithms after the sweep

int tessMeshTessellateMonoRegion(TessMesh* mesh, TessFace* face)
{
    TessHalfEdge* up = face->edge;
    // Bound the walks by the loop length so that a degenerate loop cannot spin forever.
    int loopLength = 0;
    {
        TessHalfEdge* e = up;
        do
        {
            ++loopLength;
            e = e->leftNext;
        } while (e != up);
    }
    // These two walks leave up on the first left-going edge after the rightmost vertex, and lo on
    // the edge that arrives there.
    for (int i = 0; i < loopLength && tessEdgeGoesLeft(up); ++i)
        up = tessLeftPrev(up);
    for (int i = 0; i < loopLength && tessEdgeGoesRight(up); ++i)
        up = up->leftNext;
    TessHalfEdge* lo = tessLeftPrev(up);

    while (up->leftNext != lo)
    {
        if (tesvertLeq(tessDst(up), lo->origin))
        {
            // up's destination is on the left: triangles from lo's origin.
            while (lo->leftNext != up &&
                   (tessEdgeGoesLeft(lo->leftNext) ||
                    tesedgeSign(lo->origin, tessDst(lo), tessDst(lo->leftNext)) <= 0))
            {
                // The new edge closes the triangle lo, lo->leftNext, tmp. Its other half replaces
                // those two edges in the remaining loop, so lo moves on to it.
                TessHalfEdge* tmp = tessMeshConnect(mesh, lo->leftNext, lo);
                if (!tmp)
                    return 0;
                lo = tmp->sym;
            }
            lo = tessLeftPrev(lo);
        }
        else
        {
            while (lo->leftNext != up &&
                   (tessEdgeGoesRight(tessLeftPrev(up)) ||
                    tesedgeSign(tessDst(up), up->origin, tessLeftPrev(up)->origin) >= 0))
            {
                TessHalfEdge* tmp = tessMeshConnect(mesh, up, tessLeftPrev(up));
                if (!tmp)
                    return 0;
                up = tmp->sym;
            }
            up = up->leftNext;
        }
    }

    // lo's origin is now the leftmost vertex: fan out from it.
    while (lo->leftNext->leftNext != up)
    {
        TessHalfEdge* tmp = tessMeshConnect(mesh, lo->leftNext, lo);
        if (!tmp)
            return 0;
        lo = tmp->sym;
    }
    return 1;
}

int tessMeshTessellateInterior(TessMesh* mesh)
{
    TessFace* next;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = next)
    {
        // Fetched before the face is cut: the triangles get records next to f in the list, and
        // those must not be visited again.
        next = f->next;
        if (f->inside && !tessMeshTessellateMonoRegion(mesh, f))
            return 0;
    }
    return 1;
}

namespace {

int CountFaceVerts(const TessFace* f)
{
    const TessHalfEdge* eCur = f->edge;
    int n = 0;
    do
    {
        ++n;
        eCur = eCur->leftNext;
    } while (eCur != f->edge);
    return n;
}

} // namespace

// Joins neighbouring inside faces while the result stays convex and has at most maxVertsPerFace
// vertices. It reads leftFace directly, so loop trees must be flattened first. Returns 0 when a
// deletion fails.
int tessMeshMergeConvexFaces(TessMesh* mesh, int maxVertsPerFace)
{
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
    {
        if (!f->inside)
            continue;
        TessHalfEdge* eCur = f->edge;
        TessVertex* vStart = eCur->origin;
        for (;;)
        {
            TessHalfEdge* eNext = eCur->leftNext;
            TessHalfEdge* eSym = eCur->sym;
            bool merged = false;
            if (eSym->leftFace && eSym->leftFace->inside)
            {
                int curNv = CountFaceVerts(f);
                int symNv = CountFaceVerts(eSym->leftFace);
                // The shared edge's two vertices are counted in both faces, so two triangles give
                // 3 + 3 - 2 = 4. Only the corners at these two vertices change, which is why only
                // they are tested for convexity.
                if (curNv + symNv - 2 <= maxVertsPerFace &&
                    tesvertCCW(tessLeftPrev(eCur)->origin, eCur->origin, eSym->leftNext->leftNext->origin) &&
                    tesvertCCW(tessLeftPrev(eSym)->origin, eSym->origin, eCur->leftNext->leftNext->origin))
                {
                    // The walk goes on with the neighbour's edges, which now belong to f's loop.
                    // Deleting eSym and not eCur matters: tessMeshDelete keeps the face on the
                    // right of its argument, so f survives as the outer loop's position.
                    eNext = eSym->leftNext;
                    if (!tessMeshDelete(mesh, eSym))
                        return 0;
                    merged = true;
                }
            }
            // After a merge the walk continues even at the starting vertex, as the edges just
            // taken in have not been looked at yet.
            if (!merged && eCur->leftNext->origin == vStart)
                break;
            eCur = eNext;
        }
    }
    return 1;
}

int tessMeshSetWindingNumber(TessMesh* mesh, int value, bool keepOnlyBoundary)
{
    TessHalfEdge* eNext;
    for (TessHalfEdge* e = mesh->eHead.e.next; e != &mesh->eHead.e; e = eNext)
    {
        // Fetched first because the edge may be deleted below. The list is followed through first
        // halves, so each edge is met once.
        eNext = e->next;
        bool leftIn = e->leftFace && e->leftFace->inside;
        bool rightIn = tessRightFace(e) && tessRightFace(e)->inside;
        if (leftIn != rightIn)
        {
            // A boundary edge gets value when the inside is on its left and -value when it is on
            // its right. A missing face counts as outside.
            e->winding = leftIn ? value : -value;
        }
        else if (!keepOnlyBoundary)
        {
            e->winding = 0;
        }
        else if (!tessMeshDelete(mesh, e))
        {
            return 0;
        }
    }
    return 1;
}

void tessMeshDiscardExterior(TessMesh* mesh)
{
    TessFace* next;
    for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = next)
    {
        // tessMeshZapFace frees f, and with it the link to the next face.
        next = f->next;
        if (!f->inside)
            tessMeshZapFace(mesh, f);
    }
}

} // namespace zk
