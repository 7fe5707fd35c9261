/*
 * Exercises one timeline from two threads: a background thread advances its time by 1 ms per pass
 * and updates the timeline, while the test thread issues 2000 starts and stops and reads the state
 * back. The updates counter links them, giving the test thread an estimate of the updater's time
 * and holding it back until more updates have run. Control rate and audio rate share this body.
 */
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using zk::TimeUnit;

// One thread schedules starts and stops (at now and at coming times) while another updates; run
// under ThreadSanitizer this checks the handler's lock and the start-scheduled and started flags.
void scheduleWhileUpdating(bool audioRate)
{
    zk::PhaseSourceTransportTimeline timeline(
        std::make_shared<zk::DurationSource>(zk::Duration::fromMilliseconds(500.0)), 0.0, false);
    constexpr int32_t blockSize = 64;
    // The audio updater is set up before the second thread exists, so this call cannot overlap an
    // update.
    if (audioRate)
        timeline.ensureAudioUpdater(blockSize);
    std::atomic<int64_t> updates{ 0 };
    std::atomic<bool> done{ false };

    // The lambda captures by reference, so timeline, updates and done must outlive the thread.
    std::thread updater([&] {
        zk::TimeInfo info(1000.0);
        while (!done.load(std::memory_order_acquire))
        {
            info.increment(1.0);
            info.valueCount = audioRate ? blockSize : 1;
            timeline.update(info);
            updates.fetch_add(1, std::memory_order_release);
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        // Times near the updater's: it advances 1 ms per update.
        const double near = 1000.0 + static_cast<double>(updates.load(std::memory_order_acquire));
        // The cycle alternates starts and stops, first at times slightly ahead of the estimate,
        // then immediately.
        switch (i % 4)
        {
        case 0: timeline.scheduleStart(0.0, TimeUnit::withTimestamp(near + 2.0), TimeUnit::empty()); break;
        case 1: timeline.scheduleStop(TimeUnit::withTimestamp(near + 1.0)); break;
        case 2: timeline.scheduleStart(-1.0, TimeUnit::now(), TimeUnit::empty()); break;
        default: timeline.scheduleStop(TimeUnit::now()); break;
        }
        (void)timeline.isStartScheduledOrStarted();
        (void)timeline.isWaitingForStartOrRestart();
        const double phase = timeline.getPhase();
        ASSERT_TRUE(std::isfinite(phase));
        // Let the updater run a few updates between schedulings.
        const int64_t seen = updates.load(std::memory_order_acquire);
        // Waiting for two more updates stops the 2000 schedulings from finishing before the
        // updater has handled them in between.
        while (updates.load(std::memory_order_acquire) < seen + 2)
            std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    // After the join no update is running, so the final phase and the buffer can be read without
    // synchronization.
    updater.join();

    EXPECT_GE(timeline.getPhase(), 0.0);
    EXPECT_LE(timeline.getPhase(), 1.0);
    if (audioRate)
    {
        for (int32_t i = 0; i < blockSize; ++i)
            ASSERT_TRUE(std::isfinite(timeline.getPhaseBuffer()->getPhases()[i])) << i;
    }
}

TEST(PhaseThreadTest, SchedulingWhileUpdatingAtControlRate)
{
    scheduleWhileUpdating(false);
}

TEST(PhaseThreadTest, SchedulingWhileUpdatingAtAudioRate)
{
    scheduleWhileUpdating(true);
}

} // namespace
