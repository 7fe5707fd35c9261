#include "animation/ZKTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(TickCountTest, MonotonicMillisecondsAndWallClock)
{
    const double a = zk::getTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double b = zk::getTickCount();
    EXPECT_GE(b - a, 5.0);

    const int64_t wall = zk::getTimeOfDay();
    const int64_t expected = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    EXPECT_LE(std::llabs(wall - expected), 60000);
}

} // namespace
