/*
 * Creates a strategy only when the GL answers name Intel as the vendor, and returns null
 * otherwise; both memory queries then go to a system monitor built on the given source.
 */
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyIntel.h"

#include "gfx/monitor_strategies/ZKGPUQueries.h"

namespace zk {

std::unique_ptr<GPUMonitorStrategyIntel> GPUMonitorStrategyIntel::create(const GPUQueries& gl,
                                                                         const SystemSource& source)
{
    if (!gl.isIntel())
        return nullptr;
    return std::make_unique<GPUMonitorStrategyIntel>(source);
}

GPUMonitorStrategyIntel::GPUMonitorStrategyIntel(const SystemSource& source)
    : GPUMonitorStrategy("Intel", CAP_TOTAL_MEMORY | CAP_AVAILABLE_MEMORY), systemMonitor(source)
{
}

} // namespace zk
