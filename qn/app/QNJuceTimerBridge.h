#pragma once

#include "animation/ZKOverrideableTimer.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qn {

// The core library's timer collection on a JUCE multi-timer: every core timer ticks on the
// message thread. A timer's JUCE id is its position in the list, and a removed timer leaves its
// position empty, so removing one never re-routes the ticks of the others (positions are not
// reused: a tick JUCE had already picked for the old id finds nothing).
//
// Timers may be added, started, stopped and removed from any thread. Once a stop or a removal has
// returned, the timer gets no tick: from another thread they wait for a tick of it that is
// running; from inside its own tick they do not.
// Make it with create() or install(). When its last owner lets go (anywhere), it stops every
// timer at once, waiting for a tick under way on another thread, since the timers no longer
// tell it when they go; it is then deleted by a message of its own on the message thread, as
// JUCE's timers want, and never inside one of its own ticks.
class JuceTimerBridge : public juce::MultiTimer, public zk::OverrideableTimer::Collection
{
public:
    static constexpr int kHousekeepingId = -1;
    static constexpr int kHousekeepingMs = 1000;

    static std::shared_ptr<JuceTimerBridge> create();
    // Makes one and installs it, which hands it the timers made so far (started ones start).
    static std::shared_ptr<JuceTimerBridge> install();

    ~JuceTimerBridge() override;

    void timerCallback(int timerId) override;

    void timerAdded(zk::OverrideableTimer* timer) override;
    void timerRemoved(zk::OverrideableTimer* timer) override;
    void timerStarted(zk::OverrideableTimer* timer, int intervalMs) override;
    void timerStopped(zk::OverrideableTimer* timer) override;

    // The timer's JUCE id; -1 when it is not (or no longer) in the list.
    int getTimerIndex(const zk::OverrideableTimer* timer) const;

protected:
    JuceTimerBridge();

    template <typename Bridge>
    static std::shared_ptr<Bridge> adopt(Bridge* bridge)
    {
        return std::shared_ptr<Bridge>(bridge, [](Bridge* b) { deleteOnMessageThread(b); });
    }

private:
    struct Entry
    {
        zk::OverrideableTimer* timer;
        // A tick JUCE picked just before the stop finds this cleared.
        bool running;
    };

    static void deleteOnMessageThread(JuceTimerBridge* bridge);
    void stopAll();
    int indexOfLocked(const zk::OverrideableTimer* timer) const;
    // With the lock held: returns once no other thread runs a tick of the timer.
    void waitForTickLocked(std::unique_lock<std::mutex>& guard, const zk::OverrideableTimer* timer);

    mutable std::mutex lock;
    std::condition_variable tickEnded;
    // Removed timers leave a null entry.
    std::vector<Entry> timers;
    // The timers whose ticks run now (more than one when a tick runs a nested message loop), and
    // the thread running them.
    std::vector<zk::OverrideableTimer*> ticking;
    std::thread::id tickingThread;
};

} // namespace qn
