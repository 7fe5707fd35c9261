#pragma once

#include <cstdint>

namespace zk {

struct System
{
    // Processors available to this process; at least 1.
    static uint32_t getNumParallelThreads();
};

} // namespace zk
