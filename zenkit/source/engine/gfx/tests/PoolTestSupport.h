#pragma once

// GPU monitors with memory figures a test sets (through a made-up NVX driver), and a clock the
// test moves by hand, for the texture and pixel-buffer pools.

#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyNVX.h"
#include "gfx/tests/MonitorTestSupport.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zktest {

// Video memory of 1000 MB of which the test says how much is free; or no strategy at all.
class MemoryMonitor
{
public:
    // freeMB < 0: no strategy (capabilities 0).
    explicit MemoryMonitor(int freeMB)
    {
        if (freeMB >= 0)
        {
            gl.extensions.insert("GL_NVX_gpu_memory_info");
            gl.integers[zk::GPUMonitorStrategyNVX::TOTAL_AVAILABLE_MEMORY_KB] = 1000 * 1024;
            setFreeMB(freeMB);
        }
        monitor = std::make_unique<zk::GPUMonitor>(source, pacer);
        monitor->init(gl);
    }

    // Read by the strategy at every query.
    void setFreeMB(int freeMB) { gl.integers[zk::GPUMonitorStrategyNVX::CURRENT_AVAILABLE_VIDMEM_KB] = freeMB * 1024; }
    zk::GPUMonitor& get() { return *monitor; }

private:
    FakeSystemSource source;
    HoldingPacer pacer;
    FakeGPUQueries gl;
    std::unique_ptr<zk::GPUMonitor> monitor;
};

// Milliseconds that move only when the test says.
class ManualClock
{
public:
    std::function<double()> function()
    {
        return [this] { return now.load(); };
    }
    void advance(double ms) { now = now.load() + ms; }

private:
    std::atomic<double> now{ 1.0e6 };
};

} // namespace zktest
