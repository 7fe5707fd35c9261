// The tessellator's building blocks: mesh operations, pools, predicates and the event queue.

#include "TessTestUtil.h"

#include "math/ZKTessInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace zk;
using namespace zktest;

namespace {

// The list is circular and its head is a sentinel, not a vertex, so an empty mesh gives 0.
int countVertices(const TessMesh* m)
{
    int n = 0;
    for (const TessVertex* v = m->vHead.next; v != &m->vHead; v = v->next)
        ++n;
    return n;
}

int countFaces(const TessMesh* m)
{
    int n = 0;
    for (const TessFace* f = m->fHead.next; f != &m->fHead; f = f->next)
        ++n;
    return n;
}

// The list runs through one half of each pair, so an edge counts once and its twin is not seen.
int countEdges(const TessMesh* m)
{
    int n = 0;
    for (const TessHalfEdge* e = m->eHead.e.next; e != &m->eHead.e; e = e->next)
        ++n;
    return n;
}

// Counts the edges around the left face of e. The test comes after the step because the walk
// starts on its own end mark; a loop of one edge gives 1.
int loopLength(const TessHalfEdge* e)
{
    int n = 0;
    const TessHalfEdge* x = e;
    do
    {
        ++n;
        x = x->leftNext;
    } while (x != e);
    return n;
}

// Gives each test an empty mesh on a counting allocator. Tests may leave edges behind, as TearDown
// deletes the mesh and then checks that no allocation is left.
class MeshFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rec = allocator.record();
        mesh = tessMeshNewMesh(&rec);
        ASSERT_NE(mesh, nullptr);
    }
    void TearDown() override
    {
        tessMeshDeleteMesh(&rec, mesh);
        EXPECT_TRUE(allocator.live.empty());
    }

    // A closed loop of n vertices built like a contour.
    TessHalfEdge* makeLoop(int n)
    {
        // The splice with its own twin turns the edge into a loop of one vertex, and each split
        // adds one vertex and one edge, so n - 1 splits are needed. The loop brings two faces, one
        // per side. The returned edge is the last one made, and n must be at least 1.
        TessHalfEdge* e = tessMeshMakeEdge(mesh);
        EXPECT_EQ(tessMeshSplice(mesh, e, e->sym), 1);
        for (int i = 1; i < n; ++i)
        {
            EXPECT_NE(tessMeshSplitEdge(mesh, e), nullptr);
            e = e->leftNext;
        }
        return e;
    }

    CountingAllocator allocator;
    // Kept as a member because the mesh is created and deleted through the same record.
    TessAlloc rec{};
    TessMesh* mesh = nullptr;
};

TessVertex vert(float s, float t)
{
    // Everything but s and t is zero, which is enough for the predicates and the queue order
    // tested here.
    TessVertex v{};
    v.s = s;
    v.t = t;
    return v;
}

} // namespace

TEST_F(MeshFixture, MakeEdgeSpliceAndSplit)
{
    // A lone edge has two ends, but both of its halves lie on one loop, hence a single face.
    TessHalfEdge* e = tessMeshMakeEdge(mesh);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(countVertices(mesh), 2);
    EXPECT_EQ(countFaces(mesh), 1);

    // Spliced with its own twin: one vertex, one loop edge, a face on each side.
    ASSERT_EQ(tessMeshSplice(mesh, e, e->sym), 1);
    EXPECT_EQ(countVertices(mesh), 1);
    EXPECT_EQ(countEdges(mesh), 1);
    EXPECT_EQ(countFaces(mesh), 2);
    EXPECT_NE(e->leftFace, tessRightFace(e));

    // A split adds a vertex and an edge but no face, so two of them turn the one-edge loop into a
    // triangle seen from both sides.
    ASSERT_NE(tessMeshSplitEdge(mesh, e), nullptr);
    ASSERT_NE(tessMeshSplitEdge(mesh, e), nullptr);
    EXPECT_EQ(countVertices(mesh), 3);
    EXPECT_EQ(countEdges(mesh), 3);
    EXPECT_EQ(countFaces(mesh), 2);
    EXPECT_EQ(loopLength(e), 3);
    EXPECT_EQ(loopLength(e->sym), 3);
}

