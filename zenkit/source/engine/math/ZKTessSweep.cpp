// The tessellator's sweep: an edge dictionary of the regions crossing the sweep line, vertex
// events in order, intersection splitting and inside/outside marking by the winding rule.

#include "math/ZKTessInternal.h"

#include <cmath>
#include <cfloat>

namespace zk {

// ---------------------------------------------------------------------------------------------
// Dictionary

namespace {

using DictSeq = TessSeq<TessDictNode, &TessDictNode::order>;

// Keeping the tree costs a few steps on every insertion; it pays once linear searches walk
// many times further in total than the dictionary has grown (many vertices placed among many
// edges), not merely because a few searches were long.
bool WorthIndexing(const TessDict* dict) { return dict->searchSteps > 16 * dict->insertions + 1024; }

// Appends the nodes to the tree in list order, so tree order and list order agree. Once indexed is
// set, dictInsertBefore and dictDelete must keep both in step.
void IndexDict(TessDict* dict)
{
    TessDictNode* root = nullptr;
    for (TessDictNode* n = dict->head.next; n != &dict->head; n = n->next)
    {
        DictSeq::init(n, tessNextPriority(dict->priorities));
        root = DictSeq::merge(root, n);
    }
    dict->root = root;
    dict->indexed = true;
}

} // namespace

TessDict* dictNewDict(TessAlloc* alloc, TessTesselator* frame, TessDictLeq leq)
{
    auto* dict = static_cast<TessDict*>(alloc->allocate(alloc->userData, sizeof(TessDict)));
    if (!dict)
        return nullptr;
    // The head is a node with a null key linked to itself. The null key ends the walks in both
    // directions, so an empty list needs no special case.
    dict->head.key = nullptr;
    dict->head.next = &dict->head;
    dict->head.prev = &dict->head;
    dict->frame = frame;
    dict->leq = leq;
    dict->root = nullptr;
    dict->indexed = false;
    dict->searchSteps = 0;
    dict->insertions = 0;
    dict->priorities = 0x2545F491u;
    alloc->dictBucketSize = tessClampBucketSize(alloc->dictBucketSize, 512);
    dict->nodePool = createBucketAlloc(alloc, "Dict", sizeof(TessDictNode), (unsigned)alloc->dictBucketSize);
    if (!dict->nodePool)
    {
        alloc->release(alloc->userData, dict);
        return nullptr;
    }
    return dict;
}

void dictDeleteDict(TessAlloc* alloc, TessDict* dict)
{
    deleteBucketAlloc(dict->nodePool);
    alloc->release(alloc->userData, dict);
}

// Walks down from node to the first key that sorts at or below the new one and links the new node
// above it. Passing the head therefore searches from the top. On a failed allocation it returns
// null with the list unchanged.
TessDictNode* dictInsertBefore(TessDict* dict, TessDictNode* node, TessRegion* key)
{
    do
    {
        node = node->prev;
    } while (node->key != nullptr && !dict->leq(dict->frame, node->key, key));

    auto* newNode = static_cast<TessDictNode*>(bucketAlloc(dict->nodePool));
    if (!newNode)
        return nullptr;
    ++dict->insertions;
    newNode->key = key;
    newNode->next = node->next;
    node->next->prev = newNode;
    newNode->prev = node;
    node->next = newNode;
    if (dict->indexed)
    {
        DictSeq::init(newNode, tessNextPriority(dict->priorities));
        // The number of tree nodes that stay below the new one. After the list head it is 0; after
        // a node of rank 2 it is 3, so the split leaves three nodes in the lower part.
        const uint32_t at = node == &dict->head ? 0 : DictSeq::rank(node) + 1;
        TessDictNode *below, *above;
        DictSeq::split(dict->root, at, &below, &above);
        dict->root = DictSeq::merge(DictSeq::merge(below, newNode), above);
    }
    return newNode;
}

void dictDelete(TessDict* dict, TessDictNode* node)
{
    node->next->prev = node->prev;
    node->prev->next = node->next;
    // The node is taken out of the tree before its memory goes back to the pool.
    if (dict->indexed)
        dict->root = DictSeq::remove(node);
    bucketFree(dict->nodePool, node);
}

// Returns the lowest node whose key sorts at or above the given one, or the head, with its null
// key, if there is none. Both ways depend on the list being in order at the current event.
TessDictNode* dictSearch(TessDict* dict, TessRegion* key)
{
    if (dict->indexed)
    {
        // The first node, bottom up, that the key sorts at or below: the list is sorted at the
        // event, so the tree's order finds the node the linear walk would.
        TessDictNode* found = &dict->head;
        for (TessDictNode* n = dict->root; n;)
        {
            if (dict->leq(dict->frame, key, n->key))
            {
                found = n;
                n = n->order.left;
            }
            else
            {
                n = n->order.right;
            }
        }
        return found;
    }
    TessDictNode* node = &dict->head;
    do
    {
        node = node->next;
        ++dict->searchSteps;
    } while (node->key != nullptr && !dict->leq(dict->frame, key, node->key));
    // Checked after the walk, so the tree serves the next search. With 100 insertions it is built
    // once the steps pass 16 * 100 + 1024 = 2624.
    if (WorthIndexing(dict))
        IndexDict(dict);
    return node;
}

// ---------------------------------------------------------------------------------------------
// Sweep

namespace {

// Leaves the nested sweep calls at once. tessComputeInterior has no handler, so tess->dict and
// tess->queue may still be set when the exception reaches whoever catches it.
[[noreturn]] void Abort() { throw TessAbort{}; }
// The sweep met a state it cannot continue from (not an allocation failure).
[[noreturn]] void AbortSweep() { throw TessAbort{ false }; }

// Null past the sentinels, where only the dirty-region walk and the left-vertex search look.
inline TessRegion* RegionBelowOrNull(const TessRegion* r) { return r->node->prev->key; }
inline TessRegion* RegionAboveOrNull(const TessRegion* r) { return r->node->next->key; }

// Every other step has a region there; rounding that left it without one ends the sweep cleanly.
inline TessRegion* RegionBelow(const TessRegion* r)
{
    TessRegion* below = RegionBelowOrNull(r);
    if (!below)
        AbortSweep();
    return below;
}
// For callers that go on to use the region without a test; the sweep ends here rather than follow
// a null.
inline TessRegion* RegionAbove(const TessRegion* r)
{
    TessRegion* above = RegionAboveOrNull(r);
    if (!above)
        AbortSweep();
    return above;
}



void Check(int ok)
{
    if (!ok)
        Abort();
}

// Passes the pointer through, so a mesh or pool call can be wrapped where its result is used.
template <typename T>
T* Check(T* p)
{
    if (!p)
        Abort();
    return p;
}

void SweepEvent(TessTesselator* tess, TessVertex* vEvent);
void WalkDirtyRegions(TessTesselator* tess, TessRegion* regUp);
bool CheckForRightSplice(TessTesselator* tess, TessRegion* regUp);

// Tells whether the upper edge of reg1 lies at or below that of reg2 at the current event. The
// answer depends on tess->event, so it must be set before a dictionary search or insertion. Upper
// edges run from right to left: the origin is the right end and tessDst the left end.
bool EdgeLeq(TessTesselator* tess, TessRegion* reg1, TessRegion* reg2)
{
    TessVertex* ev = tess->event;
    TessHalfEdge* e1 = reg1->upperEdge;
    TessHalfEdge* e2 = reg2->upperEdge;

    if (tessDst(e1) == ev)
    {
        if (tessDst(e2) == ev)
        {
            // Both end at the event: order by slope.
            if (tesvertLeq(e1->origin, e2->origin))
                return tesedgeSign(tessDst(e2), e1->origin, e2->origin) <= 0;
            return tesedgeSign(tessDst(e1), e2->origin, e1->origin) >= 0;
        }
        // Only e1 ends at the event, so it is enough to ask whether the event lies on or below e2.
        return tesedgeSign(tessDst(e2), ev, e2->origin) <= 0;
    }
    if (tessDst(e2) == ev)
        return tesedgeSign(tessDst(e1), ev, e1->origin) >= 0;

    // The value is how far the event lies above the edge, so the lower edge has the larger one. An
    // event 3 above e1 and 1 above e2 gives 3 >= 1, and reg1 sorts first.
    float t1 = tesedgeEval(tessDst(e1), ev, e1->origin);
    float t2 = tesedgeEval(tessDst(e2), ev, e2->origin);
    return t1 >= t2;
}

// Removes the region but leaves its edge in the mesh. It writes to the edge, so callers that also
// delete the edge do so afterwards.
void DeleteRegion(TessTesselator* tess, TessRegion* reg)
{
    reg->upperEdge->region = nullptr;
    dictDelete(tess->dict, reg->node);
    bucketFree(tess->regionPool, reg);
}

// Swaps a temporary upper edge for a real one. The region keeps its dictionary node, so the new
// edge must take the same place in the order.
void FixUpperEdge(TessTesselator* tess, TessRegion* reg, TessHalfEdge* newEdge)
{
    Check(tessMeshDelete(tess->mesh, reg->upperEdge));
    reg->tempUpperEdge = false;
    reg->upperEdge = newEdge;
    newEdge->region = reg;
}

// Walks up past the edges that share this right end and returns the region above the topmost of
// them. That region's own upper edge does not end at the vertex, so it survives when the
// left-going edges are finished.
TessRegion* TopLeftRegion(TessTesselator* tess, TessRegion* reg)
{
    TessVertex* org = reg->upperEdge->origin;
    do
    {
        reg = RegionAbove(reg);
    } while (reg->upperEdge->origin == org);

    // A temporary edge must be fixed first, since it will be closed off.
    if (reg->tempUpperEdge)
    {
        TessHalfEdge* e = Check(tessMeshConnect(tess->mesh, RegionBelow(reg)->upperEdge->sym, reg->upperEdge->leftNext));
        FixUpperEdge(tess, reg, e);
        // The edge just connected ends at the vertex as well, so the result is one region further
        // up.
        reg = RegionAbove(reg);
    }
    return reg;
}

// The same walk by the left end: returns the region above the topmost edge that starts at this
// vertex.
TessRegion* TopRightRegion(TessRegion* reg)
{
    TessVertex* dst = tessDst(reg->upperEdge);
    do
    {
        reg = RegionAbove(reg);
    } while (tessDst(reg->upperEdge) == dst);
    return reg;
}

// Creates the region under eNewUp and lets the dictionary find its place, searching down from
// regAbove. The winding number is a placeholder; the caller has to compute it once the region
// above has its own.
TessRegion* AddRegionBelow(TessTesselator* tess, TessRegion* regAbove, TessHalfEdge* eNewUp)
{
    auto* regNew = Check(static_cast<TessRegion*>(bucketAlloc(tess->regionPool)));
    regNew->upperEdge = eNewUp;
    regNew->windingNumber = 0;
    regNew->inside = false;
    regNew->node = dictInsertBefore(tess->dict, regAbove->node, regNew);
    if (!regNew->node)
    {
        // Neither the dictionary nor the edge refers to the region yet, so it is returned to the
        // pool here.
        bucketFree(tess->regionPool, regNew);
        Abort();
    }
    regNew->tempUpperEdge = false;
    regNew->sentinel = false;
    regNew->dirty = false;
    eNewUp->region = regNew;
    return regNew;
}

// Applies the winding rule. A winding number of 2 is outside for the odd rule but inside for the
// non-zero, positive and absolute-two rules; an unknown rule puts everything outside.
bool IsWindingInside(const TessTesselator* tess, int n)
{
    switch (tess->windingRule)
    {
    case TessWindingOdd:
        return (n & 1) != 0;
    case TessWindingNonZero:
        return n != 0;
    case TessWindingPositive:
        return n > 0;
    case TessWindingNegative:
        return n < 0;
    case TessWindingAbsGeqTwo:
        return n >= 2 || n <= -2;
    default:
        return false;
    }
}

// Derives the number from the region above, which must already be right: 1 above and an upper edge
// of winding -1 give 0.
void ComputeWinding(TessTesselator* tess, TessRegion* reg)
{
    reg->windingNumber = RegionAbove(reg)->windingNumber + reg->upperEdge->winding;
    reg->inside = IsWindingInside(tess, reg->windingNumber);
}

// Hands the sweep's result to the mesh: the face beside the upper edge takes over the inside mark,
// then the region goes. The mark must therefore be final by now.
void FinishRegion(TessTesselator* tess, TessRegion* reg)
{
    TessHalfEdge* e = reg->upperEdge;
    TessFace* f = tessFace(tess->mesh, e);
    f->inside = reg->inside;
    f->edge = e;
    DeleteRegion(tess, reg);
}

// Closes the regions between the left-going edges of the event, from regFirst downwards, and
// returns the lowest such edge. With regLast given it stops there and leaves regLast open; with
// null it goes on until an upper edge no longer ends at the event.
TessHalfEdge* FinishLeftRegions(TessTesselator* tess, TessRegion* regFirst, TessRegion* regLast)
{
    TessRegion* regPrev = regFirst;
    TessHalfEdge* ePrev = regFirst->upperEdge;
    while (regPrev != regLast)
    {
        regPrev->tempUpperEdge = false;
        TessRegion* reg = RegionBelow(regPrev);
        TessHalfEdge* e = reg->upperEdge;
        if (e->origin != ePrev->origin)
        {
            if (!reg->tempUpperEdge)
            {
                // The last left-going edge: finish and stop.
                FinishRegion(tess, regPrev);
                break;
            }
            // Replace the temporary edge with one from the event vertex to its destination.
            e = Check(tessMeshConnect(tess->mesh, tessLeftPrev(ePrev), e->sym));
            FixUpperEdge(tess, reg, e);
        }
        // The ring of edges around the vertex has to follow the dictionary from top to bottom. The
        // first splice takes e out of its old place, the second puts it right after ePrev.
        if (ePrev->originNext != e)
        {
            Check(tessMeshSplice(tess->mesh, tessOriginPrev(e), e));
            Check(tessMeshSplice(tess->mesh, ePrev, e));
        }
        // Done only now, because finding the region below needs the node that this call frees.
        FinishRegion(tess, regPrev);
        ePrev = reg->upperEdge;
        regPrev = reg;
    }
    return ePrev;
}

// Folds the winding of an edge about to be deleted into the one that stays. Each half stores its
// own value, so both are updated.
void AddWinding(TessHalfEdge* eDst, const TessHalfEdge* eSrc)
{
    eDst->winding += eSrc->winding;
    eDst->sym->winding += eSrc->sym->winding;
}

// Enters the right-going edges from eFirst up to, but not including, eLast, then computes their
// winding numbers from the top down. Equal first and last edges mean the whole ring, since the
// loop tests at its end. A null eTopLeft says the event has no left-going edge to start from.
void AddRightEdges(TessTesselator* tess, TessRegion* regUp, TessHalfEdge* eFirst, TessHalfEdge* eLast,
                   TessHalfEdge* eTopLeft, bool cleanUp)
{
    TessHalfEdge* e = eFirst;
    do
    {
        // Upper edges run from right to left, so the half that ends at the event is the one
        // stored.
        AddRegionBelow(tess, regUp, e->sym);
        e = e->originNext;
    } while (e != eLast);

    if (!eTopLeft)
        eTopLeft = RegionBelow(regUp)->upperEdge->sym->originNext;

    TessRegion* regPrev = regUp;
    TessHalfEdge* ePrev = eTopLeft;
    bool firstTime = true;
    for (;;)
    {
        TessRegion* reg = RegionBelow(regPrev);
        e = reg->upperEdge->sym;
        if (e->origin != ePrev->origin)
            break;
        if (e->originNext != ePrev)
        {
            // Make the order around the vertex match the dictionary order.
            Check(tessMeshSplice(tess->mesh, tessOriginPrev(e), e));
            Check(tessMeshSplice(tess->mesh, tessOriginPrev(ePrev), e));
        }
        // e is the opposite half of the upper edge, hence the minus: 1 above and e->winding 1 give
        // 0 below.
        reg->windingNumber = regPrev->windingNumber - e->winding;
        reg->inside = IsWindingInside(tess, reg->windingNumber);

        regPrev->dirty = true;
        // From the second edge on, two neighbours leaving the event may coincide. The upper one is
        // then removed and its winding added to the lower, which leaves the number already
        // computed for reg valid. The first round is skipped because ePrev is not a new edge
        // there.
        if (!firstTime && CheckForRightSplice(tess, regPrev))
        {
            AddWinding(e, ePrev);
            DeleteRegion(tess, regPrev);
            Check(tessMeshDelete(tess->mesh, ePrev));
        }
        firstTime = false;
        regPrev = reg;
        ePrev = e;
    }
    regPrev->dirty = true;
    // A caller that passes false must walk the dirty regions itself, after finishing its own
    // changes.
    if (cleanUp)
        WalkDirtyRegions(tess, regPrev);
}

void SpliceMergeVertices(TessTesselator* tess, TessHalfEdge* e1, TessHalfEdge* e2)
{
    Check(tessMeshSplice(tess->mesh, e1, e2));
}

// Adds one edge's half of the new vertex's coordinates, the nearer end counting more. With
// distances 1 to the origin and 3 to the destination the weights are 0.375 and 0.125; if both
// distances are zero, each end gets 0.25.
void VertexWeights(TessVertex* isect, const TessVertex* org, const TessVertex* dst)
{
    float t1 = std::fabs(org->s - isect->s) + std::fabs(org->t - isect->t);
    float t2 = std::fabs(dst->s - isect->s) + std::fabs(dst->t - isect->t);
    float w0 = 0.25f, w1 = 0.25f;
    if (t1 + t2 > 0.0f)
    {
        w0 = 0.5f * t2 / (t1 + t2);
        w1 = 0.5f * t1 / (t1 + t2);
    }
    for (int i = 0; i < 3; ++i)
        isect->coords[i] += w0 * org->coords[i] + w1 * dst->coords[i];
}

void GetIntersectData(TessVertex* isect, const TessVertex* orgUp, const TessVertex* dstUp,
                      const TessVertex* orgLo, const TessVertex* dstLo)
{
    // VertexWeights adds to the coordinates, so they start at zero. The weights of each edge sum
    // to 0.5, and the two edges together to 1.
    isect->coords[0] = isect->coords[1] = isect->coords[2] = 0.0f;
    VertexWeights(isect, orgUp, dstUp);
    VertexWeights(isect, orgLo, dstLo);
}

// A vertex made by a split that is moved onto the event takes the event's place fully.
void MoveToEvent(TessVertex* v, const TessVertex* event)
{
    v->s = event->s;
    v->t = event->t;
    for (int i = 0; i < 3; ++i)
        v->coords[i] = event->coords[i];
}

// Compares the right ends of the region's two edges and repairs the mesh if the nearer one lies on
// the other edge or on its wrong side. Returns true if it changed something. Regions whose edges
// moved are marked dirty for WalkDirtyRegions.
bool CheckForRightSplice(TessTesselator* tess, TessRegion* regUp)
{
    TessRegion* regLo = RegionBelow(regUp);
    TessHalfEdge* eUp = regUp->upperEdge;
    TessHalfEdge* eLo = regLo->upperEdge;

    if (tesvertLeq(eUp->origin, eLo->origin))
    {
        if (tesedgeSign(tessDst(eLo), eUp->origin, eLo->origin) > 0)
            return false;
        if (!tesvertEq(eUp->origin, eLo->origin))
        {
            // eUp's origin lies on or below eLo: split eLo there.
            Check(tessMeshSplitEdge(tess->mesh, eLo->sym));
            Check(tessMeshSplice(tess->mesh, eUp, tessOriginPrev(eLo)));
            regUp->dirty = regLo->dirty = true;
        }
        else if (eUp->origin != eLo->origin)
        {
            // The two vertices are about to become one and eUp's is the one given up, so its event
            // leaves the queue first, while its handle can still be read.
            pqDelete(tess->queue, eUp->origin->queueHandle);
            SpliceMergeVertices(tess, tessOriginPrev(eLo), eUp);
        }
    }
    else
    {
        if (tesedgeSign(tessDst(eUp), eLo->origin, eUp->origin) < 0)
            return false;
        // The region above is marked as well, because eUp is its lower edge.
        RegionAbove(regUp)->dirty = regUp->dirty = true;
        Check(tessMeshSplitEdge(tess->mesh, eUp->sym));
        Check(tessMeshSplice(tess->mesh, tessOriginPrev(eLo), eUp));
    }
    return true;
}

// The counterpart for the left ends. They must be different vertices, which the caller checks. The
// end further right is tested against the other edge, and that edge is split there if the order is
// wrong.
bool CheckForLeftSplice(TessTesselator* tess, TessRegion* regUp)
{
    TessRegion* regLo = RegionBelow(regUp);
    TessHalfEdge* eUp = regUp->upperEdge;
    TessHalfEdge* eLo = regLo->upperEdge;

    if (tesvertLeq(tessDst(eUp), tessDst(eLo)))
    {
        if (tesedgeSign(tessDst(eUp), tessDst(eLo), eUp->origin) < 0)
            return false;
        RegionAbove(regUp)->dirty = regUp->dirty = true;
        TessHalfEdge* e = Check(tessMeshSplitEdge(tess->mesh, eUp));
        Check(tessMeshSplice(tess->mesh, eLo->sym, e));
        // The split makes a new face to the left, in the part already swept, so it is marked here
        // from the region.
        tessFace(tess->mesh, e)->inside = regUp->inside;
    }
    else
    {
        if (tesedgeSign(tessDst(eLo), tessDst(eUp), eLo->origin) > 0)
            return false;
        regUp->dirty = regLo->dirty = true;
        TessHalfEdge* e = Check(tessMeshSplitEdge(tess->mesh, eLo));
        Check(tessMeshSplice(tess->mesh, eUp->leftNext, eLo->sym));
        tessFace(tess->mesh, e->sym)->inside = regUp->inside;
    }
    return true;
}

// Looks for a crossing to the right of the event. True means that AddRightEdges has run and walked
// the dirty regions, so the caller's region pointers may be stale and it must stop. False is
// returned even when edges were split, since their regions are still in place.
bool CheckForIntersect(TessTesselator* tess, TessRegion* regUp)
{
    TessRegion* regLo = RegionBelow(regUp);
    TessHalfEdge* eUp = regUp->upperEdge;
    TessHalfEdge* eLo = regLo->upperEdge;
    TessVertex* orgUp = eUp->origin;
    TessVertex* orgLo = eLo->origin;
    TessVertex* dstUp = tessDst(eUp);
    TessVertex* dstLo = tessDst(eLo);
    TessVertex* event = tess->event;

    if (orgUp == orgLo)
        return false;

    // Quick rejection: if eUp spans 3 to 5 and eLo 0 to 2, the 3 is above the 2 and they cannot
    // meet.
    float tMinUp = orgUp->t < dstUp->t ? orgUp->t : dstUp->t;
    float tMaxLo = orgLo->t > dstLo->t ? orgLo->t : dstLo->t;
    if (tMinUp > tMaxLo)
        return false;

    // The right end that comes first is tested against the other edge. If it is still on its
    // proper side, the edges have not crossed by then.
    if (tesvertLeq(orgUp, orgLo))
    {
        if (tesedgeSign(dstLo, orgUp, orgLo) > 0)
            return false;
    }
    else
    {
        if (tesedgeSign(dstUp, orgLo, orgUp) < 0)
            return false;
    }

    TessVertex isect{};
    tesedgeIntersect(dstUp, orgUp, dstLo, orgLo, &isect);
    // Not left of the sweep line, not right of the nearer right end.
    if (tesvertLeq(&isect, event))
    {
        isect.s = event->s;
        isect.t = event->t;
    }
    TessVertex* orgMin = tesvertLeq(orgUp, orgLo) ? orgUp : orgLo;
    if (tesvertLeq(orgMin, &isect))
    {
        isect.s = orgMin->s;
        isect.t = orgMin->t;
    }

    // A crossing at a right end needs no new vertex, so the existing one is spliced in instead.
    if (tesvertEq(&isect, orgUp) || tesvertEq(&isect, orgLo))
    {
        (void)CheckForRightSplice(tess, regUp);
        return false;
    }

    if ((!tesvertEq(dstUp, event) && tesedgeSign(dstUp, event, &isect) >= 0) ||
        (!tesvertEq(dstLo, event) && tesedgeSign(dstLo, event, &isect) <= 0))
    {
        // Rounding put the crossing on the wrong side of the event.
        if (dstLo == event)
        {
            // eLo starts at the event, so eUp is split and joined there. It now counts as a
            // left-going edge of the event: the regions it closes are finished and the right-going
            // edges entered again.
            Check(tessMeshSplitEdge(tess->mesh, eUp->sym));
            Check(tessMeshSplice(tess->mesh, eLo->sym, eUp));
            regUp = TopLeftRegion(tess, regUp);
            eUp = RegionBelow(regUp)->upperEdge;
            FinishLeftRegions(tess, RegionBelow(regUp), regLo);
            AddRightEdges(tess, regUp, tessOriginPrev(eUp), eUp, eUp, true);
            return true;
        }
        if (dstUp == event)
        {
            // The mirror case: eUp starts at the event and eLo is split and joined there.
            Check(tessMeshSplitEdge(tess->mesh, eLo->sym));
            Check(tessMeshSplice(tess->mesh, eUp->leftNext, tessOriginPrev(eLo)));
            regLo = regUp;
            regUp = TopRightRegion(regUp);
            TessHalfEdge* e = RegionBelow(regUp)->upperEdge->sym->originNext;
            regLo->upperEdge = tessOriginPrev(eLo);
            eLo = FinishLeftRegions(tess, regLo, nullptr);
            AddRightEdges(tess, regUp, eLo->originNext, eUp->sym->originNext, e, true);
            return true;
        }
        // Neither edge starts at the event. Each one that passes on the wrong side gets a vertex
        // at the event's position, and ConnectRightVertex then finds it by comparing right ends
        // with the event.
        if (tesedgeSign(dstUp, event, &isect) >= 0)
        {
            RegionAbove(regUp)->dirty = regUp->dirty = true;
            Check(tessMeshSplitEdge(tess->mesh, eUp->sym));
            MoveToEvent(eUp->origin, event);
        }
        if (tesedgeSign(dstLo, event, &isect) <= 0)
        {
            regUp->dirty = regLo->dirty = true;
            Check(tessMeshSplitEdge(tess->mesh, eLo->sym));
            MoveToEvent(eLo->origin, event);
        }
        return false;
    }

    // General case: split both edges and join them at the new vertex.
    Check(tessMeshSplitEdge(tess->mesh, eUp->sym));
    Check(tessMeshSplitEdge(tess->mesh, eLo->sym));
    Check(tessMeshSplice(tess->mesh, tessOriginPrev(eLo), eUp));
    eUp->origin->s = isect.s;
    eUp->origin->t = isect.t;
    // The position is set first, because the insertion compares vertices. The queue is already
    // initialized, so the new vertex goes to its heap and is swept when its turn comes.
    eUp->origin->queueHandle = pqInsert(&tess->alloc, tess->queue, eUp->origin);
    if (eUp->origin->queueHandle == TessInvalidHandle)
    {
        pqDeletePriorityQ(&tess->alloc, tess->queue);
        // Cleared so that nobody releases the queue again after the exception.
        tess->queue = nullptr;
        Abort();
    }
    GetIntersectData(eUp->origin, orgUp, dstUp, orgLo, dstLo);
    // Both edges have new right ends, so the three regions that touch them are checked again.
    RegionAbove(regUp)->dirty = regUp->dirty = regLo->dirty = true;
    return false;
}

// Restores the order of neighbouring edges wherever a region is marked dirty. It goes down to the
// lowest dirty region of the run, repairs it and works upwards. Repairs may mark further regions,
// which are then visited in the same walk.
void WalkDirtyRegions(TessTesselator* tess, TessRegion* regUp)
{
    TessRegion* regLo = RegionBelowOrNull(regUp);
    for (;;)
    {
        while (regLo && regLo->dirty)
        {
            regUp = regLo;
            regLo = RegionBelowOrNull(regLo);
        }
        if (!regUp->dirty)
        {
            regLo = regUp;
            regUp = RegionAboveOrNull(regUp);
            if (!regUp || !regUp->dirty)
                return;
        }
        // The lowest sentinel has nothing below it; a dirty mark there cannot be checked.
        if (!regLo)
            AbortSweep();
        // Cleared before the checks, since they may mark this region again.
        regUp->dirty = false;
        TessHalfEdge* eUp = regUp->upperEdge;
        TessHalfEdge* eLo = regLo->upperEdge;

        if (tessDst(eUp) != tessDst(eLo))
        {
            if (CheckForLeftSplice(tess, regUp))
            {
                // A temporary edge that became degenerate goes.
                if (regLo->tempUpperEdge)
                {
                    // The region goes before its edge, because DeleteRegion still writes to the
                    // edge. The neighbour is then read afresh from the dictionary.
                    DeleteRegion(tess, regLo);
                    Check(tessMeshDelete(tess->mesh, eLo));
                    regLo = RegionBelow(regUp);
                    eLo = regLo->upperEdge;
                }
                else if (regUp->tempUpperEdge)
                {
                    DeleteRegion(tess, regUp);
                    Check(tessMeshDelete(tess->mesh, eUp));
                    regUp = RegionAbove(regLo);
                    eUp = regUp->upperEdge;
                }
            }
        }
        if (eUp->origin != eLo->origin)
        {
            // A crossing is searched for only when exactly one of the edges starts at the event
            // and neither is temporary. In the other cases comparing the right ends is enough
            // here.
            if (tessDst(eUp) != tessDst(eLo) && !regUp->tempUpperEdge && !regLo->tempUpperEdge &&
                (tessDst(eUp) == tess->event || tessDst(eLo) == tess->event))
            {
                // The nested call has already walked the regions, and regUp and regLo may be gone.
                if (CheckForIntersect(tess, regUp))
                    return;
            }
            else
            {
                (void)CheckForRightSplice(tess, regUp);
            }
        }
        if (eUp->origin == eLo->origin && tessDst(eUp) == tessDst(eLo))
        {
            // A loop of two edges: keep one with both windings.
            AddWinding(eLo, eUp);
            DeleteRegion(tess, regUp);
            Check(tessMeshDelete(tess->mesh, eUp));
            regUp = RegionAbove(regLo);
        }
    }
}

// Handles an event without right-going edges by linking it to something on its right, so that the
// region is not left open there. The neighbours above and below are checked for a crossing first,
// as that may put one of them through the event.
void ConnectRightVertex(TessTesselator* tess, TessRegion* regUp, TessHalfEdge* eBottomLeft)
{
    TessHalfEdge* eTopLeft = eBottomLeft->originNext;
    TessRegion* regLo = RegionBelow(regUp);
    TessHalfEdge* eUp = regUp->upperEdge;
    TessHalfEdge* eLo = regLo->upperEdge;
    bool degenerate = false;

    if (tessDst(eUp) != tessDst(eLo))
        (void)CheckForIntersect(tess, regUp);

    // The upper or lower edge may now pass through the event, or meet a new crossing there.
    if (tesvertEq(eUp->origin, tess->event))
    {
        Check(tessMeshSplice(tess->mesh, tessOriginPrev(eTopLeft), eUp));
        regUp = TopLeftRegion(tess, regUp);
        eTopLeft = RegionBelow(regUp)->upperEdge;
        // eUp now ends at the event, so the regions from the new top down to regLo are finished.
        FinishLeftRegions(tess, RegionBelow(regUp), regLo);
        degenerate = true;
    }
    if (tesvertEq(eLo->origin, tess->event))
    {
        Check(tessMeshSplice(tess->mesh, eBottomLeft, tessOriginPrev(eLo)));
        eBottomLeft = FinishLeftRegions(tess, regLo, nullptr);
        degenerate = true;
    }
    if (degenerate)
    {
        // The splices gave the event right-going edges of its own, so no temporary edge is needed.
        AddRightEdges(tess, regUp, eBottomLeft->originNext, eTopLeft, eTopLeft, true);
        return;
    }

    // A temporary edge to the closer of the two chains' right ends.
    TessHalfEdge* target = tesvertLeq(eLo->origin, eUp->origin) ? tessOriginPrev(eLo) : eUp;
    TessHalfEdge* eNew = Check(tessMeshConnect(tess->mesh, tessLeftPrev(eBottomLeft), target));
    // The dirty walk is held back: the new region must be marked temporary first, or the walk
    // would treat its edge as a real one.
    AddRightEdges(tess, regUp, eNew, eNew->originNext, eNew->originNext, false);
    // Reached through the edge, because AddRegionBelow stored the region on this half.
    eNew->sym->region->tempUpperEdge = true;
    WalkDirtyRegions(tess, regUp);
}

// The event lies on the upper edge found for it, and the three cases are the edge's right end, its
// inside and its left end.
void ConnectLeftDegenerate(TessTesselator* tess, TessRegion* regUp, TessVertex* vEvent)
{
    TessHalfEdge* e = regUp->upperEdge;
    if (tesvertEq(e->origin, vEvent))
    {
        // An unprocessed vertex: merge, and handle it when it comes out of the queue.
        SpliceMergeVertices(tess, e, vEvent->edge);
        return;
    }

    if (!tesvertEq(tessDst(e), vEvent))
    {
        // The event lies inside the edge: split it there.
        Check(tessMeshSplitEdge(tess->mesh, e->sym));
        if (regUp->tempUpperEdge)
        {
            // A temporary edge is needed only as far as the event. The piece to the right of the
            // split is deleted, and the left piece becomes a real edge.
            Check(tessMeshDelete(tess->mesh, e->originNext));
            regUp->tempUpperEdge = false;
        }
        Check(tessMeshSplice(tess->mesh, vEvent->edge, e));
        // This ends: e carries a region and now has its right end at the event, so the new call
        // finds it and does not come back here.
        SweepEvent(tess, vEvent);
        return;
    }

    // The event coincides with the already processed destination of e.
    regUp = TopRightRegion(regUp);
    TessRegion* reg = RegionBelow(regUp);
    TessHalfEdge* eTopRight = reg->upperEdge->sym;
    TessHalfEdge* eTopLeft = eTopRight->originNext;
    TessHalfEdge* eLast = eTopLeft;
    if (reg->tempUpperEdge)
    {
        // Something real now leaves this vertex to the right, so the temporary edge has served its
        // purpose.
        DeleteRegion(tess, reg);
        Check(tessMeshDelete(tess->mesh, eTopRight));
        eTopRight = tessOriginPrev(eTopLeft);
    }
    Check(tessMeshSplice(tess->mesh, vEvent->edge, eTopRight));
    // Null lets AddRightEdges find its starting edge itself when the vertex has no left-going
    // edges.
    if (!tessEdgeGoesLeft(eTopLeft))
        eTopLeft = nullptr;
    AddRightEdges(tess, regUp, eTopRight->originNext, eLast, eTopLeft, true);
}

// Places an event that no edge in the dictionary ends at. It finds the region around it and, where
// needed, joins it to a vertex already swept, so that the region is cut at this point.
void ConnectLeftVertex(TessTesselator* tess, TessVertex* vEvent)
{
    TessRegion tmp{};
    tmp.upperEdge = vEvent->edge->sym;
    TessDictNode* node = dictSearch(tess->dict, &tmp);
    TessRegion* regUp = node->key;
    TessRegion* regLo = regUp ? RegionBelowOrNull(regUp) : nullptr;
    // The sentinels always enclose the vertices; a vertex outside them cannot be placed.
    if (!regUp || !regLo)
        AbortSweep();
    TessHalfEdge* eUp = regUp->upperEdge;
    TessHalfEdge* eLo = regLo->upperEdge;

    if (tesedgeSign(tessDst(eUp), vEvent, eUp->origin) == 0)
    {
        ConnectLeftDegenerate(tess, regUp, vEvent);
        return;
    }

    // Connect to the chain whose last processed vertex is rightmost.
    TessRegion* reg = tesvertLeq(tessDst(eLo), tessDst(eUp)) ? regUp : regLo;

    // A link is needed inside the polygon, or where a temporary edge is waiting for a vertex to
    // its right to replace it.
    if (regUp->inside || reg->tempUpperEdge)
    {
        TessHalfEdge* eNew;
        if (reg == regUp)
        {
            eNew = Check(tessMeshConnect(tess->mesh, vEvent->edge->sym, eUp->leftNext));
        }
        else
        {
            TessHalfEdge* t = Check(tessMeshConnect(tess->mesh, tessDestNext(eLo), vEvent->edge));
            eNew = t->sym;
        }
        if (reg->tempUpperEdge)
        {
            FixUpperEdge(tess, reg, eNew);
        }
        else
        {
            // AddRegionBelow leaves the winding at zero, so it is computed at once, before the new
            // sweep step reads it.
            ComputeWinding(tess, AddRegionBelow(tess, regUp, eNew));
        }
        // The new edge ends at the event and has a region, so this time SweepEvent takes its
        // ordinary path.
        SweepEvent(tess, vEvent);
    }
    else
    {
        // Outside: the new edges need no connection to the rest.
        AddRightEdges(tess, regUp, vEvent->edge, vEvent->edge, nullptr, true);
    }
}

// Processes one vertex: the edges that end there are closed, those that start there are entered.
// It may call itself through ConnectLeftVertex once that has added an edge.
void SweepEvent(TessTesselator* tess, TessVertex* vEvent)
{
    tess->event = vEvent;

    // Look for an edge already in the dictionary whose right end is the event.
    TessHalfEdge* e = vEvent->edge;
    // Only the half running from right to left carries a region, so a region found in the event's
    // ring means an edge that ends here.
    while (!e->region)
    {
        e = e->originNext;
        if (e == vEvent->edge)
        {
            ConnectLeftVertex(tess, vEvent);
            return;
        }
    }

    TessRegion* regUp = TopLeftRegion(tess, e->region);
    TessRegion* reg = RegionBelow(regUp);
    TessHalfEdge* eTopLeft = reg->upperEdge;
    TessHalfEdge* eBottomLeft = FinishLeftRegions(tess, reg, nullptr);

    // No right-going edges lie between the lowest and the highest left-going one, so the event has
    // to be connected to the right.
    if (eBottomLeft->originNext == eTopLeft)
        ConnectRightVertex(tess, regUp, eBottomLeft);
    else
        AddRightEdges(tess, regUp, eBottomLeft->originNext, eTopLeft, eTopLeft, true);
}

// Adds a horizontal edge beyond the box, so that vertices have a region above and below them.
void AddSentinel(TessTesselator* tess, float smin, float smax, float t)
{
    auto* reg = Check(static_cast<TessRegion*>(bucketAlloc(tess->regionPool)));
    TessHalfEdge* e = tessMeshMakeEdge(tess->mesh);
    if (!e)
    {
        bucketFree(tess->regionPool, reg);
        Abort();
    }
    e->origin->s = smax;
    e->origin->t = t;
    tessDst(e)->s = smin;
    tessDst(e)->t = t;
    // EdgeLeq measures at the event, so it has to lie on this edge before the insertion.
    tess->event = tessDst(e);

    reg->upperEdge = e;
    reg->windingNumber = 0;
    reg->inside = false;
    reg->tempUpperEdge = false;
    reg->sentinel = true;
    reg->dirty = false;
    reg->node = dictInsertBefore(tess->dict, &tess->dict->head, reg);
    if (!reg->node)
    {
        bucketFree(tess->regionPool, reg);
        Abort();
    }
    e->region = reg;
}

// A margin that really moves the sentinels off the box, also for a box of zero width or height
// (all vertices on one line), where a margin of the box's own size would be zero. unit is 1
// scaled as the positions were.
float SentinelMargin(float extent, float other, float lo, float hi, float unit)
{
    // A box of zero width at 5, with height 3 and unit 1, gets a margin of 5, so the sentinels run
    // from 0 to 10. Writing the test as !(m > 0) sends NaN the same way.
    float mag = std::fmax(std::fabs(lo), std::fabs(hi));
    float m = extent;
    if (!(m > 0.0f) || lo - m == lo || hi + m == hi)
        m = std::fmax(std::fmax(extent, other), std::fmax(mag, unit));
    // Stay finite for huge coordinates.
    if (m > FLT_MAX / 4)
        m = FLT_MAX / 4;
    return m;
}

void InitEdgeDict(TessTesselator* tess)
{
    tess->dict = dictNewDict(&tess->alloc, tess, EdgeLeq);
    if (!tess->dict)
        Abort();
    float w = tess->boundsMax[0] - tess->boundsMin[0];
    float h = tess->boundsMax[1] - tess->boundsMin[1];
    float mw = SentinelMargin(w, h, tess->boundsMin[0], tess->boundsMax[0], tess->sweepScale);
    float mh = SentinelMargin(h, w, tess->boundsMin[1], tess->boundsMax[1], tess->sweepScale);
    float smin = tess->boundsMin[0] - mw;
    float smax = tess->boundsMax[0] + mw;
    float tmin = tess->boundsMin[1] - mh;
    float tmax = tess->boundsMax[1] + mh;
    // The lower sentinel goes in first, and the upper one then sorts above it.
    AddSentinel(tess, smin, smax, tmin);
    AddSentinel(tess, smin, smax, tmax);
}

void DoneEdgeDict(TessTesselator* tess)
{
    TessRegion* reg;
    // Ends when the head's null key comes round. The regions still clear their edges' pointers, so
    // the mesh must be alive.
    while ((reg = tess->dict->head.next->key) != nullptr)
        DeleteRegion(tess, reg);
    dictDeleteDict(&tess->alloc, tess->dict);
    tess->dict = nullptr;
}

// Removes zero-length edges and loops of one or two edges before the sweep. It runs before the
// queue is filled, so merging vertices here leaves no stale events behind.
void RemoveDegenerateEdges(TessTesselator* tess)
{
    TessHalfEdge* eHead = &tess->mesh->eHead.e;
    TessHalfEdge* eNext;
    for (TessHalfEdge* e = eHead->next; e != eHead; e = eNext)
    {
        eNext = e->next;
        TessHalfEdge* eLnext = e->leftNext;

        if (tesvertEq(e->origin, tessDst(e)) && e->leftNext->leftNext != e)
        {
            // A zero-length edge: merge its ends and drop it.
            SpliceMergeVertices(tess, eLnext, e);
            Check(tessMeshDelete(tess->mesh, e));
            e = eLnext;
            eLnext = e->leftNext;
        }
        if (eLnext->leftNext == e)
        {
            // A loop of one or two edges.
            if (eLnext != e)
            {
                // If the edge to visit next is about to be deleted, in either of its halves, the
                // walk moves past it first.
                if (eLnext == eNext || eLnext == eNext->sym)
                    eNext = eNext->next;
                Check(tessMeshDelete(tess->mesh, eLnext));
            }
            if (e == eNext || e == eNext->sym)
                eNext = eNext->next;
            Check(tessMeshDelete(tess->mesh, e));
        }
    }
}

bool InitPriorityQ(TessTesselator* tess)
{
    TessVertex* vHead = &tess->mesh->vHead;
    long long vertexCount = 0;
    for (TessVertex* v = vHead->next; v != vHead; v = v->next)
        ++vertexCount;
    // Spare room for vertices the sweep creates: 100 vertices with no extra requested give 108.
    // The heap half of the queue then first grows at its 55th vertex.
    int extra = tess->alloc.extraVertexCount > 8 ? tess->alloc.extraVertexCount : 8;
    vertexCount += extra;
    if (vertexCount > 0x3FFFFFFF)
        return false;

    tess->queue = pqNewPriorityQ(&tess->alloc, (int)vertexCount, tesvertLeq);
    if (!tess->queue)
        return false;
    TessVertex* v;
    for (v = vHead->next; v != vHead; v = v->next)
    {
        v->queueHandle = pqInsert(&tess->alloc, tess->queue, v);
        if (v->queueHandle == TessInvalidHandle)
            break;
    }
    // v differs from vHead only if an insertion failed and broke the loop, so one exit covers both
    // failures.
    if (v != vHead || !pqInit(&tess->alloc, tess->queue))
    {
        pqDeletePriorityQ(&tess->alloc, tess->queue);
        tess->queue = nullptr;
        return false;
    }
    return true;
}

void DonePriorityQ(TessTesselator* tess)
{
    pqDeletePriorityQ(&tess->alloc, tess->queue);
    tess->queue = nullptr;
}

bool RemoveDegenerateFaces(TessTesselator* tess)
{
    TessFace* fHead = &tess->mesh->fHead;
    TessFace* fNext;
    for (TessFace* f = fHead->next; f != fHead; f = fNext)
    {
        // Read first, because deleting the edge may remove f from the list.
        fNext = f->next;
        TessHalfEdge* e = f->edge;
        if (e->leftNext->leftNext == e)
        {
            // A face of two edges: fold its winding into the neighbours and drop it.
            AddWinding(e->originNext, e);
            if (!tessMeshDelete(tess->mesh, e))
                return false;
        }
    }
    return true;
}

} // namespace

// Runs the sweep over the mesh and leaves the inside marks on its faces. Returns 0 if the queue
// cannot be built or a final clean-up step fails; failures inside the sweep are thrown.
int tessComputeInterior(TessTesselator* tess)
{
    RemoveDegenerateEdges(tess);
    if (!InitPriorityQ(tess))
        return 0;
    // Must follow the queue: the sentinels add vertices to the mesh, and those must not become
    // events.
    InitEdgeDict(tess);

    // Relabelling walks that add up to more than a few times the mesh's size mean long loops
    // joined and split over and over: from then on the loops are kept as trees.
    TessMesh* mesh = tess->mesh;
    mesh->walked = 0;
    // A queue capacity of 108 allows 8 * 108 + 4096 = 4960 steps.
    const long long walkBudget = 8 * (long long)tess->queue->capacity + 4096;
    if (tess->treesAtOnce)
    {
        tessMeshIndexLoops(mesh);
        if (tess->dict->root == nullptr)
            IndexDict(tess->dict);
    }

    TessVertex* v;
    while ((v = pqExtractMin(tess->queue)) != nullptr)
    {
        if (!mesh->loopTrees && mesh->walked > walkBudget)
            tessMeshIndexLoops(mesh);
        for (;;)
        {
            TessVertex* vNext = pqMinimum(tess->queue);
            if (!vNext || !tesvertEq(vNext, v))
                break;
            // Coincident vertices become one; the first keeps its record and coordinates.
            vNext = pqExtractMin(tess->queue);
            // Done before the event is swept, so that v's ring already holds the edges of every
            // vertex at this position.
            SpliceMergeVertices(tess, v->edge, vNext->edge);
        }
        SweepEvent(tess, v);
    }
    // Loops go back to their plain form before the passes below.
    tessMeshFlattenLoops(mesh);

    DoneEdgeDict(tess);
    DonePriorityQ(tess);
    tess->event = nullptr;

    if (!RemoveDegenerateFaces(tess))
        return 0;
    return 1;
}

} // namespace zk
