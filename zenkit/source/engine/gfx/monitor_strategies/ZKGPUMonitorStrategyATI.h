#pragma once

#include "gfx/monitor_strategies/ZKGPUMonitorStrategy.h"

#include <memory>

namespace zk {

class GPUQueries;

// AMD cards have no memory query in GL that this library uses: the strategy reports only the
// total it is given and is never chosen (create gives nothing). On Linux the sysfs figures of
// the Linux strategy cover these cards.
class GPUMonitorStrategyATI : public GPUMonitorStrategy
{
public:
    static std::unique_ptr<GPUMonitorStrategyATI> create(const GPUQueries& gl);

    GPUMonitorStrategyATI(uint32_t id, float totalMB);

    uint32_t getId() const { return id; }
    float getMaxMemoryMB() override { return totalMB; }

private:
    uint32_t id;
    float totalMB;
};

} // namespace zk
