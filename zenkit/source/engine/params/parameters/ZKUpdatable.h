#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"

namespace zk {

// What the update pass calls on parameters and containers: start, update once per pass, stop.
class Updatable
{
public:
    virtual ~Updatable() = default;
    virtual void start(double phase, const TimeUnit& at, const TimeUnit& end) = 0;
    // Whether the update changed anything.
    virtual bool update(const TimeInfo& info) = 0;
    virtual void stop(const TimeUnit& at) {}
};

} // namespace zk