TEST_F(MeshFixture, ConnectSplitsOrJoinsFaces)
{
    TessHalfEdge* e = makeLoop(4);
    ASSERT_EQ(countFaces(mesh), 2);
    // Same left face: a diagonal splits it.
    TessHalfEdge* d = tessMeshConnect(mesh, e, e->leftNext->leftNext->leftNext);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countFaces(mesh), 3);
    EXPECT_EQ(loopLength(d), 3);
    EXPECT_EQ(loopLength(d->sym), 3);

    // Different faces (two separate loops): one face goes.
    TessHalfEdge* other = makeLoop(3);
    ASSERT_EQ(countFaces(mesh), 5);
    // The edge joins the left face of d to the left face of the other loop, and the two become
    // one.
    ASSERT_NE(tessMeshConnect(mesh, d, other), nullptr);
    EXPECT_EQ(countFaces(mesh), 4);

    // Deleting the diagonal joins its two faces again.
    ASSERT_EQ(tessMeshDelete(mesh, d), 1);
    EXPECT_EQ(countFaces(mesh), 3);
}

TEST_F(MeshFixture, ZapFaceAndDiscardExterior)
{
    TessHalfEdge* e = makeLoop(4);
    // The flags are set by hand, since no sweep has run to decide which side is inside.
    e->leftFace->inside = true;
    tessRightFace(e)->inside = false;
    // The outer face goes, but the edges stay because each still has the inner face on its other
    // side. That is why four vertices are left.
    tessMeshDiscardExterior(mesh);
    EXPECT_EQ(countFaces(mesh), 1);
    EXPECT_EQ(countVertices(mesh), 4);
    // With this last face gone the edges have no face on either side, so they are freed together
    // with their vertices.
    tessMeshZapFace(mesh, mesh->fHead.next);
    EXPECT_EQ(countFaces(mesh), 0);
    EXPECT_EQ(countVertices(mesh), 0);
    EXPECT_EQ(countEdges(mesh), 0);
}

// The edge list is walked forwards through first halves and backwards through second halves.
bool edgeListConsistent(const TessMesh* m)
{
    // Compares the two directions link by link. The mismatch test comes before the end test, so
    // the link that closes the ring at the head is checked too, and an empty list gets one
    // comparison.
    const TessHalfEdge* head = &m->eHead.e;
    const TessHalfEdge* prev = head;
    for (const TessHalfEdge* e = head->next;; e = e->next)
    {
        if (e->sym->next != prev->sym)
            return false;
        if (e == head)
            return true;
        prev = e;
    }
}

TEST_F(MeshFixture, UnionTakesOverTheOtherMeshAndItsPools)
{
    // Loop lengths for the two meshes; 0 leaves that mesh empty, so the cases cover both filled,
    // either one empty and both empty.
    struct Case
    {
        int loopA, loopB;
    };
    for (const Case c : { Case{ 4, 3 }, Case{ 0, 5 }, Case{ 3, 0 }, Case{ 0, 0 } })
    {
        TessMesh* a = tessMeshNewMesh(&rec);
        TessMesh* b = tessMeshNewMesh(&rec);
        ASSERT_TRUE(a && b);
        std::swap(mesh, a); // makeLoop works on the fixture's mesh
        if (c.loopA)
            makeLoop(c.loopA);
        std::swap(mesh, a);
        std::swap(mesh, b);
        if (c.loopB)
            makeLoop(c.loopB);
        std::swap(mesh, b);

        // The first mesh is returned and the second is used up: from here on b must be neither
        // used nor deleted.
        ASSERT_EQ(tessMeshUnion(&rec, a, b), a);
        // A loop of n vertices has n edges and two faces, so the union of 4 and 3 has 7, 7 and 4.
        const int n = c.loopA + c.loopB;
        EXPECT_EQ(countVertices(a), n);
        EXPECT_EQ(countEdges(a), n);
        EXPECT_EQ(countFaces(a), (c.loopA ? 2 : 0) + (c.loopB ? 2 : 0));
        EXPECT_TRUE(edgeListConsistent(a));
        // Each vertex must still be the origin of its own edge after the records have changed
        // lists.
        for (const TessVertex* v = a->vHead.next; v != &a->vHead; v = v->next)
            EXPECT_EQ(v->edge->origin, v);

        // Still usable; deleting it frees the records that came from the other mesh too.
        std::swap(mesh, a);
        makeLoop(3);
        EXPECT_TRUE(edgeListConsistent(mesh));
        std::swap(mesh, a);
        tessMeshDeleteMesh(&rec, a);
    }
}

