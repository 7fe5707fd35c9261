#include "core/tasks/ZKDeferredDeletion.h"

#include <memory>
#include <thread>

namespace zk {

std::atomic<int32_t> ManagedNode::count{ 0 };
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
    ManagedNode* old = first.exchange(node, std::memory_order_acq_rel);
    node->next.exchange(old, std::memory_order_acq_rel);
}

ManagedNode* ManagedDeleter::consume()
{
    return first.exchange(ManagedNode::end, std::memory_order_acq_rel);
}

void ManagedDeleter::deleteList(ManagedNode* node)
{
    while (node && node != ManagedNode::end)
    {
        // A pusher publishes its node before linking it: wait for the link.
        ManagedNode* next = node->next.load(std::memory_order_acquire);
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
    hasShutdown.store(true, std::memory_order_release);
    deleteAll();
}

// ---------------------------------------------------------------------------------------------

namespace {
// The audio thread and the message thread may both be first to ask for the manager.
std::atomic<AudioObjectManager*> g_audioObjectManager{ nullptr };
CriticalSection& instanceLock()
{
    static CriticalSection lock(false, "AudioObjectManager instance");
    return lock;
}
} // namespace

AudioObjectManager& AudioObjectManager::getInstance()
{
    if (AudioObjectManager* manager = g_audioObjectManager.load(std::memory_order_acquire))
        return *manager;
    ScopedLockT<CriticalSection> lock(instanceLock());
    if (!g_audioObjectManager.load(std::memory_order_relaxed))
        g_audioObjectManager.store(new AudioObjectManager(), std::memory_order_release);
    return *g_audioObjectManager.load(std::memory_order_relaxed);
}

AudioObjectManager* AudioObjectManager::getInstanceNoCreate()
{
    return g_audioObjectManager.load(std::memory_order_acquire);
}

void AudioObjectManager::deleteInstance()
{
    AudioObjectManager* doomed = nullptr;
    {
        ScopedLockT<CriticalSection> lock(instanceLock());
        doomed = g_audioObjectManager.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete doomed;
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
    batch.clear();
    ManagedDeleter::deleteAll();
}

void AudioObjectManager::shutdown()
{
    ScopedLockT<CriticalSection> lock(deletionLock);
    // Stop deferring first, so that nothing queued from now on waits for a drain that has passed.
    deferring.store(false, std::memory_order_release);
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
