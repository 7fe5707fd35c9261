#pragma once

#include "gfx/ZKSystemSource.h"

#include <cstdint>
#include <mutex>

namespace zk {

// The machine's CPU load and main-memory figures in MB, for the root's allocation budget, the GPU
// monitor's strategies that share main memory, and writers deciding whether to queue more
// frames. CPU ticks come from /proc/stat, memory from /proc/meminfo and sysconf, all through the
// source given at construction (which must outlive the monitor).
//
// Every query may be called from any thread. Only getCpuUsage keeps state between calls (the
// previous tick counts, under a lock); the memory queries read the source afresh each time.
class SystemMonitor
{
public:
    explicit SystemMonitor(const SystemSource& source = SystemSource::standard());
    ~SystemMonitor() = default;

    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    // The share of non-idle ticks (user, nice, system) among user, nice, system and idle since the
    // previous call, in [0, 1]; the first call measures from boot. With no new tick since the
    // previous call, the previous value; 0 when the counters cannot be read.
    float getCpuUsage();

    // Installed memory (physical pages x page size); 0 when unknown.
    float getMaxMemoryMB() const;
    // Memory in use: MemTotal - MemAvailable; 1024 when unknown.
    float getUsedMemoryMB() const;
    // MemAvailable: what can be had without swapping; 1024 when unknown.
    float getAvailableMemoryMB() const;

    // The root's memory budget over the figures above (defined with the core's memory services).
    float getMaxPinnedMemoryMB() const;
    bool canDoNonEssentialAllocation(uint64_t bytes) const;

    const SystemSource& getSource() const { return source; }

private:
    struct CpuSample
    {
        uint64_t totalTicks = 0;
        uint64_t idleTicks = 0;
        float usage = 0.0f;
    };

    const SystemSource& source;
    std::mutex cpuLock;
    CpuSample cpu;
};

} // namespace zk
