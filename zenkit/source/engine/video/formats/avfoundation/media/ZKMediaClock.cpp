/*
 * Serves CLOCK_MONOTONIC readings through one shared Clock, created on first use; seconds are
 * widened to 64 bits before scaling, so 2 s and 5 ns give 2000000005.
 */
#include "ZKMediaClock.h"

#include <ctime>

namespace zk::avl {

namespace {

class SystemClock final : public Clock
{
public:
    int64_t nanoseconds() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
};

} // namespace

std::shared_ptr<Clock> Clock::monotonic()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace zk::avl
