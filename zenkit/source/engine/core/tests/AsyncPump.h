#pragma once

#include "core/signals/ZKAsyncUpdatable.h"

#include <atomic>
#include <memory>

namespace zktest {

// The test pump: an async-update implementation that queues with the installed scheduler, and a
// scheduler that the test drains by hand.
struct PumpScheduler : zk::AsyncScheduler
{
    void requestDrain() override { ++requests; }
    bool isDrainThread() override { return true; }
    std::atomic<int> requests{ 0 };
};

struct SchedulerImpl : zk::AsyncUpdatableImpl
{
    using zk::AsyncUpdatableImpl::AsyncUpdatableImpl;
    using zk::AsyncUpdatableImpl::triggerAsyncUpdateDerived;
    void triggerAsyncUpdateDerived() override
    {
        if (auto scheduler = zk::AsyncScheduler::asyncScheduler.load())
            scheduler->addAsyncUpdatable(&owner);
    }
    void cancelPendingUpdateDerived() override
    {
        if (auto scheduler = zk::AsyncScheduler::asyncScheduler.load())
            scheduler->removeAsyncUpdatable(owner);
    }
};

inline zk::AsyncUpdatableImpl* createSchedulerImpl(zk::AsyncUpdatable& owner)
{
    return new SchedulerImpl(owner);
}

// Installs the pump: broadcasters made after this deliver asynchronous calls on drainPump().
inline PumpScheduler& installPump()
{
    auto scheduler = std::make_shared<PumpScheduler>();
    zk::AsyncScheduler::asyncScheduler.store(scheduler);
    zk::AsyncUpdatableImpl::creationFunc = &createSchedulerImpl;
    return *scheduler;
}

inline void drainPump()
{
    zk::AsyncScheduler::asyncScheduler.load()->handleAsyncUpdateInternal();
}

inline void removePump()
{
    zk::AsyncScheduler::asyncScheduler.store(nullptr);
    zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
}

} // namespace zktest
