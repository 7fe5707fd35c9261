#pragma once

namespace zk {

class OverrideableTimer;

// The host's timer service; without one installed, timers store their interval and never tick.
class TimerCollection
{
public:
    virtual ~TimerCollection() = default;
    virtual void addTimer(OverrideableTimer& timer) = 0;
    virtual void removeTimer(OverrideableTimer& timer) = 0;
    virtual void startTimer(OverrideableTimer& timer, int intervalMs) = 0;
    virtual void stopTimer(OverrideableTimer& timer) = 0;

    // Installed by the host before any timer exists; null removes it.
    static void install(TimerCollection* collection);
    static TimerCollection* installed();
};

// A timer ticked by the installed collection on its thread.
class OverrideableTimer
{
public:
    OverrideableTimer();
    virtual ~OverrideableTimer();

    OverrideableTimer(const OverrideableTimer&) = delete;
    OverrideableTimer& operator=(const OverrideableTimer&) = delete;

    void startTimer(int intervalMs);
    void stopTimer();
    int getInterval() const { return interval; }
    virtual void timerCallback() {}

private:
    int interval = -1;
};

} // namespace zk
