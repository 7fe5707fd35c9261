#pragma once

#include <cstdint>

namespace zk {

// The time snapshot of one update pass: the time in milliseconds, the step since the last pass
// and a counter that every time change advances. Copied freely, one per update.
class TimeInfo
{
public:
    // Delta t (the time before was 0) unless t is 0; counter 1.
    explicit TimeInfo(double t = 0.0);

    void setTime(double t);
    void increment(double dt);
    void reset();

    double getTime() const { return time; }
    double getDeltaTime() const { return deltaTime; }
    uint64_t getUpdateCounter() const { return updateCounter; }
    int32_t getValueCount() const { return valueCount; }
    void setValueCount(int32_t count) { valueCount = count; }

    double deltaTime = 0.0;
    double time = 0.0;
    uint64_t updateCounter = 0;
    // Values computed per update: 1 at control rate, the samples of a block at audio rate.
    int32_t valueCount = 1;
    // The delta from splitSampleIndex on, -1 when a block advances evenly.
    double alternativeDeltaTime = -1.0;
    int32_t splitSampleIndex = -1;
    uint64_t userValue = 0;
};

} // namespace zk
