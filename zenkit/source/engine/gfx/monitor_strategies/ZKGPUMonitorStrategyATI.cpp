/*
 * Creation ignores the GL answers and yields null, so a search for a strategy gets none here.
 */
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyATI.h"

namespace zk {

std::unique_ptr<GPUMonitorStrategyATI> GPUMonitorStrategyATI::create(const GPUQueries&)
{
    return nullptr;
}

GPUMonitorStrategyATI::GPUMonitorStrategyATI(uint32_t i, float total)
    : GPUMonitorStrategy("ATI", CAP_TOTAL_MEMORY | CAP_AVAILABLE_MEMORY), id(i), totalMB(total)
{
}

} // namespace zk
