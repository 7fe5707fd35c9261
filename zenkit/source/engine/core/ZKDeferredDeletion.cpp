/*
 * Postpones the deletion of objects so that the thread giving one up need not run its destructor.
 * Two paths exist: a lock-free linked list of nodes, and a queue of audio objects drained under a
 * lock. AudioObjectManager::deleteObjects empties both, and shutdown switches both to immediate
 * deletion.
 */
#include "core/ZKDeferredDeletion.h"

#include <memory>
#include <thread>

namespace zk {

std::atomic<int32_t> ManagedNode::count{ 0 };
// Marks the end of the list with an address that is never dereferenced. Null cannot serve, because
// it means that a node's link is not written yet.
ManagedNode* const ManagedNode::end = reinterpret_cast<ManagedNode*>(~uintptr_t(0));

std::atomic<ManagedNode*> ManagedDeleter::first{ ManagedNode::end };
std::atomic<bool> ManagedDeleter::hasShutdown{ false };

void ManagedDeleter::push(ManagedNode* node)
{
    if (!node)
        return;
    if (hasShutdown.load(std::memory_order_acquire))
    {
        delete node;
        return;
    }
    // Pushing A, then B leaves first at B, B linked to A and A to the end mark. The node's next
    // must be null on entry: deleteList takes null as "wait", which keeps the node alive until the
    // second exchange is done.
    ManagedNode* old = first.exchange(node, std::memory_order_acq_rel);
    node->next.exchange(old, std::memory_order_acq_rel);
}

ManagedNode* ManagedDeleter::consume()
{
    // Takes the whole list in one step, so two consumers never share a node and later pushes start
    // a new list.
    return first.exchange(ManagedNode::end, std::memory_order_acq_rel);
}

void ManagedDeleter::deleteList(ManagedNode* node)
{
    while (node && node != ManagedNode::end)
    {
        // A pusher publishes its node before linking it: wait for the link.
        ManagedNode* next = node->next.load(std::memory_order_acquire);
        // Rereads the link 65 times before it starts yielding, as the gap in push is normally just
        // a few instructions.
        for (uint32_t spins = 0; !next; ++spins)
        {
            if (spins > 64)
                std::this_thread::yield();
            next = node->next.load(std::memory_order_acquire);
        }
        delete node;
        node = next;
    }
}

void ManagedDeleter::deleteAll()
{
    deleteList(consume());
}

void ManagedDeleter::shutdown()
{
    // Set before the drain, so that later pushes delete their node at once instead of queueing it.
    hasShutdown.store(true, std::memory_order_release);
    deleteAll();
}

// ---------------------------------------------------------------------------------------------

namespace {
std::unique_ptr<AudioObjectManager> g_audioObjectManager;
}

AudioObjectManager& AudioObjectManager::getInstance()
{
    if (!g_audioObjectManager)
        g_audioObjectManager = std::make_unique<AudioObjectManager>();
    return *g_audioObjectManager;
}

AudioObjectManager* AudioObjectManager::getInstanceNoCreate()
{
    return g_audioObjectManager.get();
}

void AudioObjectManager::deleteInstance()
{
    g_audioObjectManager.reset();
}

AudioObjectManager::AudioObjectManager()
    : deletionLock(false, "AudioObjectManager deletion lock"), queue("AudioObjectManager deletion list")
{
}

AudioObjectManager::~AudioObjectManager()
{
    deleteObjects();
}

void AudioObjectManager::addForDeletion(AudioObjectBase* object)
{
    if (!object)
        return;
    if (deferring.load(std::memory_order_acquire))
        queue.push(object);
    else
        delete object;
}

void AudioObjectManager::deleteObjects()
{
    ScopedLockT<CriticalSection> lock(deletionLock);
    std::vector<AudioObjectBase*>& batch = queue.pop();
    for (AudioObjectBase* object : batch)
    {
        object->prepareForDeletion();
        delete object;
    }
    // The batch is the queue's own storage, held by reference; left uncleared, it would keep
    // pointers to deleted objects.
    batch.clear();
    ManagedDeleter::deleteAll();
}

void AudioObjectManager::shutdown()
{
    ScopedLockT<CriticalSection> lock(deletionLock);
    // Stop deferring first, so that nothing queued from now on waits for a drain that has passed.
    deferring.store(false, std::memory_order_release);
    // The second pass collects objects queued during the first, for instance by a destructor's
    // owner that had already read deferring as true. Each batch is deleted newest first, unlike in
    // deleteObjects.
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<AudioObjectBase*>& batch = queue.pop();
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        {
            (*it)->prepareForDeletion();
            delete *it;
        }
        batch.clear();
    }
    ManagedDeleter::shutdown();
}

} // namespace zk
