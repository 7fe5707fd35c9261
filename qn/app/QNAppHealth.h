#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zk {
class Graph;
class Renderer;
} // namespace zk

namespace qn {

// The process's health figures for diagnostic views: six graphs with fixed ranges, of which the
// timer feeds graph 2 (CPU load in per cent) and graph 3 (memory in use in MB) ten times a
// second. Values go in and graphs draw only while enabled; enabling also runs the task manager's
// profiler. Made on first use (from the message thread, with the core library's root made:
// graphs 3 and 4 take their ranges from its monitors), it starts disabled and lives until the
// process ends.
//
// addEntry may be called from any thread; draw on the render thread; setEnabled on the thread
// that draws the profiler. The timer skips its readings while no root exists.
class AppHealth : private juce::Timer
{
public:
    static constexpr int kNumGraphs = 6;
    static constexpr int kCpuGraph = 2;
    static constexpr int kMemoryGraph = 3;
    static constexpr int kGpuMemoryGraph = 4;

    static AppHealth& getInstance();

    void setEnabled(bool enable);
    bool isEnabled() const { return enabled.load(std::memory_order_acquire); }
    void request() { requested.store(true, std::memory_order_release); }
    bool isRequested() const { return requested.load(std::memory_order_acquire); }

    // Indices outside 0 to 5 do nothing.
    void addEntry(int index, float value);
    void draw(zk::Renderer& renderer, int index, float x, float y, float width, float height);
    // Null outside 0 to 5.
    zk::Graph* getGraph(int index) const;

    AppHealth(const AppHealth&) = delete;
    AppHealth& operator=(const AppHealth&) = delete;

private:
    AppHealth();
    ~AppHealth() override;

    void timerCallback() override;

    std::atomic<bool> enabled{ false };
    std::atomic<bool> requested{ false };
    std::vector<std::unique_ptr<zk::Graph>> graphs;
};

} // namespace qn
