#pragma once

#include <cstdint>
#include <memory>

namespace zk {

class WaitableEventImpl;

// An event that threads wait on. Every trigger wakes all waiters; the counted state decides
// who passes: triggerOne lets one wait through per call, triggerAll lets every current waiter
// through (the last one out clears it). A manual-reset event stays triggered until reset().
class WaitableEvent
{
public:
    class SingleWaiter
    {
    public:
        SingleWaiter(bool manualReset, bool initiallyTriggered);
        ~SingleWaiter();

        SingleWaiter(const SingleWaiter&) = delete;
        SingleWaiter& operator=(const SingleWaiter&) = delete;

        void triggerOne();
        void triggerAll();
        void reset();
        bool isTriggered() const;
        bool waitForTrigger();
        // At most ms milliseconds on the monotonic clock; false on time-out.
        bool waitForTrigger(uint32_t ms);
        void enableManualReset();
        void disableManualReset();

    private:
        std::unique_ptr<WaitableEventImpl> impl;
    };

    // initiallyTriggered starts the event as triggerAll leaves it: a first wait passes at once.
    explicit WaitableEvent(bool manualReset = false, bool initiallyTriggered = false);
    ~WaitableEvent();

    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void triggerOne() { waiter.triggerOne(); }
    void triggerAll() { waiter.triggerAll(); }
    void reset() { waiter.reset(); }
    bool isTriggered() const { return waiter.isTriggered(); }
    bool waitForTrigger() { return waiter.waitForTrigger(); }
    bool waitForTrigger(uint32_t ms) { return waiter.waitForTrigger(ms); }
    void enableManualReset() { waiter.enableManualReset(); }
    void disableManualReset() { waiter.disableManualReset(); }

private:
    SingleWaiter waiter;
};

} // namespace zk
