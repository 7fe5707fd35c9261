/*
 * Reads kilobyte counts from GL and converts them to megabytes. The constructor fetches the total
 * and a first available amount, create drops the strategy if no total arrived, and later calls
 * refresh the stored amount or fall back to it.
 */
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyNVX.h"

#include "gfx/monitor_strategies/ZKGPUQueries.h"

#include <optional>

namespace zk {

namespace {

std::optional<float> readMB(const GPUQueries& gl, uint32_t name)
{
    const std::optional<int32_t> kb = gl.getInteger(name);
    // A negative count is treated like a missing one; 2097152 KB becomes 2048 MB.
    if (!kb || *kb < 0)
        return std::nullopt;
    return static_cast<float>(*kb) / 1024.0f;
}

} // namespace

std::unique_ptr<GPUMonitorStrategyNVX> GPUMonitorStrategyNVX::create(const GPUQueries& gl)
{
    if (!gl.isExtensionAvailable("GL_NVX_gpu_memory_info"))
        return nullptr;
    auto strategy = std::make_unique<GPUMonitorStrategyNVX>(gl);
    // Without a total the strategy knows nothing (no context current here).
    if (strategy->totalMB <= 0.0f)
        return nullptr;
    return strategy;
}

GPUMonitorStrategyNVX::GPUMonitorStrategyNVX(const GPUQueries& queries)
    : GPUMonitorStrategy("NVX", CAP_TOTAL_MEMORY | CAP_AVAILABLE_MEMORY), gl(queries)
{
    totalMB = readMB(gl, TOTAL_AVAILABLE_MEMORY_KB).value_or(0.0f);
    availableMB.store(readMB(gl, CURRENT_AVAILABLE_VIDMEM_KB).value_or(0.0f), std::memory_order_relaxed);
}

float GPUMonitorStrategyNVX::getAvailableMemoryMB()
{
    if (const std::optional<float> mb = readMB(gl, CURRENT_AVAILABLE_VIDMEM_KB))
    {
        // Stored atomically because threads without a context may be loading this amount at the
        // same moment.
        availableMB.store(*mb, std::memory_order_relaxed);
        return *mb;
    }
    return availableMB.load(std::memory_order_relaxed);
}

} // namespace zk
