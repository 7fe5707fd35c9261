#include "qn/widgets/QNAsyncUpdatableImpl.h"

#include <algorithm>
#include <chrono>

namespace qn {

void (*asyncUpdatePreCallback)() = nullptr;

namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

AsyncUpdatableImpl::AsyncUpdatableImpl(zk::AsyncUpdatable& updatableOwner) : zk::AsyncUpdatableImpl(updatableOwner) {}

// The bases go in reverse order: the timer stops, then the posted message is cancelled.
AsyncUpdatableImpl::~AsyncUpdatableImpl() = default;

void AsyncUpdatableImpl::triggerAsyncUpdateDerived(unsigned int delayMs)
{
    dueNs.store(nowNs() + static_cast<std::int64_t>(delayMs) * 1000000, std::memory_order_release);
    // JUCE takes an int interval and makes anything below 1 ms into 1 ms.
    startTimer(static_cast<int>(std::min<unsigned int>(delayMs, 0x7fffffffu)));
}

void AsyncUpdatableImpl::triggerAsyncUpdateDerived()
{
    triggerAsyncUpdate();
}

void AsyncUpdatableImpl::cancelPendingUpdateDerived()
{
    cancelPendingUpdate();
}

void AsyncUpdatableImpl::handleAsyncUpdate()
{
    if (asyncUpdatePreCallback)
        asyncUpdatePreCallback();
    owner.asyncCallback();
}

void AsyncUpdatableImpl::timerCallback()
{
    const std::int64_t remainingNs = dueNs.load(std::memory_order_acquire) - nowNs();
    if (remainingNs > 0)
    {
        // Fired early: wait out the rest, rounded up to whole milliseconds.
        startTimer(static_cast<int>(std::min<std::int64_t>((remainingNs + 999999) / 1000000, 0x7fffffff)));
        return;
    }
    if (asyncUpdatePreCallback)
        asyncUpdatePreCallback();
    stopTimer();
    triggerAsyncUpdateDerived();
}

zk::AsyncUpdatableImpl* createAsyncUpdatableImpl(zk::AsyncUpdatable& owner)
{
    return new AsyncUpdatableImpl(owner);
}

} // namespace qn