TEST_F(MeshFixture, MergeConvexFaces)
{
    // Four s, t pairs in loop order, the limit on vertices per merged face, and the number of
    // inside faces expected afterwards.
    struct Case
    {
        const char* name;
        std::vector<float> st;
        int maxVerts;
        int faces;
    };
    // A square split along a diagonal; a concave arrow split along its inner diagonal.
    const Case cases[] = {
        { "square, max 4", { 0, 0, 1, 0, 1, 1, 0, 1 }, 4, 1 },
        { "square, max 3", { 0, 0, 1, 0, 1, 1, 0, 1 }, 3, 2 },
        { "concave, max 4", { 0, 0, 2, 1, 0, 2, 1, 1 }, 4, 2 },
    };
    for (const Case& c : cases)
    {
        TessHalfEdge* e = makeLoop(4);
        TessHalfEdge* x = e;
        for (int i = 0; i < 4; ++i)
        {
            // Coordinates follow leftNext from e, so the side on which the loop is
            // counter-clockwise depends on how makeLoop linked it.
            x->origin->s = c.st[2 * i];
            x->origin->t = c.st[2 * i + 1];
            x = x->leftNext;
        }
        // Which face is inside depends on the loop direction; pick the counter-clockwise one.
        double area = 0;
        x = e;
        do
        {
            area += (double)x->origin->s * tessDst(x)->t - (double)tessDst(x)->s * x->origin->t;
            x = x->leftNext;
        } while (x != e);
        TessHalfEdge* in = area > 0 ? e : e->sym;
        in->leftFace->inside = true;
        tessRightFace(in)->inside = false;
        // Split along the diagonal from the reflex (or any) vertex of the first case.
        TessHalfEdge* start = in;
        // Finds the vertex at (1, 1). In the arrow it is the reflex corner, from which the
        // diagonal to (2, 1) stays inside the shape.
        for (int i = 0; i < 4; ++i, start = start->leftNext)
            if (start->origin->s == 1 && start->origin->t == 1)
                break;
        if (start->origin->s != 1 || start->origin->t != 1)
            start = in;
        // The edge before start ends at start's origin, so the diagonal leads from there to the
        // vertex two steps on and leaves two triangles.
        TessHalfEdge* diag = tessMeshConnect(mesh, tessLeftPrev(start), start->leftNext->leftNext);
        ASSERT_NE(diag, nullptr);
        ASSERT_EQ(loopLength(diag), 3);
        ASSERT_EQ(loopLength(diag->sym), 3);
        int insideBefore = 0;
        for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
            insideBefore += f->inside;
        // The face made by the split has to take over the inside flag, or the merge would have
        // just one face to work with.
        ASSERT_EQ(insideBefore, 2) << c.name;
        // Both squares could lose the diagonal, but the result has four vertices, so a limit of 3
        // keeps two faces. Merging the arrow would bring back the reflex corner at (1, 1), so its
        // two faces stay whatever the limit allows.
        ASSERT_EQ(tessMeshMergeConvexFaces(mesh, c.maxVerts), 1);
        int inside = 0;
        for (TessFace* f = mesh->fHead.next; f != &mesh->fHead; f = f->next)
            inside += f->inside;
        EXPECT_EQ(inside, c.faces) << c.name;
        tessMeshDiscardExterior(mesh);
        // Empties the mesh for the next case. The head is read again each time because the face
        // just zapped is gone.
        while (mesh->fHead.next != &mesh->fHead)
            tessMeshZapFace(mesh, mesh->fHead.next);
    }
}

