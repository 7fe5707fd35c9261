/*
 * Implements the waitable event with a mutex, a condition variable and one counter. The counter is
 * 0 when untriggered, positive for that many single passes, and -1 when open to everyone. Triggers
 * change it and wake all waiters, which check it again under the mutex and then use up their
 * share. The public classes just forward to this.
 */
#include "core/threads/ZKWaitableEvent.h"

#include "core/threads/ZKPosixSync.h"

#include <cerrno>

namespace zk {

class WaitableEventImpl
{
public:
    WaitableEventImpl(bool manual, bool triggered) : manualReset(manual), state(triggered ? -1 : 0)
    {
        posix::initMonotonicCondition(condition);
        posix::initMutex(mutex, false);
    }

    ~WaitableEventImpl()
    {
        pthread_cond_destroy(&condition);
        pthread_mutex_destroy(&mutex);
    }

    void triggerOne()
    {
        pthread_mutex_lock(&mutex);
        // An event already open to everyone stays so. Otherwise passes add up: two calls with
        // nobody waiting let the next two waits through and block the third.
        if (state != -1)
            ++state;
        pthread_cond_broadcast(&condition);
        pthread_mutex_unlock(&mutex);
    }

    void triggerAll()
    {
        pthread_mutex_lock(&mutex);
        state = -1;
        pthread_cond_broadcast(&condition);
        pthread_mutex_unlock(&mutex);
    }

    void reset()
    {
        pthread_mutex_lock(&mutex);
        // Drops unused passes too. A waiter that was woken but has not yet got the mutex finds 0
        // and goes on waiting.
        state = 0;
        pthread_mutex_unlock(&mutex);
    }

    bool isTriggered()
    {
        pthread_mutex_lock(&mutex);
        const bool triggered = state != 0;
        pthread_mutex_unlock(&mutex);
        return triggered;
    }

    void setManualReset(bool manual)
    {
        pthread_mutex_lock(&mutex);
        manualReset = manual;
        pthread_mutex_unlock(&mutex);
    }

    bool wait()
    {
        pthread_mutex_lock(&mutex);
        ++waiters;
        while (state == 0)
            pthread_cond_wait(&condition, &mutex);
        // Has to come before consumeLocked, which takes a count of 0 to mean that this is the last
        // waiter out.
        --waiters;
        consumeLocked();
        pthread_mutex_unlock(&mutex);
        return true;
    }

    bool wait(uint32_t ms)
    {
        pthread_mutex_lock(&mutex);
        // With ms 0 this is a poll: it takes a pass if there is one and never blocks.
        if (state == 0 && ms > 0)
        {
            // Fixed once before the loop, so wake-ups that bring no pass do not extend the total
            // wait.
            const timespec deadline = posix::monotonicDeadline(ms);
            ++waiters;
            while (state == 0)
            {
                if (pthread_cond_timedwait(&condition, &mutex, &deadline) == ETIMEDOUT)
                    break;
            }
            --waiters;
        }
        // The state decides, not the time-out: a trigger that arrives just as the time runs out
        // still counts.
        if (state == 0)
        {
            pthread_mutex_unlock(&mutex);
            return false;
        }
        consumeLocked();
        pthread_mutex_unlock(&mutex);
        return true;
    }

private:
    // Needs the mutex held and a non-zero state. After triggerAll with three waiters, the first
    // two leave -1 in place and the third sets 0.
    void consumeLocked()
    {
        if (manualReset)
            return;
        if (state > 0)
            --state;
        else if (state == -1 && waiters == 0)
            state = 0;
    }

    pthread_cond_t condition;
    pthread_mutex_t mutex;
    bool manualReset;
    int32_t waiters = 0;
    int32_t state = 0;
};

WaitableEvent::SingleWaiter::SingleWaiter(bool manualReset, bool initiallyTriggered)
    : impl(std::make_unique<WaitableEventImpl>(manualReset, initiallyTriggered))
{
}

// Defined here because unique_ptr needs the complete WaitableEventImpl to delete it.
WaitableEvent::SingleWaiter::~SingleWaiter() = default;

void WaitableEvent::SingleWaiter::triggerOne()
{
    impl->triggerOne();
}

void WaitableEvent::SingleWaiter::triggerAll()
{
    impl->triggerAll();
}

void WaitableEvent::SingleWaiter::reset()
{
    impl->reset();
}

bool WaitableEvent::SingleWaiter::isTriggered() const
{
    return impl->isTriggered();
}

bool WaitableEvent::SingleWaiter::waitForTrigger()
{
    return impl->wait();
}

bool WaitableEvent::SingleWaiter::waitForTrigger(uint32_t ms)
{
    return impl->wait(ms);
}

void WaitableEvent::SingleWaiter::enableManualReset()
{
    impl->setManualReset(true);
}

void WaitableEvent::SingleWaiter::disableManualReset()
{
    impl->setManualReset(false);
}

WaitableEvent::WaitableEvent(bool manualReset, bool initiallyTriggered) : waiter(manualReset, initiallyTriggered)
{
}

WaitableEvent::~WaitableEvent() = default;

} // namespace zk
