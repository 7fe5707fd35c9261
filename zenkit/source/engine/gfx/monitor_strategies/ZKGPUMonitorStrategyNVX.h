#pragma once

#include "gfx/monitor_strategies/ZKGPUMonitorStrategy.h"

#include <atomic>
#include <memory>

namespace zk {

class GPUQueries;

// Video memory through NVIDIA's GL_NVX_gpu_memory_info: the total read once, the available
// amount at every call (kilobytes from GL, reported in MB). The call needs a context current on
// the calling thread; without one (a texture given back on a worker thread) it answers the last
// amount it read.
class GPUMonitorStrategyNVX : public GPUMonitorStrategy
{
public:
    // GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX and GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX.
    static constexpr uint32_t TOTAL_AVAILABLE_MEMORY_KB = 0x9048;
    static constexpr uint32_t CURRENT_AVAILABLE_VIDMEM_KB = 0x9049;

    // A strategy when the extension is there and its total can be read; the queries must outlive it.
    static std::unique_ptr<GPUMonitorStrategyNVX> create(const GPUQueries& gl);

    explicit GPUMonitorStrategyNVX(const GPUQueries& gl);

    float getMaxMemoryMB() override { return totalMB; }
    float getAvailableMemoryMB() override;

private:
    const GPUQueries& gl;
    float totalMB = 0.0f;
    std::atomic<float> availableMB{ 0.0f };
};

} // namespace zk
