#pragma once

#include "core/threads/ZKThread.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategy.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zk {

class GPUQueries;

// The wait between two samples of a sampling thread. The standard pacer waits on the thread's
// own wake-up event (monotonic clock; a stop request ends the wait at once); tests step the
// thread by hand.
class SamplingPacer
{
public:
    virtual ~SamplingPacer() = default;
    // Called on the sampling thread after each sample: returns after ms, or earlier once the
    // thread is asked to stop.
    virtual void pause(Thread& thread, uint32_t ms) = 0;

    static SamplingPacer& standard();
};

// The GPU's figures as Linux gives them. With a hardware renderer: the sysfs files of the one DRM
// device whose driver reports video memory ("mem_info_vram_total", "mem_info_vram_used" and,
// where present, "gpu_busy_percent"). With a software renderer such as llvmpipe, which draws from
// main memory: the system's memory figures. A thread ("Linux GPU Monitor") samples every 100 ms
// while available memory or usage can be read; usage is the median of the last 11 samples, so a
// single busy or idle moment does not swing it.
class GPUMonitorStrategyLinux : public GPUMonitorStrategy, public Thread
{
public:
    static constexpr uint32_t SAMPLE_INTERVAL_MS = 100;
    static constexpr size_t NUM_USAGE_SAMPLES = 11;
    static constexpr const char* DRM_CLASS_DIRECTORY = "/sys/class/drm";

    // A strategy for the renderer the queries describe, with its thread started when it has
    // something to sample; nothing when neither kind of figure is there (no software renderer,
    // and not exactly one DRM device with video-memory figures). The source and the pacer must
    // outlive the strategy.
    static std::unique_ptr<GPUMonitorStrategyLinux> create(const GPUQueries& gl, const SystemSource& source,
                                                           SamplingPacer& pacer = SamplingPacer::standard());

    // deviceDirectory: the DRM device's sysfs directory ("/sys/class/drm/card0/device"), or empty
    // to report the system's memory. The thread is not started here.
    GPUMonitorStrategyLinux(const SystemSource& source, std::string deviceDirectory, float totalMB, Caps caps,
                            float availableMB, SamplingPacer& pacer = SamplingPacer::standard());
    ~GPUMonitorStrategyLinux() override;

    float getMaxMemoryMB() override { return totalMB; }
    float getAvailableMemoryMB() override { return availableMB.load(std::memory_order_relaxed); }
    float getGpuUsage() override { return usage.load(std::memory_order_relaxed); }

    const std::string& getDeviceDirectory() const { return deviceDirectory; }

    // One sample: available memory and the next usage sample (each only when it could be read),
    // then the usage median. The thread's body calls it every 100 ms.
    void sampleOnce();
    void run() override;

    // One reading of the figures; a missing value could not be read.
    struct Reading
    {
        std::optional<float> availableMB;
        std::optional<float> usage;
    };
    static Reading read(const SystemSource& source, const std::string& deviceDirectory, float totalMB);

private:
    const SystemSource& source;
    const std::string deviceDirectory;
    const float totalMB;
    SamplingPacer& pacer;
    std::atomic<float> availableMB;
    std::atomic<float> usage{ 0.0f };

    std::mutex sampleLock;
    std::array<float, NUM_USAGE_SAMPLES> usageSamples{};
    size_t nextSample = 0;
};

} // namespace zk
