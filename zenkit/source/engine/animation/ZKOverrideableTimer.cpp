/*
 * Connects timers to whichever timer collection is installed. Timers made before there is one wait
 * in a registry and are handed over, with any running interval, by the next install. Later calls
 * are forwarded to the installed collection. One mutex guards both the collection pointer and the
 * waiting list.
 */
#include "animation/ZKOverrideableTimer.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace zk {

namespace {

// Made on first use and never destroyed, so timers with static storage can still leave it.
struct Registry
{
    std::mutex lock;
    std::shared_ptr<OverrideableTimer::Collection> collection;
    std::vector<OverrideableTimer*> waiting;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// The installed collection goes when the library unloads; the registry itself stays for timers
// that are destroyed later.
struct ReleaseAtUnload
{
    ~ReleaseAtUnload() { OverrideableTimer::Collection::install(nullptr); }
} releaseAtUnload;

} // namespace

void OverrideableTimer::Collection::install(std::shared_ptr<Collection> collection)
{
    Registry& r = registry();
    std::shared_ptr<Collection> previous;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        previous = std::exchange(r.collection, collection);
        if (collection)
        {
            // These callbacks run with the registry locked, and the mutex is not recursive, so
            // timerAdded and timerStarted must not call instance or create a timer. A waiting
            // timer started with 40 is added and then started with 40; one that was stopped holds
            // -1 and is only added.
            for (OverrideableTimer* timer : r.waiting)
            {
                collection->timerAdded(timer);
                const int ms = timer->getTimerInterval();
                if (ms >= 0)
                    collection->timerStarted(timer, ms);
            }
            r.waiting.clear();
        }
    }
    // The previous collection may be destroyed here, outside the lock.
}

std::shared_ptr<OverrideableTimer::Collection> OverrideableTimer::Collection::instance()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.collection;
}

std::vector<OverrideableTimer*> OverrideableTimer::Collection::uninitializedTimers()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.waiting;
}

void OverrideableTimer::Collection::addTimer(OverrideableTimer* timer)
{
    Registry& r = registry();
    std::shared_ptr<Collection> c;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        c = r.collection;
        if (!c)
        {
            r.waiting.push_back(timer);
            return;
        }
    }
    // The call is made after unlocking, and the local reference keeps the collection alive even if
    // another thread installs a different one meanwhile.
    c->timerAdded(timer);
}

void OverrideableTimer::Collection::removeTimer(OverrideableTimer* timer)
{
    Registry& r = registry();
    std::shared_ptr<Collection> c;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        c = r.collection;
        if (!c)
        {
            r.waiting.erase(std::remove(r.waiting.begin(), r.waiting.end(), timer), r.waiting.end());
            return;
        }
    }
    c->timerRemoved(timer);
}

void OverrideableTimer::Collection::startTimer(OverrideableTimer* timer, int intervalMs)
{
    if (std::shared_ptr<Collection> c = instance())
        c->timerStarted(timer, intervalMs);
}

void OverrideableTimer::Collection::stopTimer(OverrideableTimer* timer)
{
    if (std::shared_ptr<Collection> c = instance())
        c->timerStopped(timer);
}

OverrideableTimer::OverrideableTimer()
{
    Collection::addTimer(this);
}

OverrideableTimer::~OverrideableTimer()
{
    // Derived parts are already destroyed at this point, so the collection may treat the pointer
    // only as a plain OverrideableTimer.
    Collection::removeTimer(this);
}

void OverrideableTimer::startTimer(int intervalMs)
{
    // The interval is stored before the collection is looked up. If none is installed yet, a later
    // install reads the value and starts the timer; in the reverse order, an install between the
    // two steps could miss the start.
    interval.store(intervalMs, std::memory_order_release);
    Collection::startTimer(this, intervalMs);
}

void OverrideableTimer::stopTimer()
{
    // Any negative value means not running, so install will not start this timer.
    interval.store(-1, std::memory_order_release);
    Collection::stopTimer(this);
}

} // namespace zk
