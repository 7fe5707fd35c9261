#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"

namespace zk {

// Base of the audio graph objects that the audio thread hands over for deletion on the message
// thread. Every one of them is prepared for the device's block size and sample rate.
class AudioObjectBase
{
public:
    virtual void prepareForDeletion() {}
    virtual ~AudioObjectBase() = default;
    virtual void prepareToPlay(int32_t samplesPerBlockExpected, double sampleRate) = 0;
};

// A node deleted later in one batch; pushed without locks from any thread.
class ManagedNode
{
public:
    ManagedNode() { count.fetch_add(1, std::memory_order_relaxed); }
    virtual ~ManagedNode() { count.fetch_sub(1, std::memory_order_relaxed); }
    // Not called by the deleter; what it means is up to the derived node.
    virtual void release() = 0;

    std::atomic<ManagedNode*> next{ nullptr };

    static std::atomic<int32_t> count;
    static ManagedNode* const end;
};

class ManagedDeleter
{
public:
    static void push(ManagedNode* node);
    static ManagedNode* consume();
    static ManagedNode* getFirst() { return first.load(std::memory_order_acquire); }
    static void deleteAll();
    static void shutdown();
    static bool isShutdown() { return hasShutdown.load(std::memory_order_acquire); }

private:
    static void deleteList(ManagedNode* node);

    static std::atomic<ManagedNode*> first;
    static std::atomic<bool> hasShutdown;
};

// Double buffer: producers append under the lock; the one consumer swaps and works outside it.
template <typename T>
class AsyncQueue
{
public:
    explicit AsyncQueue(const char* name) : lock(false, name) {}

    void push(const T& value)
    {
        ScopedLockT<CriticalSection> guard(lock);
        buffers[writeIndex].push_back(value);
    }

    // The buffer filled since the last pop; the one returned before is emptied first.
    std::vector<T>& pop()
    {
        const uint8_t filled = writeIndex;
        buffers[filled ^ 1u].clear();
        {
            ScopedLockT<CriticalSection> guard(lock);
            writeIndex = static_cast<uint8_t>(filled ^ 1u);
        }
        return buffers[filled];
    }

private:
    CriticalSection lock;
    uint8_t writeIndex = 0;
    std::vector<T> buffers[2];
};

// Lets the audio thread hand objects over for deletion on the message thread.
class AudioObjectManager
{
public:
    static AudioObjectManager& getInstance();
    static AudioObjectManager* getInstanceNoCreate();
    static void deleteInstance();

    AudioObjectManager();
    ~AudioObjectManager();

    void addForDeletion(AudioObjectBase* object);
    void deleteObjects();
    void shutdown();

private:
    CriticalSection deletionLock;
    std::atomic<bool> deferring{ true };
    AsyncQueue<AudioObjectBase*> queue;
};

} // namespace zk
