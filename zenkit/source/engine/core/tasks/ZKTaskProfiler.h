#pragma once

#include "core/tasks/ZKTask.h"
#include "gfx/ZKGraph.h"
#include "math/ZKColor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zk {

class Renderer;

// One colour and one name per task queue, in thread-mode order.
extern const Color QUEUE_COLORS[kNumTaskQueues];
extern const char* const QUEUE_NAMES[kNumTaskQueues];

// An on-screen diagnostic of the task manager: the length of each of the five queues, sampled
// every 20 ms into five overlaid graphs of the last 10 s, drawn with a legend of queue names.
// The task manager makes one with enableProfiler and reports queue lengths to it.
//
// Threads: the reports (taskQueued, taskExecuted) come from any thread and only store relaxed
// atomics; a stale or torn value only shows in the graph. The timer thread samples the lengths
// (makeSnapshot); render runs on the render thread.
//
// Each report carries the queue's events: how many tasks had entered plus left the queue when the
// length was read (both only grow). Arrivals and departures report into separate slots, so that
// producers and pickers do not take turns owning one cache line; a queue's length is that of its
// slot with more events, the newer report.
class TaskProfiler
{
public:
    static constexpr uint32_t kSnapshotIntervalMs = 20;
    static constexpr float kGraphSeconds = 10.0f;
    // The graphs span 0 to at least this.
    static constexpr float kLowestTop = 10.0f;
    static constexpr float kLegendLineHeight = 14.0f;
    static constexpr float kLegendGap = 5.0f;

    // Starts the timer, which takes a snapshot every snapshotIntervalMs (0: no timer; snapshots
    // are then taken by calling makeSnapshot). clockMs stamps and expires the graphs' entries
    // (empty: the tick clock).
    explicit TaskProfiler(uint32_t snapshotIntervalMs = kSnapshotIntervalMs, Graph::Clock clockMs = {});
    // Stops the timer first.
    ~TaskProfiler();

    TaskProfiler(const TaskProfiler&) = delete;
    TaskProfiler& operator=(const TaskProfiler&) = delete;

    // A task joined the queue of mode, whose length went from before to after.
    void taskQueued(TaskThreadMode mode, uint64_t before, uint64_t after, uint64_t events)
    {
        if (mode < kNumTaskQueues)
            arrivals[mode].set(after, events);
    }
    // A task left the queue of mode (run, taken back or dropped); remaining is its length now.
    void taskExecuted(TaskThreadMode mode, uint64_t remaining, uint64_t events)
    {
        if (mode < kNumTaskQueues)
            departures[mode].set(remaining, events);
    }
    // The length of the newer report.
    uint64_t getQueueLength(TaskThreadMode mode) const;

    // Adds every queue's current length to its graph.
    void makeSnapshot();

    // Draws the five graphs over each other into the rectangle, all on one value range, and the
    // legend along its top.
    void render(Renderer& renderer, float x, float y, float width, float height);

    // The value range of the next drawing: 0 to the largest length in any graph's history (the
    // last kGraphSeconds), at least kLowestTop; given to every graph, and returned.
    float updateRange();

    // Where the legend's names go: the first line at y + kLegendLineHeight from x, each name
    // kLegendGap after the one before; a name that would pass x + width starts a new line
    // kLegendLineHeight further down (a name on a line of its own stays there, even if wider).
    // Names are measured in the built-in 14-pixel font unless textWidth says otherwise.
    struct LegendPosition
    {
        float x;
        float y;
    };
    using TextWidth = std::function<float(const char* text)>;
    static std::array<LegendPosition, kNumTaskQueues> layoutLegend(float x, float y, float width,
                                                                   const TextWidth& textWidth = {});

    const Graph& getGraph(TaskThreadMode mode) const { return *graphs[mode]; }
    bool hasTimer() const { return timer != nullptr; }

private:
    class TimerThread;

    // One line each: written from every thread that queues or runs tasks.
    struct alignas(64) Report
    {
        std::atomic<uint64_t> length{ 0 };
        std::atomic<uint64_t> events{ 0 };
        void set(uint64_t newLength, uint64_t newEvents)
        {
            length.store(newLength, std::memory_order_relaxed);
            events.store(newEvents, std::memory_order_relaxed);
        }
    };
    Report arrivals[kNumTaskQueues];
    Report departures[kNumTaskQueues];
    std::unique_ptr<Graph> graphs[kNumTaskQueues];
    std::unique_ptr<TimerThread> timer;
};

} // namespace zk
