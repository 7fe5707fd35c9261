/*
 * Gives each core timer a slot in one vector whose index doubles as its JUCE id, with one mutex
 * guarding the slots and the record of running ticks. A tick looks its slot up and records itself
 * under the lock, then calls the timer with the lock released, so a timer may start, stop or
 * remove timers from its own callback. Stops and removals change the slot first and then wait on
 * that record.
 */
#include "qn/app/QNJuceTimerBridge.h"

#include <algorithm>

namespace qn {

std::shared_ptr<JuceTimerBridge> JuceTimerBridge::create()
{
    return adopt(new JuceTimerBridge);
}

std::shared_ptr<JuceTimerBridge> JuceTimerBridge::install()
{
    auto bridge = create();
    zk::OverrideableTimer::Collection::install(bridge);
    return bridge;
}

// The waiting timers arrive through install, under the collection's lock, as timerAdded and
// timerStarted; so the housekeeping tick finds none once this bridge is installed.
JuceTimerBridge::JuceTimerBridge()
{
    // The housekeeping id is negative, so it never meets a slot index.
    juce::MultiTimer::startTimer(kHousekeepingId, kHousekeepingMs);
}

JuceTimerBridge::~JuceTimerBridge()
{
    juce::MultiTimer::stopTimer(kHousekeepingId);
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].timer)
            juce::MultiTimer::stopTimer(static_cast<int>(i));
    timers.clear();
}

void JuceTimerBridge::timerCallback(int timerId)
{
    if (timerId == kHousekeepingId)
    {
        // Only the installed collection may take timers off the waiting list: anyone else would
        // tick timers whose starts and stops go elsewhere.
        if (zk::OverrideableTimer::Collection::instance().get() != this)
            return;
        for (zk::OverrideableTimer* timer : zk::OverrideableTimer::Collection::uninitializedTimers())
        {
            timerAdded(timer);
            // timerAdded leaves a new slot stopped, so a timer that runs already is started here
            // with its own interval.
            if (timer->isTimerRunning())
                timerStarted(timer, timer->getTimerInterval());
        }
        return;
    }

    zk::OverrideableTimer* timer = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (timerId < 0 || static_cast<size_t>(timerId) >= timers.size())
            return;
        const Entry& entry = timers[size_t(timerId)];
        if (!entry.timer || !entry.running)
            return;
        timer = entry.timer;
        // Recorded under the same lock that checked the slot: a stop on another thread either
        // cleared the flag before, or comes later, finds the timer here and waits.
        ticking.push_back(timer);
        tickingThread = std::this_thread::get_id();
    }
    // The mutex is not recursive: with it held, a callback that stops its own timer would
    // deadlock.
    timer->timerCallback();
    {
        std::lock_guard<std::mutex> guard(lock);
        // Nested ticks end in reverse order, so the last entry is this one. The timer may have
        // been destroyed by its callback and is not touched again.
        ticking.pop_back();
        if (ticking.empty())
            tickingThread = {};
    }
    tickEnded.notify_all();
}

void JuceTimerBridge::timerAdded(zk::OverrideableTimer* timer)
{
    std::lock_guard<std::mutex> guard(lock);
    // A second slot for the same timer would be out of reach, since lookups return the first
    // match.
    if (timer && indexOfLocked(timer) < 0)
        timers.push_back({ timer, false });
}

void JuceTimerBridge::timerRemoved(zk::OverrideableTimer* timer)
{
    std::unique_lock<std::mutex> guard(lock);
    const int index = indexOfLocked(timer);
    if (index < 0)
        return;
    juce::MultiTimer::stopTimer(index);
    // Emptied before the wait, which gives the lock up: no new tick of this timer can begin
    // meanwhile.
    timers[size_t(index)] = { nullptr, false };
    waitForTickLocked(guard, timer);
}

void JuceTimerBridge::timerStarted(zk::OverrideableTimer* timer, int intervalMs)
{
    std::lock_guard<std::mutex> guard(lock);
    const int index = indexOfLocked(timer);
    if (index < 0)
        return;
    timers[size_t(index)].running = true;
    juce::MultiTimer::startTimer(index, intervalMs);
}

void JuceTimerBridge::timerStopped(zk::OverrideableTimer* timer)
{
    std::unique_lock<std::mutex> guard(lock);
    const int index = indexOfLocked(timer);
    if (index < 0)
        return;
    timers[size_t(index)].running = false;
    juce::MultiTimer::stopTimer(index);
    waitForTickLocked(guard, timer);
}

int JuceTimerBridge::getTimerIndex(const zk::OverrideableTimer* timer) const
{
    std::lock_guard<std::mutex> guard(lock);
    return indexOfLocked(timer);
}

int JuceTimerBridge::indexOfLocked(const zk::OverrideableTimer* timer) const
{
    // Removed timers leave null slots, so a search for null would find one of those.
    if (!timer)
        return -1;
    const auto it = std::find_if(timers.begin(), timers.end(), [&](const Entry& e) { return e.timer == timer; });
    return it == timers.end() ? -1 : static_cast<int>(it - timers.begin());
}

// The wait releases the lock, so slots may change before it returns.
void JuceTimerBridge::waitForTickLocked(std::unique_lock<std::mutex>& guard, const zk::OverrideableTimer* timer)
{
    // A timer's own tick may stop or destroy it: that thread must not wait for itself.
    if (tickingThread != std::this_thread::get_id())
        tickEnded.wait(guard, [&] { return std::find(ticking.begin(), ticking.end(), timer) == ticking.end(); });
}

void JuceTimerBridge::stopAll()
{
    std::unique_lock<std::mutex> guard(lock);
    juce::MultiTimer::stopTimer(kHousekeepingId);
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].timer)
        {
            timers[i].running = false;
            juce::MultiTimer::stopTimer(static_cast<int>(i));
        }
    if (tickingThread != std::this_thread::get_id())
        tickEnded.wait(guard, [&] { return ticking.empty(); });
}

void JuceTimerBridge::deleteOnMessageThread(JuceTimerBridge* bridge)
{
    bridge->stopAll();
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        delete bridge;
        return;
    }
    // This pointer has the plain deleter, so its end deletes the bridge and does not come back
    // here.
    std::shared_ptr<JuceTimerBridge> holder(bridge);
    juce::MessageManager::callAsync([holder = std::move(holder)] {});
}

} // namespace qn
