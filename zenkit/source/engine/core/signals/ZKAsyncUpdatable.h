#pragma once

#include <atomic>

namespace zk {

class AsyncUpdatable;

// What a host plugs in to decide where and when an updatable's callback runs.
class AsyncUpdatableImpl
{
public:
    using CreationFunc = AsyncUpdatableImpl* (*)(AsyncUpdatable& owner);

    explicit AsyncUpdatableImpl(AsyncUpdatable& updatableOwner) : owner(updatableOwner) {}
    virtual ~AsyncUpdatableImpl() = default;

    // The default ignores the delay.
    virtual void triggerAsyncUpdateDerived(unsigned int delayMs);
    virtual void triggerAsyncUpdateDerived() = 0;
    virtual void cancelPendingUpdateDerived() = 0;

    // Set once by the host, before any updatable exists.
    static CreationFunc creationFunc;

protected:
    AsyncUpdatable& owner;
};

// Runs the callback at once, on the requesting thread, inside the request.
class DummyImpl : public AsyncUpdatableImpl
{
public:
    using AsyncUpdatableImpl::AsyncUpdatableImpl;
    using AsyncUpdatableImpl::triggerAsyncUpdateDerived;
    void triggerAsyncUpdateDerived() override;
    void cancelPendingUpdateDerived() override {}
};

AsyncUpdatableImpl* createDummy(AsyncUpdatable& owner);

class AsyncUpdatable
{
public:
    AsyncUpdatable();
    virtual ~AsyncUpdatable();

    AsyncUpdatable(const AsyncUpdatable&) = delete;
    AsyncUpdatable& operator=(const AsyncUpdatable&) = delete;

    virtual void asyncCallback();

    void triggerAsyncUpdate();
    void triggerAsyncUpdate(unsigned int delayMs);
    void cancelPendingUpdate();
    // Derived classes call this first in their destructors.
    void cleanup();
    bool isCleanedUp() const { return cleanedUp.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cleanedUp{ false };
    AsyncUpdatableImpl* impl = nullptr;
};

} // namespace zk