namespace {

// Every half-edge, in edge-list order (each first half followed by its twin).
std::vector<TessHalfEdge*> halfEdges(TessMesh* m)
{
    // The position in this list identifies a half-edge across two meshes that went through the
    // same operations, where pointers could not be compared.
    std::vector<TessHalfEdge*> all;
    for (TessHalfEdge* e = m->eHead.e.next; e != &m->eHead.e; e = e->next)
    {
        all.push_back(e);
        all.push_back(e->sym);
    }
    return all;
}

// The mesh as numbers that do not depend on addresses: each face's loop length in list order,
// then each half-edge's face as its position in the face list.
std::vector<int> faceSignature(TessMesh* m)
{
    // Faces are looked up through tessFace, so the same code serves a mesh with trees and one
    // without. A half-edge whose face is not in the list gets the number of faces, which no listed
    // face has.
    std::vector<int> sig;
    std::vector<TessFace*> faces;
    for (TessFace* f = m->fHead.next; f != &m->fHead; f = f->next)
    {
        faces.push_back(f);
        sig.push_back(loopLength(f->edge));
    }
    for (TessHalfEdge* e : halfEdges(m))
        sig.push_back(int(std::find(faces.begin(), faces.end(), tessFace(m, e)) - faces.begin()));
    return sig;
}

// A face loop's tree holds exactly the loop, in leftNext order, and names the loop's face.
void expectTreesMatchLoops(TessMesh* m, const char* when)
{
    // The tree may begin anywhere on the loop, so ranks are compared modulo its length: in a loop
    // of 3 the edge of rank 2 is followed by the one of rank 0. The face is checked at the root,
    // as labels on other half-edges need not be current while the trees exist.
    for (TessFace* f = m->fHead.next; f != &m->fHead; f = f->next)
    {
        const int n = loopLength(f->edge);
        TessHalfEdge* root = TessLoopSeq::root(f->edge);
        ASSERT_EQ(root->loop.size, (uint32_t)n) << when;
        TessHalfEdge* e = f->edge;
        do
        {
            ASSERT_EQ(TessLoopSeq::root(e), root) << when;
            ASSERT_EQ(TessLoopSeq::rank(e->leftNext), (TessLoopSeq::rank(e) + 1) % (uint32_t)n) << when;
            e = e->leftNext;
        } while (e != f->edge);
        ASSERT_EQ(root->leftFace, f) << when;
    }
}

} // namespace

// The same random mesh operations on a mesh that relabels loops by walking them and on one
// that keeps them as trees: the same faces, in the same order, on the same half-edges.
TEST(TessLoopTrees, RandomOperationsMatchRelabelling)
{
    CountingAllocator allocator;
    TessAlloc rec = allocator.record();
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        TessMesh* plain = tessMeshNewMesh(&rec);
        TessMesh* trees = tessMeshNewMesh(&rec);
        ASSERT_TRUE(plain && trees);
        for (TessMesh* m : { plain, trees })
        {
            // Three separate loops, so that connect and splice can join faces as well as split
            // them.
            for (int n : { 5, 8, 13 })
            {
                TessHalfEdge* e = tessMeshMakeEdge(m);
                ASSERT_EQ(tessMeshSplice(m, e, e->sym), 1);
                for (int i = 1; i < n; ++i)
                {
                    ASSERT_NE(tessMeshSplitEdge(m, e), nullptr);
                    e = e->leftNext;
                }
            }
        }
        // Called when the loops already exist, so it has to build trees from the plain labels. The
        // signatures must not change by that alone.
        tessMeshIndexLoops(trees);
        ASSERT_EQ(faceSignature(plain), faceSignature(trees));

        std::mt19937 rng(seed);
        for (int step = 0; step < 300; ++step)
        {
            // Taken again at each step, because a deletion frees half-edges and would leave old
            // pointers dangling.
            const std::vector<TessHalfEdge*> hp = halfEdges(plain), ht = halfEdges(trees);
            ASSERT_EQ(hp.size(), ht.size());
            // a and b may be equal or lie on different faces, so an operation meets either
            // situation. They are drawn once per step and used for both meshes.
            const size_t a = rng() % hp.size(), b = rng() % hp.size();
            const int op = int(rng() % 6);
            const char* names[] = { "connect", "connect", "split edge", "splice", "delete", "make edge" };
            // Fewer than 8 half-edges means fewer than four edges. The skip comes after the random
            // draws and leaves both meshes alone, so they remain in step.
            if (op == 4 && hp.size() < 8)
                continue; // keep something to work on
            for (TessMesh* m : { plain, trees })
            {
                const std::vector<TessHalfEdge*>& h = m == plain ? hp : ht;
                switch (op)
                {
                // Connect has two of the six numbers and is therefore chosen twice as often as any
                // other operation.
                case 0:
                case 1:
                    ASSERT_NE(tessMeshConnect(m, h[a], h[b]), nullptr);
                    break;
                case 2:
                    ASSERT_NE(tessMeshSplitEdge(m, h[a]), nullptr);
                    break;
                case 3:
                    ASSERT_EQ(tessMeshSplice(m, h[a], h[b]), 1);
                    break;
                case 4:
                    ASSERT_EQ(tessMeshDelete(m, h[a]), 1);
                    break;
                default:
                    ASSERT_NE(tessMeshMakeEdge(m), nullptr);
                    break;
                }
            }
            // An ASSERT inside the helper returns from the helper alone; this wrapper makes the
            // failure end the test as well.
            ASSERT_NO_FATAL_FAILURE(expectTreesMatchLoops(trees, names[op]));
            ASSERT_EQ(faceSignature(plain), faceSignature(trees)) << "seed " << seed << " step " << step << " "
                                                                  << names[op];
        }
        // Written back, the labels are plain fields again.
        tessMeshFlattenLoops(trees);
        EXPECT_FALSE(trees->loopTrees);
        EXPECT_EQ(faceSignature(plain), faceSignature(trees));
        for (TessHalfEdge* e : halfEdges(trees))
            ASSERT_EQ(e->leftFace, tessFace(trees, e));
        tessMeshDeleteMesh(&rec, plain);
        tessMeshDeleteMesh(&rec, trees);
    }
    EXPECT_TRUE(allocator.live.empty());
}

