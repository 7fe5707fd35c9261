#pragma once

#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategy.h"

#include <memory>

namespace zk {

class GPUQueries;

// Intel graphics share main memory: the total and available figures are the system's.
class GPUMonitorStrategyIntel : public GPUMonitorStrategy
{
public:
    // A strategy when the GL vendor is Intel; the source must outlive it.
    static std::unique_ptr<GPUMonitorStrategyIntel> create(const GPUQueries& gl, const SystemSource& source);

    explicit GPUMonitorStrategyIntel(const SystemSource& source);

    float getMaxMemoryMB() override { return systemMonitor.getMaxMemoryMB(); }
    float getAvailableMemoryMB() override { return systemMonitor.getAvailableMemoryMB(); }

private:
    SystemMonitor systemMonitor;
};

} // namespace zk
