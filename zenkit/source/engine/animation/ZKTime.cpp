/*
 * Reads the system clocks and keeps a frame clock that turns one time stamp per frame into a frame
 * delta and a frame rate. The host's loop calls updateTime and then calculateFPS, which measures
 * against the time just stored. The free functions at the end forward to one shared FrameClock, so
 * their callers see the same state.
 */
#include "animation/ZKTime.h"

#include <cstdio>
#include <ctime>

namespace zk {

TimerRatio timerRatioToMilliseconds(uint64_t numerator, uint64_t denominator)
{
    // Dividing the numerator is exact here: 1000000000/1 becomes 1000/1. A pair such as 125/3
    // becomes 125/3000000 instead, so nothing is lost to integer division.
    if (numerator % 1000000 == 0)
        return TimerRatio{ numerator / 1000000, denominator };
    return TimerRatio{ numerator, denominator * 1000000 };
}

double getTickCount()
{
    // The monotonic clock counts nanoseconds: a 1/1 timer.
    static const double ratio = timerRatioToMilliseconds(1, 1).ratio();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t ticks = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return static_cast<double>(ticks) * ratio;
}

double getTickCountSeconds()
{
    return getTickCount() / 1000.0;
}

int64_t getTimeOfDay()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FrameClock::updateTime(double t)
{
    if (t == -1.0)
        t = getTickCount();
    // Read before curTime is overwritten: 1000.0 followed by 1016.5 gives a delta of 16.5.
    const double previous = curTime.load(std::memory_order_relaxed);
    oldTime.store(previous, std::memory_order_relaxed);
    curTime.store(t, std::memory_order_relaxed);
    deltaTime.store(t - previous, std::memory_order_relaxed);
}

void FrameClock::calculateFPS()
{
    const double now = getCurrentTime();
    // The first call starts the window at the current time, so the time before it does not count
    // as elapsed.
    if (firstTime.exchange(false, std::memory_order_relaxed))
        fpsBase.store(now, std::memory_order_relaxed);
    const int32_t counted = frames.fetch_add(1, std::memory_order_relaxed) + 1;
    const double elapsed = now - fpsBase.load(std::memory_order_relaxed);
    if (elapsed > 1000.0)
    {
        // 61 frames in 1016 ms give 60.04 FPS and, with a target of 60, a ratio just under 1; at
        // 50 FPS the ratio is 1.2.
        const double measured = counted * 1000.0 / elapsed;
        fps.store(measured, std::memory_order_relaxed);
        fpsRatio.store(targetFps.load(std::memory_order_relaxed) / measured, std::memory_order_relaxed);
        fpsBase.store(now, std::memory_order_relaxed);
        frames.store(0, std::memory_order_relaxed);
    }
}

std::string FrameClock::getFpsAsString() const
{
    char text[64];
    std::snprintf(text, sizeof text, "FPS %.2f", getFPS());
    return text;
}

FrameClock& FrameClock::global()
{
    static FrameClock clock;
    return clock;
}

void updateTime(double t)
{
    FrameClock::global().updateTime(t);
}

double getCurrentTime()
{
    return FrameClock::global().getCurrentTime();
}

double getCurrentTimeSeconds()
{
    return FrameClock::global().getCurrentTimeSeconds();
}

double getFrameMsecs()
{
    return FrameClock::global().getFrameMsecs();
}

double getFrameSeconds()
{
    return FrameClock::global().getFrameSeconds();
}

void calculateFPS()
{
    FrameClock::global().calculateFPS();
}

double getFPS()
{
    return FrameClock::global().getFPS();
}

double getFpsRatio()
{
    return FrameClock::global().getFpsRatio();
}

void setTargetFps(double target)
{
    FrameClock::global().setTargetFps(target);
}

std::string getFpsAsString()
{
    return FrameClock::global().getFpsAsString();
}

} // namespace zk
