/*
 * Moves a snapshot's time by an absolute value, a delta or the tick clock, recording the step as
 * the delta and counting it; a tick reading at time 0 is only stored.
 */
#include "animation/time/ZKTimeInfo.h"

#include "animation/ZKTime.h"

#include <cmath>

namespace zk {

TimeInfo::TimeInfo(double t) : deltaTime(t != 0.0 ? t : 0.0), time(t), updateCounter(1) {}

void TimeInfo::setTime(double t)
{
    deltaTime = t != 0.0 ? t - time : 0.0;
    time = t;
    ++updateCounter;
}

void TimeInfo::increment(double dt)
{
    time += dt;
    deltaTime = dt;
    ++updateCounter;
}

void TimeInfo::incrementFromDesiredInterval(double interval)
{
    incrementFromDesiredInterval(interval, getTickCount());
}

void TimeInfo::incrementFromDesiredInterval(double interval, double now)
{
    if (time == 0.0)
    {
        time = now;
        return;
    }
    // With interval 10 and time 1000, a reading of 1012 steps to 1010, while 1020 jumps there with
    // delta 20.
    if (interval <= 0.0 || std::fabs(now - time) > 1.5 * interval)
    {
        deltaTime = now != 0.0 ? now - time : 0.0;
        time = now;
    }
    else
    {
        time += interval;
        deltaTime = interval;
    }
    ++updateCounter;
}

void TimeInfo::reset()
{
    deltaTime = 0.0;
    time = 0.0;
    updateCounter = 0;
    userValue = 0;
}

void TimeInfo::withDeltaTime(const TimeInfo& other, double dt)
{
    *this = other;
    deltaTime = dt;
}

void TimeInfo::withDeltaTimeAndBeats(const TimeInfo& other, double dt, double beatDelta)
{
    // Goes first, since it copies all of other and would overwrite the beat delta.
    withDeltaTime(other, dt);
    tempoInfo.beatDelta = beatDelta;
}

} // namespace zk