// The sequence tree under random splits, joins, removals and ranks, against a plain vector.
TEST(TessLoopTrees, SequenceTreeKeepsOrder)
{
    // The links sit inside the node, and TessSeq finds them through the member pointer, so the
    // tree allocates nothing.
    struct Node
    {
        int id;
        TessSeqLinks<Node> links;
    };
    using Seq = TessSeq<Node, &Node::links>;
    // Sized once and never grown, because the tree and the order vector hold pointers to its
    // elements.
    std::vector<Node> nodes(400);
    uint32_t prio = 12345;
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round)
    {
        std::vector<Node*> order;
        Node* root = nullptr;
        // The nodes are reused in each round, so init must clear the links left from the one
        // before.
        for (int i = 0; i < 400; ++i)
        {
            nodes[i].id = i;
            Seq::init(&nodes[i], tessNextPriority(prio));
        }
        for (int i = 0; i < 400; ++i)
        {
            // Insert at a random place by splitting and joining.
            const uint32_t at = uint32_t(rng() % (order.size() + 1));
            Node *before, *after;
            Seq::split(root, at, &before, &after);
            // Merging keeps the left argument in front. The new node goes between the two parts
            // and so gets rank at, the same place as in the vector.
            root = Seq::merge(Seq::merge(before, &nodes[i]), after);
            order.insert(order.begin() + at, &nodes[i]);
            if (rng() % 4 == 0)
            {
                const size_t k = rng() % order.size();
                // Takes the node itself and returns the new root, which has to be stored because
                // the removed node may have been the old one.
                root = Seq::remove(order[k]);
                order.erase(order.begin() + long(k));
            }
        }
        ASSERT_EQ(Seq::size(root), order.size());
        // Climbs from each node to the root, so a wrong parent link or subtree size shows up even
        // when the total size is right.
        for (size_t k = 0; k < order.size(); ++k)
        {
            ASSERT_EQ(Seq::rank(order[k]), k);
            ASSERT_EQ(Seq::root(order[k]), root);
        }
    }
}

