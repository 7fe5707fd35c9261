/*
 * Stores a strategy's name and capability bits, and answers 0 to each of the three queries unless
 * a subclass overrides it.
 */
#include "gfx/monitor_strategies/ZKGPUMonitorStrategy.h"

#include <utility>

namespace zk {

GPUMonitorStrategy::GPUMonitorStrategy(std::string n, Caps c) : name(std::move(n)), caps(c) {}

GPUMonitorStrategy::~GPUMonitorStrategy() = default;

float GPUMonitorStrategy::getMaxMemoryMB()
{
    return 0.0f;
}

float GPUMonitorStrategy::getAvailableMemoryMB()
{
    return 0.0f;
}

float GPUMonitorStrategy::getGpuUsage()
{
    return 0.0f;
}

} // namespace zk
