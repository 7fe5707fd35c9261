#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace zk {

// A periodic timer whose ticks the host supplies: the library declares timers, and whichever host
// embeds it installs a collection that runs them. Timers made before a collection exists wait in
// the uninitialised list and are handed to the collection when it is installed.
//
// Timers may be made, started, stopped and destroyed on any thread; the installed collection and
// the waiting list are guarded by one lock. The collection's operations run outside that lock,
// except when install hands the waiting timers over. A collection may tick a timer up to the
// moment it hears timerRemoved, so a derived timer stops itself before its own members go.
class OverrideableTimer
{
public:
    // The host's timer service.
    class Collection
    {
    public:
        virtual ~Collection() = default;
        virtual void timerAdded(OverrideableTimer* timer) = 0;
        virtual void timerRemoved(OverrideableTimer* timer) = 0;
        virtual void timerStarted(OverrideableTimer* timer, int intervalMs) = 0;
        virtual void timerStopped(OverrideableTimer* timer) = 0;

        // Installs the host's collection (null removes it). A new collection hears timerAdded,
        // and timerStarted for running ones, for every waiting timer, under the lock: it must not
        // wait there for a thread that makes or destroys timers.
        static void install(std::shared_ptr<Collection> collection);
        static std::shared_ptr<Collection> instance();
        // The timers made while no collection was installed and still alive.
        static std::vector<OverrideableTimer*> uninitializedTimers();

        // With a collection installed, its matching operation; otherwise the waiting list.
        static void addTimer(OverrideableTimer* timer);
        static void removeTimer(OverrideableTimer* timer);
        static void startTimer(OverrideableTimer* timer, int intervalMs);
        static void stopTimer(OverrideableTimer* timer);
    };

    OverrideableTimer();
    virtual ~OverrideableTimer();

    OverrideableTimer(const OverrideableTimer&) = delete;
    OverrideableTimer& operator=(const OverrideableTimer&) = delete;

    // Called by the collection on its thread for every period.
    virtual void timerCallback() = 0;

    void startTimer(int intervalMs);
    void stopTimer();
    // The interval in milliseconds, -1 while stopped.
    int getTimerInterval() const { return interval.load(std::memory_order_acquire); }
    bool isTimerRunning() const { return getTimerInterval() >= 0; }

private:
    std::atomic<int> interval{ -1 };
};

} // namespace zk