TEST(TessPool, NewBucketWhileOneItemRemains)
{
    CountingAllocator allocator;
    TessAlloc rec = allocator.record();
    // Items of 24 bytes, 16 to a bucket.
    TessBucketAlloc* pool = createBucketAlloc(&rec, "Test", 24, 16);
    ASSERT_NE(pool, nullptr);
    // Creating the pool already allocates the first bucket, so later calls are counted from here.
    const int afterCreate = allocator.calls;
    std::vector<char*> items;
    for (int i = 0; i < 15; ++i)
        items.push_back(static_cast<char*>(bucketAlloc(pool)));
    EXPECT_EQ(allocator.calls, afterCreate);
    // Address order within a bucket.
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(items[i] - items[i - 1], 24);
    // The 16th item would still fit in the first bucket, but a new one is allocated at this point.
    // The pool's address order, and with it its allocation count, depends on this.
    items.push_back(static_cast<char*>(bucketAlloc(pool)));
    EXPECT_EQ(allocator.calls, afterCreate + 1);
    // A freed item is handed out again first.
    bucketFree(pool, items[3]);
    EXPECT_EQ(bucketAlloc(pool), items[3]);
    // The 16 items are never freed one by one; deleting the pool releases its buckets and
    // everything in them.
    deleteBucketAlloc(pool);
    EXPECT_TRUE(allocator.live.empty());
}

// Zero selects the default of 512. Other values are held between 16 and 4096, so 3 becomes 16 and
// 100 is left alone.
TEST(TessPool, BucketSizesAreClamped)
{
    EXPECT_EQ(tessClampBucketSize(0, 512), 512);
    EXPECT_EQ(tessClampBucketSize(3, 512), 16);
    EXPECT_EQ(tessClampBucketSize(100000, 512), 4096);
    EXPECT_EQ(tessClampBucketSize(100, 512), 100);
}

TEST(TessPredicates, EdgeEvalAndSign)
{
    // The segment from u to w lies on t = 0, so the result is the height of the middle vertex
    // above it: 2 for v and -1 for below. For the sign functions the size means nothing, so they
    // are compared with 0 alone.
    TessVertex u = vert(0, 0), v = vert(1, 2), w = vert(2, 0), below = vert(1, -1);
    EXPECT_FLOAT_EQ(tesedgeEval(&u, &v, &w), 2.0f);
    EXPECT_FLOAT_EQ(tesedgeEval(&u, &below, &w), -1.0f);
    EXPECT_GT(tesedgeSign(&u, &v, &w), 0.0f);
    EXPECT_LT(tesedgeSign(&u, &below, &w), 0.0f);
    // Order u <= v <= w violated.
    EXPECT_EQ(tesedgeEval(&v, &u, &w), 0.0f);
    EXPECT_EQ(tesedgeSign(&w, &v, &u), 0.0f);
    // A vertical segment.
    TessVertex a = vert(1, 0), b = vert(1, 1), c = vert(1, 3);
    EXPECT_EQ(tesedgeEval(&a, &b, &c), 0.0f);
    EXPECT_EQ(tesedgeSign(&a, &b, &c), 0.0f);
    // The transposed forms.
    TessVertex p = vert(0, 0), q = vert(2, 1), r = vert(0, 2);
    EXPECT_FLOAT_EQ(testransEval(&p, &q, &r), 2.0f);
    EXPECT_GT(testransSign(&p, &q, &r), 0.0f);
}

// Swapping two vertices reverses the turn. A straight line passes as counter-clockwise, so callers
// cannot take a true result as proof of positive area.
TEST(TessPredicates, CounterClockwise)
{
    TessVertex a = vert(0, 0), b = vert(1, 0), c = vert(0, 1), d = vert(2, 0);
    EXPECT_TRUE(tesvertCCW(&a, &b, &c));
    EXPECT_FALSE(tesvertCCW(&a, &c, &b));
    EXPECT_TRUE(tesvertCCW(&a, &b, &d)); // collinear counts
}

