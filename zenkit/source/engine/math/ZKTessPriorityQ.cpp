// Event queue of the tessellator's sweep: input vertices sorted once, sweep-made vertices in a heap.

#include "math/ZKTessInternal.h"

namespace zk {

namespace {

// Rejects negative counts and products above 0xFFFFFFFF, because the allocator callbacks are
// handed a 32-bit byte size. The product is formed in 64 bits first, so 0x20000000 items of 8
// bytes give 0x100000000 and fail instead of wrapping to 0.
bool ArrayBytes(long long count, unsigned int itemSize, unsigned int* bytes)
{
    unsigned long long size = (unsigned long long)count * itemSize;
    if (count < 0 || size > 0xFFFFFFFFull)
        return false;
    *bytes = (unsigned int)size;
    return true;
}

void* AllocArray(TessAlloc* alloc, long long count, unsigned int itemSize)
{
    unsigned int bytes;
    if (!ArrayBytes(count, itemSize, &bytes))
        return nullptr;
    return alloc->allocate(alloc->userData, bytes);
}

// Null also stands for an allocator without a reallocate callback, so there the insertion that
// needs more room fails. On both early exits ptr is untouched and still belongs to the caller.
void* ReallocArray(TessAlloc* alloc, void* ptr, long long count, unsigned int itemSize)
{
    unsigned int bytes;
    if (!alloc->reallocate || !ArrayBytes(count, itemSize, &bytes))
        return nullptr;
    return alloc->reallocate(alloc->userData, ptr, bytes);
}

// Sinks the handle at curr until neither child sorts before it. Smaller children move up while
// hCurr is held aside and written once at its final slot. Every move also updates the handle's
// node, since pqHeapDelete finds the heap slot through it.
void FloatDown(TessHeap* pq, int curr)
{
    int* n = pq->nodes;
    TessHeapHandle* h = pq->handles;
    int hCurr = n[curr];
    for (;;)
    {
        int child = curr << 1;
        // Slots are 1-based, so the children of 3 are 6 and 7. With size 6 the test 6 < 6 fails
        // and slot 7, past the end, is not compared.
        if (child < pq->size && pq->leq(h[n[child + 1]].key, h[n[child]].key))
            ++child;
        if (child > pq->size || pq->leq(h[hCurr].key, h[n[child]].key))
        {
            n[curr] = hCurr;
            h[hCurr].node = curr;
            break;
        }
        n[curr] = n[child];
        h[n[curr]].node = curr;
        curr = child;
    }
}

void FloatUp(TessHeap* pq, int curr)
{
    int* n = pq->nodes;
    TessHeapHandle* h = pq->handles;
    int hCurr = n[curr];
    for (;;)
    {
        int parent = curr >> 1;
        int hParent = n[parent];
        // Slot 1 has parent 0, which is no heap slot, so that is tested before hParent is used as
        // an index.
        if (parent == 0 || pq->leq(h[hParent].key, h[hCurr].key))
        {
            n[curr] = hCurr;
            h[hCurr].node = curr;
            break;
        }
        n[curr] = hParent;
        h[hParent].node = curr;
        curr = parent;
    }
}

} // namespace

TessHeap* pqHeapNewPriorityQ(TessAlloc* alloc, int capacity, TessLeq leq)
{
    if (capacity < 1)
        capacity = 1;
    auto* pq = static_cast<TessHeap*>(alloc->allocate(alloc->userData, sizeof(TessHeap)));
    if (!pq)
        return nullptr;
    pq->size = 0;
    pq->capacity = capacity;
    // One element more than capacity, because slots and handles count from 1. Handle 0 is left
    // free to mean the end of the free list.
    pq->nodes = static_cast<int*>(AllocArray(alloc, (long long)capacity + 1, sizeof(int)));
    if (!pq->nodes)
    {
        alloc->release(alloc->userData, pq);
        return nullptr;
    }
    pq->handles = static_cast<TessHeapHandle*>(AllocArray(alloc, (long long)capacity + 1, sizeof(TessHeapHandle)));
    if (!pq->handles)
    {
        alloc->release(alloc->userData, pq->nodes);
        alloc->release(alloc->userData, pq);
        return nullptr;
    }
    pq->initialized = false;
    pq->freeList = 0;
    pq->leq = leq;
    // An empty heap's minimum reads as null.
    pq->nodes[1] = 1;
    pq->handles[1].key = nullptr;
    pq->handles[1].node = 1;
    return pq;
}

void pqHeapDeletePriorityQ(TessAlloc* alloc, TessHeap* pq)
{
    alloc->release(alloc->userData, pq->handles);
    alloc->release(alloc->userData, pq->nodes);
    alloc->release(alloc->userData, pq);
}

void pqHeapInit(TessHeap* pq)
{
    // Working from the last slot to the first means both subtrees of a slot are already heaps when
    // it sinks. An empty heap just becomes initialized.
    for (int i = pq->size; i >= 1; --i)
        FloatDown(pq, i);
    pq->initialized = true;
}

int pqHeapInsert(TessAlloc* alloc, TessHeap* pq, TessVertex* v)
{
    int curr = pq->size + 1;
    // Growth starts at half full: with capacity 8 the fifth vertex gives 10 > 8 and doubles the
    // arrays to 16.
    if ((long long)curr * 2 > pq->capacity)
    {
        long long newCapacity = (long long)pq->capacity * 2;
        if (newCapacity > 0x3FFFFFFF)
            return TessInvalidHandle;
        int* nodes = static_cast<int*>(ReallocArray(alloc, pq->nodes, newCapacity + 1, sizeof(int)));
        if (!nodes)
            return TessInvalidHandle;
        // Stored before the second reallocation, so that a failure there leaves the queue holding
        // the current block. The capacity changes only when both arrays have grown.
        pq->nodes = nodes;
        auto* handles =
            static_cast<TessHeapHandle*>(ReallocArray(alloc, pq->handles, newCapacity + 1, sizeof(TessHeapHandle)));
        if (!handles)
            return TessInvalidHandle;
        pq->handles = handles;
        pq->capacity = (int)newCapacity;
    }
    pq->size = curr;
    int handle;
    if (pq->freeList != 0)
    {
        // Free handles are chained through their node field. When the chain is empty, handles 1 to
        // the old size are all in use, so curr is a fresh one.
        handle = pq->freeList;
        pq->freeList = pq->handles[handle].node;
    }
    else
    {
        handle = curr;
    }
    pq->nodes[curr] = handle;
    pq->handles[handle].node = curr;
    pq->handles[handle].key = v;
    // Before pqHeapInit the vertices are merely appended, and the heap order is built there in one
    // pass.
    if (pq->initialized)
        FloatUp(pq, curr);
    return handle;
}

// Gives null on an empty heap, because removing the last vertex leaves slot 1 naming a handle
// whose key was cleared.
TessVertex* pqHeapMinimum(const TessHeap* pq) { return pq->handles[pq->nodes[1]].key; }

TessVertex* pqHeapExtractMin(TessHeap* pq)
{
    int* n = pq->nodes;
    TessHeapHandle* h = pq->handles;
    int hMin = n[1];
    TessVertex* min = h[hMin].key;
    if (pq->size > 0)
    {
        n[1] = n[pq->size];
        // Must come before the free-list link below. With one vertex left, n[1] is hMin itself,
        // and the link has to be the value that remains in its node.
        h[n[1]].node = 1;
        h[hMin].key = nullptr;
        h[hMin].node = pq->freeList;
        pq->freeList = hMin;
        if (--pq->size > 0)
            FloatDown(pq, 1);
    }
    return min;
}

void pqHeapDelete(TessHeap* pq, int hCurr)
{
    // A handle that is out of range or already free names nothing in the heap.
    if (hCurr < 1 || hCurr > pq->capacity || !pq->handles[hCurr].key)
        return;
    int* n = pq->nodes;
    TessHeapHandle* h = pq->handles;
    int curr = h[hCurr].node;
    n[curr] = n[pq->size];
    h[n[curr]].node = curr;
    // If the removed slot was the last one, nothing moved into it and the order still holds.
    if (curr <= --pq->size)
    {
        // The vertex moved in comes from the end of the heap, perhaps from another branch, so it
        // may belong further down or further up.
        if (curr <= 1 || pq->leq(h[n[curr >> 1]].key, h[n[curr]].key))
            FloatDown(pq, curr);
        else
            FloatUp(pq, curr);
    }
    h[hCurr].key = nullptr;
    h[hCurr].node = pq->freeList;
    pq->freeList = hCurr;
}

// Both parts get the full capacity: keys for the vertices known before pqInit, the heap for those
// made later. A failure releases what was already allocated and returns null.
TessPriorityQ* pqNewPriorityQ(TessAlloc* alloc, int capacity, TessLeq leq)
{
    if (capacity < 1)
        capacity = 1;
    auto* pq = static_cast<TessPriorityQ*>(alloc->allocate(alloc->userData, sizeof(TessPriorityQ)));
    if (!pq)
        return nullptr;
    pq->heap = pqHeapNewPriorityQ(alloc, capacity, leq);
    if (!pq->heap)
    {
        alloc->release(alloc->userData, pq);
        return nullptr;
    }
    pq->keys = static_cast<TessVertex**>(AllocArray(alloc, capacity, sizeof(TessVertex*)));
    if (!pq->keys)
    {
        pqHeapDeletePriorityQ(alloc, pq->heap);
        alloc->release(alloc->userData, pq);
        return nullptr;
    }
    pq->order = nullptr;
    pq->size = 0;
    pq->capacity = capacity;
    pq->initialized = false;
    pq->leq = leq;
    return pq;
}

void pqDeletePriorityQ(TessAlloc* alloc, TessPriorityQ* pq)
{
    if (pq->heap)
        pqHeapDeletePriorityQ(alloc, pq->heap);
    // Still null if pqInit has not run or could not allocate.
    if (pq->order)
        alloc->release(alloc->userData, pq->order);
    if (pq->keys)
        alloc->release(alloc->userData, pq->keys);
    alloc->release(alloc->userData, pq);
}

int pqInit(TessAlloc* alloc, TessPriorityQ* pq)
{
    struct Range
    {
        int p, r;
    };
    Range stack[50];

    // The order holds pointers to key slots, not vertices, so a slot that pqDelete clears later is
    // seen as null through it. The extra element avoids a request for zero bytes when the queue is
    // empty.
    pq->order = static_cast<TessVertex***>(AllocArray(alloc, (long long)pq->size + 1, sizeof(TessVertex**)));
    if (!pq->order)
        return 0;
    TessVertex*** order = pq->order;
    // Entries deleted before sorting take no place in the order.
    int count = 0;
    for (int i = 0; i < pq->size; ++i)
        if (pq->keys[i])
            order[count++] = &pq->keys[i];
    pq->size = count;

    // Both comparisons are strict, so the partition scans stop at a vertex equal to the pivot and
    // cannot run past the ends of the range.
    auto gt = [pq](TessVertex** a, TessVertex** b) { return !pq->leq(*a, *b); };
    auto lt = [pq](TessVertex** a, TessVertex** b) { return !pq->leq(*b, *a); };

    // Sort from largest to smallest, so the minimum is taken from the end. The fixed seed keeps
    // the order of equal vertices the same on every run.
    uint32_t seed = 2016473283u;
    int top = 0;
    stack[top++] = { 0, pq->size - 1 };
    while (--top >= 0)
    {
        int p = stack[top].p;
        int r = stack[top].r;
        // Ranges of 12 or more are partitioned; shorter ones are left to the insertion sort below.
        while (r > p + 10)
        {
            seed = seed * 1539415821u + 1u;
            int i = p + (int)(seed % (uint32_t)(r - p + 1));
            TessVertex** piv = order[i];
            order[i] = order[p];
            order[p] = piv;
            i = p - 1;
            int j = r + 1;
            do
            {
                do
                {
                    ++i;
                } while (gt(order[i], piv));
                do
                {
                    --j;
                } while (lt(order[j], piv));
                TessVertex** tmp = order[i];
                order[i] = order[j];
                order[j] = tmp;
            } while (i < j);
            TessVertex** tmp = order[i]; // undo the last swap
            order[i] = order[j];
            order[j] = tmp;
            // The larger part is stacked and the smaller one continued, so the range at least
            // halves with each entry. That keeps the depth near 31 for an int count, within the 50
            // entries.
            if (i - p < r - j)
            {
                stack[top++] = { j + 1, r };
                r = i - 1;
            }
            else
            {
                stack[top++] = { p, i - 1 };
                p = j + 1;
            }
        }
        for (int i = p + 1; i <= r; ++i)
        {
            TessVertex** piv = order[i];
            int j = i;
            for (; j > p && lt(order[j - 1], piv); --j)
                order[j] = order[j - 1];
            order[j] = piv;
        }
    }
    // The keys array keeps its room: sorted handles index it until the queue is deleted.
    pq->initialized = true;
    pqHeapInit(pq->heap);
    return 1;
}

int pqInsert(TessAlloc* alloc, TessPriorityQ* pq, TessVertex* v)
{
    // After sorting, keys must not move, since order points into it, so later vertices go to the
    // heap.
    if (pq->initialized)
        return pqHeapInsert(alloc, pq->heap, v);
    if (pq->size >= pq->capacity)
    {
        long long newCapacity = (long long)pq->capacity * 2;
        if (newCapacity > 0x3FFFFFFF)
            return TessInvalidHandle;
        auto* keys = static_cast<TessVertex**>(ReallocArray(alloc, pq->keys, newCapacity, sizeof(TessVertex*)));
        if (!keys)
            return TessInvalidHandle;
        pq->keys = keys;
        pq->capacity = (int)newCapacity;
    }
    int curr = pq->size++;
    pq->keys[curr] = v;
    // Sorted handles are negative and heap handles positive, which is how pqDelete tells them
    // apart: the first key gets -1, the second -2.
    return -(curr + 1);
}

TessVertex* pqMinimum(const TessPriorityQ* pq)
{
    if (pq->size == 0)
        return pqHeapMinimum(pq->heap);
    // The last entry is the smallest and its slot is not null: pqInit skips cleared slots, and
    // pqExtractMin and pqDelete trim them from the end.
    TessVertex* sortMin = *(pq->order[pq->size - 1]);
    if (pq->heap->size > 0)
    {
        TessVertex* heapMin = pqHeapMinimum(pq->heap);
        if (pq->leq(heapMin, sortMin))
            return heapMin;
    }
    return sortMin;
}

TessVertex* pqExtractMin(TessPriorityQ* pq)
{
    if (pq->size == 0)
        return pqHeapExtractMin(pq->heap);
    TessVertex* sortMin = *(pq->order[pq->size - 1]);
    if (pq->heap->size > 0)
    {
        TessVertex* heapMin = pqHeapMinimum(pq->heap);
        if (pq->leq(heapMin, sortMin))
            return pqHeapExtractMin(pq->heap);
    }
    do
    {
        // Dropping the taken entry may expose vertices deleted earlier, so those are dropped too
        // before the next read.
        --pq->size;
    } while (pq->size > 0 && *(pq->order[pq->size - 1]) == nullptr);
    return sortMin;
}

void pqDelete(TessPriorityQ* pq, int handle)
{
    if (handle >= 0)
    {
        pqHeapDelete(pq->heap, handle);
        return;
    }
    int curr = -(handle + 1);
    // Compared with capacity, not size, because size shrinks as sorted vertices are taken while
    // the slot numbers stay as issued.
    if (curr >= pq->capacity || !pq->keys[curr])
        return;
    pq->keys[curr] = nullptr;
    // Before sorting there is no order array to trim; pqInit will leave out the cleared slot.
    if (!pq->initialized)
        return;
    while (pq->size > 0 && *(pq->order[pq->size - 1]) == nullptr)
        --pq->size;
}

bool pqIsEmpty(const TessPriorityQ* pq) { return pq->size == 0 && pq->heap->size == 0; }

} // namespace zk
