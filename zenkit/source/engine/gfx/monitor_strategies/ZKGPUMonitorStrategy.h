#pragma once

#include <cstdint>
#include <string>

namespace zk {

// One way of learning the GPU's memory and load. The GPU monitor holds the strategy that can
// report the most; the capability bits say which of the three queries answer (the others return 0).
// Queries may be called from any thread.
class GPUMonitorStrategy
{
public:
    using Caps = int32_t;
    static constexpr Caps CAP_GPU_USAGE = 1;
    static constexpr Caps CAP_AVAILABLE_MEMORY = 2;
    static constexpr Caps CAP_TOTAL_MEMORY = 4;
    // Nothing can do better: the search for a strategy ends.
    static constexpr Caps CAP_ALL = CAP_GPU_USAGE | CAP_AVAILABLE_MEMORY | CAP_TOTAL_MEMORY;

    GPUMonitorStrategy(std::string name, Caps caps);
    virtual ~GPUMonitorStrategy();

    GPUMonitorStrategy(const GPUMonitorStrategy&) = delete;
    GPUMonitorStrategy& operator=(const GPUMonitorStrategy&) = delete;

    const std::string& getName() const { return name; }
    Caps getCaps() const { return caps; }

    virtual float getMaxMemoryMB();
    virtual float getAvailableMemoryMB();
    // 0 (idle) to 1 (busy).
    virtual float getGpuUsage();

private:
    std::string name;
    Caps caps;
};

} // namespace zk
