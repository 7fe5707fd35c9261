#pragma once

#include <cstdint>

namespace zk {

// Milliseconds of the monotonic clock; durations are differences of two readings.
double getTickCount();

// Wall-clock milliseconds since 1970.
int64_t getTimeOfDay();

} // namespace zk
