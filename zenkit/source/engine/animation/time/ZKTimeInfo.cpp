#include "animation/time/ZKTimeInfo.h"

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

void TimeInfo::reset()
{
    deltaTime = 0.0;
    time = 0.0;
    updateCounter = 0;
    userValue = 0;
}

} // namespace zk
