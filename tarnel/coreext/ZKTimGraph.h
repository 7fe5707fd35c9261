#pragma once

#include "gfx/ZKGraph.h"

#include <cstddef>
#include <utility>

namespace zk {

class FrameClock;
class Renderer;

// A scrolling diagnostics graph of timed samples over a window of a few seconds, drawn as a line
// over a dark backdrop with the extremes and the latest value beside it. The statistics graph in
// its timing layout: one sample store, one expiry and one range rule for both. Samples may be
// added from any thread; render and renderIntervals run on the render thread. The graph's spin
// lock (what the media player's sources call "TimGraph::lock") guards the samples.
class TimGraph
{
public:
    // clockMs and frameClock as for Graph: empty and null take the process's clocks.
    explicit TimGraph(float windowSeconds, Graph::Clock clockMs = {}, const FrameClock* frameClock = nullptr);

    void setRange(float minimum, float maximum) { graph.setMinMax(minimum, maximum); }
    // At the current time; a null label counts as empty.
    void addSample(const char* label, float value) { graph.addEntry(value, label); }
    // At a time in seconds of the tick clock.
    void addSample(const char* label, float value, double timeSeconds) { graph.addEntryAt(timeSeconds, value, label); }
    // The number of samples and their mean; 0 and 0 without samples.
    std::pair<size_t, float> getAverage() const { return graph.getAverage(); }

    void render(Renderer& renderer, float x, float y, float width, float height)
    {
        graph.draw(renderer, x, y, width, height);
    }
    void renderIntervals(Renderer& renderer, float x, float y, float width, float height)
    {
        graph.drawIntervals(renderer, x, y, width, height);
    }

    Graph& getGraph() { return graph; }
    const Graph& getGraph() const { return graph; }

private:
    Graph graph;
};

} // namespace zk