TEST(TessPredicates, IntersectionStaysBetweenEnds)
{
    // The diagonals of a 2 by 2 square, which cross at (1, 1).
    TessVertex o1 = vert(0, 0), d1 = vert(2, 2), o2 = vert(0, 2), d2 = vert(2, 0), out{};
    tesedgeIntersect(&o1, &d1, &o2, &d2, &out);
    EXPECT_FLOAT_EQ(out.s, 1.0f);
    EXPECT_FLOAT_EQ(out.t, 1.0f);
    // Nearly parallel edges: the point still lies within both edges' ranges.
    TessVertex a = vert(0, 0), b = vert(10, 1e-3f), c = vert(0, 1e-3f), d = vert(10, 0);
    tesedgeIntersect(&a, &b, &c, &d, &out);
    EXPECT_GE(out.s, 0.0f);
    EXPECT_LE(out.s, 10.0f);
    EXPECT_GE(out.t, 0.0f);
    EXPECT_LE(out.t, 1e-3f);
}

// Each test must delete its queue before it ends, or the check in TearDown finds live allocations.
class PriorityQueueFixture : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(allocator.live.empty()); }
    CountingAllocator allocator;
};

TEST_F(PriorityQueueFixture, SortedPartInOrderWithDeletion)
{
    TessAlloc rec = allocator.record();
    TessPriorityQ* pq = pqNewPriorityQ(&rec, 8, tesvertLeq);
    ASSERT_NE(pq, nullptr);
    TessVertex a = vert(0, 0), b = vert(1, 0), c = vert(1, 1);
    // Inserted in reverse, so the order has to come from sorting. b and c share s = 1 and are told
    // apart by t.
    pqInsert(&rec, pq, &c);
    int hb = pqInsert(&rec, pq, &b);
    pqInsert(&rec, pq, &a);
    // Entries made before pqInit belong to the sorted part and have negative handles; later ones
    // go to the heap and have positive handles. pqDelete tells the two parts apart by the sign.
    EXPECT_LT(hb, 0);
    ASSERT_EQ(pqInit(&rec, pq), 1);
    EXPECT_EQ(pqMinimum(pq), &a);
    // The handle from before the sort still names the same vertex. b is in the middle, so the
    // extraction that follows has to step over it.
    pqDelete(pq, hb);
    EXPECT_EQ(pqExtractMin(pq), &a);
    EXPECT_EQ(pqExtractMin(pq), &c);
    EXPECT_TRUE(pqIsEmpty(pq));
    // An empty queue answers with null both for looking and for taking.
    EXPECT_EQ(pqMinimum(pq), nullptr);
    EXPECT_EQ(pqExtractMin(pq), nullptr);
    pqDeletePriorityQ(&rec, pq);
}

TEST_F(PriorityQueueFixture, DeletionBeforeSortingIsSkipped)
{
    TessAlloc rec = allocator.record();
    TessPriorityQ* pq = pqNewPriorityQ(&rec, 4, tesvertLeq);
    TessVertex a = vert(0, 0), b = vert(1, 0), c = vert(2, 0);
    pqInsert(&rec, pq, &a);
    int hb = pqInsert(&rec, pq, &b);
    pqInsert(&rec, pq, &c);
    // Deleted before the sort, so pqInit must cope with an entry that no longer has a vertex.
    pqDelete(pq, hb);
    ASSERT_EQ(pqInit(&rec, pq), 1);
    EXPECT_EQ(pqExtractMin(pq), &a);
    EXPECT_EQ(pqExtractMin(pq), &c);
    EXPECT_TRUE(pqIsEmpty(pq));
    pqDeletePriorityQ(&rec, pq);
}

TEST_F(PriorityQueueFixture, HeapTieWithSortedMinimumGoesFirst)
{
    TessAlloc rec = allocator.record();
    TessPriorityQ* pq = pqNewPriorityQ(&rec, 8, tesvertLeq);
    TessVertex a = vert(1, 1), b = vert(3, 0), same = vert(1, 1);
    pqInsert(&rec, pq, &a);
    pqInsert(&rec, pq, &b);
    ASSERT_EQ(pqInit(&rec, pq), 1);
    // Inserted after pqInit, so it lands in the heap with the same coordinates as the sorted
    // minimum. The comparison by address below shows which of the two equal vertices comes out.
    int h = pqInsert(&rec, pq, &same);
    EXPECT_GT(h, 0);
    EXPECT_EQ(pqMinimum(pq), &same);
    EXPECT_EQ(pqExtractMin(pq), &same);
    EXPECT_EQ(pqExtractMin(pq), &a);
    EXPECT_EQ(pqExtractMin(pq), &b);
    pqDeletePriorityQ(&rec, pq);
}

