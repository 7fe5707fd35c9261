/*
 * Picks the GPU memory and usage source with the highest capability value among several
 * driver-specific strategies and answers queries through it. init may run again while other
 * threads query: one mutex serialises initialisations, and a shared lock guards the strategy
 * pointer, held exclusively just for the swap. Queries made without a strategy return fixed
 * fallback values.
 */
#include "gfx/monitor_strategies/ZKGPUMonitor.h"

#include "core/ZKLogger.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyATI.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyIntel.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyNVX.h"

#include <algorithm>
#include <functional>

namespace zk {

GPUMonitor::GPUMonitor(const SystemSource& s, SamplingPacer& p) : source(s), pacer(p) {}

GPUMonitor::~GPUMonitor() = default;

bool GPUMonitor::init(const GPUQueries& gl)
{
    ScopedLog log(INFO, "Initializing GPUMonitor");
    std::lock_guard<std::mutex> serial(initLock);

    std::unique_ptr<GPUMonitorStrategy> best;
    GPUMonitorStrategy::Caps bestCaps = 0;
    {
        std::shared_lock<std::shared_mutex> lock(strategyLock);
        // The current strategy's capabilities are the mark to beat, so a repeated init replaces it
        // only with one of a higher value.
        bestCaps = strategy ? strategy->getCaps() : 0;
    }
    const std::function<std::unique_ptr<GPUMonitorStrategy>()> candidates[] = {
        [&] { return GPUMonitorStrategyNVX::create(gl); },
        [&] { return GPUMonitorStrategyATI::create(gl); },
        [&] { return GPUMonitorStrategyIntel::create(gl, source); },
        [&] { return GPUMonitorStrategyLinux::create(gl, source, pacer); },
    };
    // Candidates are created without holding strategyLock, so queries go on meanwhile. On equal
    // capabilities the earlier candidate wins, and one that reports none is not taken.
    for (const auto& create : candidates)
    {
        if (bestCaps == GPUMonitorStrategy::CAP_ALL)
            break;
        std::unique_ptr<GPUMonitorStrategy> candidate = create();
        if (candidate && candidate->getCaps() > bestCaps)
        {
            bestCaps = candidate->getCaps();
            best = std::move(candidate);
        }
    }

    std::unique_ptr<GPUMonitorStrategy> replaced;
    std::string name;
    {
        std::unique_lock<std::shared_mutex> lock(strategyLock);
        if (best)
        {
            replaced = std::move(strategy);
            strategy = std::move(best);
        }
        // The name is copied under the lock for the log lines below. It is also set when the old
        // strategy was kept, and init then still returns true.
        if (strategy)
            name = strategy->getName();
    }
    // The old strategy (and its sampling thread) goes outside the lock, so readers never wait on it.
    replaced.reset();

    if (name.empty())
    {
        log.EndScope(ERROR, "No valid GPU Monitor Strategy could be instantiated, max/used memory will always report "
                            "1337.31415.");
        return false;
    }
    log.EndScope(INFO, "Successfully initialized GPUMonitor, using ", name, " strategy.");
    return true;
}

GPUMonitorStrategy::Caps GPUMonitor::getCaps() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    return strategy ? strategy->getCaps() : 0;
}

std::string GPUMonitor::getStrategyName() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    return strategy ? strategy->getName() : std::string();
}

float GPUMonitor::getMaxMemoryMB() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    return strategy ? strategy->getMaxMemoryMB() : UNKNOWN_MEMORY_MB;
}

float GPUMonitor::getAvailableMemoryMB() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    return strategy ? strategy->getAvailableMemoryMB() : 0.0f;
}

float GPUMonitor::getUsedMemoryMB() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    // Both values are read under one lock, so they come from the same strategy even if init swaps
    // it at that moment.
    return strategy ? strategy->getMaxMemoryMB() - strategy->getAvailableMemoryMB() : UNKNOWN_MEMORY_MB;
}

// Asks the strategy directly instead of calling the getters above: they would take the shared lock
// again on the same thread, which std::shared_mutex does not allow.
float GPUMonitor::getMemoryPressure() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    if (!strategy)
        return 0.0f;
    const float total = strategy->getMaxMemoryMB();
    // No total (a query that failed) says nothing about pressure; a division would give NaN or
    // infinity, which every threshold test then reads differently.
    if (!(total > 0.0f))
        return 0.0f;
    // A total of 8192 with 2048 available gives 0.75. The clamp covers readings where more is
    // available than the total.
    return std::clamp((total - strategy->getAvailableMemoryMB()) / total, 0.0f, 1.0f);
}

float GPUMonitor::getGpuUsage() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    // A strategy without usage support reports 0, which a caller can tell from an idle GPU only
    // through getCaps.
    if (!strategy || (strategy->getCaps() & GPUMonitorStrategy::CAP_GPU_USAGE) == 0)
        return 0.0f;
    return strategy->getGpuUsage();
}

bool GPUMonitor::canDoNonEssentialAllocation() const
{
    std::shared_lock<std::shared_mutex> lock(strategyLock);
    // More than a fifth must be free: of 8192 MB, over 1638.4. The strict comparison also refuses
    // when both readings are 0.
    return strategy && strategy->getAvailableMemoryMB() > 0.2f * strategy->getMaxMemoryMB();
}

} // namespace zk
