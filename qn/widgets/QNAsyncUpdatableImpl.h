#pragma once

#include "core/signals/ZKAsyncUpdatable.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

namespace qn {

// Delivers every asynchronous update of the core library on the JUCE message thread.
// Requests may come from any thread; the hook and asyncCallback run on the message thread, one at
// a time. Destroy it (that is, its owner) on the message thread: JUCE's ~Timer asserts on a
// running timer destroyed elsewhere, and a delivery already running on the message thread is not
// waited for, so "no callback after destruction" holds only there.
class AsyncUpdatableImpl : public zk::AsyncUpdatableImpl, public juce::AsyncUpdater, public juce::Timer
{
public:
    explicit AsyncUpdatableImpl(zk::AsyncUpdatable& updatableOwner);
    ~AsyncUpdatableImpl() override;

    void triggerAsyncUpdateDerived(unsigned int delayMs) override;
    void triggerAsyncUpdateDerived() override;
    void cancelPendingUpdateDerived() override;

    void handleAsyncUpdate() override;
    void timerCallback() override;

private:
    // JUCE's timer thread takes the time since its own last wake-up off a timer that has just been
    // started or restarted, so the first period can end up to 100 ms early. The due time on the
    // monotonic clock keeps a delayed request from being delivered before it was asked for.
    std::atomic<std::int64_t> dueNs{ 0 };
};

// Same signature as zk::AsyncUpdatableImpl::CreationFunc; the caller owns the result.
zk::AsyncUpdatableImpl* createAsyncUpdatableImpl(zk::AsyncUpdatable& owner);

// Called before every delivery when set; set by the application at start-up, before any request.
extern void (*asyncUpdatePreCallback)();

} // namespace qn