TEST_F(PriorityQueueFixture, HeapWithoutReallocationStopsAtHalfCapacity)
{
    // The record is made without reallocation, so the heap has to live with its first allocation.
    TessAlloc rec = allocator.record(false);
    TessHeap* heap = pqHeapNewPriorityQ(&rec, 10, tesvertLeq);
    ASSERT_NE(heap, nullptr);
    pqHeapInit(heap);
    std::vector<TessVertex> v(6);
    // Keys fall from 5 to 0, so each insertion brings a new minimum that has to rise to the top.
    for (int i = 0; i < 6; ++i)
        v[i] = vert((float)(5 - i), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(pqHeapInsert(&rec, heap, &v[i]), TessInvalidHandle);
    // The sixth entry is refused at capacity 10. The failed insertion leaves the heap as it was:
    // its size is still 5 and its minimum is v[4] with s = 1, not the refused v[5].
    EXPECT_EQ(pqHeapInsert(&rec, heap, &v[5]), TessInvalidHandle);
    EXPECT_EQ(heap->size, 5);
    EXPECT_EQ(pqHeapExtractMin(heap), &v[4]);
    pqHeapDeletePriorityQ(&rec, heap);

    // The same with reallocation grows.
    TessAlloc grow = allocator.record(true);
    heap = pqHeapNewPriorityQ(&grow, 10, tesvertLeq);
    pqHeapInit(heap);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(pqHeapInsert(&grow, heap, &v[i]), TessInvalidHandle);
    // The sixth insertion passed half of 10, so the capacity was doubled.
    EXPECT_EQ(heap->capacity, 20);
    pqHeapDeletePriorityQ(&grow, heap);
}

TEST_F(PriorityQueueFixture, SortAndHeapOrderMatchForManyVertices)
{
    TessAlloc rec = allocator.record();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 50);
    for (int n : { 5, 11, 12, 200 })
    {
        std::vector<TessVertex> verts;
        // All vertices are stored before the first insertion, because the queue keeps their
        // addresses and a growing vector would move them.
        for (int i = 0; i < n; ++i)
            verts.push_back(vert((float)coord(rng), (float)coord(rng)));
        TessPriorityQ* pq = pqNewPriorityQ(&rec, n, tesvertLeq);
        std::vector<int> handles;
        for (auto& v : verts)
            handles.push_back(pqInsert(&rec, pq, &v));
        ASSERT_EQ(pqInit(&rec, pq), 1);
        // Mix in heap entries and deletions from both parts.
        std::vector<TessVertex> extra;
        // These are inserted after pqInit and go to the heap. The queue was made for n entries,
        // and the heap part takes another n / 2 + 1.
        for (int i = 0; i < n / 2 + 1; ++i)
            extra.push_back(vert((float)coord(rng), (float)coord(rng)));
        std::vector<int> extraHandles;
        for (auto& v : extra)
            extraHandles.push_back(pqInsert(&rec, pq, &v));
        std::vector<const TessVertex*> expected;
        for (int i = 0; i < n; ++i)
        {
            // Every third sorted entry and, further down, one heap entry in four is deleted. With
            // n = 5 that leaves 3 of 5 sorted and 2 of 3 heap entries, so 5 should come out.
            if (i % 3 == 0)
                pqDelete(pq, handles[i]);
            else
                expected.push_back(&verts[i]);
        }
        for (size_t i = 0; i < extra.size(); ++i)
        {
            if (i % 4 == 1)
                pqDelete(pq, extraHandles[i]);
            else
                expected.push_back(&extra[i]);
        }
        std::vector<const TessVertex*> got;
        // Ends at the null that an empty queue returns.
        while (TessVertex* v = pqExtractMin(pq))
            got.push_back(v);
        ASSERT_EQ(got.size(), expected.size()) << n;
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_TRUE(tesvertLeq(got[i - 1], got[i])) << n;
        // Vertices at the same point may come out in either order, so both lists are sorted by
        // address and compared as sets. This destroys the extraction order and must stay after the
        // check above.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << n;
        pqDeletePriorityQ(&rec, pq);
    }
}
