#pragma once

#include "animation/time/ZKFrameTime.h"
#include "animation/time/ZKSpeedInfo.h"
#include "animation/time/ZKTempoInfo.h"

#include <array>
#include <cstdint>

namespace zk {

// The time snapshot handed to every update of parameters, animators, phase sources, passes and
// sources: the time and delta of this update in milliseconds, a counter that every time change
// advances, the tempo and speed of the moment, two SMPTE times and the values for audio-rate
// processing. A plain value, copied per update; it belongs to the thread that made the copy.
class TimeInfo
{
public:
    // An SMPTE time and whether it holds one.
    struct Smpte
    {
        FrameTime time;
        bool valid = false;
    };

    // Records that the snapshot carries and copies for whoever fills them; nothing here reads them.
    struct Record
    {
        std::array<int64_t, 14> values{};
        std::array<double, 2> factors{ 1.0, 1.0 };
        int16_t shortValue = 0;
        int64_t longValue = 0;
    };

    // Delta t (the time before was 0) unless t is 0; counter 1.
    explicit TimeInfo(double t = 0.0);

    // Delta = t - time unless t is 0 (then 0); counter + 1.
    void setTime(double t);
    void increment(double dt);
    // Steps by the interval while the snapshot keeps up with the tick clock; when it lags by more
    // than 1.5 intervals (or the interval is not positive) it jumps to the tick clock. A snapshot
    // at time 0 only takes the tick count.
    void incrementFromDesiredInterval(double interval);
    // The same against a given tick-clock reading.
    void incrementFromDesiredInterval(double interval, double now);
    // Delta, time, counter and the 64-bit value to 0.
    void reset();

    // This becomes a copy of other with the given delta (and beat delta).
    void withDeltaTime(const TimeInfo& other, double dt);
    void withDeltaTimeAndBeats(const TimeInfo& other, double dt, double beatDelta);

    double getTime() const { return time; }
    double getDeltaTime() const { return deltaTime; }
    uint64_t getUpdateCounter() const { return updateCounter; }
    int32_t getValueCount() const { return valueCount; }
    void setValueCount(int32_t count) { valueCount = count; }
    const TempoInfo& getTempoInfo() const { return tempoInfo; }
    const SpeedInfo& getSpeedInfo() const { return speedInfo; }

    double deltaTime = 0.0;
    double time = 0.0;
    uint64_t updateCounter = 0;
    // Values computed per update: 1 at control rate, the samples of a block at audio rate.
    int32_t valueCount = 1;
    // The delta that applies to the samples of an audio block from splitSampleIndex on; the
    // samples before it advance by deltaTime. Both -1 when the block advances evenly.
    double alternativeDeltaTime = -1.0;
    int32_t splitSampleIndex = -1;
    uint64_t userValue = 0;
    std::array<Smpte, 2> smpte{};
    TempoInfo tempoInfo;
    SpeedInfo speedInfo{ 1.0, -1 };
    std::array<Record, 8> records{};
};

} // namespace zk
