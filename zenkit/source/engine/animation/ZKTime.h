#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zk {

// Milliseconds of the monotonic clock; durations are differences of two readings.
double getTickCount();
double getTickCountSeconds();

// Wall-clock milliseconds since 1970.
int64_t getTimeOfDay();

// How a high-resolution timer's numerator/denominator pair becomes a tick-to-millisecond ratio:
// a numerator divisible by 1,000,000 is divided by it, otherwise the denominator is multiplied.
struct TimerRatio
{
    uint64_t numerator = 1;
    uint64_t denominator = 1;
    double ratio() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};
TimerRatio timerRatioToMilliseconds(uint64_t numerator, uint64_t denominator);

// The frame clock: current and previous frame time and their delta, set once per rendered frame
// by the host, with a frames-per-second meter.
//
// One thread (the host's frame loop) writes it; any thread reads. Every value is a relaxed atomic,
// so a reader sees some value that was written, never a torn one; values read one after another
// may belong to different frames.
class FrameClock
{
public:
    // t = -1 takes the tick count.
    void updateTime(double t = -1.0);
    double getCurrentTime() const { return curTime.load(std::memory_order_relaxed); }
    double getCurrentTimeSeconds() const { return getCurrentTime() / 1000.0; }
    double getFrameMsecs() const { return deltaTime.load(std::memory_order_relaxed); }
    double getFrameSeconds() const { return getFrameMsecs() * 0.001; }

    // Counts a frame; once more than a second has passed since the last measurement, the rate
    // is measured and the count starts again. Called once per frame after updateTime.
    void calculateFPS();
    double getFPS() const { return fps.load(std::memory_order_relaxed); }
    double getFpsRatio() const { return fpsRatio.load(std::memory_order_relaxed); }
    void setTargetFps(double target) { targetFps.store(target, std::memory_order_relaxed); }
    // "FPS 60.04"
    std::string getFpsAsString() const;

    // The process's clock, which the free functions below reach.
    static FrameClock& global();

private:
    std::atomic<double> curTime{ 0.0 };
    std::atomic<double> oldTime{ 0.0 };
    std::atomic<double> deltaTime{ 0.0 };
    std::atomic<double> fps{ 0.0 };
    std::atomic<double> fpsBase{ 0.0 };
    std::atomic<int32_t> frames{ 0 };
    std::atomic<bool> firstTime{ true };
    std::atomic<double> targetFps{ 60.0 };
    std::atomic<double> fpsRatio{ 1.0 };
};

void updateTime(double t = -1.0);
double getCurrentTime();
double getCurrentTimeSeconds();
double getFrameMsecs();
double getFrameSeconds();
void calculateFPS();
double getFPS();
double getFpsRatio();
void setTargetFps(double target);
std::string getFpsAsString();

// A hook on a frame delta; leaves it as it is.
inline void patchdt(double&) {}

} // namespace zk
