#pragma once

#include "gfx/ZKSystemSource.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategy.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyLinux.h"
#include "gfx/monitor_strategies/ZKGPUQueries.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace zk {

// How full video memory is and how busy the GPU is, for the texture pools' decisions to keep
// freed textures and to go on preallocating. Holds the strategy that reports the most of the
// candidates NVX, ATI, Intel and Linux; without one it answers fixed fallback figures.
//
// init runs with a GL context current, once per context initialisation; a later run replaces
// the strategy only with one that reports more. Queries may be called from any thread, also while
// another thread runs init. The system source and the pacer must outlive the monitor.
class GPUMonitor
{
public:
    // What total and used memory read without a strategy.
    static constexpr float UNKNOWN_MEMORY_MB = 1337.31415f;

    explicit GPUMonitor(const SystemSource& source = SystemSource::standard(),
                        SamplingPacer& pacer = SamplingPacer::standard());
    ~GPUMonitor();

    GPUMonitor(const GPUMonitor&) = delete;
    GPUMonitor& operator=(const GPUMonitor&) = delete;

    // Tries the strategies with the given GL answers (which must outlive the monitor); true when
    // the monitor has a strategy afterwards.
    bool init(const GPUQueries& gl = GPUQueries::currentContext());

    GPUMonitorStrategy::Caps getCaps() const;
    // The strategy's name, empty without one.
    std::string getStrategyName() const;

    float getMaxMemoryMB() const;
    float getAvailableMemoryMB() const;
    float getUsedMemoryMB() const;
    // (total - available) / total, in [0, 1]; 0 without a strategy or a total.
    float getMemoryPressure() const;
    float getGpuUsage() const;
    // Whether more than a fifth of the memory is free; false without a strategy.
    bool canDoNonEssentialAllocation() const;

private:
    const SystemSource& source;
    SamplingPacer& pacer;
    std::mutex initLock;
    mutable std::shared_mutex strategyLock;
    std::unique_ptr<GPUMonitorStrategy> strategy;
};

} // namespace zk
